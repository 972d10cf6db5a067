// The nightly collection of a black-and-white terminal on a 19200-baud serial
// line (termsim's pseudo-terminal at the line's speed) whose log holds 200,000
// records: `termctl collect --positions --db` run as cron runs it, first with
// no position kept (the whole log crosses the line), then after 500 new
// punches (only those cross it). Both runs are timed whole: connect, serial
// number, log, database.
#include "BenchSupport.h"
#include "TTermSdk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int kBaud = 19200;
constexpr int kLog = 200000;
constexpr int kNew = 500;

struct Run {
    double seconds = 0;
    qint64 moved = -1;
    QString errors;
};

Run collect(const QString& list, const QString& dir)
{
    QProcess termctl;
    termctl.setProgram(QStringLiteral(TERMCTL_EXECUTABLE));
    termctl.setArguments({QStringLiteral("collect"), QStringLiteral("--terminals"), list, QStringLiteral("--from"),
                          QStringLiteral("2000-01-01"), QStringLiteral("--to"), QStringLiteral("2099-12-31"),
                          QStringLiteral("--db"), dir + QStringLiteral("/records.sqlite"), QStringLiteral("--positions"),
                          dir + QStringLiteral("/positions.json")});
    QElapsedTimer timer;
    timer.start();
    termctl.start();
    termctl.waitForFinished(-1);
    Run run;
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.errors = QString::fromUtf8(termctl.readAllStandardError());
    const auto match = QRegularExpression(QStringLiteral("moved (\\d+) log records")).match(run.errors);
    if (termctl.exitCode() == 0 && match.hasMatch())
        run.moved = match.captured(1).toLongLong();
    return run;
}

void runOne(const QString&)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("com1"));
    QProcess termsim;
    QList<int> ports;
    if (!bench::startTermsim(termsim,
                             {QStringLiteral("machine=1,kind=bw,tcp=0,serial=%1,users=300,logs=%2,days=365,seed=7")
                                  .arg(link)
                                  .arg(kLog)},
                             ports))
        qFatal("bench_nightly_collect: termsim did not start");
    qputenv("TERMSDK_COM1", link.toLocal8Bit());
    const QString list = dir.filePath(QStringLiteral("terminals.csv"));
    QFile file(list);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QStringLiteral("\uFEFF设备号,设备类型,通讯方式,串口号,波特率,IP地址,端口号,通讯密码\r\n"
                                  "1,黑白屏,串口(232/485),1,%1,,4370,\r\n")
                       .arg(kBaud)
                       .toUtf8()) < 0)
        qFatal("bench_nightly_collect: cannot write the terminal list");
    file.close();

    const Run full = collect(list, dir.path());
    if (full.moved != kLog)
        qFatal("bench_nightly_collect: the first run moved %lld records: %s", full.moved, qPrintable(full.errors));
    {
        // The day's punches, made at the terminal (over its TCP port: not line time).
        TTermSdk sdk;
        if (!sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), ports.first()) ||
            !sdk.simulatePunches(QStringLiteral("17"), 0, 1, 0, 0, kNew))
            qFatal("bench_nightly_collect: punches failed: %s", qPrintable(sdk.lastErrorDetail()));
        sdk.Disconnect();
    }
    const Run nightly = collect(list, dir.path());
    bench::stopTermsim(termsim);
    if (nightly.moved != kNew)
        qFatal("bench_nightly_collect: the nightly run moved %lld records: %s", nightly.moved, qPrintable(nightly.errors));
    std::printf("bench=nightly_collect baud=%d log=%d new=%d seconds=%.3f full_read_s=%.3f ratio=%.4f rss_mb=%.1f\n",
                kBaud, kLog, kNew, nightly.seconds, full.seconds, nightly.seconds / full.seconds, bench::peakRssMb());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    return bench::runCases(argc, argv, {QStringLiteral("19200")}, runOne);
}
