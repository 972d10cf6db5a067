// The client against terminals that misbehave (tests/support/HostileTerminal):
// for each case, the client's peak memory growth during the call and the time
// until it fails, beside the same figures for a well-formed terminal moving
// the same announced amount (a transfer above the limits is compared with a
// well-formed transfer of the largest allowed size).
#include "BenchSupport.h"
#include "HostileTerminal.h"
#include "TTermSdk.h"
#include "WireLimits.h"

#include <QElapsedTimer>

namespace {

using Script = HostileTerminal::Script;

struct Case {
    const char* name;
    Script script;
    quint32 records;   // announced by the hostile terminal
    quint32 wellFormed; // records of the well-formed transfer beside it
    bool users;        // LoadAllUserIds, else LoadAllLogs; no records: GetDeviceInfo
};

const Case kCases[] = {
    {"huge_transfer", Script::HugeTransfer, 0, WireLimits::MaxLogRecords, false},
    {"empty_chunks", Script::EmptyChunks, 1000000, 1000000, false},
    {"chunks_past_total", Script::PastTotal, 50000, 50000, false},
    {"long_user_name", Script::LongUserName, 1, 0, true},
    {"drip", Script::Drip, 0, 0, false},
    {"event_flood", Script::EventFlood, 0, 0, false},
    {"wrong_sequence", Script::WrongSequence, 0, 0, false},
};

double residentMb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

struct Figures {
    bool ok = false;
    int error = 0;
    double seconds = 0;
    double growthMb = 0;
};

Figures measure(Script script, quint32 records, const Case& c)
{
    HostileTerminal terminal(script, records);
    TTermSdk sdk;
    sdk.setReplyTimeout(1500);
    if (!sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), terminal.port()))
        qFatal("bench_hostile_terminal: connect failed: %s", qPrintable(sdk.lastErrorDetail()));
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5"); // the peak starts again from what is resident now
    refs.close();
    const double before = residentMb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    Figures f;
    int value = 0;
    if (c.users)
        f.ok = sdk.LoadAllUserIds(1);
    else if (c.records > 0 || c.wellFormed > 0 || script == Script::HugeTransfer)
        f.ok = sdk.LoadAllLogs(1);
    else
        f.ok = sdk.GetDeviceInfo(1, 1, value);
    f.seconds = timer.nsecsElapsed() / 1e9;
    f.growthMb = residentMb("VmHWM:") - before;
    sdk.GetLastErrorCode(f.error);
    return f;
}

void runOne(const QString& name)
{
    for (const Case& c : kCases) {
        if (name != QLatin1String(c.name))
            continue;
        const Figures hostile = measure(c.script, c.records, c);
        const Figures honest = measure(Script::WellFormed, c.wellFormed, c);
        std::printf("bench=hostile_terminal case=%s failed=%s error=%d seconds_to_error=%.3f rss_growth_mb=%.1f "
                    "wellformed_records=%u wellformed_ok=%s wellformed_seconds=%.3f wellformed_rss_growth_mb=%.1f\n",
                    c.name, hostile.ok ? "no" : "yes", hostile.error, hostile.seconds, hostile.growthMb, c.wellFormed,
                    honest.ok ? "yes" : "no", honest.seconds,
                    honest.growthMb);
        std::fflush(stdout);
        return;
    }
    qFatal("bench_hostile_terminal: no case \"%s\"", qPrintable(name));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList names;
    for (const Case& c : kCases)
        names << QLatin1String(c.name);
    return bench::runCases(argc, argv, names, runOne);
}
