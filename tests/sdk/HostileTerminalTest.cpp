// The client against terminals that misbehave: every call ends with the right
// error, and what the client allocates stays within its budget whatever a
// terminal announces or sends.
#include "HostileTerminal.h"
#include "TTermSdk.h"
#include "TermError.h"

#include <QFile>
#include <QtTest>

class HostileTerminalTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void callEndsWithinBudget_data();
    void callEndsWithinBudget();
    void connectTimeoutAboveReplyTimeoutIsHonoured();
};

namespace {

// Peak resident memory of this process since the last reset, in KiB.
qint64 peakKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Lets peakKib() start again from what is resident now.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

int lastError(TTermSdk& sdk)
{
    int code = -1;
    sdk.GetLastErrorCode(code);
    return code;
}

enum class Call { Logs, Users, DeviceInfo };

} // namespace

void HostileTerminalTest::callEndsWithinBudget_data()
{
    QTest::addColumn<int>("script");
    QTest::addColumn<quint32>("records");
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    using S = HostileTerminal::Script;
    const int protocol = TermError::ProtocolError;
    QTest::newRow("huge announced transfer") << int(S::HugeTransfer) << 0u << int(Call::Logs) << protocol;
    QTest::newRow("endless empty chunks") << int(S::EmptyChunks) << 1000000u << int(Call::Logs) << protocol;
    QTest::newRow("chunks past the total") << int(S::PastTotal) << 50000u << int(Call::Logs) << protocol;
    QTest::newRow("user name out of range") << int(S::LongUserName) << 0u << int(Call::Users) << protocol;
    QTest::newRow("a byte every 300 ms") << int(S::Drip) << 0u << int(Call::DeviceInfo) << int(TermError::ReplyTimeout);
    QTest::newRow("event flood") << int(S::EventFlood) << 0u << int(Call::DeviceInfo) << protocol;
    QTest::newRow("wrong sequence numbers") << int(S::WrongSequence) << 0u << int(Call::DeviceInfo) << protocol;
}

void HostileTerminalTest::callEndsWithinBudget()
{
    QFETCH(int, script);
    QFETCH(quint32, records);
    QFETCH(int, call);
    QFETCH(int, error);
    HostileTerminal terminal(HostileTerminal::Script(script), records);
    QVERIFY(terminal.port() > 0);
    TTermSdk sdk;
    // Inactivity never ends these calls (bytes keep coming); only their own
    // deadline and limits do. A call still running when the terminal gives up
    // (30 s) ends with ConnectionLost and fails the comparison below.
    sdk.setReplyTimeout(1500);
    QVERIFY(sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), terminal.port()));
    resetPeak();
    const qint64 before = peakKib();
    bool ok = true;
    int value = 0;
    switch (Call(call)) {
    case Call::Logs:
        ok = sdk.LoadAllLogs(1);
        break;
    case Call::Users:
        ok = sdk.LoadAllUserIds(1);
        break;
    case Call::DeviceInfo:
        ok = sdk.GetDeviceInfo(1, 1, value);
        break;
    }
    const qint64 growthKib = peakKib() - before;
    QVERIFY(!ok);
    QVERIFY2(lastError(sdk) == error, qPrintable(QStringLiteral("error %1 (%2), expected %3")
                                                     .arg(lastError(sdk))
                                                     .arg(sdk.lastErrorDetail())
                                                     .arg(error)));
    QVERIFY2(before > 0 && growthKib < 64 * 1024, qPrintable(QStringLiteral("memory grew by %1 KiB").arg(growthKib)));
}

void HostileTerminalTest::connectTimeoutAboveReplyTimeoutIsHonoured()
{
    // The terminal takes 2 s to answer the Connect: within the connect
    // timeout of 8 s, beyond the reply timeout of 1 s, which must not apply.
    HostileTerminal terminal(HostileTerminal::Script::SlowConnect, 2000);
    QVERIFY(terminal.port() > 0);
    qputenv("TERMSDK_CONNECT_TIMEOUT_MS", "8000");
    qputenv("TERMSDK_REPLY_TIMEOUT_MS", "1000");
    TTermSdk sdk;
    qunsetenv("TERMSDK_CONNECT_TIMEOUT_MS");
    qunsetenv("TERMSDK_REPLY_TIMEOUT_MS");
    QVERIFY2(sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), terminal.port()), qPrintable(sdk.lastErrorDetail()));
}

QTEST_GUILESS_MAIN(HostileTerminalTest)
#include "HostileTerminalTest.moc"
