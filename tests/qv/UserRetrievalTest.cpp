/*
 * Drives the main window's user-retrieval button through a fixture whose fake terminal SDK,
 * message boxes and event pump record what the window does. Each test registers devices, queues
 * scripted results on the fake SDK, clicks BT_PE_Get, and then checks several things: the persons
 * table as "device/enroll/name/password/privilege/enabled" rows, the SDK's call trace, the shown
 * messages and the pump counts. Together the tests pin down the walk over every device: numeric or
 * text fetch by terminal kind, escaping of terminal text, going on after failures, emptying before
 * a rerun, and stopping when the window closes.
 */
#include "MainWindowFixture.h"
#include "TableRows.h"

#include <QtTest>

using namespace QvTables;

class UserRetrievalTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void numericAndTextFetch();
    void terminalTextIsShownNotObeyed();
    void failedConnectShowsMessageAndWalkGoesOn();
    void errorWhileReadingKeepsPostedRowsAndReleases();
    void runningAgainEmptiesFirst();
    void closingDuringARunStopsItThenCloses();
};

void UserRetrievalTest::numericAndTextFetch()
{
    MainWindowFixture f;
    f.addDevice({{kDeviceNo, 1}, {kDeviceType, kBlackWhite}});
    f.addDevice({{kDeviceNo, 2}, {kDeviceType, kFace}, {kCommMode, kNetworkMode}, {kIpAddress, QStringLiteral("10.0.0.2")}});
    // Both devices are served by sdk1's script: its trace below holds the calls for both
    // terminals, and sdk2 stays untouched.
    FakeTermSdk& sdk = f.sdk1();
    sdk.pushRecord(QStringLiteral("NextUserRecord"), {7, QStringLiteral("张三"), QStringLiteral("123"), 0, true});
    sdk.pushRecord(QStringLiteral("NextUserRecord"), {10, QStringLiteral("李四"), QStringLiteral(""), 14, false});
    sdk.pushRecord(QStringLiteral("NextUserRecordStr"), {QStringLiteral("A009"), QStringLiteral("Ann"), QStringLiteral("9"), 3, false});
    const int pumpsBefore = f.fakes.events.pumps;
    f.click(f.window->BT_PE_Get);

    // Device 1's rows come back with enroll 10 ahead of 7, although 7 was queued first, so this
    // checks the table's order, not the queue order.
    QCOMPARE(tableRows(f.persons()), (QStringList{"1/10/李四//14/false", "1/7/张三/123/0/true", "2/A009/Ann/9/3/false"}));
    const QStringList trace = f.sdk1().callTrace();
    // One load per terminal, and both pass 1 although the device numbers are 1 and 2.
    QCOMPARE(trace.filter(QStringLiteral("LoadAllUserIds")), (QStringList{"LoadAllUserIds(1)", "LoadAllUserIds(1)"}));
    // The black-and-white terminal is read by number, the face terminal by text, each until the fetch says no more.
    QCOMPARE(trace.filter(QStringLiteral("NextUserRecord(")).size(), 3);
    // Two numeric records plus the call that ends the list make 3; one text record plus the end
    // make 2. Keeping the parenthesis in the first filter keeps the Str calls out of that count.
    QCOMPARE(trace.filter(QStringLiteral("NextUserRecordStr(")).size(), 2);
    QCOMPARE(f.fakes.events.pumps - pumpsBefore, 3); // once after every user
    QVERIFY(f.fakes.messages.shown.isEmpty());
    QVERIFY(f.sdk2().calls.isEmpty());
}

// Control characters and escape sequences a terminal puts in an enroll
// number, a name or a password reach the grid as visible escapes.
void UserRetrievalTest::terminalTextIsShownNotObeyed()
{
    MainWindowFixture f;
    f.addDevice({{kDeviceNo, 2}, {kDeviceType, kFace}, {kCommMode, kNetworkMode}, {kIpAddress, QStringLiteral("10.0.0.2")}});
    f.sdk1().pushRecord(QStringLiteral("NextUserRecordStr"),
                        {QStringLiteral("A\x1b[2J"), QStringLiteral("Ann\a\u009b31m"), QStringLiteral("1\r\n2"), 3, true});
    f.click(f.window->BT_PE_Get);
    // Each control character becomes \xHH: ESC as \x1B, BEL as \x07, U+009B as \x9B, and CR LF as
    // \x0D\x0A. Printable text such as "[2J" and "31m" stays as it is.
    QCOMPARE(tableRows(f.persons()), (QStringList{"2/A\\x1B[2J/Ann\\x07\\x9B31m/1\\x0D\\x0A2/3/true"}));
}

void UserRetrievalTest::failedConnectShowsMessageAndWalkGoesOn()
{
    MainWindowFixture f;
    f.addDevice({{kDeviceNo, 3}});
    f.addDevice({{kDeviceNo, 4}, {kSerialPort, 2}});
    // Only the first connect is scripted to fail, so device 3 fails, and device 4 on serial port 2
    // connects and yields the queued record.
    f.sdk1().push(QStringLiteral("ConnectSerial"), {false});
    f.sdk1().pushRecord(QStringLiteral("NextUserRecordStr"), {QStringLiteral("1"), QStringLiteral("x"), QString(), 0, true});
    f.click(f.window->BT_PE_Get);
    QCOMPARE(f.fakes.messages.texts(), QStringList{QStringLiteral("连接设备(设备号：3)失败")});
    QCOMPARE(f.fakes.messages.shown.first().kind, QStringLiteral("error"));
    QCOMPARE(tableRows(f.persons()), QStringList{QStringLiteral("4/1/x//0/true")});
    // Only the terminal that did connect is disconnected.
    QCOMPARE(f.sdk1().callNames().count(QStringLiteral("Disconnect")), 1);
}

void UserRetrievalTest::errorWhileReadingKeepsPostedRowsAndReleases()
{
    MainWindowFixture f;
    f.addDevice({{kDeviceNo, 1}});
    f.addDevice({{kDeviceNo, 2}});
    FakeTermSdk& sdk = f.sdk1();
    sdk.pushRecord(QStringLiteral("NextUserRecordStr"), {QStringLiteral("1"), QStringLiteral("a"), QString(), 0, false});
    sdk.push(QStringLiteral("NextUserRecordStr"), {false, {}, true}); // the control fails mid-list
    sdk.pushRecord(QStringLiteral("NextUserRecordStr"), {QStringLiteral("5"), QStringLiteral("b"), QString(), 0, false});
    f.click(f.window->BT_PE_Get);

    QVERIFY(f.fakes.messages.shown.isEmpty()); // swallowed silently
    // Device 1 keeps the row it read before the failure, and the walk moves on to device 2, which
    // takes the next queued record.
    QCOMPARE(tableRows(f.persons()), (QStringList{"1/1/a//0/false", "2/5/b//0/false"}));
    QCOMPARE(sdk.callNames().count(QStringLiteral("Disconnect")), 2); // both terminals given back
    // The table is back in Browse state after the failed read.
    QCOMPARE(f.persons().state(), WorkingTable::State::Browse);
}

void UserRetrievalTest::runningAgainEmptiesFirst()
{
    MainWindowFixture f;
    f.addDevice({});
    f.sdk1().pushRecord(QStringLiteral("NextUserRecordStr"), {QStringLiteral("1"), QStringLiteral("a"), QString(), 0, false});
    f.click(f.window->BT_PE_Get);
    QCOMPARE(f.persons().recordCount(), 1);
    f.sdk1().push(QStringLiteral("LoadAllUserIds"), {false}); // nothing to read this time
    f.click(f.window->BT_PE_Get);
    // The second run empties the table before reading, so the earlier row is gone even though this
    // run reads nothing.
    QVERIFY(f.persons().isEmpty());
    // All five buttons are enabled again after a run that read nothing.
    QCOMPARE(f.ruledButtons(), QList<bool>(5, true));
}

void UserRetrievalTest::closingDuringARunStopsItThenCloses()
{
    MainWindowFixture f;
    f.addDevice({{kDeviceNo, 1}});
    f.addDevice({{kDeviceNo, 2}});
    for (int i = 0; i < 3; ++i)
        f.sdk1().pushRecord(QStringLiteral("NextUserRecordStr"), {QString::number(i), QStringLiteral("u"), QString(), 0, false});
    bool refused = false;
    // The pump after the first user tries to close the window; the flag keeps later pumps from
    // trying again.
    f.fakes.events.onPump = [&] {
        if (!refused)
            refused = !f.window->close(); // the window stays while a terminal is being read
    };
    f.click(f.window->BT_PE_Get);
    QVERIFY(refused);
    // Once the run has stopped, the refused close is carried out and the window is gone.
    QVERIFY(!f.window->isVisible());
    // The run ended after the record being read: the first terminal was given back, the second never visited.
    QCOMPARE(f.persons().recordCount(), 1);
    QCOMPARE(f.sdk1().callNames().count(QStringLiteral("ConnectSerial")), 1);
    QCOMPARE(f.sdk1().callNames().count(QStringLiteral("Disconnect")), 1);
}

QTEST_MAIN(UserRetrievalTest)
#include "UserRetrievalTest.moc"
