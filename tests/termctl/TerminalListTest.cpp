// The commands over a whole terminal list, run as programs against termsim:
// lists refused before any terminal is read, check and set-time over a list
// with a dead terminal, and collect's Excel workbook read back cell by cell.
#include "TermSimProcess.h"
#include "TermctlRun.h"
#include "XlsxCells.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// The tests share one termsim with two terminals, its trace file, a server that never answers and
// a three-row list. The _data rows build their refused lists in the same temporary directory.
class TerminalListTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void unusableListIsRefusedBeforeAnyTerminalIsRead_data();
    void unusableListIsRefusedBeforeAnyTerminalIsRead();
    void checkAndSetTimeReportEveryTerminal();
    void workbookHoldsTheRecordsAsCells();

private:
    QTemporaryDir m_dir;
    TermSimProcess m_termsim;
    QTcpServer m_silent; // takes connections, never answers
    QString m_list;
};

void TerminalListTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("TERMSDK_CONNECT_TIMEOUT_MS", "1500");
    qputenv("TERMSDK_REPLY_TIMEOUT_MS", "1500");
    // Termsim writes requests to the trace file; the refusal test compares its size before and
    // after to show that nothing was sent.
    QVERIFY2(m_termsim.start({QStringLiteral("--trace"), m_dir.filePath(QStringLiteral("trace")),
                              QStringLiteral("--terminal"),
                              QStringLiteral("machine=1,kind=bw,tcp=0,users=12,logs=600,days=10,seed=31,end=2024-05-31"),
                              QStringLiteral("--terminal"),
                              QStringLiteral("machine=2,kind=color,tcp=0,users=25,logs=800,days=10,seed=32,end=2024-05-31")}),
             qPrintable(m_termsim.errors()));
    // Listens on any free local port; nothing ever reads from the connections it accepts.
    QVERIFY(m_silent.listen(QHostAddress::LocalHost));
    m_list = writeTerminalList(m_dir.filePath(QStringLiteral("terminals.csv")),
                               {QStringLiteral("1,黑白屏,TCP/IP,,,127.0.0.1,%1,").arg(m_termsim.tcpPort(1)),
                                QStringLiteral("7,彩色屏,TCP/IP,,,127.0.0.1,%1,").arg(m_termsim.tcpPort(2)),
                                QStringLiteral("9,彩色屏,TCP/IP,,,127.0.0.1,%1,").arg(m_silent.serverPort())});
}

void TerminalListTest::unusableListIsRefusedBeforeAnyTerminalIsRead_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("message");
    const QString one = QStringLiteral("7,彩色屏,TCP/IP,,,127.0.0.1,%1,").arg(m_termsim.tcpPort(2));
    QTest::newRow("a terminal twice") << writeTerminalList(m_dir.filePath(QStringLiteral("twice.csv")),
                                                           {one, QStringLiteral("8,彩色屏,TCP/IP,,,127.0.0.1, %1,").arg(m_termsim.tcpPort(2))})
                                      << QStringLiteral("lists a terminal twice: line 3 is the terminal of line 2");
    // With no rows, writeTerminalList writes only the title row and its CRLF.
    QTest::newRow("title row only") << writeTerminalList(m_dir.filePath(QStringLiteral("empty.csv")), {})
                                    << QStringLiteral("lists no terminal");
    QStringList many;
    // i runs from 0 to 2000 inclusive, giving 2001 rows, one more than the limit of 2000 named in
    // the message.
    for (int i = 0; i <= 2000; ++i)
        many << QStringLiteral("%1,彩色屏,TCP/IP,,,127.0.0.1,%2,").arg(i + 1).arg(1000 + i);
    QTest::newRow("too many terminals") << writeTerminalList(m_dir.filePath(QStringLiteral("many.csv")), many)
                                        << QStringLiteral("2001行，超过设备列表的上限（2000台考勤机）");
    // A title row followed by 2 MiB of 'x' with no line break, twice the 1048576-byte limit.
    const QString big = m_dir.filePath(QStringLiteral("big.csv"));
    {
        QFile file(big);
        file.open(QIODevice::WriteOnly);
        file.write("设备号,设备类型,通讯方式,串口号,波特率,IP地址,端口号,通讯密码\r\n");
        file.write(QByteArray(2 * 1024 * 1024, 'x'));
    }
    QTest::newRow("too large") << big << QStringLiteral("超过设备列表的大小上限（1048576字节）");
    const QString fifo = m_dir.filePath(QStringLiteral("pipe.csv"));
    // Opening a FIFO for reading with no writer blocks, and /dev/zero never ends, so both must be
    // refused by file type before anything is read.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QTest::newRow("named pipe") << fifo << QStringLiteral("不是普通文件");
    QTest::newRow("endless device") << QStringLiteral("/dev/zero") << QStringLiteral("不是普通文件");
}

void TerminalListTest::unusableListIsRefusedBeforeAnyTerminalIsRead()
{
    QFETCH(QString, list);
    QFETCH(QString, message);
    const QFileInfo trace(m_dir.filePath(QStringLiteral("trace")));
    const qint64 traced = trace.exists() ? trace.size() : 0;
    for (const QString& command : {QStringLiteral("collect"), QStringLiteral("check"), QStringLiteral("set-time")}) {
        QStringList arguments{command, QStringLiteral("--terminals"), list};
        if (command == QLatin1String("collect"))
            arguments << QStringLiteral("--from") << QStringLiteral("2024-05-01") << QStringLiteral("--to")
                      << QStringLiteral("2024-05-31");
        // A 30 s limit instead of the 120 s default; a termctl blocked on the pipe is killed and
        // returns -1, which fails the comparison.
        const TermctlRun run = runTermctl(arguments, {}, 30000);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(message), qPrintable(command + QLatin1String(": ") + run.errors));
    }
    QFileInfo after(trace.filePath());
    QCOMPARE(after.exists() ? after.size() : 0, traced); // no request reached a terminal
}

void TerminalListTest::checkAndSetTimeReportEveryTerminal()
{
    // A tolerance the emulator's clock (the host's) meets.
    TermctlRun run = runTermctl({QStringLiteral("check"), QStringLiteral("--terminals"), m_list});
    // Exit code 2 because terminal 9 is unreachable while terminals 1 and 7 answer.
    QCOMPARE(run.exitCode, 2);
    const QString colour = terminalLine(run.output, 7);
    QVERIFY2(colour.contains(QRegularExpression(QStringLiteral(
                 "^terminal 7 \\(127\\.0\\.0\\.1:\\d+, line 3\\): reachable, kind 彩色屏 \\(.+\\), serial TSC00000002, "
                 "clock \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\([+-]\\d+ s\\), users 25, records 800 of \\d+ \\(\\d+% "
                 "full\\), last record 2024-05-31 \\d\\d:\\d\\d:\\d\\d$"))),
             qPrintable(run.output));
    // The black-and-white terminal reports a serial of its own, so the lines are not copies of one
    // another.
    QVERIFY2(terminalLine(run.output, 1).contains(QStringLiteral("serial TSB00000001")), qPrintable(run.output));
    QVERIFY2(terminalLine(run.output, 9).contains(QStringLiteral("UNREACHABLE: connect failed")), qPrintable(run.output));

    // Without the dead terminal all is well; with no tolerance at all a clock a second off is off.
    const QString answering = writeTerminalList(m_dir.filePath(QStringLiteral("answering.csv")),
                                                {QStringLiteral("7,彩色屏,TCP/IP,,,127.0.0.1,%1,").arg(m_termsim.tcpPort(2))});
    run = runTermctl({QStringLiteral("check"), QStringLiteral("--terminals"), answering});
    QVERIFY2(run.exitCode == 0, qPrintable(run.output + run.errors));

    // Set-time over the same list has the same outcome: both live terminals set their clocks,
    // terminal 9 fails and the exit code is 2.
    run = runTermctl({QStringLiteral("set-time"), QStringLiteral("--terminals"), m_list});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(terminalLine(run.output, 1).contains(QStringLiteral(": clock set: ")), qPrintable(run.output));
    QVERIFY2(terminalLine(run.output, 7).contains(QStringLiteral(": clock set: ")), qPrintable(run.output));
    QVERIFY2(terminalLine(run.output, 9).contains(QStringLiteral(": FAILED: connect failed")), qPrintable(run.output));
}

void TerminalListTest::workbookHoldsTheRecordsAsCells()
{
    const QString answering = writeTerminalList(m_dir.filePath(QStringLiteral("two.csv")),
                                                {QStringLiteral("1,黑白屏,TCP/IP,,,127.0.0.1,%1,").arg(m_termsim.tcpPort(1)),
                                                 QStringLiteral("7,彩色屏,TCP/IP,,,127.0.0.1,%1,").arg(m_termsim.tcpPort(2))});
    const QString csv = m_dir.filePath(QStringLiteral("records.csv"));
    const QString xlsx = m_dir.filePath(QStringLiteral("records.xlsx"));
    // The same collection runs twice, the only difference being the output file name, so the CSV
    // can serve as the expected content of the workbook.
    for (const QString& out : {csv, xlsx}) {
        const TermctlRun run = runTermctl({QStringLiteral("collect"), QStringLiteral("--terminals"), answering,
                                           QStringLiteral("--from"), QStringLiteral("2024-05-25"), QStringLiteral("--to"),
                                           QStringLiteral("2024-05-31"), QStringLiteral("--out"), out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    }
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // mid(3) drops the three BOM bytes; SkipEmptyParts drops the empty piece after the final CRLF.
    const QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QString error;
    const QJsonObject book = readXlsx(xlsx, error);
    QVERIFY2(!book.isEmpty(), qPrintable(error));
    // The first sheet's rows, including the title row, must match the CSV line count one for one.
    const QJsonArray rows = book.value(QStringLiteral("sheets")).toArray().at(0).toObject().value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), lines.size());
    QCOMPARE(lines.first(), QStringLiteral("设备号,登记号,姓名,时间,类型"));
    bool minutes = false, seconds = false;
    for (int r = 1; r < lines.size(); ++r) {
        const QStringList f = lines.at(r).split(QLatin1Char(','));
        // A 16-character time such as "2024-05-31 08:15" is compared as "2024-05-31 08:15:00",
        // while 19-character times stay as they are.
        const QString time = f.at(3).size() == 16 ? f.at(3) + QStringLiteral(":00") : f.at(3);
        minutes = minutes || f.at(3).size() == 16;
        seconds = seconds || f.at(3).size() == 19;
        // In cellText's notation, the name column is always "n:null", and an empty type field must
        // also come back as "n:null" rather than as an empty string.
        const QStringList expected{QStringLiteral("n:") + f.at(0), QStringLiteral("s:") + f.at(1), QStringLiteral("n:null"),
                                   QStringLiteral("d:") + time, f.at(4).isEmpty() ? QStringLiteral("n:null") : QStringLiteral("s:") + f.at(4)};
        QStringList cells;
        for (int c = 0; c < 5; ++c)
            cells << cellText(book, 0, r, c);
        QCOMPARE(cells, expected);
        // The "f" entry of the time cell (column index 3) must be the minute format for
        // 16-character times and the seconds format for 19-character ones.
        const QString format = rows.at(r).toArray().at(3).toObject().value(QStringLiteral("f")).toString();
        QCOMPARE(format, f.at(3).size() == 16 ? QStringLiteral("yyyy-mm-dd hh:mm") : QStringLiteral("yyyy-mm-dd hh:mm:ss"));
    }
    // Both time lengths must occur at least once, otherwise the loop would have checked only one
    // of the two formats.
    QVERIFY(minutes && seconds);
}

QTEST_MAIN(TerminalListTest)
#include "TerminalListTest.moc"
