#pragma once

#include "RecordDatabase.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

// The records in PostgreSQL, through libpq: each terminal's records are
// COPYed, chunk by chunk as they come, into the session's own staging table
// and moved with one INSERT … ON CONFLICT DO NOTHING in one short
// transaction, which is tried again when it clashes with another
// collector's (the staging rows stay for the next try). The URL goes to libpq as it is,
// so every option it carries (sslmode, port, connect_timeout, …) is libpq's
// to honour, and one libpq does not know is refused by name. Tables are
// found and made where the session's search_path puts them.
class PostgresRecordDatabase : public RecordDatabase {
public:
    explicit PostgresRecordDatabase(const QString& url);
    ~PostgresRecordDatabase() override;

protected:
    bool prepare(QString& error) override;
    bool begin(const Terminal& terminal, QString& error) override;
    bool add(const RecordChunk& chunk, QString& error) override;
    int commit(QString& error) override;
    void abandon() override;

private:
    // Runs a statement with text parameters ('?' in the text stands for
    // each); false with the server's message. result gets the command's
    // result when asked for (the caller clears it).
    bool exec(const QString& sql, const QStringList& values = {}, PGresult** result = nullptr);
    // Ends the COPY of the terminal's rows; false with the server's message.
    bool endCopy(const char* failure);
    // The staging rows into the table, with the terminal's row: one try.
    int move(bool& transient);
    // m_error and m_sqlState from a result that failed.
    void takeResultError(PGresult* r);

    QString m_url;
    PGconn* m_conn = nullptr;
    QString m_error;
    QString m_sqlState;
    Terminal m_terminal;
    bool m_copying = false;
    QByteArray m_prefix, m_address; // 终端 and 设备地址 as COPY fields
    QByteArray m_buffer;            // COPY text of a chunk
};
