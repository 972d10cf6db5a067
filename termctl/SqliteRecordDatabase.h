#pragma once

#include "RecordDatabase.h"

struct sqlite3;
struct sqlite3_stmt;

// The records in an SQLite file, through the SQLite library itself: one
// prepared INSERT OR IGNORE run for every record inside one write
// transaction per terminal, held open while the terminal's chunks come. A
// second collector on the same file waits for the write lock (up to a
// minute) instead of failing.
class SqliteRecordDatabase : public RecordDatabase {
public:
    explicit SqliteRecordDatabase(const QString& path);
    ~SqliteRecordDatabase() override;

    static constexpr int kBusyTimeoutMs = 60000;
    // The page cache of the connection, in KiB: a terminal's records are
    // one transaction each, and the pages of the 时间 index the next one
    // touches stay at hand instead of being read back (SQLite's default is 2 MiB).
    static constexpr int kCacheKib = 16 * 1024;

protected:
    bool prepare(QString& error) override;
    bool begin(const Terminal& terminal, QString& error) override;
    bool add(const RecordChunk& chunk, QString& error) override;
    int commit(QString& error) override;
    void abandon() override;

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
};
