#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// termctl run as a program, as cron or a service runs it.
struct TermctlRun {
    int exitCode = -1; // -1: it crashed or did not end in time
    QString output;    // stdout
    QString errors;    // stderr: one summary line per terminal
};

inline TermctlRun runTermctl(const QStringList& arguments, const QProcessEnvironment& environment = {},
                             int timeoutMs = 120000)
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TERMCTL_EXECUTABLE), arguments);
    TermctlRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.errors = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The line of a terminal (by 设备号) in a command's output.
inline QString terminalLine(const QString& text, int deviceNo)
{
    const QRegularExpression re(QStringLiteral("^termctl \\w+: terminal %1 \\(.*$|^terminal %1 \\(.*$").arg(deviceNo),
                                QRegularExpression::MultilineOption);
    return re.match(text).captured(0);
}

// "N records, M new" of a collect summary line; -1 when the line says otherwise.
inline int newRowsOf(const TermctlRun& run, int deviceNo)
{
    const auto match =
        QRegularExpression(QStringLiteral("(\\d+) records, (\\d+) new$")).match(terminalLine(run.errors, deviceNo));
    return match.hasMatch() ? match.captured(2).toInt() : -1;
}

// A terminal-list file with the title row and the given rows.
inline QString writeTerminalList(const QString& path, const QStringList& rows)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray("\xEF\xBB\xBF") +
                   (QStringLiteral("设备号,设备类型,通讯方式,串口号,波特率,IP地址,端口号,通讯密码\r\n") +
                    rows.join(QStringLiteral("\r\n")) + (rows.isEmpty() ? QString() : QStringLiteral("\r\n")))
                       .toUtf8());
    return path;
}
