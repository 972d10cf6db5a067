#pragma once

#include "RecordSchema.h"
#include "RecordChunk.h"

#include <QString>

#include <memory>

// The database the collector adds records to. URL forms:
//   records.sqlite, sqlite:PATH                SQLite file, made when missing (libsqlite3)
//   postgresql://[USER@]HOST[:PORT]/DBNAME[?OPTION=VALUE...], postgres://...
//                                              PostgreSQL (libpq; every libpq option of
//                                              the URL is libpq's to honour or refuse)
//   odbc:CONNECTION-STRING, odbc:DSN=NAME      any ODBC data source (Qt's QODBC over unixODBC)
// The tables are RecordSchema's. A terminal's records are stored as they
// come, chunk by chunk, in one transaction: all of them or, on any error,
// none. Two collectors may write one database at once; neither loses records
// (a terminal whose transaction meets the other's rows is tried again).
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

    // The terminal whose records are being stored.
    struct Terminal {
        QString identity;
        bool identityIsSerial = false;
        QString address;
        int deviceNo = 0;
    };

    // Storing one terminal: begin, every chunk, then commit, or abandon
    // (nothing of it kept). A false or -1 on the way means nothing of the
    // terminal was kept either; error says why. One terminal at a time.
    bool beginTerminal(const Terminal& terminal, QString& error);
    bool addChunk(const RecordChunk& chunk, QString& error);
    // How many of the terminal's records were new; -1 on error. The
    // terminal is whole in the database, but it may share a transaction
    // with the terminals stored before it: it is kept for good after the
    // next flush.
    int commitTerminal(QString& error);
    void abandonTerminal();

    // Ends the transaction the terminals committed since the last flush
    // share, if any. false: none of them was kept; error says why. Call it
    // between terminals, whenever the next one is not there yet (nobody
    // else can write the database meanwhile) and when flushDue says so.
    bool flush(QString& error);
    // Whether the shared transaction holds enough records that it should end now.
    virtual bool flushDue() const { return false; }

protected:
    RecordDatabase() = default;
    virtual bool prepare(QString& error) = 0;
    // The same steps, for the engine; each goes back to where it found the
    // database when it fails, and tries again by itself where another
    // collector's concurrent work may be the cause.
    virtual bool begin(const Terminal& terminal, QString& error) = 0;
    virtual bool add(const RecordChunk& chunk, QString& error) = 0;
    virtual int commit(QString& error) = 0;
    virtual void abandon() = 0;
    // Engines whose every terminal is a transaction of its own have nothing to end.
    virtual bool sync(QString&) { return true; }

    // Tries before a clash with another collector is given up.
    static constexpr int kTries = 5;
    // The pause before the next try.
    static void backOff(int attempt);

    // The host's time of a collection, for 考勤终端.最后采集.
    static QString nowText();
    static QString sourceOf(const Terminal& terminal);

    QString m_secret; // the URL's password, kept out of every message
    QString scrub(QString text) const;

private:
    // ok as it is; when not, error says that nothing of the terminal was kept, and why.
    bool reported(bool ok, const QString& why, QString& error) const;
};
