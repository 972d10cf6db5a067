// The client and termsim in each protocol version: a client that offers only
// version 1 against a terminal that speaks 2, and a terminal that speaks only 1
// against a client that offers 2, read the same logs, users and management
// logs, over TCP and a serial line; and the read of only what is new in a log.
#include "SimSeeder.h"
#include "TTermSdk.h"
#include "TermError.h"
#include "TermSimProcess.h"
#include "WireFrame.h"
#include "WireTime.h"

#include <QTemporaryDir>
#include <QtTest>

// Runs two termsim processes for the whole test: m_current in the current protocol, and m_old
// started with --protocol-version 1. Each has a serial terminal 1 and a TCP terminal 2, and m_dir
// holds the paths passed as their serial lines.
class ProtocolVersionsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void bulkReadsMatchInEveryVersion_data();
    void bulkReadsMatchInEveryVersion();
    void newLogsOnly();
    void newLogsFromAnOlderPeer_data();
    void newLogsFromAnOlderPeer();

private:
    // Reaches terminal 1 over the serial port mapped to the chosen termsim's line, or terminal 2
    // over that termsim's TCP port.
    bool connect(TTermSdk& sdk, bool oldTerminal, bool serial);

    QTemporaryDir m_dir;
    TermSimProcess m_current;
    TermSimProcess m_old;
};

namespace {

// Last seeded day; it must equal end=2024-06-30 in terminalSpec so that seeded() rebuilds the same
// records termsim seeds.
const QDate kLastDay(2024, 6, 30);

// The seeding settings of both termsims' terminals: 1 black-and-white on a
// serial line, 2 colour on TCP.
QString terminalSpec(int machine, const QString& line)
{
    // Machine 1 gets the given path as its serial line; machine 2 is reached over TCP through
    // tcpPort(2).
    return machine == 1
               ? QStringLiteral("machine=1,kind=bw,serial=%1,baud=0,users=40,logs=3000,days=60,seed=4,end=2024-06-30").arg(line)
               : QStringLiteral("machine=2,kind=color,tcp=0,users=300,logs=5000,days=90,seed=6,end=2024-06-30");
}

// Rebuilds locally, with the same seeder and the same users, logs, days and seed as terminalSpec,
// the data termsim holds. serial picks machine 1's settings (40 users, 3000 logs, seed 4),
// otherwise machine 2's. A change on one side must be made on the other.
SimTerminalData seeded(bool serial)
{
    SimTerminalData d;
    SimSeeder::Options o;
    o.lastDay = kLastDay;
    d.kind = serial ? SimKind::BlackWhite : SimKind::Color;
    o.users = serial ? 40 : 300;
    o.logs = serial ? 3000 : 5000;
    o.days = serial ? 60 : 90;
    o.seed = serial ? 4 : 6;
    SimSeeder::seed(d, o);
    return d;
}

// One log as read; the defaulted == compares every field, time included, so QCOMPARE on lists
// checks both order and content.
struct Log {
    QString enroll;
    int verify, state, workCode;
    QDateTime time;
    bool operator==(const Log&) const = default;
};

// Reads machine 1's loaded log until NextLogRecordStr returns false.
QList<Log> walkLogs(TTermSdk& sdk)
{
    QList<Log> out;
    QString enroll;
    int verify, state, y, mo, d, h, mi, s, work;
    while (sdk.NextLogRecordStr(1, enroll, verify, state, y, mo, d, h, mi, s, work))
        out.append({enroll, verify, state, work, QDateTime(QDate(y, mo, d), QTime(h, mi, s))});
    return out;
}

Log logOf(const SimTerminalData& d, const SimLogRecord& r)
{
    // enrollId indexes the seeded enroll texts; the record's in-out mode is what NextLogRecordStr
    // reports as state.
    return {QString::fromUtf8(d.enrollTexts.at(r.enrollId)), r.verifyMode, r.inOutMode, int(r.workCode),
            WireTime::toDateTime(r.time)};
}

} // namespace

void ProtocolVersionsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString currentLine = m_dir.filePath(QStringLiteral("com1"));
    const QString oldLine = m_dir.filePath(QStringLiteral("com2"));
    // Client serial ports 1 and 2 are mapped to the two line files, so ConnectSerial(1, …) reaches
    // m_current and ConnectSerial(2, …) reaches m_old.
    qputenv("TERMSDK_COM1", currentLine.toLocal8Bit());
    qputenv("TERMSDK_COM2", oldLine.toLocal8Bit());
    QVERIFY2(m_current.start({QStringLiteral("--terminal"), terminalSpec(1, currentLine), QStringLiteral("--terminal"),
                              terminalSpec(2, QString())}),
             qPrintable(m_current.errors()));
    // Both termsims seed the same terminals, so any difference in what is read comes from the
    // protocol version alone.
    QVERIFY2(m_old.start({QStringLiteral("--protocol-version"), QStringLiteral("1"), QStringLiteral("--terminal"),
                          terminalSpec(1, oldLine), QStringLiteral("--terminal"), terminalSpec(2, QString())}),
             qPrintable(m_old.errors()));
}

bool ProtocolVersionsTest::connect(TTermSdk& sdk, bool oldTerminal, bool serial)
{
    if (serial)
        return sdk.ConnectSerial(oldTerminal ? 2 : 1, 1, 115200);
    return sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), (oldTerminal ? m_old : m_current).tcpPort(2));
}

void ProtocolVersionsTest::bulkReadsMatchInEveryVersion_data()
{
    QTest::addColumn<int>("clientVersion");
    QTest::addColumn<bool>("oldTerminal");
    QTest::addColumn<bool>("serial");
    QTest::addColumn<int>("sessionVersion");
    // The session version is the lower of what the two sides speak. Client 2 with the current
    // terminal gives 2, client 1 gives 1, and the old terminal gives 1. Each case runs over TCP
    // and over serial.
    for (bool serial : {false, true}) {
        const char* line = serial ? "serial line" : "TCP";
        QTest::addRow("%s: both speak 2", line) << 2 << false << serial << 2;
        QTest::addRow("%s: client from before, terminal speaks 2", line) << 1 << false << serial << 1;
        QTest::addRow("%s: client speaks 2, terminal from before", line) << 2 << true << serial << 1;
    }
}

void ProtocolVersionsTest::bulkReadsMatchInEveryVersion()
{
    QFETCH(int, clientVersion);
    QFETCH(bool, oldTerminal);
    QFETCH(bool, serial);
    QFETCH(int, sessionVersion);
    // serial selects machine 1 and its seed; TCP selects machine 2.
    const SimTerminalData expected = seeded(serial);
    TTermSdk sdk;
    sdk.setProtocolVersion(clientVersion);
    QVERIFY(connect(sdk, oldTerminal, serial));
    // Confirms the negotiated version before any read, so a mismatch shows here rather than as a
    // differing record.
    QCOMPARE(sdk.protocolVersion(), sessionVersion);

    QVERIFY(sdk.LoadAllLogs(1));
    const QList<Log> logs = walkLogs(sdk);
    QCOMPARE(logs.size(), qsizetype(expected.logs.size()));
    for (qsizetype i = 0; i < logs.size(); ++i)
        QCOMPARE(logs.at(i), logOf(expected, expected.logs[size_t(i)]));

    QVERIFY(sdk.LoadAllUserIds(1));
    for (const SimUser& u : expected.users) {
        QString enroll, name, password;
        int privilege = -1;
        bool enabled = false;
        QVERIFY(sdk.NextUserRecordStr(1, enroll, name, password, privilege, enabled));
        QCOMPARE(enroll, u.enroll);
        QCOMPARE(name, u.name);
        QCOMPARE(password, u.password);
        QCOMPARE(privilege, u.privilege);
        QCOMPARE(enabled, u.enabled);
    }
    QString enroll, name, password;
    int privilege;
    bool enabled;
    // After the last seeded user the walk must end, so an extra record fails here.
    QVERIFY(!sdk.NextUserRecordStr(1, enroll, name, password, privilege, enabled));

    QVERIFY(sdk.LoadSuperLogs(1));
    for (const SimSuperLogRecord& s : expected.superLogs) {
        int tmn, operatorEnroll, emn, target, manipulation, p1, p2, y, mo, d, h, mi;
        QVERIFY(sdk.NextSuperLogRecord(1, tmn, operatorEnroll, emn, target, manipulation, p1, p2, y, mo, d, h, mi));
        QCOMPARE(operatorEnroll, s.operatorEnroll);
        QCOMPARE(target, s.targetEnroll);
        QCOMPARE(manipulation, s.manipulation);
        QCOMPARE(p1, s.params1);
        QCOMPARE(p2, s.params2);
        // Management log times come back to the minute: the seeded time is cut to its minute first
        // (125 s becomes 120 s). The tmn and emn values are not compared.
        QCOMPARE(QDateTime(QDate(y, mo, d), QTime(h, mi)), WireTime::toDateTime(s.time - s.time % 60));
    }
    sdk.Disconnect();
}

void ProtocolVersionsTest::newLogsOnly()
{
    // TCP to the current termsim, so machine 2's seeded log.
    const SimTerminalData expected = seeded(false);
    TTermSdk sdk;
    QVERIFY(connect(sdk, false, false));
    quint64 identity = 0;
    quint32 position = 0;
    bool whole = false;
    // Starting from identity 0 and position 0, the whole log is loaded, and the call hands back
    // the log's identity and its record count as the new position.
    QVERIFY(sdk.LoadNewLogs(1, identity, position, whole));
    QVERIFY(whole && identity != 0);
    QCOMPARE(position, quint32(expected.logs.size()));
    QCOMPARE(walkLogs(sdk).size(), qsizetype(expected.logs.size()));

    // Nothing new: no failure, nothing to walk, the position stays.
    const quint64 firstIdentity = identity;
    QVERIFY(sdk.LoadNewLogs(1, identity, position, whole));
    QVERIFY(!whole);
    QCOMPARE(identity, firstIdentity);
    QCOMPARE(position, quint32(expected.logs.size()));
    QVERIFY(walkLogs(sdk).isEmpty());

    // New punches, one of them at the same minute as another: exactly those.
    const quint32 at = WireTime::fromFields(2024, 7, 1, 8, 0, 0);
    // The two punches for 1007 land a minute apart, at t and t+60, as the expected list shows; the
    // one for 张三 comes at t, the same minute as the first.
    QVERIFY(sdk.simulatePunches(QStringLiteral("1007"), at, 1, 0, 0, 2));
    QVERIFY(sdk.simulatePunches(QStringLiteral("张三"), at, 15, 1, 12345, 1));
    QVERIFY(sdk.LoadNewLogs(1, identity, position, whole));
    QVERIFY(!whole);
    // Three new records move the position by exactly 3.
    QCOMPARE(position, quint32(expected.logs.size() + 3));
    const QList<Log> fresh = walkLogs(sdk);
    const QDateTime t = WireTime::toDateTime(at);
    // Records come in the order they were added, not by time: 张三 at t follows 1007 at t+60.
    QCOMPARE(fresh, (QList<Log>{{QStringLiteral("1007"), 1, 0, 0, t},
                                {QStringLiteral("1007"), 1, 0, 0, t.addSecs(60)},
                                {QStringLiteral("张三"), 15, 1, 12345, t}}));

    // A position past the end of this log means nothing here: the whole log.
    quint32 beyond = position + 10;
    QVERIFY(sdk.LoadNewLogs(1, identity, beyond, whole));
    QVERIFY(whole);
    // The caller's position is put back to the log's real end.
    QCOMPARE(beyond, position);
    QCOMPARE(walkLogs(sdk).size(), qsizetype(position));

    // The log cleared: a new identity, and the reader starts from the beginning.
    QVERIFY(sdk.ClearAttendanceLogs(1));
    QVERIFY(sdk.LoadNewLogs(1, identity, position, whole));
    QVERIFY(whole && identity != firstIdentity && identity != 0);
    // A cleared log starts again at position 0.
    QCOMPARE(position, 0u);
    QVERIFY(walkLogs(sdk).isEmpty());
    QVERIFY(sdk.simulatePunches(QStringLiteral("1001"), at, 1, 1, 0, 1));
    QVERIFY(sdk.LoadNewLogs(1, identity, position, whole));
    QVERIFY(!whole);
    // Only the one punch added since position 0 is read.
    QCOMPARE(position, 1u);
    QCOMPARE(walkLogs(sdk), (QList<Log>{{QStringLiteral("1001"), 1, 1, 0, t}}));
    sdk.Disconnect();
}

void ProtocolVersionsTest::newLogsFromAnOlderPeer_data()
{
    QTest::addColumn<int>("clientVersion");
    QTest::addColumn<bool>("oldTerminal");
    // Either side lacking log identities makes LoadNewLogs fall back to the whole log.
    QTest::newRow("terminal from before log identities") << 2 << true;
    QTest::newRow("client offering version 1 only") << 1 << false;
}

void ProtocolVersionsTest::newLogsFromAnOlderPeer()
{
    QFETCH(int, clientVersion);
    QFETCH(bool, oldTerminal);
    // Serial line, so machine 1's seeded log.
    const SimTerminalData expected = seeded(true);
    TTermSdk sdk;
    sdk.setProtocolVersion(clientVersion);
    QVERIFY(connect(sdk, oldTerminal, true));
    // Whatever the caller held, the whole log, with no identity to keep.
    quint64 identity = 77;
    quint32 position = 12;
    bool whole = false;
    QVERIFY(sdk.LoadNewLogs(1, identity, position, whole));
    QVERIFY(whole);
    // The identity comes back as 0, the same value newLogsOnly starts from.
    QCOMPARE(identity, quint64(0));
    QCOMPARE(position, quint32(expected.logs.size()));
    const QList<Log> logs = walkLogs(sdk);
    QCOMPARE(logs.size(), qsizetype(expected.logs.size()));
    // The last record is compared as well as the count.
    QCOMPARE(logs.last(), logOf(expected, expected.logs.back()));
    sdk.Disconnect();
}

QTEST_GUILESS_MAIN(ProtocolVersionsTest)
#include "ProtocolVersionsTest.moc"
