// termctl against terminals that misbehave: a nightly collection finishes
// whatever one terminal on the list does, and a terminal's texts reach the
// output as data, with their control characters escaped.
#include "HostileTerminal.h"
#include "TTermSdk.h"
#include "TermSimProcess.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Both tests share one termsim process, which initTestCase starts once and which emulates a single
// colour terminal. m_dir holds the terminal list and the collected records.
class TermctlHostileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void collectFinishesDespiteMisbehavingTerminals();
    void usersOutputShowsControlCharactersEscaped();

private:
    QTemporaryDir m_dir;
    TermSimProcess m_termsim;
};

namespace {

struct Run {
    int exitCode = -1;
    QByteArray output;
    QString errors;
};

// Runs termctl and waits for it to finish. If the wait times out, the process is killed and the
// Run comes back with exitCode -1 and empty output, so every exit-code comparison fails instead of
// the test hanging.
Run termctl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(TERMCTL_EXECUTABLE), arguments);
    Run run;
    // Far beyond what any call may take now; a collection that never ends fails here.
    if (!process.waitForFinished(150000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash also maps to -1, so a crashing termctl can never pass as exit code 0 or 2.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A byte counts as a control byte if it is below 0x20 (except LF and CR) or is DEL. Bytes from
// 0x80 up pass, so UTF-8 Chinese text is allowed, while 0x1B returns true and 0x0A returns false.
bool hasControlByte(const QByteArray& bytes)
{
    for (const char c : bytes) {
        const auto u = quint8(c);
        if ((u < 0x20 && u != '\n' && u != '\r') || u == 0x7F)
            return true;
    }
    return false;
}

} // namespace

void TermctlHostileTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Set in this process before any child is started, so the termctl runs inherit them and each
    // connect or reply wait on a hostile terminal is bounded.
    qputenv("TERMSDK_CONNECT_TIMEOUT_MS", "1500");
    qputenv("TERMSDK_REPLY_TIMEOUT_MS", "1500");
    QVERIFY2(m_termsim.start({QStringLiteral("--terminal"),
                              QStringLiteral("machine=1,kind=color,tcp=0,users=5,logs=800,days=30,seed=5,end=2024-05-31")}),
             qPrintable(m_termsim.errors()));
}

void TermctlHostileTest::collectFinishesDespiteMisbehavingTerminals()
{
    using S = HostileTerminal::Script;
    // Four servers, each following a different misbehaving script, fill rows 2 to 5 of the list
    // behind the one answering terminal in row 1.
    HostileTerminal drip(S::Drip);
    HostileTerminal flood(S::EventFlood);
    HostileTerminal huge(S::HugeTransfer);
    HostileTerminal strays(S::WrongSequence);
    const QString list = m_dir.filePath(QStringLiteral("terminals.csv"));
    {
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QString text = QStringLiteral("设备号,设备类型,通讯方式,串口号,波特率,IP地址,端口号,通讯密码\r\n");
        const QList<QPair<int, int>> rows{{1, m_termsim.tcpPort(1)}, {2, drip.port()}, {3, flood.port()},
                                          {4, huge.port()}, {5, strays.port()}};
        for (const auto& [device, port] : rows)
            text += QStringLiteral("%1,彩色屏,TCP/IP,,,127.0.0.1,%2,\r\n").arg(device).arg(port);
        // The UTF-8 byte order mark is prepended to the CRLF-separated rows before they are
        // written.
        file.write(QByteArray("\xEF\xBB\xBF") + text.toUtf8());
    }
    const Run run = termctl({QStringLiteral("collect"), QStringLiteral("--terminals"), list, QStringLiteral("--from"),
                             QStringLiteral("2024-05-01"), QStringLiteral("--to"), QStringLiteral("2024-05-31"),
                             QStringLiteral("--out"), m_dir.filePath(QStringLiteral("records.csv"))});
    QCOMPARE(run.exitCode, 2); // finished: the good terminal collected, the others failed
    // Terminal 1's summary line must report a record count, which proves that the hostile
    // terminals after it did not keep it from being collected.
    QVERIFY2(run.errors.contains(QRegularExpression(QStringLiteral("terminal 1 \\(.*\\): \\d+ records"))),
             qPrintable(run.errors));
    // Each hostile device needs its own FAILED line; if one were missing, that terminal was
    // skipped or reported as a success.
    for (int device : {2, 3, 4, 5})
        QVERIFY2(run.errors.contains(QRegularExpression(QStringLiteral("terminal %1 \\(.*FAILED").arg(device))),
                 qPrintable(run.errors));
}

void TermctlHostileTest::usersOutputShowsControlCharactersEscaped()
{
    const int port = m_termsim.tcpPort(1);
    {
        // Scoped so the SDK connection is closed before termctl connects to the same terminal.
        TTermSdk sdk;
        QVERIFY(sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), port));
        // Stores user 9001 with a name holding an ESC clear-screen sequence, BEL, CR LF and a
        // comma, and a second text that ends in ESC.
        QVERIFY(sdk.WriteUserInfo(1, 9001, QStringLiteral("\x1b[2J\x07" "Eve\r\nforged,line"), QStringLiteral("1\x1b"), 0, true));
        sdk.Disconnect();
    }
    const Run run = termctl({QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                             QString::number(port), QStringLiteral("users")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!hasControlByte(run.output), run.output.constData());
    // Each control byte must appear as \x with two upper-case hex digits (ESC as \x1B, CR as \x0D,
    // LF as \x0A). The name stays quoted because of its comma, and the escaped CR LF keeps
    // "forged,line" from starting a row of its own.
    QVERIFY2(run.output.contains("9001,\"\\x1B[2J\\x07Eve\\x0D\\x0Aforged,line\",1\\x1B,0,1\n"), run.output.constData());
}

QTEST_GUILESS_MAIN(TermctlHostileTest)
#include "TermctlHostileTest.moc"
