#pragma once

#include <QString>
#include <QTemporaryDir>

// A private PostgreSQL server for a test: a cluster made with initdb in a
// temporary directory, started with pg_ctl, listening on a Unix socket in
// that directory with trust authentication and, when asked, on a free TCP
// port of 127.0.0.1 (without TLS), where the user must give kPassword. The server refuses
// to run as root; a test running as root runs it as the unprivileged user
// "qvtest" (made by scripts/setup), which then owns the directory.
class PostgresServer {
public:
    PostgresServer() = default;
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    static inline const QString kUser = QStringLiteral("qvtest");
    static inline const QString kPassword = QStringLiteral("pw-7Hq2-secret");

    // Directory of initdb and pg_ctl; empty when PostgreSQL is not installed.
    static QString binDirectory();

    // false with the reason when the server could not be made or started.
    bool start(QString& error, bool withTcp = false);
    void stop();

    // The collector's URL of the server's "postgres" database.
    QString url() const;
    QString socketDirectory() const { return m_dir.path(); }
    QString user() const { return m_user; }
    int tcpPort() const { return m_tcpPort; }
    // The server's port: its TCP port, or PostgreSQL's default for the socket alone.
    int port() const { return m_tcpPort > 0 ? m_tcpPort : 5432; }

private:
    bool run(const QString& program, const QStringList& arguments, QString& error);

    QTemporaryDir m_dir{QStringLiteral("/tmp/qvpg-XXXXXX")};
    QString m_user;
    bool m_asOtherUser = false;
    bool m_running = false;
    int m_tcpPort = 0;
};
