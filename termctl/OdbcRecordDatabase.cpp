/*
 * Stores attendance records through Qt's QODBC driver. `prepare` opens a uniquely named
 * connection, asks the driver for the DBMS name to pick the SQL dialect, then creates or migrates
 * the tables as needed. `begin` and `add` only keep the terminal and copies of its chunks in
 * memory. `commit` calls `write` to put all kept chunks into one transaction, and repeats it with
 * `backOff` up to `kTries` attempts while failures are marked transient. `write` adopts rows kept
 * under the terminal's address, inserts records unless already present, counts what was added, and
 * refreshes the terminal's row.
 */
#include "OdbcRecordDatabase.h"

#include "AttendanceText.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <sql.h>
#include <sqlext.h>

namespace {
QDateTime dateTimeOf(const QString& text)
{
    // Text that does not match this exact format gives an invalid QDateTime.
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Qt's driver reads a connection string without DRIVER= or SERVER= as a DSN
// name and puts "DSN=" before it: "DSN=NAME;UID=u" must reach it as "NAME;UID=u".
QString forQtDriver(const QString& connection)
{
    const QString trimmed = connection.trimmed();
    const bool named = trimmed.startsWith(QLatin1String("DSN="), Qt::CaseInsensitive);
    // A string naming DRIVER=, SERVER= or a .dsn file is passed on whole, e.g. "DSN=NAME;DRIVER=x"
    // stays as it is.
    const bool qtSeesDsn = !trimmed.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) &&
                           !trimmed.contains(QLatin1String("SERVER="), Qt::CaseInsensitive) &&
                           !trimmed.contains(QLatin1String(".dsn"), Qt::CaseInsensitive);
    return named && qtSeesDsn ? trimmed.mid(4) : trimmed;
}
} // namespace

OdbcRecordDatabase::OdbcRecordDatabase(const QString& connection)
    : m_connection(connection), m_name(QStringLiteral("records-") + QUuid::createUuid().toString())
{
}

OdbcRecordDatabase::~OdbcRecordDatabase()
{
    if (m_db.isValid()) {
        m_db.close();
        // The member handle is dropped before `removeDatabase`, since Qt expects no QSqlDatabase
        // to still refer to the connection being removed.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
}

bool OdbcRecordDatabase::answers(const QString& table, const QString& column)
{
    // The engine's own name resolution (schemas, default schema), not a catalogue listing;
    // asked by name, as drivers differ in how they hand back non-ASCII column names.
    QSqlQuery probe(m_db);
    // WHERE 1 = 0 returns no rows, so only whether the statement runs is learnt. An empty column
    // gives "*" and tests the table alone.
    return probe.exec(QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0")
                          .arg(column.isEmpty() ? QStringLiteral("*") : RecordSchema::quoted(column),
                               RecordSchema::quoted(table)));
}

bool OdbcRecordDatabase::prepare(QString& error)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
    if (!m_db.isValid()) {
        error = QStringLiteral("the Qt SQL driver QODBC is not installed (Debian libqt6sql6-odbc)");
        return false;
    }
    m_db.setDatabaseName(forQtDriver(m_connection));
    if (!m_db.open()) {
        error = QStringLiteral("cannot connect: %1").arg(m_db.lastError().text());
        return false;
    }
    const QVariant handle = m_db.driver()->handle();
    // Qt hands the connection handle over as an SQLHANDLE, whose name is "void*" to the type system.
    if (handle.isValid() && (qstrcmp(handle.typeName(), "SQLHANDLE") == 0 || qstrcmp(handle.typeName(), "void*") == 0)) {
        // The variant holds the ODBC connection handle itself, read here to ask the driver
        // directly.
        SQLHDBC connection = *static_cast<SQLHDBC const*>(handle.data());
        SQLCHAR name[256] = {};
        SQLSMALLINT length = 0;
        if (SQLGetInfo(connection, SQL_DBMS_NAME, name, sizeof name, &length) == SQL_SUCCESS ||
            length > 0)
            m_dbmsName = QString::fromUtf8(reinterpret_cast<const char*>(name));
    }
    // A name matching none of these, or no reported name at all, gives the Other dialect.
    if (m_dbmsName.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive))
        m_schema.dialect = RecordSchema::Dialect::SqlServer;
    else if (m_dbmsName.contains(QLatin1String("SQLite"), Qt::CaseInsensitive))
        m_schema.dialect = RecordSchema::Dialect::SQLite;
    else if (m_dbmsName.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive))
        m_schema.dialect = RecordSchema::Dialect::PostgreSQL;
    else
        m_schema.dialect = RecordSchema::Dialect::Other;

    QStringList statements;
    // Checks run in order. Without the records table, everything is created. A records table
    // lacking the identity column is migrated. With both present but no terminals table, only that
    // table is made. Otherwise nothing runs.
    if (!answers(RecordSchema::kRecords))
        statements = m_schema.createStatements(false);
    else if (!answers(RecordSchema::kRecords, RecordSchema::kIdentity))
        statements = m_schema.migrateStatements();
    else if (!answers(RecordSchema::kTerminals))
        statements << m_schema.createTerminalsTable(false);
    if (statements.isEmpty())
        return true;
    if (!m_db.transaction()) {
        error = QStringLiteral("cannot begin a transaction: %1").arg(m_db.lastError().text());
        return false;
    }
    QSqlQuery query(m_db);
    for (const QString& sql : statements) {
        if (!query.exec(sql)) {
            error = QStringLiteral("cannot make the table %1 (DBMS %2): %3")
                        .arg(RecordSchema::kRecords, m_dbmsName, query.lastError().text());
            // After the rollback, true is returned when both tables now answer, even though error
            // has been filled in.
            m_db.rollback();
            // Another collector may have made it meanwhile.
            return answers(RecordSchema::kRecords, RecordSchema::kIdentity) && answers(RecordSchema::kTerminals);
        }
    }
    if (!m_db.commit()) {
        error = QStringLiteral("cannot make the table %1: %2").arg(RecordSchema::kRecords, m_db.lastError().text());
        return false;
    }
    return true;
}

bool OdbcRecordDatabase::begin(const Terminal& terminal, QString&)
{
    // Nothing reaches the database here. Everything happens in `commit`, which lets a failed
    // transaction be replayed from the kept chunks.
    m_terminal = terminal;
    m_chunks.clear();
    return true;
}

bool OdbcRecordDatabase::add(const RecordChunk& chunk, QString&)
{
    m_chunks.push_back(chunk);
    return true;
}

void OdbcRecordDatabase::abandon()
{
    m_chunks.clear();
}

int OdbcRecordDatabase::commit(QString& error)
{
    // The chunks are cleared only once an attempt succeeds, fails for good or is the last one, so
    // each retry writes the same records again.
    for (int attempt = 1;; ++attempt) {
        bool transient = false;
        const int added = write(error, transient);
        if (added >= 0 || !transient || attempt == kTries) {
            m_chunks.clear();
            return added;
        }
        backOff(attempt);
    }
}

int OdbcRecordDatabase::write(QString& error, bool& transient)
{
    using namespace AttendanceText;
    // Shorthand for quoting identifiers in the statements built below.
    const auto q = &RecordSchema::quoted;
    const Terminal& t = m_terminal;
    if (!m_db.transaction()) {
        error = QStringLiteral("cannot begin a transaction: %1").arg(m_db.lastError().text());
        return -1;
    }
    QSqlQuery query(m_db);
    // Every failure path rolls back the whole transaction and reports -1 with transient set, so
    // `commit` may try again.
    auto fail = [&](const QSqlQuery& failed) {
        error = failed.lastError().text();
        // A key another collector has just stored: the NOT EXISTS below cannot see uncommitted rows.
        transient = true;
        m_db.rollback();
        return -1;
    };
    // Re-prepares the single shared query and binds values positionally, in list order.
    auto run = [&](const QString& sql, const QVariantList& values) {
        if (!query.prepare(sql))
            return false;
        for (const QVariant& v : values)
            query.addBindValue(v);
        return query.exec();
    };
    auto count = [&](qint64& n) {
        if (!run(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(q(RecordSchema::kRecords),
                                                                         q(RecordSchema::kIdentity)),
                 {t.identity}) ||
            !query.next())
            return false;
        n = query.value(0).toLongLong();
        return true;
    };

    // When the count for the address is above zero, the three statements run in this order inside
    // the transaction, and any failure undoes all of them.
    if (t.identityIsSerial) {
        if (!run(RecordSchema::migratedCountQuery(), {t.address}) || !query.next())
            return fail(query);
        if (query.value(0).toLongLong() > 0 &&
            !(run(RecordSchema::adoptUpdate(), {t.identity, t.address, t.identity}) &&
              run(RecordSchema::deleteRecordsOf(), {t.address}) && run(RecordSchema::deleteTerminal(), {t.address})))
            return fail(query);
    }
    // Inserts that find an existing row add nothing, so the records added are the difference of
    // two counts, e.g. 100 before and 130 after gives 30.
    qint64 before = 0, after = 0;
    if (!count(before))
        return fail(query);

    QSqlQuery insert(m_db);
    // Nine values feed the insert and four feed the NOT EXISTS check. That makes the thirteen
    // bound columns below, with identity, enrollment number, time and occurrence repeated in
    // columns 9 to 12.
    if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) SELECT ?, ?, ?, ?, ?, ?, ?, ?, ? WHERE NOT EXISTS "
                                       "(SELECT 1 FROM %1 WHERE %3 = ? AND %4 = ? AND %5 = ? AND %6 = ?)")
                            .arg(q(RecordSchema::kRecords), RecordSchema::recordColumnList(), q(RecordSchema::kIdentity),
                                 q(kEnrollNo), q(kTime), q(RecordSchema::kOccurrence))))
        return fail(insert);
    // SQLite keeps a timestamp as the text it is given: the same text the
    // SQLite file path writes, so that either path finds the other's rows.
    const bool textTimes = m_schema.dialect == RecordSchema::Dialect::SQLite;
    auto timestampOf = [textTimes](const QString& text) {
        return textTimes ? QVariant(text) : QVariant(dateTimeOf(text));
    };
    auto text = [](QByteArrayView bytes) { return QString::fromUtf8(bytes); };
    for (const RecordChunk& chunk : m_chunks) {
        const auto& rows = chunk.rows();
        // Rows go in slices of kBatchRows: 1200 rows give the slices 0–500, 500–1000 and
        // 1000–1200.
        for (size_t start = 0; start < rows.size(); start += kBatchRows) {
            const size_t end = std::min<size_t>(start + kBatchRows, rows.size());
            QVariantList columns[13];
            for (size_t i = start; i < end; ++i) {
                const RecordChunk::Row& r = rows[i];
                const QVariant time = timestampOf(text(chunk.timestamp(r)));
                const QString enrollNo = text(chunk.enrollNo(r));
                columns[0] << t.identity;
                columns[1] << r.occurrence;
                columns[2] << t.address;
                columns[3] << r.deviceNo;
                columns[4] << enrollNo;
                columns[5] << text(chunk.name(r));
                columns[6] << time;
                columns[7] << text(chunk.shownTime(r));
                columns[8] << text(chunk.kind(r));
                columns[9] << t.identity;
                columns[10] << enrollNo;
                columns[11] << time;
                columns[12] << r.occurrence;
            }
            // Each bind value is a list with one entry per row, and `execBatch` runs the statement
            // once for each row position.
            for (const QVariantList& column : columns)
                insert.addBindValue(column);
            if (!insert.execBatch())
                return fail(insert);
        }
    }
    if (!count(after))
        return fail(query);

    // The current time takes the same form as record times, text on SQLite and a QDateTime
    // elsewhere.
    const QVariant now = timestampOf(nowText());
    const QVariantList state{sourceOf(t), t.address, t.deviceNo, now, t.identity};
    if (!run(RecordSchema::updateTerminal(), state))
        return fail(query);
    // The terminal's row is updated first, and inserted only when the update changed no row.
    if (query.numRowsAffected() <= 0 &&
        !run(RecordSchema::insertTerminal(), {t.identity, sourceOf(t), t.address, t.deviceNo, now}))
        return fail(query);
    // A failed commit is also treated as transient, so `commit` will try again.
    if (!m_db.commit()) {
        error = m_db.lastError().text();
        transient = true;
        m_db.rollback();
        return -1;
    }
    return int(after - before);
}
