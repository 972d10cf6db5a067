/*
 * Tests how THalvern keeps one main-window placement: it reads the placement from the [WIN]
 * section of a settings file, takes it from a live form, applies it to a form and writes it back.
 * Each test builds a HalvernSettingsFixture from the given file bytes and then calls the
 * component's hv_SYS_WIN_ methods in the order a program would: read the file, apply the record to
 * a form or take it from one, then write. Records and windows are both rendered as one text such
 * as "normal 640x480 at 50,60", so the two compare directly. Forms whose border style keeps no
 * remembered placement are left alone.
 */
#include "HalvernSettingsFixture.h"
#include "FormBorderStyle.h"
#include "THalvern.h"

#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

using namespace TestFiles;

namespace {

// Renders a stored record in the same format windowText uses, so a record and a window compare as
// strings.
QString placementText(const THalvern::WindowPlacement& p) {
    return u"%1 %2x%3 at %4,%5"_s.arg(p.maximised ? u"maximised"_s : u"normal"_s)
        .arg(p.width)
        .arg(p.height)
        .arg(p.left)
        .arg(p.top);
}

QString windowText(const QWidget& form) {
    // frameGeometry is the outer rectangle, frame and title bar included, which is the rectangle
    // the placement record holds.
    const QRect outer = form.frameGeometry();
    return u"%1 %2x%3 at %4,%5"_s.arg(form.isMaximized() ? u"maximised"_s : u"normal"_s)
        .arg(outer.width())
        .arg(outer.height())
        .arg(outer.x())
        .arg(outer.y());
}

// Places a shown window by its outer rectangle, frame included.
void setOuterGeometry(QWidget& form, const QRect& outer) {
    // The differences between the inner and frame edges are the frame widths, so adjusting the
    // outer rectangle by them yields the inner rectangle that setGeometry expects. For example, a
    // 30-pixel title bar makes inner.top() - frame.top() equal 30, which moves the top edge down
    // by 30.
    const QRect inner = form.geometry();
    const QRect frame = form.frameGeometry();
    form.setGeometry(outer.adjusted(inner.left() - frame.left(), inner.top() - frame.top(),
                                    inner.right() - frame.right(), inner.bottom() - frame.bottom()));
}

// The record the component writes when the file holds no usable placement: maximised, 1000x800 at
// 400,140.
const QByteArray FallbackWin =
    "[WIN]\r\nISAUTOMAX=1\r\nWIDTH=1000\r\nHEIGHT=800\r\nLEFT=400\r\nTOP=140\r\n"_ba;

} // namespace

class WindowPlacementTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readFromSettingsFile_data();
    void readFromSettingsFile();
    void writtenInKeyOrder();
    void borderStyles_data();
    void borderStyles();
    void normalPlacementAppliedAndTakenBack();
    void maximisedFormKeepsLastNormalPlacement();
    void formLargerThanScreenIsMaximised();
    void unconcernedFormsAndRecordStayAsTheyAre();
};

void WindowPlacementTest::readFromSettingsFile_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("placement");
    QTest::addColumn<QByteArray>("fileAfter");

    // Without a [WIN] section the fallback record is used and appended after the existing
    // sections.
    QTest::newRow("no WIN section") << "[PARAM]\r\nx=1\r\n"_ba << u"maximised 1000x800 at 400,140"_s
                                    << "[PARAM]\r\nx=1\r\n"_ba + FallbackWin;
    // A WIDTH of 0 makes the record unusable, and the fallback then replaces all five keys, even
    // those with valid values.
    QTest::newRow("WIDTH 0 overwrites every key")
        << "[WIN]\r\nISAUTOMAX=0\r\nWIDTH=0\r\nHEIGHT=5\r\nLEFT=6\r\nTOP=7\r\n"_ba
        << u"maximised 1000x800 at 400,140"_s << FallbackWin;
    // Section and key names match whatever their letter case, and a usable record leaves the file
    // exactly as it was.
    QTest::newRow("stored placement")
        << "[win]\r\nisautomax=0\r\nwidth=900\r\nheight=700\r\nleft=-8\r\ntop=20\r\n"_ba
        << u"normal 900x700 at -8,20"_s
        << "[win]\r\nisautomax=0\r\nwidth=900\r\nheight=700\r\nleft=-8\r\ntop=20\r\n"_ba;
    // A nonzero WIDTH is enough for the record to be used. The missing keys read as -1 and are not
    // added to the file by reading.
    QTest::newRow("absent keys read -1")
        << "[WIN]\r\nWIDTH=900\r\n"_ba << u"normal 900x-1 at -1,-1"_s << "[WIN]\r\nWIDTH=900\r\n"_ba;
}

void WindowPlacementTest::readFromSettingsFile() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, placement);
    QFETCH(QByteArray, fileAfter);
    HalvernSettingsFixture f(settings);
    f.component.hv_SYS_WIN_GetWinShowAbbInfo();
    QCOMPARE(placementText(f.component.windowPlacement()), placement);
    QCOMPARE(readFile(f.path), fileAfter);
}

void WindowPlacementTest::writtenInKeyOrder() {
    // Only TOP exists in the file, so writing updates it in place and appends the other keys after
    // it in the order ISAUTOMAX, WIDTH, HEIGHT, LEFT.
    HalvernSettingsFixture f("[WIN]\r\nTOP=1\r\n"_ba);
    QWidget form;
    // The form is never shown, and the record taken from it is exactly the geometry set here:
    // 500x300 at 30,40.
    form.setGeometry(30, 40, 500, 300);
    f.component.hv_SYS_WIN_GetWinShowAbbInfoFromWinState(&form);
    f.component.hv_SYS_WIN_SetWinShowAbbInfo();
    QCOMPARE(readFile(f.path), "[WIN]\r\nTOP=40\r\nISAUTOMAX=0\r\nWIDTH=500\r\nHEIGHT=300\r\nLEFT=30\r\n"_ba);
}

void WindowPlacementTest::borderStyles_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("fixedSize");
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("concerned");

    // Window flags and a fixed size together pick the style. Qt::Window gives Sizeable, or Single
    // when fixed; Qt::Tool gives SizeToolWin, or ToolWindow when fixed; Qt::Dialog gives Dialog; a
    // frameless window gives None. Only the first three styles keep a remembered placement.
    QTest::newRow("sizeable") << int(Qt::Window) << false << int(FormBorderStyle::Sizeable) << true;
    QTest::newRow("single") << int(Qt::Window) << true << int(FormBorderStyle::Single) << true;
    QTest::newRow("sizeable tool window")
        << int(Qt::Tool) << false << int(FormBorderStyle::SizeToolWin) << true;
    QTest::newRow("tool window") << int(Qt::Tool) << true << int(FormBorderStyle::ToolWindow) << false;
    QTest::newRow("dialog") << int(Qt::Dialog) << false << int(FormBorderStyle::Dialog) << false;
    QTest::newRow("no border") << int(Qt::Window | Qt::FramelessWindowHint) << false
                               << int(FormBorderStyle::None) << false;
}

void WindowPlacementTest::borderStyles() {
    QFETCH(int, flags);
    QFETCH(bool, fixedSize);
    QFETCH(int, style);
    QFETCH(bool, concerned);
    QWidget form(nullptr, Qt::WindowFlags(flags));
    if (fixedSize)
        form.setFixedSize(400, 300);
    QCOMPARE(int(formBorderStyle(&form)), style);
    QCOMPARE(hasRememberedPlacement(formBorderStyle(&form)), concerned);
}

void WindowPlacementTest::normalPlacementAppliedAndTakenBack() {
    HalvernSettingsFixture f("[WIN]\r\nISAUTOMAX=0\r\nWIDTH=640\r\nHEIGHT=480\r\nLEFT=50\r\nTOP=60\r\n"_ba);
    f.component.hv_SYS_WIN_GetWinShowAbbInfo();
    QWidget form;
    form.setGeometry(0, 0, 200, 100);
    form.show();
    // Maximising the form first shows that applying a normal record also takes the window out of
    // the maximised state.
    form.setWindowState(Qt::WindowMaximized);
    f.component.hv_SYS_Win_SetWinShowStateFromAbbInfo(&form);
    QCOMPARE(windowText(form), u"normal 640x480 at 50,60"_s);
    // The window is then moved and resized by hand, and taking the placement back must record the
    // new outer rectangle.
    setOuterGeometry(form, QRect(70, 80, 700, 500));
    QCOMPARE(windowText(form), u"normal 700x500 at 70,80"_s);
    f.component.hv_SYS_WIN_GetWinShowAbbInfoFromWinState(&form);
    QCOMPARE(placementText(f.component.windowPlacement()), u"normal 700x500 at 70,80"_s);
    // Taking the placement from the window writes nothing.
    QCOMPARE(readFile(f.path), "[WIN]\r\nISAUTOMAX=0\r\nWIDTH=640\r\nHEIGHT=480\r\nLEFT=50\r\nTOP=60\r\n"_ba);
}

void WindowPlacementTest::maximisedFormKeepsLastNormalPlacement() {
    HalvernSettingsFixture f("[WIN]\r\nISAUTOMAX=0\r\nWIDTH=640\r\nHEIGHT=480\r\nLEFT=50\r\nTOP=60\r\n"_ba);
    f.component.hv_SYS_WIN_GetWinShowAbbInfo();
    QWidget form;
    form.show();
    form.setWindowState(Qt::WindowMaximized);
    // Taking the placement from a maximised form sets only the maximised flag. Size and position
    // keep the values read from the file.
    f.component.hv_SYS_WIN_GetWinShowAbbInfoFromWinState(&form);
    QCOMPARE(placementText(f.component.windowPlacement()), u"maximised 640x480 at 50,60"_s);

    QWidget other;
    other.setGeometry(5, 5, 100, 100);
    other.show();
    // Any concerned form then opens maximised, whatever its own geometry.
    f.component.hv_SYS_Win_SetWinShowStateFromAbbInfo(&other);
    QVERIFY(other.isMaximized());
    // The write keeps the normal rectangle alongside ISAUTOMAX=1.
    f.component.hv_SYS_WIN_SetWinShowAbbInfo();
    QCOMPARE(readFile(f.path), "[WIN]\r\nISAUTOMAX=1\r\nWIDTH=640\r\nHEIGHT=480\r\nLEFT=50\r\nTOP=60\r\n"_ba);
}

void WindowPlacementTest::formLargerThanScreenIsMaximised() {
    HalvernSettingsFixture f(""_ba);
    // The fixture's host reports a 1280x1024 screen, so a form 1300 wide does not fit.
    f.host.screen = QSize(1280, 1024);
    QWidget form;
    form.setGeometry(0, 0, 1300, 600);
    form.show();
    // Taking the placement from a form wider than the screen maximises the form itself as well as
    // the record.
    f.component.hv_SYS_WIN_GetWinShowAbbInfoFromWinState(&form);
    QVERIFY(form.isMaximized());
    QVERIFY(f.component.windowPlacement().maximised);

    QWidget fitting;
    fitting.show();
    // An outer rectangle exactly the screen's size is not larger than the screen, so the form
    // stays normal and its rectangle is recorded.
    setOuterGeometry(fitting, QRect(0, 0, 1280, 1024));
    f.component.hv_SYS_WIN_GetWinShowAbbInfoFromWinState(&fitting);
    QVERIFY(!fitting.isMaximized());
    QCOMPARE(placementText(f.component.windowPlacement()), u"normal 1280x1024 at 0,0"_s);
}

void WindowPlacementTest::unconcernedFormsAndRecordStayAsTheyAre() {
    HalvernSettingsFixture f("[WIN]\r\nISAUTOMAX=1\r\nWIDTH=640\r\nHEIGHT=480\r\nLEFT=50\r\nTOP=60\r\n"_ba);
    f.component.hv_SYS_WIN_GetWinShowAbbInfo();
    // A QDialog has the Dialog style, which keeps no remembered placement. Applying the record
    // neither maximises nor moves it, and taking the placement from it leaves the maximised record
    // unchanged.
    QDialog dialog;
    dialog.show();
    setOuterGeometry(dialog, QRect(10, 20, 1500, 300));
    f.component.hv_SYS_Win_SetWinShowStateFromAbbInfo(&dialog);
    f.component.hv_SYS_WIN_GetWinShowAbbInfoFromWinState(&dialog);
    QCOMPARE(windowText(dialog), u"normal 1500x300 at 10,20"_s);
    QCOMPARE(placementText(f.component.windowPlacement()), u"maximised 640x480 at 50,60"_s);

    // A fixed-size tool window has the ToolWindow style, which is also left alone, so applying the
    // record keeps its frame and position as they were.
    QWidget tool(nullptr, Qt::Tool);
    tool.setFixedSize(200, 100);
    tool.show();
    tool.move(15, 25);
    const QString before = windowText(tool);
    f.component.hv_SYS_Win_SetWinShowStateFromAbbInfo(&tool);
    QCOMPARE(windowText(tool), before);
}

QTEST_MAIN(WindowPlacementTest)
#include "WindowPlacementTest.moc"
