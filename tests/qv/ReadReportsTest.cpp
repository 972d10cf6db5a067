// What a bulk read tells the user: the progress text and the meanings of the
// terminal error codes in the list of terminals that could not be read.

#include "ReadProgress.h"
#include "TermError.h"
#include "TermErrorMeaning.h"

#include <QTest>

using namespace Qt::StringLiterals;

class ReadReportsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorMeanings_data();
    void errorMeanings();
    void progressShowsEachTerminalsFinalCount();
};

void ReadReportsTest::errorMeanings_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("meaning");

    QTest::newRow("0") << int(TermError::None) << u"设备未说明原因"_s;
    QTest::newRow("1") << int(TermError::NotConnected) << u"设备未连接"_s;
    QTest::newRow("2") << int(TermError::ConnectTimeout) << u"连接超时"_s;
    QTest::newRow("3") << int(TermError::ConnectionRefused) << u"连接被拒绝"_s;
    QTest::newRow("4") << int(TermError::WrongCommKey) << u"通讯密码错误"_s;
    QTest::newRow("5") << int(TermError::NoSuchMachine) << u"没有该机号的设备"_s;
    QTest::newRow("6") << int(TermError::ReplyTimeout) << u"设备应答超时"_s;
    QTest::newRow("7") << int(TermError::ConnectionLost) << u"通讯中断"_s;
    QTest::newRow("8") << int(TermError::ProtocolError) << u"通讯数据错误"_s;
    QTest::newRow("9") << int(TermError::NoData) << u"没有数据"_s;
    QTest::newRow("10") << int(TermError::InvalidArgument) << u"参数无效"_s;
    QTest::newRow("11") << int(TermError::Refused) << u"设备拒绝或不支持该操作"_s;
    QTest::newRow("12") << int(TermError::Busy) << u"设备忙"_s;
    QTest::newRow("13") << int(TermError::FileError) << u"文件读写错误"_s;
    QTest::newRow("14") << int(TermError::StorageError) << u"设备存储错误"_s;
    QTest::newRow("15: none such") << 15 << u"未知错误"_s;
    QTest::newRow("-1: none such") << -1 << u"未知错误"_s;
}

void ReadReportsTest::errorMeanings()
{
    QFETCH(int, code);
    QFETCH(QString, meaning);
    QCOMPARE(termErrorMeaning(code), meaning);
}

// A few records are far fewer than the progress reports between terminals:
// only the end of each terminal shows how many there were.
void ReadReportsTest::progressShowsEachTerminalsFinalCount()
{
    QStringList shown;
    ReadProgress progress([&](const QString& text) { shown << text; }, u"条"_s);
    progress.connecting(u"3"_s);
    progress.reading();
    for (int i = 0; i < 5; ++i)
        progress.count(1);
    progress.terminalDone();
    QCOMPARE(shown.last(), u"读取设备号 3，已读 5 条"_s);

    progress.connecting(u"4"_s);
    progress.connectFailed();
    QCOMPARE(shown.last(), u"设备号 4 连接失败"_s);
    progress.finish();
    QCOMPARE(shown, QStringList({u"连接设备号 3…"_s, u"读取设备号 3，已读 0 条"_s, u"读取设备号 3，已读 5 条"_s,
                                 u"连接设备号 4…"_s, u"设备号 4 连接失败"_s, QString()}));
}

QTEST_GUILESS_MAIN(ReadReportsTest)
#include "ReadReportsTest.moc"
