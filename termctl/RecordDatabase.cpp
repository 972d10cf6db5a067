/*
 * Picks the engine from the form of the URL and refuses a URL that carries a password unless that
 * is allowed. It keeps the password so that every message can be scrubbed of it. The public
 * per-terminal steps are thin wrappers: each passes a local string to the engine's virtual step.
 * Through reported, a failure becomes one message saying nothing of the terminal was kept, after
 * scrub has replaced the password. open runs the engine's prepare before handing the database out,
 * so callers only ever get one whose tables are ready.
 */
#include "RecordDatabase.h"

#include "OdbcRecordDatabase.h"
#include "PostgresRecordDatabase.h"
#include "SqliteRecordDatabase.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

namespace {

bool isPostgresUrl(const QString& url)
{
    return url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://"));
}

const QRegularExpression& odbcPassword()
{
    // Group 1 is the start or a ';' and group 2 is the key with its '='. Group 3 is the value,
    // either braced (which may hold ';') or up to the next ';'. displayUrl keeps groups 1 and 2,
    // and open takes group 3 as the secret.
    static const QRegularExpression re(QStringLiteral("(^|;)(\\s*(?:pwd|password)\\s*=)(\\{[^}]*\\}|[^;]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString postgresPassword(const QString& url)
{
    const QUrl parsed(url);
    // A password= query item wins over the user:password@ part when both are given.
    QString password = parsed.password(QUrl::FullyDecoded);
    const QUrlQuery query(parsed);
    if (query.hasQueryItem(QStringLiteral("password")))
        password = query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    return password;
}
} // namespace

bool RecordDatabase::holdsPassword(const QString& url)
{
    if (isPostgresUrl(url)) {
        const QUrl parsed(url);
        // For PostgreSQL only the presence of a password query item is checked, so one with an
        // empty value counts as well.
        return !parsed.password().isEmpty() || QUrlQuery(parsed).hasQueryItem(QStringLiteral("password"));
    }
    if (url.startsWith(QLatin1String("odbc:")))
        return odbcPassword().match(url.mid(5)).hasMatch();
    // Other URLs with a scheme are judged only by a user:password@ part. A plain file name is
    // never taken to hold one.
    if (url.contains(QLatin1String("://")))
        return !QUrl(url).password().isEmpty();
    return false;
}

QString RecordDatabase::displayUrl(const QString& url)
{
    if (url.startsWith(QLatin1String("odbc:"))) {
        QString shown = url.mid(5);
        // For example, "DSN=x;PWD={a;b}" is shown as "DSN=x;PWD=***", because the braced value is
        // matched whole, ';' included.
        shown.replace(odbcPassword(), QStringLiteral("\\1\\2***"));
        return QStringLiteral("odbc:") + shown;
    }
    if (url.contains(QLatin1String("://"))) {
        QUrl parsed(url);
        QUrlQuery query(parsed);
        // QUrl::RemovePassword drops only the user-info password, so the query item is removed by
        // hand first.
        if (query.hasQueryItem(QStringLiteral("password"))) {
            query.removeAllQueryItems(QStringLiteral("password"));
            parsed.setQuery(query);
        }
        return parsed.toString(QUrl::RemovePassword);
    }
    return url;
}

QString RecordDatabase::scrub(QString text) const
{
    // With no password known, the text is returned as it is.
    if (!m_secret.isEmpty())
        text.replace(m_secret, QStringLiteral("***"));
    return text;
}

QString RecordDatabase::nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString RecordDatabase::sourceOf(const Terminal& terminal)
{
    return terminal.identityIsSerial ? RecordSchema::kBySerial : RecordSchema::kByAddress;
}

// The pause grows by 50 ms per try. With kTries at 5, the callers that retry wait 50, 100, 150 and
// 200 ms between the tries.
void RecordDatabase::backOff(int attempt)
{
    // Another collector holds rows this terminal needs: give its commit time.
    QThread::msleep(50 * attempt);
}

std::unique_ptr<RecordDatabase> RecordDatabase::open(const QString& url, bool allowPassword, QString& error)
{
    // The shown form is made before anything can fail, so every error below carries the URL
    // without its password.
    const QString shown = displayUrl(url);
    if (!allowPassword && holdsPassword(url)) {
        error = QStringLiteral("%1: a password on the command line is visible to every user of this machine (ps); "
                               "give it through PGPASSWORD, ~/.pgpass, an ODBC DSN (odbc:DSN=NAME), or put the URL "
                               "in a file read with --db-file FILE")
                    .arg(shown);
        return nullptr;
    }
    std::unique_ptr<RecordDatabase> database;
    if (isPostgresUrl(url)) {
        database = std::make_unique<PostgresRecordDatabase>(url);
        database->m_secret = postgresPassword(url);
    } else if (url.startsWith(QLatin1String("odbc:"))) {
        database = std::make_unique<OdbcRecordDatabase>(url.mid(5));
        const auto match = odbcPassword().match(url.mid(5));
        if (match.hasMatch()) {
            // A braced value loses its braces, so that scrub looks for the password itself and not
            // its ODBC quoting.
            QString secret = match.captured(3).trimmed();
            if (secret.startsWith(QLatin1Char('{')) && secret.endsWith(QLatin1Char('}')))
                secret = secret.mid(1, secret.size() - 2);
            database->m_secret = secret;
        }
    } else if (url.contains(QLatin1String("://"))) {
        // Any other scheme is refused here; otherwise it would fall through and be opened as an
        // SQLite file name.
        error = QStringLiteral("%1: unknown kind of database (use a file name, sqlite:, postgresql:// or odbc:)")
                    .arg(shown);
        return nullptr;
    } else {
        // Anything else is an SQLite path, with a leading "sqlite:" (7 characters) removed.
        database = std::make_unique<SqliteRecordDatabase>(url.startsWith(QLatin1String("sqlite:")) ? url.mid(7) : url);
    }
    QString why;
    // The message from prepare also passes through scrub before it is shown next to the URL.
    if (!database->prepare(why)) {
        error = QStringLiteral("%1: %2").arg(shown, database->scrub(why));
        return nullptr;
    }
    return database;
}

namespace {
QString notKept(const QString& why)
{
    return QStringLiteral("cannot add the records (nothing of this terminal was kept): %1").arg(why);
}
} // namespace

bool RecordDatabase::reported(bool ok, const QString& why, QString& error) const
{
    if (!ok)
        error = notKept(scrub(why));
    return ok;
}

bool RecordDatabase::beginTerminal(const Terminal& terminal, QString& error)
{
    QString why;
    return reported(begin(terminal, why), why, error);
}

bool RecordDatabase::addChunk(const RecordChunk& chunk, QString& error)
{
    QString why;
    return reported(add(chunk, why), why, error);
}

int RecordDatabase::commitTerminal(QString& error)
{
    QString why;
    const int added = commit(why);
    // The count is returned whatever reported does; only a negative count fills error.
    reported(added >= 0, why, error);
    return added;
}

void RecordDatabase::abandonTerminal()
{
    abandon();
}

bool RecordDatabase::flush(QString& error)
{
    QString why;
    return reported(sync(why), why, error);
}
