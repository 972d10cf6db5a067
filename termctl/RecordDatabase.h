#pragma once

#include "TerminalCollector.h"

#include <QSqlDatabase>
#include <QString>

// The database the collector writes records into, through Qt's SQL drivers.
// URL forms:
//   records.sqlite, sqlite:PATH                      an SQLite file (QSQLITE), made when missing
//   postgresql://USER:PASSWORD@HOST:PORT/DBNAME      PostgreSQL (QPSQL); "postgres://" too;
//   postgresql:///DBNAME?host=/run/postgresql&user=U  a Unix-socket directory as host
//   odbc:CONNECTION-STRING                           any ODBC data source (QODBC), e.g. SQL Server:
//     odbc:Driver={ODBC Driver 18 for SQL Server};Server=HOST,1433;Database=DB;Uid=U;Pwd=P
// One table, 考勤记录, holds the record columns and the terminal's address,
// with a unique key on (设备地址, 登记号, 时间): collecting an overlapping
// range again adds only the records not yet there.
class RecordDatabase {
public:
    RecordDatabase();
    ~RecordDatabase();
    RecordDatabase(const RecordDatabase&) = delete;
    RecordDatabase& operator=(const RecordDatabase&) = delete;

    static inline const QString kTable = QStringLiteral("考勤记录");
    static inline const QString kAddressColumn = QStringLiteral("设备地址");

    // Opens the database and makes the table when it is not there yet.
    bool open(const QString& url, QString& error);

    // The URL without its password, for messages.
    static QString displayUrl(const QString& url);

    // Adds a terminal's records in one transaction: all of them or, on any
    // error, none. Returns how many were new (-1 on error).
    int addRecords(const QString& address, const QList<CollectedRecord>& records, QString& error);

private:
    bool ensureTable(QString& error);

    QString m_connection;
    QSqlDatabase m_db;
};
