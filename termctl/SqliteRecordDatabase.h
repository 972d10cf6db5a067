#pragma once

#include "RecordDatabase.h"

struct sqlite3;
struct sqlite3_stmt;

// The records in an SQLite file, through the SQLite library itself: one
// prepared INSERT OR IGNORE run for every record inside one write
// transaction per terminal. A second collector on the same file waits for
// the write lock (up to a minute) instead of failing.
class SqliteRecordDatabase : public RecordDatabase {
public:
    explicit SqliteRecordDatabase(const QString& path);
    ~SqliteRecordDatabase() override;

    static constexpr int kBusyTimeoutMs = 60000;

protected:
    bool prepare(QString& error) override;
    int addOnce(const Batch& batch, QString& error, bool& transient) override;

private:
    bool exec(const QString& sql, QString& error);
    sqlite3_stmt* statement(const QString& sql, QString& error);
    QString lastError() const;

    QString m_path;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
};
