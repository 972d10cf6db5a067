#pragma once

#include "RecordSchema.h"
#include "TerminalCollector.h"

#include <QString>

#include <memory>

// The database the collector adds records to. URL forms:
//   records.sqlite, sqlite:PATH                SQLite file, made when missing (libsqlite3)
//   postgresql://[USER@]HOST[:PORT]/DBNAME[?OPTION=VALUE...], postgres://...
//                                              PostgreSQL (libpq; every libpq option of
//                                              the URL is libpq's to honour or refuse)
//   odbc:CONNECTION-STRING, odbc:DSN=NAME      any ODBC data source (Qt's QODBC over unixODBC)
// The tables are RecordSchema's. Each terminal's records go in one
// transaction: all of them or, on any error, none. Two collectors may write
// one database at once; neither loses records (a terminal whose transaction
// meets the other's rows is tried again).
class RecordDatabase {
public:
    virtual ~RecordDatabase() = default;

    // Opens the database behind url and makes (or brings up to date) its
    // tables. The password, when any, comes with the URL read from a file,
    // from the engine's environment or password file, or from an ODBC DSN:
    // a URL holding one is refused unless allowPassword (it was read from a
    // file). Messages never show a password.
    static std::unique_ptr<RecordDatabase> open(const QString& url, bool allowPassword, QString& error);

    // The URL as messages may show it: without password.
    static QString displayUrl(const QString& url);
    // Whether the URL carries a password (user:PASSWORD@, password=, Pwd=).
    static bool holdsPassword(const QString& url);

    struct Batch {
        QString identity;
        bool identityIsSerial = false;
        QString address;
        int deviceNo = 0;
        const QList<CollectedRecord>* records = nullptr;
    };

    // Adds a terminal's records; returns how many were new, -1 on error
    // (then nothing of this terminal was kept).
    int addRecords(const Batch& batch, QString& error);

protected:
    RecordDatabase() = default;
    virtual bool prepare(QString& error) = 0;
    // One try: a whole transaction, rolled back on any failure. transient
    // tells whether another collector's concurrent work may be the cause.
    virtual int addOnce(const Batch& batch, QString& error, bool& transient) = 0;

    // The host's time of a collection, for 考勤终端.最后采集.
    static QString nowText();
    static QString sourceOf(const Batch& batch);

    QString m_secret; // the URL's password, kept out of every message
    QString scrub(QString text) const;
};
