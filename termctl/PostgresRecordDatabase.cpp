/*
 * Stores attendance records in PostgreSQL through libpq. `prepare` connects, makes or migrates the
 * tables under an advisory lock, and creates a session-private staging table. `begin` empties the
 * staging table and opens a COPY into it. `add` sends each chunk as COPY text lines. `commit` ends
 * the copy, then calls `move`, which moves the staged rows into the records table and updates the
 * terminal in one transaction, retrying transient failures with `backOff`. `abandon` cancels an
 * open copy. Errors from libpq are kept in m_error and m_sqlState for the caller.
 */
#include "PostgresRecordDatabase.h"


#include <libpq-fe.h>

#include <cstdio>
#include <vector>

namespace {
const QString kStaging = QStringLiteral("考勤记录_导入");

// Any number that is the same for every collector: the lock that makes
// checking and making the tables one step.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(73102020)";

// Replaces libpq's default notice processor, which prints server notices to stderr.
void noNotices(void*, const char*) {}

// '?' placeholders as libpq's $1, $2, ...
QByteArray numbered(const QString& sql)
{
    // Each '?' becomes the next number: "a = ? AND b = ?" becomes "a = $1 AND b = $2".
    QString text;
    int n = 0;
    for (const QChar c : sql) {
        if (c == QLatin1Char('?'))
            text += QLatin1Char('$') + QString::number(++n);
        else
            text += c;
    }
    return text.toUtf8();
}

// A field of COPY's text format.
void appendCopyField(QByteArray& line, QByteArrayView text)
{
    // Backslash, tab, newline and carriage return become escapes, so "a<TAB>b" is sent as a,
    // backslash, t, b. Every other byte, including UTF-8, passes through unchanged.
    for (const char c : text) {
        switch (c) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += c;
        }
    }
}
} // namespace

PostgresRecordDatabase::PostgresRecordDatabase(const QString& url) : m_url(url) {}

PostgresRecordDatabase::~PostgresRecordDatabase()
{
    PQfinish(m_conn);
}

bool PostgresRecordDatabase::exec(const QString& sql, const QStringList& values, PGresult** result)
{
    // All byte arrays are built before any pointer is taken, so the pointers stay valid while
    // PQexecParams reads them.
    std::vector<QByteArray> bytes;
    std::vector<const char*> pointers;
    for (const QString& value : values)
        bytes.push_back(value.toUtf8());
    for (const QByteArray& b : bytes)
        pointers.push_back(b.constData());
    // Every parameter is sent as text for the server to convert, and results come back in text
    // format.
    PGresult* r = PQexecParams(m_conn, numbered(sql).constData(), int(pointers.size()), nullptr, pointers.data(),
                               nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(r);
    // PGRES_COPY_IN counts as success, so a COPY FROM STDIN statement leaves the connection ready
    // for `PQputCopyData`. A returned result must be freed with `PQclear` by the caller.
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN) {
        if (result)
            *result = r;
        else
            PQclear(r);
        return true;
    }
    takeResultError(r);
    PQclear(r);
    return false;
}

bool PostgresRecordDatabase::prepare(QString& error)
{
    // PQconnectdb returns a connection object even on failure, and the destructor finishes it.
    m_conn = PQconnectdb(m_url.toUtf8().constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        error = QStringLiteral("cannot connect: %1").arg(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
        return false;
    }
    PQsetNoticeProcessor(m_conn, noNotices, nullptr);
    if (PQsetClientEncoding(m_conn, "UTF8") != 0) {
        error = QStringLiteral("the server cannot talk UTF-8");
        return false;
    }
    const RecordSchema schema{RecordSchema::Dialect::PostgreSQL};
    auto failed = [&](const QString& what) {
        error = QStringLiteral("%1: %2").arg(what, m_error);
        exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    // The advisory lock is held until the COMMIT or ROLLBACK of this transaction, so two
    // collectors cannot both find the tables missing and both create them.
    if (!exec(QStringLiteral("BEGIN")) || !exec(QString::fromLatin1(kSchemaLock)))
        return failed(QStringLiteral("cannot lock the tables"));
    // to_regclass resolves the name as every statement of this session will: by the search_path.
    PGresult* found = nullptr;
    // One row comes back with two booleans as "t" or "f": whether the records table resolves, and
    // whether it has the identity column.
    if (!exec(QStringLiteral("SELECT to_regclass(?) IS NOT NULL, EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = "
                             "to_regclass(?) AND attname = ? AND NOT attisdropped)"),
              {RecordSchema::quoted(RecordSchema::kRecords), RecordSchema::quoted(RecordSchema::kRecords),
               RecordSchema::kIdentity},
              &found))
        return failed(QStringLiteral("cannot look for the table %1").arg(RecordSchema::kRecords));
    const bool exists = QByteArray(PQgetvalue(found, 0, 0)) == "t";
    const bool current = QByteArray(PQgetvalue(found, 0, 1)) == "t";
    PQclear(found);
    // No table means a full create. A current table still gets the terminals-table statement. An
    // old table without the identity column is migrated.
    const QStringList statements = !exists  ? schema.createStatements(true)
                                   : current ? QStringList{schema.createTerminalsTable(true)}
                                             : schema.migrateStatements();
    for (const QString& sql : statements)
        if (!exec(sql))
            return failed(QStringLiteral("cannot make the table %1").arg(RecordSchema::kRecords));
    if (!exec(QStringLiteral("COMMIT")))
        return failed(QStringLiteral("cannot make the table %1").arg(RecordSchema::kRecords));
    // The staging table lives as long as the session, seen by no other; each terminal empties it first.
    const QString staging =
        QStringLiteral("CREATE TEMPORARY TABLE %1 (%2 TEXT, %3 INTEGER, %4 TEXT, %5 INTEGER, %6 TEXT, %7 TEXT, %8 "
                       "TIMESTAMP, %9 TEXT, %10 TEXT)")
            .arg(RecordSchema::quoted(kStaging), RecordSchema::quoted(RecordSchema::kIdentity),
                 RecordSchema::quoted(RecordSchema::kOccurrence), RecordSchema::quoted(RecordSchema::kAddress),
                 RecordSchema::quoted(QStringLiteral("设备号")), RecordSchema::quoted(QStringLiteral("登记号")),
                 RecordSchema::quoted(QStringLiteral("姓名")), RecordSchema::quoted(QStringLiteral("时间")),
                 RecordSchema::quoted(RecordSchema::kTimeText))
            .arg(RecordSchema::quoted(QStringLiteral("类型")));
    // The temporary table is created after the COMMIT, outside any transaction, and lasts for the
    // whole session.
    if (!exec(staging)) {
        error = QStringLiteral("cannot make the staging table: %1").arg(m_error);
        return false;
    }
    return true;
}

void PostgresRecordDatabase::takeResultError(PGresult* r)
{
    // Falls back to the connection's message when the result carries none, such as when there is
    // no result object.
    m_error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    if (m_error.isEmpty())
        m_error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    // The SQLSTATE kept here decides in `move` whether a failure is worth retrying.
    m_sqlState = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
}

bool PostgresRecordDatabase::begin(const Terminal& terminal, QString& error)
{
    m_terminal = terminal;
    // Identity and address are escaped once per terminal, each with its trailing tab, and then
    // copied into every row.
    m_prefix.clear();
    appendCopyField(m_prefix, terminal.identity.toUtf8());
    m_prefix += '\t';
    m_address.clear();
    appendCopyField(m_address, terminal.address.toUtf8());
    m_address += '\t';
    // TRUNCATE drops the previous terminal's staged rows. The COPY then holds the connection in
    // copy-in state until `endCopy`.
    if (!exec(QStringLiteral("TRUNCATE %1").arg(RecordSchema::quoted(kStaging))) ||
        !exec(QStringLiteral("COPY %1 (%2) FROM STDIN").arg(RecordSchema::quoted(kStaging),
                                                             RecordSchema::recordColumnList()))) {
        error = m_error;
        return false;
    }
    m_copying = true;
    return true;
}

bool PostgresRecordDatabase::add(const RecordChunk& chunk, QString& error)
{
    m_buffer.resize(0); // keeps its capacity from chunk to chunk
    char number[16];
    auto appendNumber = [&](int value) {
        // snprintf returns the character count. The longest int, "-2147483648", needs 12 bytes
        // with its terminator.
        m_buffer.append(number, std::snprintf(number, sizeof number, "%d", value));
        m_buffer += '\t';
    };
    // Fields follow the COPY column list: identity, occurrence, address, device number, enrollment
    // number, name, time, shown time and kind.
    for (const RecordChunk::Row& r : chunk.rows()) {
        m_buffer += m_prefix;
        appendNumber(r.occurrence);
        m_buffer += m_address;
        appendNumber(r.deviceNo);
        appendCopyField(m_buffer, chunk.enrollNo(r));
        m_buffer += '\t';
        appendCopyField(m_buffer, chunk.name(r));
        m_buffer += '\t';
        m_buffer += chunk.timestamp(r);
        m_buffer += '\t';
        m_buffer += chunk.shownTime(r);
        m_buffer += '\t';
        appendCopyField(m_buffer, chunk.kind(r));
        m_buffer += '\n';
    }
    if (PQputCopyData(m_conn, m_buffer.constData(), int(m_buffer.size())) == 1)
        return true;
    m_error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    // The copy is ended with a failure message, so the server discards everything sent in it.
    endCopy("the collector stopped the copy");
    error = m_error;
    return false;
}

bool PostgresRecordDatabase::endCopy(const char* failure)
{
    m_copying = false;
    // A non-null failure asks the server to abort the COPY. The remaining results are drained so
    // the connection can take the next command.
    PQputCopyEnd(m_conn, failure);
    PGresult* r = PQgetResult(m_conn);
    const bool copied = !failure && PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!copied && !failure)
        takeResultError(r);
    PQclear(r);
    while ((r = PQgetResult(m_conn)))
        PQclear(r);
    return copied;
}

int PostgresRecordDatabase::move(bool& transient)
{
    const RecordSchema schema{RecordSchema::Dialect::PostgreSQL};
    m_sqlState.clear();
    auto fail = [&] {
        // Deadlock, serialization failure, or a key another session has just committed.
        transient = m_sqlState == QLatin1String("40P01") || m_sqlState == QLatin1String("40001") ||
                    m_sqlState == QLatin1String("23505");
        // The message is kept across the ROLLBACK so that a rollback error cannot replace the
        // original cause.
        const QString why = m_error;
        exec(QStringLiteral("ROLLBACK"));
        m_error = why;
        return -1;
    };
    if (!exec(QStringLiteral("BEGIN")))
        return fail();
    const Terminal& t = m_terminal;
    if (t.identityIsSerial) {
        PGresult* found = nullptr;
        if (!exec(RecordSchema::migratedCountQuery(), {t.address}, &found))
            return fail();
        // The count arrives as text, so any answer other than "0" means rows are stored under the
        // address.
        const bool migrated = QByteArray(PQgetvalue(found, 0, 0)) != "0";
        PQclear(found);
        if (migrated && !(exec(RecordSchema::adoptUpdate(), {t.identity, t.address, t.identity}) &&
                          exec(RecordSchema::deleteRecordsOf(), {t.address}) &&
                          exec(RecordSchema::deleteTerminal(), {t.address})))
            return fail();
    }
    PGresult* inserted = nullptr;
    // ON CONFLICT DO NOTHING skips rows whose key is already stored. PQcmdTuples reports the rows
    // actually inserted, e.g. 50 staged with 20 already present gives "30".
    if (!exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3 ON CONFLICT DO NOTHING")
                  .arg(RecordSchema::quoted(RecordSchema::kRecords), RecordSchema::recordColumnList(),
                       RecordSchema::quoted(kStaging)),
              {}, &inserted))
        return fail();
    const int added = QByteArray(PQcmdTuples(inserted)).toInt();
    PQclear(inserted);
    // The device number is passed as text, like every parameter of `exec`.
    if (!exec(schema.upsertTerminal(), {t.identity, sourceOf(t), t.address, QString::number(t.deviceNo), nowText()}) ||
        !exec(QStringLiteral("COMMIT")))
        return fail();
    return added;
}

int PostgresRecordDatabase::commit(QString& error)
{
    // The copy runs outside any transaction, so its rows stay in the staging table across
    // rolled-back attempts of `move`.
    if (!endCopy(nullptr)) {
        error = m_error;
        return -1;
    }
    for (int attempt = 1;; ++attempt) {
        bool transient = false;
        const int added = move(transient);
        if (added >= 0)
            return added;
        if (!transient || attempt == kTries) {
            error = m_error;
            return -1;
        }
        backOff(attempt);
    }
}

void PostgresRecordDatabase::abandon()
{
    // Only an open copy is cancelled. Its failure message makes the server drop the partial rows.
    if (m_copying)
        endCopy("the terminal's records were not whole");
}
