// Bulk load of an attendance log over loopback: LoadAllLogs and a walk of every
// record with NextLogRecordStr, against a termsim terminal seeded beforehand
// (the seeding is not timed). BENCH_PROTOCOL_VERSION=1 measures the client
// and termsim in the fixed record layout of protocol version 1. Beside the
// wall time it prints the CPU time both processes spent (cpu_s, cpu_per_s):
// the figure that holds on a machine whose cores are shared.
#include "BenchSupport.h"
#include "TTermSdk.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {
void runOne(qint64 n)
{
    QProcess termsim;
    QList<int> ports;
    if (!bench::startTermsim(termsim,
                             {QStringLiteral("machine=1,kind=color,tcp=0,users=200,logs=%1,days=365,seed=7").arg(n)},
                             ports))
        qFatal("bench_load_all_logs: termsim did not start");
    TTermSdk sdk;
    if (const int version = qEnvironmentVariableIntValue("BENCH_PROTOCOL_VERSION"); version > 0)
        sdk.setProtocolVersion(version);
    if (!sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), ports.first()))
        qFatal("bench_load_all_logs: connect failed");
    const int protocol = sdk.protocolVersion();

    const qint64 cpuBefore = bench::cpuNs() + bench::cpuNs(termsim.processId());
    QElapsedTimer timer;
    timer.start();
    qint64 records = 0;
    quint64 checksum = 0; // keeps the walk from being optimised away
    if (sdk.LoadAllLogs(1)) {
        QString enroll;
        int verify, state, y, mo, d, h, mi, s, work;
        while (sdk.NextLogRecordStr(1, enroll, verify, state, y, mo, d, h, mi, s, work)) {
            ++records;
            checksum += quint64(enroll.size() + s + mi);
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double cpu = (bench::cpuNs() + bench::cpuNs(termsim.processId()) - cpuBefore) / 1e9;
    sdk.Disconnect();
    bench::stopTermsim(termsim);
    if (records != n || checksum == 0)
        qFatal("bench_load_all_logs: read %lld of %lld records", records, n);
    bench::printResult("load_all_logs", records, seconds,
                       QStringLiteral("protocol=%1 cpu_s=%2 cpu_per_s=%3")
                           .arg(protocol)
                           .arg(cpu, 0, 'f', 3)
                           .arg(cpu > 0 ? qint64(records / cpu) : 0));
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    return bench::runSizes(argc, argv, {10'000, 200'000, 1'000'000}, runOne);
}
