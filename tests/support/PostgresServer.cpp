#include "PostgresServer.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>

#include <unistd.h>

PostgresServer::~PostgresServer()
{
    stop();
}

QString PostgresServer::binDirectory()
{
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // The sort is numeric and descending, so "16" comes before "9"; names that are not numbers
    // read as 0 and sort last.
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& version : found) {
        const QString bin = versions.filePath(version + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    // Returns an empty string when no version directory has both initdb and pg_ctl; start()
    // reports this as not installed.
    return {};
}

bool PostgresServer::run(const QString& program, const QStringList& arguments, QString& error)
{
    QProcess process;
    if (m_asOtherUser) {
        process.setProgram(QStringLiteral("runuser"));
        process.setArguments(QStringList{QStringLiteral("-u"), kUser, QStringLiteral("--"), program} + arguments);
    } else {
        process.setProgram(program);
        process.setArguments(arguments);
    }
    process.setWorkingDirectory(m_dir.path());
    // Merged channels put both stdout and stderr into the error text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    // Failure covers three cases: not finishing within 120 s, a crash, and a nonzero exit code.
    // The error is only filled in on failure.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

bool PostgresServer::start(QString& error, bool withTcp)
{
    const QString bin = binDirectory();
    if (bin.isEmpty()) {
        error = QStringLiteral("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)");
        return false;
    }
    if (!m_dir.isValid()) {
        error = QStringLiteral("cannot make a temporary directory");
        return false;
    }
    // As root, the tools run as kUser, so that user has to own the directory.
    m_asOtherUser = ::geteuid() == 0;
    m_user = m_asOtherUser ? kUser : qEnvironmentVariable("USER", QStringLiteral("postgres"));
    if (m_asOtherUser) {
        QProcess chown;
        chown.start(QStringLiteral("chown"), {kUser, m_dir.path()});
        if (!chown.waitForFinished() || chown.exitCode() != 0) {
            error = QStringLiteral("cannot give %1 to user %2 (scripts/setup makes the user): %3")
                        .arg(m_dir.path(), kUser, QString::fromLocal8Bit(chown.readAllStandardError()));
            return false;
        }
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    const QString passwordFile = m_dir.filePath(QStringLiteral("password"));
    {
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(kPassword.toUtf8() + '\n') < 0) {
            error = QStringLiteral("cannot write %1").arg(passwordFile);
            return false;
        }
        // Only the owner can write the file. The read-for-others bit lets kUser read it when root
        // created it.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }
    // Local socket logins need no password, while TCP logins use scram-sha-256 with the password
    // from the file. The superuser is named m_user, the encoding is UTF8 and the locale is C.
    if (!run(bin + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("--auth-local=trust"),
              QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("--pwfile=%1").arg(passwordFile),
              QStringLiteral("-U"), m_user, QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C")},
             error))
        return false;
    // listen_addresses '' turns TCP off, leaving only the Unix socket.
    QString listen = QStringLiteral("''");
    if (withTcp) {
        // The port is only probed and then released before the server starts, so another process
        // could still take it in between.
        QTcpServer probe; // a free port, given back at once for the server to take
        if (!probe.listen(QHostAddress::LocalHost)) {
            error = QStringLiteral("no free TCP port on 127.0.0.1");
            return false;
        }
        m_tcpPort = probe.serverPort();
        probe.close();
        listen = QStringLiteral("127.0.0.1 -p %1").arg(m_tcpPort);
    }
    // -k puts the socket in m_dir, the server writes its log to server.log, and -w makes pg_ctl
    // wait until the server has started.
    if (!run(bin + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), data, QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log")),
              QStringLiteral("-o"), QStringLiteral("-k %1 -c listen_addresses=%2").arg(m_dir.path(), listen),
              QStringLiteral("-w"), QStringLiteral("start")},
             error))
        return false;
    m_running = true;
    return true;
}

void PostgresServer::stop()
{
    if (!m_running)
        return;
    QString ignored;
    // Immediate shutdown. Any failure is ignored, and m_running is cleared either way.
    run(binDirectory() + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"), QStringLiteral("immediate"),
         QStringLiteral("-w"), QStringLiteral("stop")},
        ignored);
    m_running = false;
}

QString PostgresServer::url() const
{
    // The host is a directory path, so the client connects through the Unix socket in m_dir.
    return QStringLiteral("postgresql:///postgres?host=%1&port=%2&user=%3").arg(m_dir.path()).arg(port()).arg(m_user);
}
