// Device information, clock and power off against the recording fake: the
// lines of a load and a save, which rows a save writes and where it stops,
// the Device ID becoming the machine number, and setting the clock.
#include "BenchWindowFixture.h"
#include "TaggedButton.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

class DeviceInfoTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void gridHasTheThirtyFiveKeys();
    void loadWithoutTerminalReportsEveryRow();
    void loadShowsValuesByKind();
    void editingInTheGridFlagsTheRow();
    void loadDiscardsEdits();
    void editAfterALoadThatThrewIsSaved();
    void saveWritesOnlyEditedRows();
    void saveStopsAtTheFirstFailure();
    void saveStopsAtATextThatIsNoNumber_data();
    void saveStopsAtATextThatIsNoNumber();
    void saveWithoutEditsOnlyReports();
    void editBeforeTheFirstLoadIsSaved();
    void deviceIdShowsInThePortFieldOnlyOnSerial_data();
    void deviceIdShowsInThePortFieldOnlyOnSerial();
    void setTimeReadsTheClockBack();
    void failedSetTimeAddsOneLine();
    void powerOffReportsNothing();

private:
    // Device rows are counted from 1, but the grid's rows start at 0, so row 8 is grid row 7.
    // Column 1 holds the value and column 0 the key name.
    QString cell(BenchWindowFixture& f, int row) { return f.window->vleDevInfo->item(row - 1, 1)->text(); }
    // Setting the item text directly, without opening an editor, is enough to flag the row as
    // changed, as the check after the first setCell shows.
    void setCell(BenchWindowFixture& f, int row, const QString& text)
    {
        f.window->vleDevInfo->item(row - 1, 1)->setText(text);
    }
    // Loads values 0 for every row except the given ones.
    void load(BenchWindowFixture& f, const QMap<int, int>& values)
    {
        // One answer is queued for each of rows 1 to 35, in that order, because a load asks for
        // the rows one at a time. A row absent from values gets 0, so load(f, {{5, 4}}) puts 4 in
        // row 5 and 0 everywhere else.
        for (int r = 1; r <= 35; ++r)
            f.sdk->push(QStringLiteral("GetDeviceInfo"), {true, {values.value(r, 0)}});
        f.click(f.window->btnLoadDevInfo);
    }
};

// Key names are compared verbatim, spelling included, at both ends and on each side of the row
// 29/30 boundary.
void DeviceInfoTest::gridHasTheThirtyFiveKeys()
{
    BenchWindowFixture f;
    QTableWidget* grid = f.window->vleDevInfo;
    QCOMPARE(grid->rowCount(), 35);
    QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("Registrable administrators number"));
    QCOMPARE(grid->item(1, 0)->text(), QStringLiteral("Device ID"));
    QCOMPARE(grid->item(28, 0)->text(), QStringLiteral("Net Speed"));
    QCOMPARE(grid->item(29, 0)->text(), QStringLiteral("Must registe card"));
    QCOMPARE(grid->item(34, 0)->text(), QStringLiteral("Only 1:1"));
    // Only the value column accepts edits; the key column is read-only.
    QVERIFY(!(grid->item(0, 0)->flags() & Qt::ItemIsEditable));
    QVERIFY(grid->item(0, 1)->flags() & Qt::ItemIsEditable);
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Item"));
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Value"));
}

// Without a connection every read fails, and each failure gives its own line with the 1-based row
// in brackets, so there are 35 lines. The 77 typed into row 4 survives, but the load still clears
// the row's changed flag.
void DeviceInfoTest::loadWithoutTerminalReportsEveryRow()
{
    BenchWindowFixture f;
    setCell(f, 4, QStringLiteral("77"));
    QVERIFY(f.window->rowChanged(4));
    f.failAlways(QStringLiteral("GetDeviceInfo"), -1);
    f.click(f.window->btnLoadDevInfo);
    const QStringList lines = f.lines();
    QCOMPARE(lines.size(), 35);
    QCOMPARE(lines.first(), QStringLiteral("! GetDeviceInfo(1) ErrorNo.=-1"));
    QCOMPARE(lines.last(), QStringLiteral("! GetDeviceInfo(35) ErrorNo.=-1"));
    QCOMPARE(cell(f, 4), QStringLiteral("77"));
    QVERIFY(!f.window->rowChanged(4));
}

void DeviceInfoTest::loadShowsValuesByKind()
{
    BenchWindowFixture f;
    // Connecting with 3 in the port field makes the load address machine 3, which shows as the
    // first argument in GetDeviceInfo(3,1).
    f.window->edtNetPort->setText(QStringLiteral("3"));
    f.click(f.window->btnConnect);
    // Earlier calls and memo lines are dropped, so only the load's own trace and output are
    // compared.
    f.sdk->calls.clear();
    f.window->Memo1->clear();
    f.sdk->push(QStringLiteral("GetDeviceInfo"), {true, {10}});
    f.sdk->push(QStringLiteral("GetDeviceInfo"), {true, {3}});
    // This failure on row 3 makes the window ask GetLastErrorCode, whose default of -9 appears in
    // the only memo line. The cell keeps the empty text of a fresh window.
    f.sdk->push(QStringLiteral("GetDeviceInfo"), {false}); // row 3 keeps its text
    for (int r = 4; r <= 35; ++r) {
        // Each listed value tests one kind of row. 3 in row 9 shows as "9600 bps", 1 in row 13 as
        // "On", 2053 in row 19 as "8:5" (8 × 256 + 5), -1 in row 20 as "No", and 2 in row 29 as
        // "10M_H". Every other row gets 0.
        const int value = r == 9 ? 3 : r == 19 ? 2053 : r == 20 ? -1 : r == 29 ? 2 : r == 13 ? 1 : 0;
        f.sdk->push(QStringLiteral("GetDeviceInfo"), {true, {value}});
    }
    f.sdk->setDefault(QStringLiteral("GetLastErrorCode"), {true, {-9}});
    f.click(f.window->btnLoadDevInfo);
    QCOMPARE(f.lines(), QStringList{"! GetDeviceInfo(3) ErrorNo.=-9"});
    QCOMPARE(f.sdk->callTrace().first(), QStringLiteral("GetDeviceInfo(3,1)"));
    QCOMPARE(cell(f, 1), QStringLiteral("10"));
    QCOMPARE(cell(f, 2), QStringLiteral("3"));
    QCOMPARE(cell(f, 3), QString());
    QCOMPARE(cell(f, 9), QStringLiteral("9600 bps"));
    QCOMPARE(cell(f, 13), QStringLiteral("On"));
    QCOMPARE(cell(f, 19), QStringLiteral("8:5"));
    QCOMPARE(cell(f, 20), QStringLiteral("No"));
    QCOMPARE(cell(f, 29), QStringLiteral("10M_H"));
    // Values filled in by a load never count as edits.
    for (int r = 1; r <= 35; ++r)
        QVERIFY(!f.window->rowChanged(r));
}

// The real editors are driven here: a number row opens a QLineEdit and a choice row opens a
// QComboBox, and moving the current cell commits what was entered.
void DeviceInfoTest::editingInTheGridFlagsTheRow()
{
    BenchWindowFixture f;
    load(f, {{3, 1}, {8, 4}});
    QTableWidget* grid = f.window->vleDevInfo;

    // A number row: type into the cell's editor, then move to another cell.
    grid->setCurrentCell(7, 1);
    // editItem opens the editor on the current cell, and the editor is then found as a child of
    // the viewport.
    grid->editItem(grid->item(7, 1));
    auto* edit = grid->viewport()->findChild<QLineEdit*>();
    QVERIFY(edit);
    edit->setText(QStringLiteral("9"));
    // Moving to another cell commits the editor's text to row 8 and flags that row.
    grid->setCurrentCell(8, 1);
    QCOMPARE(cell(f, 8), QStringLiteral("9"));
    QVERIFY(f.window->rowChanged(8));

    // A choice row offers its pick list.
    grid->setCurrentCell(2, 1);
    grid->editItem(grid->item(2, 1));
    auto* box = grid->viewport()->findChild<QComboBox*>();
    QVERIFY(box);
    // Row 3 was loaded with 1, so its box starts on index 1. Index 0 is "English" and index 2 is
    // the third entry.
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(2), QStringLiteral("Traditional Chinese"));
    QCOMPARE(box->currentText(), QStringLiteral("Simplified Chinese"));
    box->setCurrentIndex(0);
    grid->setCurrentCell(3, 1);
    QCOMPARE(cell(f, 3), QStringLiteral("English"));
    QVERIFY(f.window->rowChanged(3));

    // Leaving a cell without changing it flags nothing.
    grid->setCurrentCell(10, 1);
    // The editor is opened and then left without any change.
    grid->editItem(grid->item(10, 1));
    grid->setCurrentCell(11, 1);
    QVERIFY(!f.window->rowChanged(11));
    // Editing only flags rows; the device is written only when the user saves.
    QVERIFY(f.sdk->callNames().filter(QStringLiteral("SetDeviceInfo")).isEmpty());
}

// A load clears all changed flags, so the 12 typed into row 5 is overwritten by the loaded 4, and
// the save that follows sends nothing.
void DeviceInfoTest::loadDiscardsEdits()
{
    BenchWindowFixture f;
    load(f, {});
    setCell(f, 5, QStringLiteral("12"));
    load(f, {{5, 4}});
    QCOMPARE(cell(f, 5), QStringLiteral("4"));
    f.sdk->calls.clear();
    f.click(f.window->btnSaveDevInfo);
    QCOMPARE(f.sdk->callTrace(), QStringList());
}

void DeviceInfoTest::editAfterALoadThatThrewIsSaved()
{
    BenchWindowFixture f;
    load(f, {});
    // The control breaks half-way through the next load.
    for (int r = 1; r <= 4; ++r)
        f.sdk->push(QStringLiteral("GetDeviceInfo"), {true, {r}});
    // The third field makes this answer throw rather than fail, so the load ends at row 5 with a
    // single error box.
    f.sdk->push(QStringLiteral("GetDeviceInfo"), {false, {}, true});
    f.click(f.window->btnLoadDevInfo);
    QCOMPARE(f.fakes.messages.errors().size(), 1);
    setCell(f, 8, QStringLiteral("9"));
    QVERIFY(f.window->rowChanged(8));
    f.sdk->calls.clear();
    f.click(f.window->btnSaveDevInfo);
    // With no connection the machine number is 0. The trace lists the arguments as (machine, row,
    // value).
    QCOMPARE(f.sdk->callTrace(), QStringList{"SetDeviceInfo(0,8,9)"});
}

void DeviceInfoTest::saveWritesOnlyEditedRows()
{
    BenchWindowFixture f;
    // The port field is set but the window never connects, so the first write still goes to
    // machine 0.
    f.window->edtNetPort->setText(QStringLiteral("1"));
    load(f, {{2, 1}, {3, 5}});
    f.window->Memo1->clear();
    // Rows are written in ascending row order, not in the order they were edited. Once row 2, the
    // Device ID, is written as 5, every later row is sent to machine 5.
    setCell(f, 29, QStringLiteral("auto"));
    setCell(f, 2, QStringLiteral("5"));
    // "8:5" on time row 19 is written as 2053, the reverse of what a load shows. "auto" on row 29
    // and "Klingon" on row 3 are both written as 0.
    setCell(f, 19, QStringLiteral("8:5"));
    setCell(f, 3, QStringLiteral("Klingon"));
    f.sdk->calls.clear();
    f.click(f.window->btnSaveDevInfo);
    QCOMPARE(f.sdk->callTrace(), (QStringList{"SetDeviceInfo(0,2,5)", "SetDeviceInfo(5,3,0)",
                                              "SetDeviceInfo(5,19,2053)", "SetDeviceInfo(5,29,0)"}));
    // The whole save reports a single summary line, not one line per row.
    QCOMPARE(f.lines(), QStringList{"SetDeviceInfo OK"});
    QCOMPARE(f.window->machineNumber(), 5);
    for (int r : {2, 3, 19, 29})
        QVERIFY(!f.window->rowChanged(r));
    // Later commands address the terminal under its new number.
    f.sdk->calls.clear();
    f.click(f.window->btnSetTime);
    QCOMPARE(f.sdk->callTrace().first(), QStringLiteral("SetDeviceTime(5)"));
}

void DeviceInfoTest::saveStopsAtTheFirstFailure()
{
    BenchWindowFixture f;
    load(f, {});
    f.window->Memo1->clear();
    setCell(f, 1, QStringLiteral("3"));
    setCell(f, 4, QStringLiteral("30"));
    setCell(f, 6, QStringLiteral("60"));
    // The first write succeeds and the second fails. Its error code comes from the queued
    // GetLastErrorCode answer of -12, and the error line names the failed row, 4.
    f.sdk->push(QStringLiteral("SetDeviceInfo"), {true});
    f.sdk->push(QStringLiteral("SetDeviceInfo"), {false});
    f.sdk->push(QStringLiteral("GetLastErrorCode"), {true, {-12}});
    f.sdk->calls.clear();
    f.click(f.window->btnSaveDevInfo);
    QCOMPARE(f.sdk->callTrace(), (QStringList{"SetDeviceInfo(0,1,3)", "SetDeviceInfo(0,4,30)", "GetLastErrorCode()"}));
    QCOMPARE(f.lines(), QStringList{"! SetDeviceInfo(4) ErrorNo.=-12"});
    // Only the row actually written loses its flag. The failed row 4 and the untried row 6 stay
    // flagged.
    QVERIFY(!f.window->rowChanged(1));
    QVERIFY(f.window->rowChanged(4));
    QVERIFY(f.window->rowChanged(6));
    // The next save starts again at the failed row.
    f.sdk->calls.clear();
    // The queue is now empty, so both writes get the fake's default answer, which succeeds here.
    f.click(f.window->btnSaveDevInfo);
    QCOMPARE(f.sdk->callTrace(), (QStringList{"SetDeviceInfo(0,4,30)", "SetDeviceInfo(0,6,60)"}));
    QCOMPARE(f.lines().last(), QStringLiteral("SetDeviceInfo OK"));
}

void DeviceInfoTest::saveStopsAtATextThatIsNoNumber_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    // The number row rejects non-integer text, and time row 21 rejects text without hour:minute.
    QTest::newRow("number row") << 4 << "abc" << "'abc' is not a valid integer value";
    QTest::newRow("time row") << 21 << "No" << "'No' is not a valid time (hour:minute)";
}

void DeviceInfoTest::saveStopsAtATextThatIsNoNumber()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, error);
    BenchWindowFixture f;
    load(f, {});
    f.window->Memo1->clear();
    setCell(f, 1, QStringLiteral("12"));
    setCell(f, row, text);
    setCell(f, 30, QStringLiteral("3"));
    f.sdk->calls.clear();
    // Each row is checked as the save reaches it. Row 1 is written, the bad row raises an error
    // box and ends the save before row 30, and no memo line is added.
    f.click(f.window->btnSaveDevInfo);
    QCOMPARE(f.sdk->callTrace(), QStringList{"SetDeviceInfo(0,1,12)"});
    QCOMPARE(f.fakes.messages.errors(), QStringList{error});
    QVERIFY(f.lines().isEmpty());
    QVERIFY(!f.window->rowChanged(1));
    QVERIFY(f.window->rowChanged(row));
    QVERIFY(f.window->rowChanged(30));
}

void DeviceInfoTest::saveWithoutEditsOnlyReports()
{
    BenchWindowFixture f;
    load(f, {});
    f.sdk->calls.clear();
    f.window->Memo1->clear();
    // With nothing edited, the save makes no SDK call but still reports OK.
    f.click(f.window->btnSaveDevInfo);
    QVERIFY(f.sdk->calls.isEmpty());
    QCOMPARE(f.lines(), QStringList{"SetDeviceInfo OK"});
}

void DeviceInfoTest::editBeforeTheFirstLoadIsSaved()
{
    BenchWindowFixture f;
    // A fresh window has no loaded values, and this edit alone is flagged, so a save before any
    // load sends only row 8.
    setCell(f, 8, QStringLiteral("2"));
    f.click(f.window->btnSaveDevInfo);
    QCOMPARE(f.sdk->callTrace(), QStringList{"SetDeviceInfo(0,8,2)"});
    QCOMPARE(f.lines(), QStringList{"SetDeviceInfo OK"});
}

void DeviceInfoTest::deviceIdShowsInThePortFieldOnlyOnSerial_data()
{
    QTest::addColumn<bool>("network");
    QTest::addColumn<QString>("portField");
    // Saving Device ID 7 makes the machine number 7 in both modes. Only in serial mode is the port
    // field rewritten; in TCP/IP mode it keeps its text, "$1112".
    QTest::newRow("serial") << false << "7";
    QTest::newRow("TCP/IP") << true << "$1112";
}

void DeviceInfoTest::deviceIdShowsInThePortFieldOnlyOnSerial()
{
    QFETCH(bool, network);
    QFETCH(QString, portField);
    BenchWindowFixture f;
    // sbtnTCPIP switches the window into network mode before the load.
    if (network)
        f.click(f.window->sbtnTCPIP);
    load(f, {{2, 1}});
    setCell(f, 2, QStringLiteral("7"));
    f.click(f.window->btnSaveDevInfo);
    QCOMPARE(f.window->machineNumber(), 7);
    QCOMPARE(f.window->edtNetPort->text(), portField);
}

void DeviceInfoTest::setTimeReadsTheClockBack()
{
    BenchWindowFixture f;
    // The six answer values go into the memo line without zero padding, so 9, 0, 7 become "9:0:7".
    f.sdk->setDefault(QStringLiteral("GetDeviceTime"), {true, {2026, 12, 1, 9, 0, 7}});
    f.click(f.window->btnSetTime);
    QCOMPARE(f.sdk->callTrace(), (QStringList{"SetDeviceTime(0)", "GetDeviceTime(0)"}));
    QCOMPARE(f.lines(), (QStringList{"SetDeviceTime OK.", "DeviceTime=2026-12-1 9:0:7"}));

    // A read-back that fails after a successful set still reports the set as OK, then adds an
    // error line for the read. mid(2) skips the two lines from the first click.
    f.sdk->setDefault(QStringLiteral("GetDeviceTime"), {false});
    f.sdk->setDefault(QStringLiteral("GetLastErrorCode"), {true, {-5}});
    f.click(f.window->btnSetTime);
    QCOMPARE(f.lines().mid(2), (QStringList{"SetDeviceTime OK.", "! GetDeviceTime ErrorNo.=-5"}));
}

void DeviceInfoTest::failedSetTimeAddsOneLine()
{
    BenchWindowFixture f;
    f.failAlways(QStringLiteral("SetDeviceTime"), -3);
    f.click(f.window->btnSetTime);
    // When setting the clock fails, the window does not read it back and only fetches the error
    // code.
    QCOMPARE(f.sdk->callTrace(), (QStringList{"SetDeviceTime(0)", "GetLastErrorCode()"}));
    QCOMPARE(f.lines(), QStringList{"! SetDeviceTime ErrorNo.=-3"});
}

void DeviceInfoTest::powerOffReportsNothing()
{
    BenchWindowFixture f;
    f.click(f.window->btnConnect);
    f.sdk->calls.clear();
    // The number of lines after connecting is recorded, so the comparison below shows that
    // powering off adds no memo line.
    const int lines = f.lines().size();
    f.click(f.window->Button3);
    // The connect click used the window's default port, so power off goes to machine 1.
    QCOMPARE(f.sdk->callTrace(), QStringList{"PowerOffDevice(1)"});
    QCOMPARE(f.lines().size(), lines);
    // Powering off leaves the connect button's Tag at 1.
    QCOMPARE(f.window->btnConnect->Tag, 1);
}

QTEST_MAIN(DeviceInfoTest)
#include "DeviceInfoTest.moc"
