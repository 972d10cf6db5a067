/*
 * Stores records in one SQLite file through a single prepared INSERT OR IGNORE, under which
 * duplicates add nothing. Each terminal runs inside a savepoint named terminal. That savepoint is
 * nested in a write transaction that stays open across terminals until sync commits it, so many
 * terminals share one commit. m_shared counts the terminals and rows in that transaction and keeps
 * the reason when SQLite ended it. begin must precede add and commit, and abandon undoes only the
 * current terminal, unless undoing the savepoint itself fails.
 */
#include "SqliteRecordDatabase.h"

#include <QFile>

#include <sqlite3.h>

#include <utility>

namespace {
// Statements finalised however the block is left.
struct Finalize {
    // sqlite3_finalize on a null statement does nothing, so a Finalize whose prepare failed is
    // harmless.
    sqlite3_stmt* s = nullptr;
    ~Finalize() { sqlite3_finalize(s); }
};

void bindText(sqlite3_stmt* s, int index, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, since the local UTF-8 array is gone
    // when this returns.
    sqlite3_bind_text(s, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// Binds bytes that stay put until the statement has run: SQLite takes no copy.
void bindStatic(sqlite3_stmt* s, int index, const char* bytes, qsizetype size)
{
    sqlite3_bind_text(s, index, bytes, int(size), SQLITE_STATIC);
}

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
    // sqlite3_exec runs every statement in the text in turn; its message, when set, is freed with
    // sqlite3_free below.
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
    // READWRITE together with CREATE makes the file when it is missing.
    if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // m_db stays null only when SQLite could not allocate the handle. Otherwise the handle
        // holds the error text.
        error = QStringLiteral("cannot open: %1").arg(m_db ? lastError() : QStringLiteral("out of memory"));
        return false;
    }
    // With the busy timeout, a lock held by another collector is waited for instead of failing at
    // once.
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // SQLite reads a negative cache_size as KiB, not as a number of pages.
    if (!exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kCacheKib), error)) {
        error = QStringLiteral("cannot open: %1").arg(error);
        return false;
    }
    const RecordSchema schema{RecordSchema::Dialect::SQLite};
    // The write lock first, so that two collectors starting together see one
    // another's tables instead of both making them.
    if (!exec(QStringLiteral("BEGIN IMMEDIATE"), error)) {
        error = QStringLiteral("cannot open: %1").arg(error);
        return false;
    }
    QStringList statements;
    // The probe returns no rows. It fails to prepare only when 考勤记录 is missing, in which case
    // every table and the index are made.
    Finalize probe{statement(QStringLiteral("SELECT * FROM %1 WHERE 0").arg(RecordSchema::quoted(RecordSchema::kRecords)),
                             error)};
    if (!probe.s) {
        statements = schema.createStatements(true);
    } else {
        bool current = false;
        // The table is current when it has a 终端 column. The earlier version's table has none and
        // is migrated.
        for (int i = 0; i < sqlite3_column_count(probe.s); ++i)
            current = current || QString::fromUtf8(sqlite3_column_name(probe.s, i)) == RecordSchema::kIdentity;
        statements = current ? QStringList{schema.createTerminalsTable(true)} : schema.migrateStatements();
    }
    // The probe is finalised here, before the statements run, and probe.s is nulled so that
    // Finalize does not finalise it a second time.
    sqlite3_finalize(probe.s);
    probe.s = nullptr;
    for (const QString& sql : statements) {
        if (!exec(sql, error)) {
            error = QStringLiteral("cannot make the table %1: %2").arg(RecordSchema::kRecords, error);
            QString ignored;
            // SQLite rolls back table creation and changes as well, so a failed migration leaves
            // the database as BEGIN IMMEDIATE found it.
            exec(QStringLiteral("ROLLBACK"), ignored);
            return false;
        }
    }
    if (!exec(QStringLiteral("COMMIT"), error))
        return false;
    // The insert is prepared only after the tables exist, because preparing it checks the table
    // and its columns.
    m_insert = statement(QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                             .arg(RecordSchema::quoted(RecordSchema::kRecords), RecordSchema::recordColumnList()),
                         error);
    return m_insert != nullptr;
}

bool SqliteRecordDatabase::run(const QString& sql, const QStringList& values, QString& error, qint64* count)
{
    Finalize s{statement(sql, error)};
    if (!s.s)
        return false;
    for (int i = 0; i < values.size(); ++i)
        bindText(s.s, i + 1, values.at(i));
    const int rc = sqlite3_step(s.s);
    // count takes the first column of a returned row, as the COUNT(*) of migratedCountQuery gives;
    // a statement that returns no row leaves 0.
    if (count)
        *count = rc == SQLITE_ROW ? sqlite3_column_int64(s.s, 0) : 0;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = lastError();
        return false;
    }
    return true;
}

bool SqliteRecordDatabase::fail(const QString& why, QString& error)
{
    error = why;
    abandon();
    return false;
}

bool SqliteRecordDatabase::begin(const Terminal& terminal, QString& error)
{
    // Autocommit means no transaction is open. Either this is the first terminal since a flush, or
    // SQLite ended the shared transaction.
    if (sqlite3_get_autocommit(m_db)) {
        if (m_shared.terminals > 0) {
            // SQLite ended the shared transaction on an error; flush reports it first.
            error = QStringLiteral("the terminals stored before were not kept: %1").arg(m_shared.lost);
            return false;
        }
        // The busy timeout waits for another collector's transaction; a
        // BUSY that comes at once (SQLite saw no use in waiting) is tried again.
        for (int attempt = 1;; ++attempt) {
            if (exec(QStringLiteral("BEGIN IMMEDIATE"), error))
                break;
            // Only SQLITE_BUSY is tried again, at most kTries times; any other error ends begin
            // with the message exec left.
            if (sqlite3_errcode(m_db) != SQLITE_BUSY || attempt == kTries)
                return false;
            backOff(attempt);
        }
    }
    // The savepoint lets a failing terminal be undone without losing the terminals already stored
    // in the shared transaction.
    if (!exec(QStringLiteral("SAVEPOINT terminal"), error))
        return false;
    // This is set before the adoption queries so that fail's abandon rolls back to the savepoint.
    m_inTerminal = true;
    m_terminal = terminal;
    m_added = 0;
    m_rows = 0;
    if (terminal.identityIsSerial) {
        qint64 migrated = 0;
        // Only a terminal known by its serial looks for rows stored under its address by the
        // earlier version. Taking them over happens inside the savepoint, so a later failure of
        // this terminal undoes it too.
        if (!run(RecordSchema::migratedCountQuery(), {terminal.address}, error, &migrated))
            return fail(error, error);
        if (migrated > 0 &&
            !(run(RecordSchema::adoptUpdate(), {terminal.identity, terminal.address, terminal.identity}, error) &&
              run(RecordSchema::deleteRecordsOf(), {terminal.address}, error) &&
              run(RecordSchema::deleteTerminal(), {terminal.address}, error)))
            return fail(error, error);
    }
    // These are kept as members because add binds them with no copy; they must outlive every step
    // of the terminal.
    m_identity = terminal.identity.toUtf8();
    m_address = terminal.address.toUtf8();
    return true;
}

bool SqliteRecordDatabase::add(const RecordChunk& chunk, QString& error)
{
    // Every text bound lives in the chunk until its row is stepped: SQLite copies nothing.
    auto bind = [this](int index, QByteArrayView bytes) { bindStatic(m_insert, index, bytes.data(), bytes.size()); };
    // 终端 and 设备地址 are bound once per chunk. sqlite3_reset keeps bindings, so only the per-row
    // columns are bound again.
    bind(1, m_identity);
    bind(3, m_address);
    for (const RecordChunk::Row& r : chunk.rows()) {
        sqlite3_bind_int(m_insert, 2, r.occurrence);
        sqlite3_bind_int(m_insert, 4, r.deviceNo);
        bind(5, chunk.enrollNo(r));
        bind(6, chunk.name(r));
        bind(7, chunk.timestamp(r));
        bind(8, chunk.shownTime(r));
        bind(9, chunk.kind(r));
        if (sqlite3_step(m_insert) != SQLITE_DONE)
            return fail(lastError(), error);
        // sqlite3_changes is 1 for a new row and 0 for one ignored as a duplicate. A chunk of 4096
        // rows with 10 already stored adds 4086.
        m_added += sqlite3_changes(m_db);
        sqlite3_reset(m_insert);
    }
    m_rows += chunk.size();
    // The bindings point into this chunk, so they are cleared before the caller can free it.
    sqlite3_clear_bindings(m_insert);
    return true;
}

int SqliteRecordDatabase::commit(QString& error)
{
    const RecordSchema schema{RecordSchema::Dialect::SQLite};
    // The terminal's row is written inside the savepoint, and RELEASE then folds the savepoint
    // into the shared transaction. Nothing is durable until sync commits.
    if (!run(schema.upsertTerminal(),
             {m_terminal.identity, sourceOf(m_terminal), m_terminal.address, QString::number(m_terminal.deviceNo),
              nowText()},
             error) ||
        !exec(QStringLiteral("RELEASE terminal"), error)) {
        // fail rolls back to the savepoint, dropping the terminal's records, its 考勤终端 row and any
        // rows it took over.
        fail(error, error);
        return -1;
    }
    m_inTerminal = false;
    ++m_shared.terminals;
    m_shared.rows += m_rows;
    return m_added;
}

void SqliteRecordDatabase::abandon()
{
    sqlite3_reset(m_insert);
    sqlite3_clear_bindings(m_insert);
    QString why;
    // This rolls back to the savepoint and releases it. If either step fails, the whole shared
    // transaction is rolled back.
    if (m_inTerminal && !sqlite3_get_autocommit(m_db) &&
        !(exec(QStringLiteral("ROLLBACK TO terminal"), why) && exec(QStringLiteral("RELEASE terminal"), why)))
        exec(QStringLiteral("ROLLBACK"), why);
    m_inTerminal = false;
    // When no transaction is left but terminals were counted, the first reason is kept for begin
    // and sync to report. Later reasons do not replace it.
    if (sqlite3_get_autocommit(m_db) && m_shared.terminals > 0 && m_shared.lost.isEmpty())
        m_shared.lost = why.isEmpty() ? lastError() : why;
}

bool SqliteRecordDatabase::flushDue() const
{
    // kSharedRows bounds how many rows wait in one transaction before the caller should flush.
    return m_shared.rows >= kSharedRows;
}

bool SqliteRecordDatabase::sync(QString& error)
{
    // m_shared is emptied whatever the outcome, so after a failed flush the next terminal starts a
    // fresh count.
    const Shared shared = std::exchange(m_shared, {});
    if (sqlite3_get_autocommit(m_db)) {
        if (shared.terminals == 0)
            return true;
        // No transaction with terminals counted means SQLite already rolled them back; the kept
        // reason is reported.
        error = QStringLiteral("the transaction was rolled back: %1").arg(shared.lost);
        return false;
    }
    if (exec(QStringLiteral("COMMIT"), error))
        return true;
    QString ignored;
    exec(QStringLiteral("ROLLBACK"), ignored);
    // After a failed COMMIT everything is rolled back. It counts as success only when no terminal
    // had been stored in the transaction.
    return shared.terminals == 0;
}
