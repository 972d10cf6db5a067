#pragma once

#include "RecordDatabase.h"

struct sqlite3;
struct sqlite3_stmt;

// The records in an SQLite file, through the SQLite library itself: one
// prepared INSERT OR IGNORE run for every record while the terminal's
// chunks come. Terminals stored one right after the other share a write
// transaction, each in a savepoint of its own (a terminal that fails is
// rolled back to it, whole): every commit waits for the disk, and a run of
// many terminals would otherwise spend more time there than inserting. The
// shared transaction ends when the collector has no terminal at hand or
// after kSharedRows records, so that another collector on the same file,
// which waits for the write lock (up to a minute), is not kept waiting long.
class SqliteRecordDatabase : public RecordDatabase {
public:
    explicit SqliteRecordDatabase(const QString& path);
    ~SqliteRecordDatabase() override;

    static constexpr int kBusyTimeoutMs = 60000;
    // The page cache of the connection, in KiB: a terminal's records are
    // one transaction each, and the pages of the 时间 index the next one
    // touches stay at hand instead of being read back (SQLite's default is 2 MiB).
    static constexpr int kCacheKib = 16 * 1024;
    // Records after which the shared transaction ends: a few seconds of inserting.
    static constexpr qint64 kSharedRows = 1000000;

    bool flushDue() const override;

protected:
    bool prepare(QString& error) override;
    bool begin(const Terminal& terminal, QString& error) override;
    bool add(const RecordChunk& chunk, QString& error) override;
    int commit(QString& error) override;
    void abandon() override;
    bool sync(QString& error) override;

private:
    bool exec(const QString& sql, QString& error);
    sqlite3_stmt* statement(const QString& sql, QString& error);
    QString lastError() const;
    // Runs one statement with text parameters; count gets its first column.
    bool run(const QString& sql, const QStringList& values, QString& error, qint64* count = nullptr);
    // Rolls the terminal's transaction back; returns false with why.
    bool fail(const QString& why, QString& error);

    QString m_path;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    Terminal m_terminal;
    QByteArray m_identity, m_address; // bound to every row of the terminal
    int m_added = 0;
    qint64 m_rows = 0;         // records of the terminal
    bool m_inTerminal = false; // its savepoint is open
    // The terminals committed into the shared transaction.
    struct Shared {
        int terminals = 0;
        qint64 rows = 0;
        QString lost; // why SQLite rolled it back, when it did
    } m_shared;
};
