#pragma once

#include "RecordDatabase.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

// The records in PostgreSQL, through libpq: each terminal's records are
// COPYed into a temporary staging table and moved with one INSERT … ON
// CONFLICT DO NOTHING, in one transaction. The URL goes to libpq as it is,
// so every option it carries (sslmode, port, connect_timeout, …) is libpq's
// to honour, and one libpq does not know is refused by name. Tables are
// found and made where the session's search_path puts them.
class PostgresRecordDatabase : public RecordDatabase {
public:
    explicit PostgresRecordDatabase(const QString& url);
    ~PostgresRecordDatabase() override;

protected:
    bool prepare(QString& error) override;
    int addOnce(const Batch& batch, QString& error, bool& transient) override;

private:
    // Runs a statement with text parameters ('?' in the text stands for
    // each); false with the server's message. result gets the command's
    // result when asked for (the caller clears it).
    bool exec(const QString& sql, const QStringList& values = {}, PGresult** result = nullptr);
    bool copyRows(const Batch& batch);

    QString m_url;
    PGconn* m_conn = nullptr;
    QString m_error;
    QString m_sqlState;
};
