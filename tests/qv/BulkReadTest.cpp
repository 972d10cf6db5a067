// What the two bulk reads (registered users, attendance records) share: how
// a run ends, what it says about terminals it could not read, and the
// progress text in the panel caption.
#include "MainWindowFixture.h"
#include "ModalDialogDriver.h"
#include "THVDateEdit.h"
#include "TfrmhvDateArea.h"

#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QtTest>

#include <memory>

using namespace QvTables;

namespace {
// The parts of the window and the SDK script that differ between the two reads.
struct Read {
    // Selects everything else in Read: only "users" picks the user read, and any other string,
    // "records" included, falls through to the record read.
    QString name;
    QString loadCall;
    // Name of the SDK call whose queued results become rows in the target table, one row per
    // pushed record.
    QString fetchCall;
    // Resting title of the read's panel: every progress caption must start with it, and a stopped
    // run must put it back exactly.
    QString caption;
    // Substituted into the after-run message that lists terminals whose data could not be read.
    QString dataName;

    // Bundles the call names and texts for one read; the three test functions build it from their
    // "read" data column.
    static Read of(const QString& name)
    {
        if (name == QLatin1String("users"))
            return {name, QStringLiteral("LoadAllUserIds"), QStringLiteral("NextUserRecordStr"),
                    QStringLiteral("注册人员信息："), QStringLiteral("人员信息")};
        return {name, QStringLiteral("LoadAllLogs"), QStringLiteral("NextLogRecordStr"), QStringLiteral("数据采集"),
                QStringLiteral("考勤记录")};
    }
    // The two reads run against different fakes of the fixture, so scripted results only reach the
    // read under test.
    FakeTermSdk& sdk(MainWindowFixture& f) const { return name == QLatin1String("users") ? f.sdk1() : f.sdk2(); }
    QGroupBox* box(MainWindowFixture& f) const
    {
        return name == QLatin1String("users") ? f.window->GroupBox1 : f.window->GroupBox2;
    }
    // Table the read fills; each test checks its recordCount to see how many queued records were
    // kept.
    WorkingTable& target(MainWindowFixture& f) const { return name == QLatin1String("users") ? f.persons() : f.records(); }
    // Queues one user or one in-range record.
    void pushRecord(MainWindowFixture& f, const QString& enroll) const
    {
        // The record fields 2024, 5, 3 fall inside the 2024-05-01 to 2024-05-31 range that run
        // answers, so the row is kept rather than filtered out.
        if (name == QLatin1String("users"))
            sdk(f).pushRecord(fetchCall, {enroll, QStringLiteral("u"), QString(), 0, false});
        else
            sdk(f).pushRecord(fetchCall, {enroll, 1, 0, 2024, 5, 3, 8, 0, 0, 0});
    }
    // Clicks the read's button; the record collection's prompt is answered with May 2024.
    void run(MainWindowFixture& f) const
    {
        // The user read opens no prompt, so a plain click is the whole run.
        if (name == QLatin1String("users")) {
            f.click(f.window->BT_PE_Get);
            return;
        }
        // The callback gets the window that opens; the cast plus QVERIFY fails the test if it is
        // not the date-range dialog.
        ModalDialogDriver prompt([](QWidget* window) {
            auto* dialog = qobject_cast<TfrmhvDateArea*>(window);
            QVERIFY(dialog);
            dialog->D1->setText(QStringLiteral("2024-05-01"));
            dialog->D2->setText(QStringLiteral("2024-05-31"));
            QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
        });
        f.click(f.window->BT_QV_NewData);
        // Without this check, a run that never showed the prompt would pass unnoticed.
        QVERIFY(prompt.hasRun());
    }
};

// Shared by all three data functions; its single string column is fed to Read::of.
void addReadColumn()
{
    QTest::addColumn<QString>("read");
}

// Where the style draws a group box's caption, in the box's coordinates.
QRect captionRect(QGroupBox* box)
{
    // Fills the option the way QGroupBox does for a box that has no check box, so the label rect
    // matches what is painted.
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
}
} // namespace

class BulkReadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runStoppedByAnErrorRestoresCaptionAndHonoursClose_data();
    void runStoppedByAnErrorRestoresCaptionAndHonoursClose();
    void terminalsThatCouldNotBeLoadedAreNamedAfterTheRun_data();
    void terminalsThatCouldNotBeLoadedAreNamedAfterTheRun();
    void progressIsCurrentWhileABoxIsUpAndStaysInItsPanel_data();
    void progressIsCurrentWhileABoxIsUpAndStaysInItsPanel();
};

void BulkReadTest::runStoppedByAnErrorRestoresCaptionAndHonoursClose_data()
{
    addReadColumn();
    QTest::addColumn<bool>("closeDuringRun");
    for (const char* read : {"users", "records"}) {
        // Each read gets two rows: a password "x9" that stops the run, and a scripted connect
        // failure with a close request in the middle.
        QTest::addRow("%s: a password that is no number", read) << QString::fromLatin1(read) << false;
        QTest::addRow("%s: the control fails at a connect, close pending", read) << QString::fromLatin1(read) << true;
    }
}

void BulkReadTest::runStoppedByAnErrorRestoresCaptionAndHonoursClose()
{
    QFETCH(QString, read);
    QFETCH(bool, closeDuringRun);
    const Read r = Read::of(read);
    MainWindowFixture f;
    f.addDevice({{kDeviceNo, 1}});
    // Terminal 2's password decides the path: "x9" is not a number, so the run stops with an error
    // naming it; "5" passes, so the stop comes from ConnectSerial instead.
    f.addDevice({{kDeviceNo, 2}, {kCommPassword, closeDuringRun ? QStringLiteral("5") : QStringLiteral("x9")}});
    // Terminal 1 reads this record before terminal 2 stops the run, which is why recordCount is 1
    // afterwards.
    r.pushRecord(f, QStringLiteral("1"));
    // Counted by the fake's call hook, which lives until the run is over.
    int connects = 0;
    if (closeDuringRun) {
        // The user closes the window while the second terminal is being connected, and the control then fails.
        r.sdk(f).onCall = [&](const FakeTermSdk::Call& call) {
            // The second connect belongs to terminal 2; close() must return false because the run
            // is still going, and the window is expected to close only once the run ends.
            if (call.name == QLatin1String("ConnectSerial") && ++connects == 2)
                QVERIFY(!f.window->close());
        };
        // Terminal 1 connects; terminal 2's connect is queued to fail.
        r.sdk(f).push(QStringLiteral("ConnectSerial"), {true});
        r.sdk(f).push(QStringLiteral("ConnectSerial"), {false, {}, true});
    }
    r.run(f);

    // Only one message may appear; a close during the run must not add a second one.
    QCOMPARE(f.fakes.messages.errors().size(), 1); // the default error report
    QVERIFY2(f.fakes.messages.errors().first().contains(closeDuringRun ? QStringLiteral("ConnectSerial")
                                                                         : QStringLiteral("x9")),
             qPrintable(f.fakes.messages.errors().first()));
    QCOMPARE(r.box(f)->title(), r.caption);
    QCOMPARE(r.target(f).recordCount(), 1);
    // A close requested mid-run is carried out after the error, so the window is hidden only in
    // that row.
    QCOMPARE(f.window->isVisible(), !closeDuringRun);
    QVERIFY(!f.window->isRunning());
    // All five entries of ruledButtons must be true again once the run has stopped.
    QCOMPARE(f.ruledButtons(), QList<bool>(5, true));
}

void BulkReadTest::terminalsThatCouldNotBeLoadedAreNamedAfterTheRun_data()
{
    addReadColumn();
    QTest::newRow("users") << QStringLiteral("users");
    QTest::newRow("records") << QStringLiteral("records");
}

void BulkReadTest::terminalsThatCouldNotBeLoadedAreNamedAfterTheRun()
{
    QFETCH(QString, read);
    const Read r = Read::of(read);
    MainWindowFixture f;
    for (int device : {1, 2, 3, 4})
        f.addDevice({{kDeviceNo, device}});
    FakeTermSdk& sdk = r.sdk(f);
    // 1 reads one row; 2 loses its connection; 3 has nothing to read; 4 refuses the load.
    sdk.push(r.loadCall, {true});
    r.pushRecord(f, QStringLiteral("7"));
    sdk.push(r.loadCall, {false});
    sdk.push(QStringLiteral("GetLastErrorCode"), {true, {7}});
    sdk.push(r.loadCall, {false});
    sdk.push(QStringLiteral("GetLastErrorCode"), {true, {9}});
    sdk.push(r.loadCall, {false});
    sdk.push(QStringLiteral("GetLastErrorCode"), {true, {11}});
    // Starts at -1 so the comparison fails if no message box is ever shown.
    int disconnectsWhenShown = -1;
    f.fakes.messages.onShow = [&](const RecordingMessageBoxes::Box&) {
        // Counting Disconnect calls at the moment the box appears shows whether the message waited
        // until every terminal was visited.
        disconnectsWhenShown = sdk.callNames().count(QStringLiteral("Disconnect"));
    };
    r.run(f);

    // Terminal 3, with code 9, is missing from the list, so only 2 and 4 are reported, each with
    // its code.
    QCOMPARE(f.fakes.messages.errors(),
             QStringList{QStringLiteral("以下考勤机的%1未能读取：\n设备号 2：通讯中断（错误号 7）\n"
                                        "设备号 4：设备拒绝或不支持该操作（错误号 11）")
                             .arg(r.dataName)});
    QCOMPARE(disconnectsWhenShown, 4); // one message, after the whole walk
    QCOMPARE(r.target(f).recordCount(), 1);
}

void BulkReadTest::progressIsCurrentWhileABoxIsUpAndStaysInItsPanel_data()
{
    addReadColumn();
    QTest::newRow("users") << QStringLiteral("users");
    QTest::newRow("records") << QStringLiteral("records");
}

void BulkReadTest::progressIsCurrentWhileABoxIsUpAndStaysInItsPanel()
{
    QFETCH(QString, read);
    const Read r = Read::of(read);
    MainWindowFixture f;
    // Ten-digit device numbers make the progress caption as long as it gets, which is what the
    // width check below is testing.
    f.addDevice({{kDeviceNo, 1234567890}});
    f.addDevice({{kDeviceNo, 1234567891}});
    // Terminal 1 connects and terminal 2 fails, so the error box opens while the run is still in
    // progress.
    r.sdk(f).push(QStringLiteral("ConnectSerial"), {true});
    r.sdk(f).push(QStringLiteral("ConnectSerial"), {false});
    // Three records on terminal 1 cause event pumps during the run, each of which records a
    // caption.
    for (int i = 0; i < 3; ++i)
        r.pushRecord(f, QString::number(100000 + i));
    QGroupBox* box = r.box(f);
    QStringList captionsInRun;
    // Records the panel title at every event pump of the run, so intermediate captions are
    // checked, not only the last one.
    f.fakes.events.onPump = [&] { captionsInRun << box->title(); };
    QString captionAtBox;
    f.fakes.messages.onShow = [&](const RecordingMessageBoxes::Box&) {
        // When the box has a tooltip, that text is checked for the terminal number; otherwise the
        // title is used.
        captionAtBox = box->toolTip().isEmpty() ? box->title() : box->toolTip();
        captionsInRun << box->title();
    };
    r.run(f);

    QCOMPARE(f.fakes.messages.errors(), QStringList{QStringLiteral("连接设备(设备号：1234567891)失败")});
    QVERIFY2(captionAtBox.contains(QStringLiteral("设备号 1234567891")), qPrintable(captionAtBox));
    QVERIFY(!captionsInRun.isEmpty());
    // Each recorded caption is put back into the title so the style can measure it at the box's
    // current width.
    for (const QString& caption : std::as_const(captionsInRun)) {
        QVERIFY2(caption.startsWith(r.caption), qPrintable(caption));
        box->setTitle(caption);
        const QRect drawn = captionRect(box);
        // Clear of the panel's right edge, so that it never meets the neighbouring panel's caption.
        QVERIFY2(drawn.right() + 8 <= box->width(), qPrintable(QStringLiteral("%1: %2 of %3").arg(caption).arg(drawn.right()).arg(box->width())));
    }
}

QTEST_MAIN(BulkReadTest)
#include "BulkReadTest.moc"
