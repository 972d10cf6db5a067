// The test window's connection panel against the recording fake: which SDK
// calls a connect makes in which order, the lines it reports, the status
// report, disconnecting, the "Enabled" box and the SDK version at start.
#include "BenchWindowFixture.h"
#include "TaggedButton.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

namespace {
// The four single-value queries of the status report, in the order it makes them; %1 takes the
// machine number.
const QStringList kStatusCalls{"GetFirmwareVersion(%1)", "GetSerialNumber(%1)", "GetProductCode(%1)",
                               "GetDeviceTime(%1)"};

// Builds the trace the fake is expected to record for one status report: the four queries, then
// GetDeviceStatus for items 1 to 12, which is 16 calls. For machine 5 it runs from
// "GetFirmwareVersion(5)" to "GetDeviceStatus(5,12)".
QStringList statusTrace(int machine)
{
    QStringList trace;
    for (const QString& call : kStatusCalls)
        trace << call.arg(machine);
    for (int i = 1; i <= 12; ++i)
        trace << QStringLiteral("GetDeviceStatus(%1,%2)").arg(machine).arg(i);
    return trace;
}
} // namespace

// Each slot builds its own BenchWindowFixture, so no window, fake or recorded call carries over
// from one test to the next.
class ConnectionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsDisconnectedOnTheSerialDefaults();
    void sdkVersionIsTheLabel();
    void connectCalls_data();
    void connectCalls();
    void connectReportsStatusAndConnects();
    void failedConnectReportsTheCode();
    void networkConnectLeavesMachineOneAfterFailure();
    void statusReportHasSixteenLinesWhateverFails();
    void terminalTextInTheMessageAreaIsEscaped();
    void badNumberStopsBeforeTheSdk_data();
    void badNumberStopsBeforeTheSdk();
    void disconnectMakesThreeCallsAndNoLine();
    void enabledBoxSwitchesTheTerminalWithoutLines();
    void transportSwitchRelabels();
};

// A Tag of 0 on the connect button means not connected; connectReportsStatusAndConnects shows it
// turning to 1 with the text "Disconnect".
void ConnectionTest::startsDisconnectedOnTheSerialDefaults()
{
    BenchWindowFixture f;
    TForm1& w = *f.window;
    QCOMPARE(w.windowTitle(), QStringLiteral("Horolux"));
    QCOMPARE(w.btnConnect->Tag, 0);
    QCOMPARE(w.btnConnect->text(), QStringLiteral("Connect"));
    QVERIFY(w.sbtnRS232->isChecked());
    QVERIFY(!w.sbtnTCPIP->isChecked());
    // At start the labels read "IP Address:" and "Port:" even though serial is checked. After a
    // switch back to serial, transportSwitchRelabels expects "Com Port:" and "Device ID:" instead.
    QCOMPARE(w.Label3->text(), QStringLiteral("IP Address:"));
    QCOMPARE(w.Label4->text(), QStringLiteral("Port:"));
    QCOMPARE(w.edtNetAddress->text(), QStringLiteral("COM1"));
    QCOMPARE(w.edtNetPort->text(), QStringLiteral("1"));
    QCOMPARE(w.edtBaudRate->text(), QStringLiteral("115200"));
    QVERIFY(w.edtPassword->text().isEmpty());
    QVERIFY(!w.chkEnabled->isChecked());
    // No connect has happened, so the machine number is still 0 and the message area is empty.
    QVERIFY(f.lines().isEmpty());
    QCOMPARE(w.machineNumber(), 0);
    // The controls keep the places of the original window.
    QCOMPARE(w.Memo1->geometry(), QRect(8, 104, 217, 393));
    // Button2 has no member in these tests, so it is found by its object name.
    QCOMPARE(w.findChild<QWidget*>("Button2")->geometry(), QRect(696, 360, 65, 25));
}

// The window asks the SDK for its version while it is built, so the label is checked straight
// after construction. A failing call leaves the label empty even though the fake still returns the
// text "junk".
void ConnectionTest::sdkVersionIsTheLabel()
{
    {
        FakeUiServices fakes;
        // The window takes a factory that returns the SDK, so each window gets a fake that already
        // has its GetSdkVersion answer set.
        TForm1 w(fakes.services(), [] {
            auto sdk = std::make_unique<FakeTermSdk>();
            sdk->setDefault(QStringLiteral("GetSdkVersion"), {true, {QStringLiteral("6.2.5")}});
            return sdk;
        });
        QCOMPARE(w.Label1->text(), QStringLiteral("6.2.5"));
    }
    FakeUiServices fakes;
    TForm1 w(fakes.services(), [] {
        auto sdk = std::make_unique<FakeTermSdk>();
        sdk->setDefault(QStringLiteral("GetSdkVersion"), {false, {QStringLiteral("junk")}});
        return sdk;
    });
    QCOMPARE(w.Label1->text(), QString());
}

// Each row gives the transport, the address and port fields and the password, then the calls a
// connect makes before the status report and the machine number it ends with. In serial mode the
// port field becomes the machine number.
void ConnectionTest::connectCalls_data()
{
    QTest::addColumn<bool>("network");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("machine");

    QTest::newRow("untouched defaults") << false << "COM1" << "1" << ""
                                        << QStringList{"CommPort(1)", "ConnectSerial(1,1,115200)"} << 1;
    // The expected ports fit the fourth character's code minus that of '0': "com2" gives 2,
    // "COM12" gives 1, and in failedConnectReportsTheCode "COM" gives -48.
    QTest::newRow("lower case com2") << false << "com2" << "5" << ""
                                     << QStringList{"CommPort(2)", "ConnectSerial(2,5,115200)"} << 5;
    QTest::newRow("COM12 is port 1") << false << "COM12" << "3" << ""
                                     << QStringList{"CommPort(1)", "ConnectSerial(1,3,115200)"} << 3;
    // A leading '$' marks a hexadecimal number, so "$0A" gives device 10.
    QTest::newRow("hex device id") << false << "COM3" << "$0A" << ""
                                   << QStringList{"CommPort(3)", "ConnectSerial(3,10,115200)"} << 10;
    // An empty password makes no SetCommKey call, while "000" sends key 0 before the port is
    // chosen.
    QTest::newRow("password zero") << false << "COM1" << "1" << "000"
                                   << QStringList{"SetCommKey(0)", "CommPort(1)", "ConnectSerial(1,1,115200)"} << 1;
    // "$1112" is hexadecimal 4370. In network mode the machine number is 1 whatever the port field
    // holds.
    QTest::newRow("TCP defaults") << true << "192.168.1.201" << "$1112" << ""
                                  << QStringList{"ConnectNetwork(192.168.1.201,4370)"} << 1;
    QTest::newRow("TCP with key") << true << "127.0.0.1" << "4371" << "$10"
                                  << QStringList{"SetCommKey(16)", "ConnectNetwork(127.0.0.1,4371)"} << 1;
}

// A successful connect must run the status report at once, for the same machine number. The trace
// is therefore split where the row's connect calls end: the rest must equal statusTrace(machine).
void ConnectionTest::connectCalls()
{
    QFETCH(bool, network);
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, password);
    QFETCH(QStringList, calls);
    QFETCH(int, machine);

    BenchWindowFixture f;
    TForm1& w = *f.window;
    if (network)
        f.click(w.sbtnTCPIP);
    w.edtNetAddress->setText(address);
    w.edtNetPort->setText(port);
    w.edtPassword->setText(password);
    f.click(w.btnConnect);

    QCOMPARE(f.sdk->callTrace().mid(0, calls.size()), calls);
    QCOMPARE(f.sdk->callTrace().mid(calls.size()), statusTrace(machine));
    QCOMPARE(w.machineNumber(), machine);
    // A successful connect shows no message box.
    QVERIFY(f.fakes.messages.shown.isEmpty());
}

// The first line announces the connection, 16 status lines follow and a " " line closes the block,
// which makes 18 lines. The device time is printed without zero padding: "2024-1-5 8:3:9".
void ConnectionTest::connectReportsStatusAndConnects()
{
    BenchWindowFixture f;
    f.sdk->setDefault(QStringLiteral("GetFirmwareVersion"), {true, {QStringLiteral("Ver 6.60 Apr 2024")}});
    f.sdk->setDefault(QStringLiteral("GetSerialNumber"), {true, {QStringLiteral("SN-0042")}});
    f.sdk->setDefault(QStringLiteral("GetProductCode"), {true, {QStringLiteral("U160")}});
    f.sdk->setDefault(QStringLiteral("GetDeviceTime"), {true, {2024, 1, 5, 8, 3, 9}});
    // Pushed answers are used in call order before any default, so status item i answers i*10.
    for (int i = 1; i <= 12; ++i)
        f.sdk->push(QStringLiteral("GetDeviceStatus"), {true, {i * 10}});
    f.click(f.window->btnConnect);

    QCOMPARE(f.lines(), (QStringList{"Device Connected.",
                                     "Firmware Version: Ver 6.60 Apr 2024",
                                     "Serial Number: SN-0042",
                                     "ProductCode: U160",
                                     "DeviceTime=2024-1-5 8:3:9",
                                     "Tatal administrator: 10",
                                     "Tatal users: 20",
                                     "Tatal FP: 30",
                                     "Tatal Password: 40",
                                     "Tatal manage record: 50",
                                     "Tatal In and out record: 60",
                                     "Nominal FP number: 70",
                                     "Nominal user number: 80",
                                     "Nominal In and out record number: 90",
                                     "Remain FP number: 100",
                                     "Remain user number: 110",
                                     "Remain In and out record number: 120",
                                     " "}));
    // On success the button's Tag becomes 1 and its text turns to "Disconnect".
    QCOMPARE(f.window->btnConnect->Tag, 1);
    QCOMPARE(f.window->btnConnect->text(), QStringLiteral("Disconnect"));
}

// failAlways makes the call fail and makes GetLastErrorCode answer the given code, which the line
// reports. No status report follows, the button stays at Tag 0, and the odd port -48 from "COM" is
// kept.
void ConnectionTest::failedConnectReportsTheCode()
{
    BenchWindowFixture f;
    f.window->edtNetAddress->setText(QStringLiteral("COM"));
    f.failAlways(QStringLiteral("ConnectSerial"), -48);
    f.click(f.window->btnConnect);
    QCOMPARE(f.sdk->callTrace(), (QStringList{"CommPort(-48)", "ConnectSerial(-48,1,115200)", "GetLastErrorCode()"}));
    QCOMPARE(f.lines(), (QStringList{"! ConnectDevice ErrorNo.=-48", " "}));
    QCOMPARE(f.window->btnConnect->Tag, 0);
    QCOMPARE(f.window->btnConnect->text(), QStringLiteral("Connect"));
    QCOMPARE(f.window->comPort(), -48);
}

// The machine number is set to 1 for a network connect and stays 1 after the connect fails.
void ConnectionTest::networkConnectLeavesMachineOneAfterFailure()
{
    BenchWindowFixture f;
    f.click(f.window->sbtnTCPIP);
    f.failAlways(QStringLiteral("ConnectNetwork"), 4);
    f.click(f.window->btnConnect);
    QCOMPARE(f.sdk->callTrace(), (QStringList{"ConnectNetwork(192.168.1.201,4370)", "GetLastErrorCode()"}));
    QCOMPARE(f.window->machineNumber(), 1);
    QCOMPARE(f.lines(), (QStringList{"! ConnectDevice ErrorNo.=4", " "}));
}

// ShowDeviceStatus is called directly, without a connect. A failed query puts one "! <call>
// ErrorNo.=<code>" line in place of its value, and a query that succeeds with no value prints an
// empty value ("Firmware Version: "). Either way the count stays 16.
void ConnectionTest::statusReportHasSixteenLinesWhateverFails()
{
    BenchWindowFixture f;
    f.sdk->setDefault(QStringLiteral("GetSerialNumber"), {false});
    f.sdk->setDefault(QStringLiteral("GetDeviceTime"), {false});
    f.sdk->setDefault(QStringLiteral("GetDeviceStatus"), {true, {7}});
    // Item 1 answers 1, item 2 fails and gets the error line "GetDeviceStatus(2)", and items 3 to
    // 12 fall back to the default 7.
    f.sdk->push(QStringLiteral("GetDeviceStatus"), {true, {1}});
    f.sdk->push(QStringLiteral("GetDeviceStatus"), {false});
    f.sdk->setDefault(QStringLiteral("GetLastErrorCode"), {true, {-2}});
    f.window->ShowDeviceStatus();
    const QStringList lines = f.lines();
    QCOMPARE(lines.size(), 16);
    QCOMPARE(lines.mid(0, 6), (QStringList{"Firmware Version: ", "! GetSerialNumber ErrorNo.=-2", "ProductCode: ",
                                           "! GetDeviceTime ErrorNo.=-2", "Tatal administrator: 1",
                                           "! GetDeviceStatus(2) ErrorNo.=-2"}));
    QCOMPARE(lines.last(), QStringLiteral("Remain In and out record number: 7"));

    // With nothing answering at all, still 16 lines.
    BenchWindowFixture dead;
    for (const char* op : {"GetFirmwareVersion", "GetSerialNumber", "GetProductCode", "GetDeviceTime", "GetDeviceStatus"})
        dead.failAlways(QLatin1String(op), 3);
    dead.window->ShowDeviceStatus();
    QCOMPARE(dead.lines().size(), 16);
    QCOMPARE(dead.lines().first(), QStringLiteral("! GetFirmwareVersion ErrorNo.=3"));
    QCOMPARE(dead.lines().last(), QStringLiteral("! GetDeviceStatus(12) ErrorNo.=3"));
}

// A terminal's texts cannot retitle a window, ring a bell or forge a line.
void ConnectionTest::terminalTextInTheMessageAreaIsEscaped()
{
    // The expected lines show each control character written as a backslash, 'x' and two
    // upper-case hexadecimal digits (\x1B, \x07, \x0D\x0A). Printable text passes unchanged, and
    // the CR LF no longer starts a line of its own.
    BenchWindowFixture f;
    f.sdk->setDefault(QStringLiteral("GetFirmwareVersion"), {true, {QStringLiteral("Ver\x1b]0;x\a 6")}});
    f.sdk->setDefault(QStringLiteral("GetSerialNumber"), {true, {QStringLiteral("SN1\r\nDevice Connected.")}});
    f.window->ShowDeviceStatus();
    const QStringList lines = f.lines();
    QCOMPARE(lines.size(), 16);
    QCOMPARE(lines.mid(0, 2), (QStringList{"Firmware Version: Ver\\x1B]0;x\\x07 6",
                                           "Serial Number: SN1\\x0D\\x0ADevice Connected."}));
}

// Each row makes one numeric field not an integer. The calls column holds the calls made before
// that field is parsed. The device ID and password are parsed before any SDK call, but the baud
// rate only after SetCommKey and CommPort.
void ConnectionTest::badNumberStopsBeforeTheSdk_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("error");

    QTest::newRow("device id") << "x1" << "5" << "115200" << QStringList{} << "'x1' is not a valid integer value";
    QTest::newRow("password") << "1" << "12a" << "115200" << QStringList{} << "'12a' is not a valid integer value";
    QTest::newRow("baud rate") << "2" << "5" << "fast" << QStringList{"SetCommKey(5)", "CommPort(1)"}
                               << "'fast' is not a valid integer value";
}

// The error goes to a message box, never to the message area, and the button stays unconnected.
void ConnectionTest::badNumberStopsBeforeTheSdk()
{
    QFETCH(QString, port);
    QFETCH(QString, password);
    QFETCH(QString, baud);
    QFETCH(QStringList, calls);
    QFETCH(QString, error);

    BenchWindowFixture f;
    f.window->edtNetPort->setText(port);
    f.window->edtPassword->setText(password);
    f.window->edtBaudRate->setText(baud);
    f.click(f.window->btnConnect);
    QCOMPARE(f.sdk->callTrace(), calls);
    QCOMPARE(f.fakes.messages.errors(), QStringList{error});
    QVERIFY(f.lines().isEmpty());
    QCOMPARE(f.window->btnConnect->Tag, 0);
}

// The test connects to device 9 first and then clears the recording, so the trace holds only the
// disconnect's calls. Refresh and enable are made to fail: all three calls still run in order, no
// line is written, and the machine number stays 9.
void ConnectionTest::disconnectMakesThreeCallsAndNoLine()
{
    BenchWindowFixture f;
    f.window->edtNetPort->setText(QStringLiteral("9"));
    f.click(f.window->btnConnect);
    const int before = f.lines().size();
    f.sdk->calls.clear();
    f.sdk->setDefault(QStringLiteral("RefreshDeviceData"), {false});
    f.sdk->setDefault(QStringLiteral("SetDeviceEnabled"), {false});
    f.click(f.window->btnConnect);
    QCOMPARE(f.sdk->callTrace(), (QStringList{"RefreshDeviceData(9)", "SetDeviceEnabled(9,true)", "Disconnect()"}));
    QCOMPARE(f.lines().size(), before);
    QCOMPARE(f.window->btnConnect->Tag, 0);
    QCOMPARE(f.window->btnConnect->text(), QStringLiteral("Connect"));
    QCOMPARE(f.window->machineNumber(), 9);
}

// Each click calls SetDeviceEnabled with the box's new state. Machine 0 is used because nothing
// connected, and the results are not reported.
void ConnectionTest::enabledBoxSwitchesTheTerminalWithoutLines()
{
    BenchWindowFixture f;
    f.click(f.window->chkEnabled);
    f.click(f.window->chkEnabled);
    QCOMPARE(f.sdk->callTrace(), (QStringList{"SetDeviceEnabled(0,true)", "SetDeviceEnabled(0,false)"}));
    QVERIFY(f.lines().isEmpty());
}

// Switching transport only relabels the fields and fills in that transport's defaults; it makes no
// SDK call.
void ConnectionTest::transportSwitchRelabels()
{
    BenchWindowFixture f;
    TForm1& w = *f.window;
    f.click(w.sbtnTCPIP);
    QVERIFY(w.sbtnTCPIP->isChecked() && !w.sbtnRS232->isChecked());
    QCOMPARE(QStringList({w.Label3->text(), w.Label4->text(), w.edtNetAddress->text(), w.edtNetPort->text()}),
             QStringList({"IP Address:", "Port Number:", "192.168.1.201", "$1112"}));
    f.click(w.sbtnRS232);
    QCOMPARE(QStringList({w.Label3->text(), w.Label4->text(), w.edtNetAddress->text(), w.edtNetPort->text()}),
             QStringList({"Com Port:", "Device ID:", "COM1", "1"}));
    QVERIFY(f.sdk->calls.isEmpty());
}

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(ConnectionTest)
#include "ConnectionTest.moc"
