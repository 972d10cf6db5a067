#include "SqliteRecordDatabase.h"

#include <QFile>
#include <QHash>
#include <QStringEncoder>

#include <sqlite3.h>

namespace {
// Statements finalised however the block is left.
struct Finalize {
    sqlite3_stmt* s = nullptr;
    ~Finalize() { sqlite3_finalize(s); }
};

void bindText(sqlite3_stmt* s, int index, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(s, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// Binds bytes that stay put until the statement has run: SQLite takes no copy.
void bindStatic(sqlite3_stmt* s, int index, const char* bytes, qsizetype size)
{
    sqlite3_bind_text(s, index, bytes, int(size), SQLITE_STATIC);
}

// Names and 类型 words repeat from record to record: each distinct text is
// made UTF-8 once per terminal.
class Utf8Texts {
public:
    QByteArray of(const QString& text)
    {
        auto it = m_texts.constFind(text);
        if (it == m_texts.constEnd())
            it = m_texts.insert(text, text.toUtf8());
        return *it;
    }

private:
    QHash<QString, QByteArray> m_texts;
};
} // namespace

SqliteRecordDatabase::SqliteRecordDatabase(const QString& path) : m_path(path) {}

SqliteRecordDatabase::~SqliteRecordDatabase()
{
    sqlite3_finalize(m_insert);
    sqlite3_close_v2(m_db);
}

QString SqliteRecordDatabase::lastError() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

bool SqliteRecordDatabase::exec(const QString& sql, QString& error)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
    sqlite3_free(message);
    return false;
}

sqlite3_stmt* SqliteRecordDatabase::statement(const QString& sql, QString& error)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK) {
        error = lastError();
        sqlite3_finalize(s);
        return nullptr;
    }
    return s;
}

bool SqliteRecordDatabase::prepare(QString& error)
{
    if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        error = QStringLiteral("cannot open: %1").arg(m_db ? lastError() : QStringLiteral("out of memory"));
        return false;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    const RecordSchema schema{RecordSchema::Dialect::SQLite};
    // The write lock first, so that two collectors starting together see one
    // another's tables instead of both making them.
    if (!exec(QStringLiteral("BEGIN IMMEDIATE"), error)) {
        error = QStringLiteral("cannot open: %1").arg(error);
        return false;
    }
    QStringList statements;
    Finalize probe{statement(QStringLiteral("SELECT * FROM %1 WHERE 0").arg(RecordSchema::quoted(RecordSchema::kRecords)),
                             error)};
    if (!probe.s) {
        statements = schema.createStatements(true);
    } else {
        bool current = false;
        for (int i = 0; i < sqlite3_column_count(probe.s); ++i)
            current = current || QString::fromUtf8(sqlite3_column_name(probe.s, i)) == RecordSchema::kIdentity;
        statements = current ? QStringList{schema.createTerminalsTable(true)} : schema.migrateStatements();
    }
    sqlite3_finalize(probe.s);
    probe.s = nullptr;
    for (const QString& sql : statements) {
        if (!exec(sql, error)) {
            error = QStringLiteral("cannot make the table %1: %2").arg(RecordSchema::kRecords, error);
            QString ignored;
            exec(QStringLiteral("ROLLBACK"), ignored);
            return false;
        }
    }
    if (!exec(QStringLiteral("COMMIT"), error))
        return false;
    m_insert = statement(QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                             .arg(RecordSchema::quoted(RecordSchema::kRecords), RecordSchema::recordColumnList()),
                         error);
    return m_insert != nullptr;
}

int SqliteRecordDatabase::addOnce(const Batch& batch, QString& error, bool& transient)
{
    if (!exec(QStringLiteral("BEGIN IMMEDIATE"), error)) {
        transient = sqlite3_errcode(m_db) == SQLITE_BUSY;
        return -1;
    }
    const RecordSchema schema{RecordSchema::Dialect::SQLite};
    auto fail = [&](const QString& why) {
        error = why;
        transient = sqlite3_errcode(m_db) == SQLITE_BUSY;
        sqlite3_reset(m_insert);
        sqlite3_clear_bindings(m_insert);
        QString ignored;
        exec(QStringLiteral("ROLLBACK"), ignored);
        return -1;
    };
    auto run = [&](const QString& sql, const QStringList& values, qint64* count = nullptr) {
        Finalize s{statement(sql, error)};
        if (!s.s)
            return false;
        for (int i = 0; i < values.size(); ++i)
            bindText(s.s, i + 1, values.at(i));
        const int rc = sqlite3_step(s.s);
        if (count)
            *count = rc == SQLITE_ROW ? sqlite3_column_int64(s.s, 0) : 0;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            error = lastError();
            return false;
        }
        return true;
    };

    if (batch.identityIsSerial) {
        qint64 migrated = 0;
        if (!run(RecordSchema::migratedCountQuery(), {batch.address}, &migrated))
            return fail(error);
        if (migrated > 0 &&
            !(run(RecordSchema::adoptUpdate(), {batch.identity, batch.address, batch.identity}) &&
              run(RecordSchema::deleteRecordsOf(), {batch.address}) && run(RecordSchema::deleteTerminal(), {batch.address})))
            return fail(error);
    }

    // Every text bound below lives until its row is stepped; nothing is
    // allocated per record (登记号 goes through one reused buffer).
    const QByteArray identity = batch.identity.toUtf8(), address = batch.address.toUtf8();
    bindStatic(m_insert, 1, identity.constData(), identity.size());
    bindStatic(m_insert, 3, address.constData(), address.size());
    Utf8Texts texts;
    QStringEncoder encoder(QStringEncoder::Utf8);
    QByteArray enroll;
    char timestamp[19], shown[19];
    int added = 0;
    for (const CollectedRecord& r : *batch.records) {
        sqlite3_bind_int(m_insert, 2, r.occurrence);
        sqlite3_bind_int(m_insert, 4, r.deviceNo);
        enroll.resize(encoder.requiredSpace(r.enrollNo.size()));
        const char* enrollEnd = encoder.appendToBuffer(enroll.data(), r.enrollNo);
        bindStatic(m_insert, 5, enroll.constData(), enrollEnd - enroll.constData());
        const QByteArray name = texts.of(r.name), kind = texts.of(r.kind);
        bindStatic(m_insert, 6, name.constData(), name.size());
        bindStatic(m_insert, 7, timestamp, r.writeTime(timestamp, true));
        bindStatic(m_insert, 8, shown, r.writeTime(shown, r.withSeconds));
        bindStatic(m_insert, 9, kind.constData(), kind.size());
        if (sqlite3_step(m_insert) != SQLITE_DONE)
            return fail(lastError());
        added += sqlite3_changes(m_db);
        sqlite3_reset(m_insert);
    }
    sqlite3_clear_bindings(m_insert);
    if (!run(schema.upsertTerminal(), {batch.identity, sourceOf(batch), batch.address, QString::number(batch.deviceNo),
                                       nowText()}))
        return fail(error);
    if (!exec(QStringLiteral("COMMIT"), error))
        return fail(error);
    return added;
}
