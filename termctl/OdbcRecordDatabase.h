#pragma once

#include "RecordDatabase.h"

#include <QSqlDatabase>

#include <vector>

// The records in any ODBC data source (Qt's QODBC driver over unixODBC). The
// driver is asked which DBMS it talks to (SQL_DBMS_NAME), which decides the
// text and time types (NVARCHAR on SQL Server, VARCHAR elsewhere, TEXT on
// SQLite). Records go in batches of one prepared "insert unless present"
// (no ON CONFLICT on SQL Server, no MERGE on SQLite), in one transaction per
// terminal. A terminal's chunks are kept until its end and written then:
// the insert cannot see another collector's uncommitted rows, so a clash
// fails the transaction, and the records are written again. The connection
// string may be a DSN: odbc:DSN=NAME.
class OdbcRecordDatabase : public RecordDatabase {
public:
    explicit OdbcRecordDatabase(const QString& connection);
    ~OdbcRecordDatabase() override;

    static constexpr int kBatchRows = 500;

    // The DBMS name the driver reported (for messages and tests).
    QString dbmsName() const { return m_dbmsName; }

protected:
    bool prepare(QString& error) override;
    bool begin(const Terminal& terminal, QString& error) override;
    bool add(const RecordChunk& chunk, QString& error) override;
    int commit(QString& error) override;
    void abandon() override;

private:
    // Whether a statement reading the table (and column) runs.
    bool answers(const QString& table, const QString& column = {});
    // The kept chunks in one transaction: one try; transient when it may have met another collector.
    int write(QString& error, bool& transient);

    QString m_connection;
    QString m_name;
    QSqlDatabase m_db;
    QString m_dbmsName;
    RecordSchema m_schema;
    Terminal m_terminal;
    std::vector<RecordChunk> m_chunks;
};
