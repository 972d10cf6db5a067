/*
 * Checks that TerminalListFile::read parses a CSV of terminals into accepted and rejected rows.
 * Each case writes a header and one good terminal, then a second row taken from the data table. A
 * row whose integer column holds no integer must land in `rejected` with its line and a reason
 * that quotes the bad text and names the column. An empty `reason` in the data means the row must
 * be accepted.
 */
#include "TerminalListFile.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TerminalListFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void integerColumnsAreChecked_data();
    void integerColumnsAreChecked();
};

void TerminalListFileTest::integerColumnsAreChecked_data()
{
    QTest::addColumn<QString>("row"); // the second terminal's row
    QTest::addColumn<QString>("reason"); // empty: the row is taken

    const QString serial = u"串口(232/485)"_s;
    QTest::newRow("good serial row") << u"2,彩色屏,%1,1,19200,,4370,"_s.arg(serial) << QString();
    // The port here is " 4370 " with spaces around it, and the row must still be accepted, so
    // surrounding blanks are tolerated in integer columns.
    QTest::newRow("good TCP/IP row") << u"2,黑白屏,TCP/IP,1,19200,127.0.0.1, 4370 ,"_s << QString();
    QTest::newRow("设备号") << u"2x,彩色屏,%1,1,19200,,4370,"_s.arg(serial)
                            << u"“2x”不是有效的整数值（字段【设备号】）"_s;
    QTest::newRow("串口号") << u"2,彩色屏,%1,COM1,19200,,4370,"_s.arg(serial)
                            << u"“COM1”不是有效的整数值（字段【串口号】）"_s;
    QTest::newRow("波特率") << u"2,彩色屏,%1,1,fast,,4370,"_s.arg(serial)
                            << u"“fast”不是有效的整数值（字段【波特率】）"_s;
    QTest::newRow("端口号") << u"2,彩色屏,TCP/IP,1,19200,127.0.0.1,43a70,"_s
                            << u"“43a70”不是有效的整数值（字段【端口号】）"_s;
    // The value is all digits but far too large for an integer. It must be refused with the same
    // wording as text with letters in it, so an overflow is reported like any other failed parse.
    QTest::newRow("端口号 past the integers") << u"2,彩色屏,TCP/IP,1,19200,127.0.0.1,99999999999,"_s
                                              << u"“99999999999”不是有效的整数值（字段【端口号】）"_s;
}

// A row the device table could not hold is named with its line, never taken:
// the command-line collector would otherwise collect it.
void TerminalListFileTest::integerColumnsAreChecked()
{
    QFETCH(QString, row);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"terminals.csv"_s);
    TestFiles::writeFile(path, (u"设备号,设备类型,通讯方式,串口号,波特率,IP地址,端口号,通讯密码\r\n"
                                u"1,彩色屏,串口(232/485),1,19200,,4370,\r\n"_s + row + u"\r\n"_s)
                                   .toUtf8());
    TerminalListFile::Contents contents;
    QString error;
    // read itself must succeed even when a row is refused; a rejection is per row and does not
    // fail the whole file.
    QVERIFY2(TerminalListFile::read(path, contents, error), qPrintable(error));
    if (reason.isEmpty()) {
        QCOMPARE(contents.terminals.size(), 2);
        QCOMPARE(contents.rejected.size(), 0);
        QCOMPARE(contents.terminals.at(1).line, 3);
        QCOMPARE(contents.terminals.at(1).entry.deviceNo, u"2"_s);
        return;
    }
    // The refused row is not kept in `terminals`, so only the first terminal remains.
    QCOMPARE(contents.terminals.size(), 1);
    QCOMPARE(contents.rejected.size(), 1);
    QCOMPARE(contents.rejected.first().line, 3);
    QCOMPARE(contents.rejected.first().reason, reason);
}

QTEST_GUILESS_MAIN(TerminalListFileTest)
#include "TerminalListFileTest.moc"
