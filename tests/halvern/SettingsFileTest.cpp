/*
 * Tests THalvern's INI read and write methods and its loading of host settings from that file.
 * Each test works through a HalvernSettingsFixture, which writes the given bytes to f.path inside
 * f.dir and points its component at that file. The read and write methods are checked for path
 * readiness, key matching, number parsing and the file's encoding on disk. GetDefineIniValues is
 * checked for the values it derives, clamps and writes back. errorOf turns an operation's reported
 * error into a string, empty when there is none.
 */
#include "HalvernSettingsFixture.h"
#include "IniFile.h"
#include "InstalledInputMethods.h"
#include "THV.h"
#include "THalvern.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace TestFiles;

namespace {

// The error text every INI operation reports when the configured file cannot be used.
const QString Missing = u"INI文件不存在,请先指定要访问的INI文件"_s;

} // namespace

class SettingsFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readiness_data();
    void readiness();
    void missingFileAfterValidPathFailsEveryOperation();
    void fileCreatedAfterPathWasSet();
    void typedReads_data();
    void typedReads();
    void writesGoToDiskAsGbkText();
    void filesWindowsReadsAreRead_data();
    void filesWindowsReadsAreRead();
    void writesKeepTheFileEncoding_data();
    void writesKeepTheFileEncoding();
    void everyReadSeesTheFileOnDisk();
    void loadingFillsSettings_data();
    void loadingFillsSettings();
    void loadingAnEmptyFileWritesItsFallbacks();
    void loadingWithoutSettingsFileChangesNothing();
    void unitNumberNullKeepsEarlierValue();
    void inputMethodsDiscovered();
};

// A path is ready only when it names an existing file; empty, blank, missing and folder paths all
// fail. Reading then reports Missing instead of returning a value.
void SettingsFileTest::readiness_data() {
    QTest::addColumn<QString>("path"); // "%1" is the existing file
    QTest::addColumn<bool>("ready");

    QTest::newRow("existing file") << u"%1"_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blank") << u"   "_s << false;
    QTest::newRow("missing file") << u"%1.missing"_s << false;
    QTest::newRow("folder") << u"%1/.."_s << false;
}

void SettingsFileTest::readiness() {
    QFETCH(QString, path);
    QFETCH(bool, ready);
    HalvernSettingsFixture f("[s]\r\nk=1\r\n");
    // %1 is filled with the fixture's real file path; other paths are used as given.
    f.component.setIni_IniFilePath(path.contains(u"%1") ? path.arg(f.path) : path);
    QCOMPARE(f.component.hv_INI_IsReady(), ready);
    QCOMPARE(errorOf([&] { f.component.hv_INI_ReadString(u"s"_s, u"k"_s); }), ready ? QString() : Missing);
}

// A path to a file that does not exist is accepted and read back unchanged. After that, every
// read, write and window-info operation reports Missing, and the writes neither create the new
// file nor touch the old one.
void SettingsFileTest::missingFileAfterValidPathFailsEveryOperation() {
    HalvernSettingsFixture f("[s]\r\nk=1\r\n");
    QCOMPARE(f.component.hv_INI_ReadInteger(u"s"_s, u"k"_s), 1);
    f.component.setIni_IniFilePath(f.dir.filePath(u"gone.ini"_s));
    QCOMPARE(f.component.Ini_IniFilePath(), f.dir.filePath(u"gone.ini"_s));
    THalvern& c = f.component;
    const QList<std::function<void()>> operations = {
        [&] { c.hv_INI_ReadString(u"s"_s, u"k"_s); },      [&] { c.hv_INI_ReadInteger(u"s"_s, u"k"_s); },
        [&] { c.hv_INI_ReadBool(u"s"_s, u"k"_s); },        [&] { c.hv_INI_WriteInteger(u"s"_s, u"k"_s, 2); },
        [&] { c.hv_INI_WriteBool(u"s"_s, u"k"_s, true); }, [&] { c.hv_SYS_WIN_GetWinShowAbbInfo(); },
        [&] { c.hv_SYS_WIN_SetWinShowAbbInfo(); },
    };
    for (const auto& operation : operations)
        QCOMPARE(errorOf(operation), Missing);
    QCOMPARE(readFile(f.path), "[s]\r\nk=1\r\n"_ba);
    QVERIFY(!QFile::exists(f.dir.filePath(u"gone.ini"_s)));
}

// Readiness is judged when an operation runs, not when the path is set. evenLater is set before it
// exists and created afterwards, and both the read and the write then use it. The write adds n=5
// at the end of the existing [s] section, with CRLF.
void SettingsFileTest::fileCreatedAfterPathWasSet() {
    HalvernSettingsFixture f("[s]\r\nk=old\r\n");
    const QString later = f.dir.filePath(u"later.ini"_s);
    f.component.setIni_IniFilePath(u" "_s + later + u" "_s);
    QVERIFY(!f.component.hv_INI_IsReady());
    writeFile(later, "[s]\r\nk=new\r\n");
    f.component.setIni_IniFilePath(later);
    QVERIFY(f.component.hv_INI_IsReady());
    // The operations work on the file now at the path, not on the earlier one.
    const QString evenLater = f.dir.filePath(u"evenlater.ini"_s);
    f.component.setIni_IniFilePath(evenLater);
    writeFile(evenLater, "[s]\r\nk=newest\r\n");
    QCOMPARE(f.component.hv_INI_ReadString(u"s"_s, u"k"_s), u"newest"_s);
    f.component.hv_INI_WriteInteger(u"s"_s, u"n"_s, 5);
    QCOMPARE(readFile(evenLater), "[s]\r\nk=newest\r\nn=5\r\n"_ba);
    QCOMPARE(readFile(f.path), "[s]\r\nk=old\r\n"_ba);
}

// Section and key names match without case, so [S] and K are found by s and k, and values are
// trimmed and unquoted. Integers read as -1 when absent, empty or unparsable, which includes
// trailing letters and 4294967296, one past the 32-bit unsigned range. A $ prefix reads
// hexadecimal, so $10 is 16. The boolean is true for a readable non-zero integer.
void SettingsFileTest::typedReads_data() {
    QTest::addColumn<QByteArray>("line"); // in section [s]; the key read is "k"
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("integer");
    QTest::addColumn<bool>("boolean");

    QTest::newRow("absent") << "x=1"_ba << QString() << -1 << false;
    QTest::newRow("empty") << "k="_ba << QString() << -1 << false;
    QTest::newRow("decimal with blanks") << "K = 12 "_ba << u"12"_s << 12 << true;
    QTest::newRow("negative") << "k=-5"_ba << u"-5"_s << -5 << true;
    QTest::newRow("zero") << "k=0"_ba << u"0"_s << 0 << false;
    QTest::newRow("hexadecimal") << "k=$10"_ba << u"$10"_s << 16 << true;
    QTest::newRow("trailing letters") << "k=12abc"_ba << u"12abc"_s << -1 << false;
    QTest::newRow("not a number") << "k=abc"_ba << u"abc"_s << -1 << false;
    QTest::newRow("too large") << "k=4294967296"_ba << u"4294967296"_s << -1 << false;
    QTest::newRow("quoted") << "k=\"7\""_ba << u"7"_s << 7 << true;
}

void SettingsFileTest::typedReads() {
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    QFETCH(int, integer);
    QFETCH(bool, boolean);
    HalvernSettingsFixture f("[S]\r\n" + line + "\r\n");
    QCOMPARE(f.component.hv_INI_ReadString(u"s"_s, u"k"_s), text);
    QCOMPARE(f.component.hv_INI_ReadInteger(u"s"_s, u"k"_s), integer);
    QCOMPARE(f.component.hv_INI_ReadBool(u"s"_s, u"k"_s), boolean);
}

// Writes match the section without case and keep its spelling in the file. An existing key's value
// is replaced in place, so the second write turns 1 into 0 instead of adding a line. A new section
// is appended at the end, booleans are stored as 1 and 0, and the text stays GBK.
void SettingsFileTest::writesGoToDiskAsGbkText() {
    HalvernSettingsFixture f(gbk(u"[PARAM]\r\n默认输入法=x\r\n"_s));
    f.component.hv_INI_WriteBool(u"param"_s, u"默认显示图形菜单"_s, true);
    f.component.hv_INI_WriteInteger(u"DATALISTWIN"_s, u"ROWHEIGHT"_s, -7);
    f.component.hv_INI_WriteBool(u"PARAM"_s, u"默认显示图形菜单"_s, false);
    QCOMPARE(readFile(f.path),
             gbk(u"[PARAM]\r\n默认输入法=x\r\n默认显示图形菜单=0\r\n[DATALISTWIN]\r\nROWHEIGHT=-7\r\n"_s));
}

// The last row has NULs inside a line's value; the text after a NUL on that line is ignored, so
// the final value still reads 7.
void SettingsFileTest::filesWindowsReadsAreRead_data() {
    QTest::addColumn<QByteArray>("file");
    const QString text = u"; 主机设置\r\n[PARAM]\r\n单位编号=U01\r\n操作机编号=05\r\n[DATALISTWIN]\r\nROWHEIGHT=7\r\n"_s;
    QTest::newRow("UTF-16LE (Notepad's Unicode)") << utf16le(text);
    QTest::newRow("UTF-8 with a byte-order mark") << "\xEF\xBB\xBF"_ba + text.toUtf8();
    QTest::newRow("GBK with a NUL-padded tail") << gbk(text) + QByteArray(512, '\0');
    QTest::newRow("GBK with junk after a NUL")
        << gbk(u"[PARAM]\r\n单位编号=U01\0\x01\x02\r\n操作机编号=05\r\n[DATALISTWIN]\r\nROWHEIGHT=7\0 9"_s);
}

// Each of these files makes a Windows host start as usual.
void SettingsFileTest::filesWindowsReadsAreRead() {
    QFETCH(QByteArray, file);
    HalvernSettingsFixture f(file);
    QCOMPARE(f.component.hv_INI_ReadString(u"PARAM"_s, u"单位编号"_s), u"U01"_s);
    QCOMPARE(f.component.hv_INI_ReadInteger(u"DATALISTWIN"_s, u"ROWHEIGHT"_s), 7);
    // Loading joins the unit number and the machine number into the operator machine number.
    // REMEM_TIME is absent, so the reminder time falls back to 50, and the read after loading
    // shows that 50 was written to the file.
    f.component.GetDefineIniValues();
    QCOMPARE(f.component.operatorMachineNumber(), u"U0105"_s);
    QCOMPARE(f.component.dataListRowHeight(), 7);
    QCOMPARE(f.component.reminderTime(), 50);
    QCOMPARE(f.component.hv_INI_ReadInteger(u"HALVERN"_s, u"REMEM_TIME"_s), 50);
}

// A write re-encodes the whole file in the encoding it was read with, keeping the UTF-8 mark and
// the comment line.
void SettingsFileTest::writesKeepTheFileEncoding_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("UTF-16LE") << utf16le(u"[PARAM]\r\n单位编号=U01\r\n"_s)
                              << utf16le(u"[PARAM]\r\n单位编号=U01\r\n默认显示图形菜单=1\r\n"
                                         u"[DATALISTWIN]\r\nROWHEIGHT=4\r\n"_s);
    QTest::newRow("UTF-8 with a byte-order mark")
        << "\xEF\xBB\xBF;\r\n"_ba + u"[PARAM]\r\n单位编号=U01\r\n"_s.toUtf8()
        << "\xEF\xBB\xBF;\r\n"_ba +
               u"[PARAM]\r\n单位编号=U01\r\n默认显示图形菜单=1\r\n[DATALISTWIN]\r\nROWHEIGHT=4\r\n"_s.toUtf8();
}

void SettingsFileTest::writesKeepTheFileEncoding() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    HalvernSettingsFixture f(before);
    f.component.hv_INI_WriteBool(u"param"_s, u"默认显示图形菜单"_s, true);
    f.component.hv_INI_WriteInteger(u"DATALISTWIN"_s, u"ROWHEIGHT"_s, 4);
    QCOMPARE(readFile(f.path), after);
}

// Nothing is cached between reads: the second read sees the file that was rewritten behind the
// component.
void SettingsFileTest::everyReadSeesTheFileOnDisk() {
    HalvernSettingsFixture f("[s]\r\nk=1\r\n");
    QCOMPARE(f.component.hv_INI_ReadInteger(u"s"_s, u"k"_s), 1);
    writeFile(f.path, "[s]\r\nk=2\r\n");
    QCOMPARE(f.component.hv_INI_ReadInteger(u"s"_s, u"k"_s), 2);
}

void SettingsFileTest::loadingFillsSettings_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("fileAfter"); // empty: the file is unchanged

    // %1 to %6 are, in the order of plain: input method, machine number, Excel format, info window
    // height, row height and reminder time.
    const QString full =
        u"[PARAM]\r\n默认输入法=%1\r\n单位编号=U01\r\n操作机编号=%2\r\n默认EXCEL格式=%3\r\n"
        "默认显示图形菜单=1\r\n默认启动不显示系统提醒=0\r\n"
        "[DATAINFOWIN]\r\nWINHEIGHT=%4\r\n[DATALISTWIN]\r\nROWHEIGHT=%5\r\n[HALVERN]\r\nREMEM_TIME=%6\r\n"
        "[SEARCH]\r\nISAUTOSEARCH=1\r\n"
        "[WIN]\r\nISAUTOMAX=0\r\nWIDTH=900\r\nHEIGHT=700\r\nLEFT=10\r\nTOP=20\r\n"_s;
    const QStringList plain = {u"pinyin"_s, u"05"_s, u"xlsx"_s, u"600"_s, u"20"_s, u"60"_s};
    // Builds a file with one entry of plain replaced. Each arg call fills the lowest placeholder
    // left, so applying the six values in order fills %1 to %6. For example, index 4 with "3"
    // gives ROWHEIGHT=3.
    auto settings = [&](int index, const QString& value) {
        QStringList values = plain;
        values[index] = value;
        QString text = full;
        for (const QString& v : values)
            text = text.arg(v);
        return text;
    };
    // PinYin is accepted because the host lists pinyin, and it is kept as the file spells it. wubi
    // is not listed, so it becomes empty.
    QTest::newRow("input method installed")
        << settings(0, u"PinYin"_s) << u"defaultInputMethod"_s << QVariant(u"PinYin"_s) << QString();
    QTest::newRow("input method not installed")
        << settings(0, u"wubi"_s) << u"defaultInputMethod"_s << QVariant(QString()) << QString();
    QTest::newRow("operator machine number")
        << settings(1, u"05"_s) << u"operatorMachineNumber"_s << QVariant(u"U0105"_s) << QString();
    // A NULL machine number leaves the operator machine number as the unit number alone.
    QTest::newRow("operator machine number NULL")
        << settings(1, u"NULL"_s) << u"operatorMachineNumber"_s << QVariant(u"U01"_s) << QString();
    QTest::newRow("Excel format") << settings(2, u"xlsx"_s) << u"defaultExcelFormat"_s << QVariant(u"xlsx"_s)
                                  << QString();
    QTest::newRow("Excel format NULL")
        << settings(2, u"NULL"_s) << u"defaultExcelFormat"_s << QVariant(u"xls"_s) << QString();
    QTest::newRow("window height") << settings(3, u"600"_s) << u"dataInfoWindowHeight"_s << QVariant(600)
                                   << QString();
    // A window height of 0 is replaced by 1004 in memory only, since fileAfter is empty.
    QTest::newRow("window height 0") << settings(3, u"0"_s) << u"dataInfoWindowHeight"_s << QVariant(1004)
                                     << QString();
    QTest::newRow("row height 4 kept")
        << settings(4, u"4"_s) << u"dataListRowHeight"_s << QVariant(4) << QString();
    // A row height below 4, or an unreadable one, becomes 4 and is written back. A reminder time
    // below 50 is raised to 50 and written back, while 50 itself leaves the file alone.
    QTest::newRow("row height 3 written back")
        << settings(4, u"3"_s) << u"dataListRowHeight"_s << QVariant(4) << settings(4, u"4"_s);
    QTest::newRow("row height unreadable")
        << settings(4, u"tall"_s) << u"dataListRowHeight"_s << QVariant(4) << settings(4, u"4"_s);
    QTest::newRow("reminder time 49")
        << settings(5, u"49"_s) << u"reminderTime"_s << QVariant(50) << settings(5, u"50"_s);
    QTest::newRow("reminder time 50")
        << settings(5, u"50"_s) << u"reminderTime"_s << QVariant(50) << QString();
    QTest::newRow("graphical menu") << settings(0, u"x"_s) << u"showGraphicalMenu"_s << QVariant(true)
                                    << QString();
    QTest::newRow("no reminder") << settings(0, u"x"_s) << u"noSystemReminderAtStart"_s << QVariant(false)
                                 << QString();
    QTest::newRow("search") << settings(0, u"x"_s) << u"searchAutomatically"_s << QVariant(true) << QString();
    QTest::newRow("print templates") << settings(0, u"x"_s) << u"printTemplateFolder"_s
                                     << QVariant(u"/opt/host/bin//PrintTemplate/"_s) << QString();
    // placement lists maximised, width, height, left and top, all read from [WIN].
    QTest::newRow("placement") << settings(0, u"x"_s) << u"placement"_s << QVariant(u"0 900 700 10 20"_s)
                               << QString();
}

void SettingsFileTest::loadingFillsSettings() {
    QFETCH(QString, settings);
    QFETCH(QString, setting);
    QFETCH(QVariant, value);
    QFETCH(QString, fileAfter);
    HalvernSettingsFixture f(gbk(settings));
    // The input methods the fake host reports as installed.
    f.host.inputMethods = {u"Intelligent Pinyin"_s, u"pinyin"_s};
    f.component.GetDefineIniValues();
    const THalvern& c = f.component;
    const THalvern::WindowPlacement& p = c.windowPlacement();
    const QHash<QString, QVariant> settingValues = {
        {u"defaultInputMethod"_s, c.defaultInputMethod()},
        {u"operatorMachineNumber"_s, c.operatorMachineNumber()},
        {u"defaultExcelFormat"_s, c.defaultExcelFormat()},
        {u"dataInfoWindowHeight"_s, c.dataInfoWindowHeight()},
        {u"dataListRowHeight"_s, c.dataListRowHeight()},
        {u"reminderTime"_s, c.reminderTime()},
        {u"showGraphicalMenu"_s, c.showGraphicalMenu()},
        {u"noSystemReminderAtStart"_s, c.noSystemReminderAtStart()},
        {u"searchAutomatically"_s, c.searchAutomatically()},
        {u"printTemplateFolder"_s, c.printTemplateFolder()},
        {u"placement"_s,
         u"%1 %2 %3 %4 %5"_s.arg(p.maximised).arg(p.width).arg(p.height).arg(p.left).arg(p.top)},
    };
    QCOMPARE(settingValues.value(setting), value);
    // An empty fileAfter means the loaded file must stay byte-for-byte unchanged.
    QCOMPARE(readFile(f.path), gbk(fileAfter.isEmpty() ? settings : fileAfter));
}

// Keys that are absent: the fallbacks, and exactly these keys written back.
void SettingsFileTest::loadingAnEmptyFileWritesItsFallbacks() {
    // Unlike a NULL value, an absent Excel format yields an empty string, not xls. The 1004 window
    // height is used in memory but not written.
    HalvernSettingsFixture f(QByteArray{});
    f.component.GetDefineIniValues();
    QCOMPARE(f.component.defaultExcelFormat(), QString());
    QCOMPARE(f.component.operatorMachineNumber(), QString());
    QCOMPARE(f.component.dataInfoWindowHeight(), 1004);
    QCOMPARE(f.component.dataListRowHeight(), 4);
    QCOMPARE(f.component.reminderTime(), 50);
    QCOMPARE(readFile(f.path),
             "[DATALISTWIN]\r\nROWHEIGHT=4\r\n[HALVERN]\r\nREMEM_TIME=50\r\n"
             "[WIN]\r\nISAUTOMAX=1\r\nWIDTH=1000\r\nHEIGHT=800\r\nLEFT=400\r\nTOP=140\r\n"_ba);
}

// No path is ever set, so loading reports Missing and leaves the component's defaults: Excel
// format xls and reminder time 0.
void SettingsFileTest::loadingWithoutSettingsFileChangesNothing() {
    FakeHostSystem host;
    THalvern component(nullptr, {});
    component.setHostSystem(&host);
    component.setSys_DatabaseClass(u"mssql"_s);
    QCOMPARE(errorOf([&] { component.GetDefineIniValues(); }), Missing);
    QCOMPARE(component.defaultExcelFormat(), u"xls"_s);
    QCOMPARE(component.reminderTime(), 0);
    // The full loading stops there too, after it has set the database kind.
    QCOMPARE(errorOf([&] { component.hv_Sys_GetDefineParam(); }), Missing);
    // mssql maps to database kind S.
    QCOMPARE(component.hv()->databaseKind(), u"S"_s);
    QCOMPARE(component.defaultExcelFormat(), u"xls"_s);
}

// A NULL unit number keeps the value from the previous load, while the machine number is read
// again and joined to it.
void SettingsFileTest::unitNumberNullKeepsEarlierValue() {
    HalvernSettingsFixture f(gbk(u"[PARAM]\r\n单位编号=U01\r\n操作机编号=05\r\n"_s));
    f.component.GetDefineIniValues();
    writeFile(f.path, gbk(u"[PARAM]\r\n单位编号=NULL\r\n操作机编号=07\r\n"_s));
    f.component.GetDefineIniValues();
    QCOMPARE(f.component.unitNumber(), u"U01"_s);
    QCOMPARE(f.component.operatorMachineNumber(), u"U0107"_s);
}

void SettingsFileTest::inputMethodsDiscovered() {
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(QDir(first.path()).mkpath(u"ibus/component"_s));
    QVERIFY(QDir(second.path()).mkpath(u"fcitx5/inputmethod"_s));
    writeFile(first.filePath(u"ibus/component/pinyin.xml"_s),
              "<?xml version=\"1.0\"?><component><name>org.example.Pinyin</name><engines>"
              "<engine><name>pinyin</name><longname>Intelligent Pinyin</longname></engine>"
              "<engine><name>bopomofo</name></engine></engines></component>");
    writeFile(second.filePath(u"fcitx5/inputmethod/wbx.conf"_s),
              "[InputMethod]\nName[zh_CN]=\xE4\xBA\x94\xE7\xAC\x94\nName=Wubi\nIcon=wubi\n");
    writeFile(second.filePath(u"fcitx5/inputmethod/broken.conf"_s), "no section\nName=Ignored\n");
    QCOMPARE(installedInputMethodsIn({first.path(), second.path()}),
             QStringList({u"Intelligent Pinyin"_s, u"bopomofo"_s, u"Wubi"_s}));
    QCOMPARE(installedInputMethodsIn({first.path() + u"/nothing-here"_s}), QStringList());

    FakeHostSystem host;
    host.inputMethods = {u"Wubi"_s};
    THalvern component(nullptr, {});
    component.setHostSystem(&host);
    QCOMPARE(component.hv_SYS_GetImeList(), QStringList({u"Wubi"_s}));
}

QTEST_MAIN(SettingsFileTest)
#include "SettingsFileTest.moc"
