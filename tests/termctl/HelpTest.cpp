// termctl's help and usage text as a user finds the commands: every command
// is named by "termctl --help" and by the usage text of a wrong command line.
#include <QProcess>
#include <QtTest>

class HelpTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a command line and the exit code it must end with.
    void helpAndUsageNameEveryCommand_data();
    void helpAndUsageNameEveryCommand();
};

void HelpTest::helpAndUsageNameEveryCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("--help") << QStringList{"--help"} << 0;
    // An unknown command must end with exit code 1 and the usage text.
    QTest::newRow("unknown command") << QStringList{"--host", "127.0.0.1", "nosuch"} << 1;
}

void HelpTest::helpAndUsageNameEveryCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QProcess process;
    process.start(QStringLiteral(TERMCTL_EXECUTABLE), arguments);
    // Up to 60 s for a help run.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    // Help and usage may go to either stream, so both are searched.
    const QString text = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    // Each name must stand between whitespace or line ends, so "logs" inside a longer word such as
    // "LoadAllLogs" does not count.
    for (const char* command : {"info", "users", "logs", "set-time", "sim-finger", "collect", "check"})
        QVERIFY2(QRegularExpression(QStringLiteral("(^|\\s)%1(\\s|$)").arg(QLatin1String(command)),
                                    QRegularExpression::MultilineOption)
                     .match(text)
                     .hasMatch(),
                 qPrintable(QStringLiteral("'%1' is not named in:\n%2").arg(QLatin1String(command), text)));
}

QTEST_GUILESS_MAIN(HelpTest)
#include "HelpTest.moc"
