// The grids' CSV export and the terminal-list import and export, through the
// main window's context-menu actions.
#include "BandHeaderView.h"
#include "DataGrid.h"
#include "MainWindowFixture.h"
#include "TableRows.h"
#include "XlsxCells.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace QvTables;

namespace {
// Returns an empty array when the file cannot be opened, so the comparison fails instead of the
// test crashing.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Prefixes the UTF-8 byte order mark, which every CSV written or read in these tests is expected
// to carry.
QByteArray csvBytes(const QString& text)
{
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Looks up the action by object name among the grid's children; the assertion message is that
// name, so a renamed action is easy to spot.
void trigger(QWidget* grid, const char* action)
{
    QAction* a = grid->findChild<QAction*>(QLatin1String(action));
    QVERIFY2(a, action);
    a->trigger();
}

// Adds one attendance row with an empty name and posts it at once.
void addRecord(WorkingTable& records, int deviceNo, const QString& enrollNo, const QString& time, const QString& kind)
{
    records.append();
    records.setFieldValue(kDeviceNo, deviceNo);
    records.setFieldValue(kEnrollNo, enrollNo);
    records.setFieldValue(kName, QStringLiteral(""));
    records.setFieldValue(kTime, time);
    records.setFieldValue(kKind, kind);
    records.post();
}

// Header, three good terminals (one quoted, one with "tcp/ip" in lower case)
// and three rows the editor would refuse.
const QByteArray kTerminalList = csvBytes(QStringLiteral(
    "设备号,设备类型,通讯方式,串口号,波特率,IP地址,端口号,通讯密码\r\n"
    "3,黑白屏,串口(232/485),2,115200,,4370,\r\n"
    "5,彩色屏,TCP/IP,1,19200,127.0.0.1,4371,123\r\n"
    "4,黑白,TCP/IP,1,19200,127.0.0.1,4370,\r\n"
    "\r\n"
    "\"7\",面部识别,tcp/ip,,,\"127.0.0.1\",4372,\r\n"
    "8,彩色屏,TCP/IP,1,19200,,4370,\r\n"
    "9,彩色屏,串口(232/485),COM1,19200,,4370,\r\n"));
} // namespace

class FileTransferTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordGridExportFollowsColumnOrderAndSort();
    void workbookKeepsIdsTextsAndTimes();
    void deviceGridExportJoinsTwoRowTitles();
    void exportToAnUnwritableFileNamesIt();
    void importAddsGoodRowsAndListsRejectedOnes();
    void exportedTerminalListImportsToTheSameTerminals();
    void importOfAFileThatIsNoTerminalList();

private:
    // One temporary directory serves every test function in the run, so each test writes its own
    // file names.
    QTemporaryDir m_dir;
};

void FileTransferTest::recordGridExportFollowsColumnOrderAndSort()
{
    MainWindowFixture f;
    // The three times have different lengths and dates; the export must keep each string as it was
    // and put the newest row first.
    addRecord(f.records(), 1, QStringLiteral("7"), QStringLiteral("2024-05-03 08:05"), QStringLiteral("上班"));
    addRecord(f.records(), 2, QStringLiteral("A,8"), QStringLiteral("2024-05-03 17:30:09"), QStringLiteral("下班"));
    addRecord(f.records(), 1, QStringLiteral("9"), QStringLiteral("2024-05-02 23:00"), QStringLiteral(""));
    // The user dragged 类型 to the front.
    QHeaderView* header = f.window->DBGridEh_QV->horizontalHeader();
    // Moves the kind column to visual position 0, and the export must follow that visual order
    // rather than the field order.
    header->moveSection(header->visualIndex(f.records().fieldIndex(kKind)), 0);

    const QString path = m_dir.filePath(QStringLiteral("记录.csv"));
    // Queues the path that the fake save dialog returns on its next showing.
    f.fakes.files.answers << path;
    trigger(f.window->DBGridEh_QV, "ExportCsv");
    QVERIFY(f.fakes.messages.shown.isEmpty());
    QVERIFY(f.fakes.files.shown.first().offered.endsWith(QStringLiteral("/考勤数据.csv")));
    QCOMPARE(f.fakes.files.shown.first().defaultSuffix, QStringLiteral("csv"));
    // "A,8" is quoted because it contains a comma, empty name and kind stay as empty fields, and
    // lines end in CRLF.
    QCOMPARE(fileBytes(path), csvBytes(QStringLiteral("类型,设备号,登记号,姓名,时间\r\n"
                                                      "下班,2,\"A,8\",,2024-05-03 17:30:09\r\n"
                                                      "上班,1,7,,2024-05-03 08:05\r\n"
                                                      ",1,9,,2024-05-02 23:00\r\n")));
}

// The IDs and names a spreadsheet mangles when it opens CSV, read back from
// the workbook by a reader that is not the writer.
void FileTransferTest::workbookKeepsIdsTextsAndTimes()
{
    MainWindowFixture f;
    WorkingTable& records = f.records();
    const QStringList ids = {QStringLiteral("0001"), QStringLiteral("1E5"), QStringLiteral("123456789012345678")};
    for (int i = 0; i < ids.size(); ++i) {
        records.append();
        records.setFieldValue(kDeviceNo, i + 1);
        records.setFieldValue(kEnrollNo, ids.at(i));
        // A name starting with "=" must come back as text ("s:"), not as a formula.
        records.setFieldValue(kName, i == 0 ? QStringLiteral("=1+1") : QStringLiteral("王五"));
        // Only the third row has no seconds, so the two time formats checked below both occur.
        records.setFieldValue(kTime, i == 2 ? QStringLiteral("2024-05-03 08:05") : QStringLiteral("2024-05-0%1 17:30:09").arg(i + 1));
        records.setFieldValue(kKind, QStringLiteral("上班"));
        records.post();
    }
    const QString path = m_dir.filePath(QStringLiteral("记录.xlsx"));
    f.fakes.files.answers << path;
    trigger(f.window->DBGridEh_QV, "ExportXlsx");
    QVERIFY(f.fakes.messages.shown.isEmpty());
    QVERIFY(f.fakes.files.shown.first().offered.endsWith(QStringLiteral("/考勤数据.xlsx")));
    QCOMPARE(f.fakes.files.shown.first().defaultSuffix, QStringLiteral("xlsx"));
    QString error;
    const QJsonObject book = readXlsx(path, error);
    QVERIFY2(!book.isEmpty(), qPrintable(error));
    QStringList rows;
    // Reads the header plus three data rows, five columns each; cellText prefixes each value with
    // its cell type, giving s:, n: or d:.
    for (int row = 0; row < 4; ++row) {
        QStringList cells;
        for (int column = 0; column < 5; ++column)
            cells << cellText(book, 0, row, column);
        rows << cells.join(QLatin1Char('|'));
    }
    // The grid's order: newest first.
    QCOMPARE(rows, (QStringList{QStringLiteral("s:设备号|s:登记号|s:姓名|s:时间|s:类型"),
                                QStringLiteral("n:3|s:123456789012345678|s:王五|d:2024-05-03 08:05:00|s:上班"),
                                QStringLiteral("n:2|s:1E5|s:王五|d:2024-05-02 17:30:09|s:上班"),
                                QStringLiteral("n:1|s:0001|s:=1+1|d:2024-05-01 17:30:09|s:上班")}));
    // Rows 1 and 2 are device 3 (time without seconds) and device 2 (time with seconds), so their
    // formats must differ in the ":ss" part.
    const QJsonObject sheet = book.value(QStringLiteral("sheets")).toArray().at(0).toObject();
    const QJsonArray timeRow = sheet.value(QStringLiteral("rows")).toArray().at(1).toArray();
    QCOMPARE(timeRow.at(3).toObject().value(QStringLiteral("f")).toString(), QStringLiteral("yyyy-mm-dd hh:mm"));
    QCOMPARE(sheet.value(QStringLiteral("rows")).toArray().at(2).toArray().at(3).toObject().value(QStringLiteral("f")).toString(),
             QStringLiteral("yyyy-mm-dd hh:mm:ss"));
    // Wide enough for the 18 digits and for a time with seconds.
    const QJsonObject widths = sheet.value(QStringLiteral("widths")).toObject();
    // Column B must hold the 18-digit ID, and column D must hold "2024-05-03 17:30:09", which is
    // 19 characters.
    QVERIFY2(widths.value(QStringLiteral("B")).toDouble() >= 18, qPrintable(QJsonDocument(widths).toJson()));
    QVERIFY2(widths.value(QStringLiteral("D")).toDouble() >= 19, qPrintable(QJsonDocument(widths).toJson()));
}

void FileTransferTest::deviceGridExportJoinsTwoRowTitles()
{
    MainWindowFixture f;
    f.addDevice({{kDeviceNo, 2}, {kCommPassword, QStringLiteral("88")}});
    const QString path = m_dir.filePath(QStringLiteral("grid.csv"));
    f.fakes.files.answers << path;
    f.window->DBGridEh_QVJ->setFocus();
    trigger(f.window->DBGridEh_QVJ, "ExportCsv");
    // Band titles over two header rows are joined with a space, the link-state column is exported
    // too, and the empty state gives a trailing comma.
    QCOMPARE(fileBytes(path),
             csvBytes(QStringLiteral("设备号,设备类型,通讯方式,串口通讯方式 串口号,串口通讯方式 波特率,"
                                     "TCP/IP通讯方式 IP地址,TCP/IP通讯方式 端口号,通讯密码,连接状态\r\n"
                                     "2,彩色屏,串口(232/485),1,19200,,4370,88,\r\n")));
    // A cancelled file dialog writes nothing and says nothing.
    trigger(f.window->DBGridEh_QVJ, "ExportCsv");
    QVERIFY(f.fakes.messages.shown.isEmpty());
}

void FileTransferTest::exportToAnUnwritableFileNamesIt()
{
    MainWindowFixture f;
    addRecord(f.records(), 1, QStringLiteral("7"), QStringLiteral("2024-05-03 08:05"), QStringLiteral("上班"));
    // The parent of this path is a plain file, so the write has to fail, and the message must give
    // the full path.
    const QString inFolderThatIsAFile = m_dir.filePath(QStringLiteral("plain-file/x.csv"));
    writeFile(m_dir.filePath(QStringLiteral("plain-file")), "x");
    f.fakes.files.answers << inFolderThatIsAFile;
    trigger(f.window->DBGridEh_QV, "ExportCsv");
    QCOMPARE(f.fakes.messages.errors().size(), 1);
    QVERIFY2(f.fakes.messages.errors().first().contains(inFolderThatIsAFile), qPrintable(f.fakes.messages.errors().first()));
}

void FileTransferTest::importAddsGoodRowsAndListsRejectedOnes()
{
    MainWindowFixture f;
    const QString path = m_dir.filePath(QStringLiteral("终端.csv"));
    writeFile(path, kTerminalList);
    f.fakes.files.answers << path;
    trigger(f.window->DBGridEh_QVJ, "ImportDeviceList");

    // Three of the rows are kept: surrounding quotes are removed, "tcp/ip" keeps its lower case,
    // and terminal 7's empty port and baud fields stay empty.
    QCOMPARE(tableRows(f.devices()), (QStringList{"3/黑白屏/串口(232/485)/2/115200//4370//",
                                                  "5/彩色屏/TCP/IP/1/19200/127.0.0.1/4371/123/",
                                                  "7/面部识别/tcp/ip///127.0.0.1/4372//"}));
    QCOMPARE(f.fakes.messages.errors(),
             QStringList{QStringLiteral("从“%1”添加了3台考勤机，以下3行未添加：\n"
                                        "第4行：【设备类型】的值只能为“黑白屏”或“彩色屏”或“面部识别”\n"
                                        "第7行：【IP地址】不能为空\n"
                                        "第8行：“COM1”不是有效的整数值（字段【串口号】）")
                             .arg(path)});
    // After an import with rejections, all five buttons must still be enabled.
    QCOMPARE(f.ruledButtons(), (QList<bool>{true, true, true, true, true}));
}

void FileTransferTest::exportedTerminalListImportsToTheSameTerminals()
{
    const QString source = m_dir.filePath(QStringLiteral("source.csv"));
    const QString exported = m_dir.filePath(QStringLiteral("exported.csv"));
    writeFile(source, kTerminalList);
    QStringList rows;
    {
        MainWindowFixture f;
        // Answers are used in order: the first for the import dialog, the second for the export
        // dialog.
        f.fakes.files.answers << source << exported;
        trigger(f.window->DBGridEh_QVJ, "ImportDeviceList");
        f.devices().first();
        f.devices().edit();
        f.devices().setFieldValue(kLinkState, kLinkOk); // not part of the list
        f.devices().post();
        trigger(f.window->DBGridEh_QVJ, "ExportDeviceList");
        // Captured while terminal 3 still holds the link state set above.
        rows = tableRows(f.devices());
    }
    // Only the eight list columns are written, with no link state and no quotes around "7".
    QCOMPARE(fileBytes(exported), csvBytes(QStringLiteral("设备号,设备类型,通讯方式,串口号,波特率,IP地址,端口号,通讯密码\r\n"
                                                          "3,黑白屏,串口(232/485),2,115200,,4370,\r\n"
                                                          "5,彩色屏,TCP/IP,1,19200,127.0.0.1,4371,123\r\n"
                                                          "7,面部识别,tcp/ip,,,127.0.0.1,4372,\r\n")));
    MainWindowFixture again; // a new start: empty list, then the file
    QVERIFY(again.devices().isEmpty());
    again.fakes.files.answers << exported;
    trigger(again.window->DBGridEh_QVJ, "ImportDeviceList");
    // The first row ends in its link-state text; chopping two characters, the length of 成功, leaves
    // it as a fresh import shows it.
    rows.first().chop(QStringLiteral("成功").size());
    QCOMPARE(tableRows(again.devices()), rows);
    // With nothing rejected, the message is only the count line and has no list.
    QCOMPARE(again.fakes.messages.texts(),
             QStringList{QStringLiteral("从“%1”添加了3台考勤机").arg(exported)});
}

void FileTransferTest::importOfAFileThatIsNoTerminalList()
{
    MainWindowFixture f;
    const QString path = m_dir.filePath(QStringLiteral("records.csv"));
    // A valid CSV whose header is not a terminal list.
    writeFile(path, csvBytes(QStringLiteral("登记号,时间\r\n7,2024-05-03 08:05\r\n")));
    // The second answer names a file that does not exist, so the second import fails to open it.
    f.fakes.files.answers << path << m_dir.filePath(QStringLiteral("missing.csv"));
    trigger(f.window->DBGridEh_QVJ, "ImportDeviceList");
    trigger(f.window->DBGridEh_QVJ, "ImportDeviceList");
    QVERIFY(f.devices().isEmpty());
    // Each failed attempt gives its own error, and each error names its file.
    QCOMPARE(f.fakes.messages.errors().size(), 2);
    QVERIFY(f.fakes.messages.errors().at(0).contains(path));
    QVERIFY(f.fakes.messages.errors().at(1).contains(QStringLiteral("missing.csv")));
}

QTEST_MAIN(FileTransferTest)
#include "FileTransferTest.moc"
