/*
 * Runs the check and set-time commands over a whole terminal list. parseList reads the options and
 * loads the list through TerminalList::load. forEachTerminal then connects each row in turn with a
 * fresh SDK client, hands it to a per-terminal lambda, and afterwards enables and disconnects the
 * terminal again. Each lambda prints one line per terminal and answers whether it passed. Clock
 * readings go through readClock, which turns the terminal's time into an offset from this host.
 */
#include "TerminalListCommands.h"

#include "Console.h"
#include "TTermSdk.h"
#include "TermError.h"
#include "TerminalCollector.h"
#include "TerminalList.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

#include <cstdlib>
#include <functional>

namespace {
// Status selectors passed as the second argument of GetDeviceStatus in runCheck.
constexpr int kAttendanceRecords = 6;
constexpr int kUsers = 2;
constexpr int kAttendanceCapacity = 9;

QString where(const TerminalListFile::Row& row)
{
    return QStringLiteral("terminal %1 (%2, line %3)").arg(row.entry.deviceNo, terminalAddress(row.entry)).arg(row.line);
}

QString clockText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The terminal's clock and its offset from this host's in seconds (the
// host's time taken half-way through the call).
bool readClock(TTermSdk& sdk, int machine, QDateTime& clock, qint64& offset)
{
    // The host is read both before and after the call, so a slow link does not skew the offset.
    // With 12:00:00.000 before, 12:00:00.400 after and the terminal at 12:00:05, the host midpoint
    // is 12:00:00.200 and the offset 4.8 s rounds to +5.
    const QDateTime before = QDateTime::currentDateTime();
    int y, mo, d, h, mi, s;
    if (!sdk.GetDeviceTime(machine, y, mo, d, h, mi, s))
        return false;
    const QDateTime after = QDateTime::currentDateTime();
    clock = QDateTime(QDate(y, mo, d), QTime(h, mi, s));
    const QDateTime host = before.addMSecs(before.msecsTo(after) / 2);
    // The offset is positive when the terminal runs ahead. A date or time that Qt cannot build
    // leaves clock invalid with offset 0, yet the call still answers true, so callers test
    // clock.isValid().
    offset = clock.isValid() ? qRound64(host.msecsTo(clock) / 1000.0) : 0;
    return true;
}

// The newest record's time; invalid when the log is empty.
bool lastRecord(TTermSdk& sdk, int machine, bool numeric, QDateTime& last, QString& error)
{
    last = {};
    // The whole log is walked and every record compared, so the newest time is found whatever
    // order the terminal delivers them in.
    if (!sdk.LoadAllLogs(machine)) {
        int code = 0;
        sdk.GetLastErrorCode(code);
        // An empty log is no error: the call answers true with last left invalid, which runCheck
        // reports as no records.
        if (code == TermError::NoData)
            return true;
        error = terminalError(sdk, QStringLiteral("LoadAllLogs"));
        return false;
    }
    QString enroll;
    int tmn = 0, number = 0, emn = 0, verify = 0, state = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, work = 0;
    for (;;) {
        if (numeric) {
            if (!sdk.NextLogRecord(machine, tmn, number, emn, verify, state, y, mo, d, h, mi))
                break;
            // The numeric fetch gives no seconds, so s is set to 0 and each such record is
            // compared at :00.
            s = 0;
        } else if (!sdk.NextLogRecordStr(machine, enroll, verify, state, y, mo, d, h, mi, s, work)) {
            break;
        }
        const QDateTime time(QDate(y, mo, d), QTime(h, mi, s));
        // A record whose date or time makes no valid QDateTime is passed over rather than failing
        // the call.
        if (time.isValid() && (!last.isValid() || time > last))
            last = time;
    }
    return true;
}

bool parseList(const QStringList& arguments, const QString& command, const QString& description, bool withTolerance,
               TerminalListFile::Contents& list, int& tolerance, int& status)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    const QCommandLineOption terminals(QStringLiteral("terminals"), QStringLiteral("Terminal-list file (CSV)."),
                                       QStringLiteral("file"));
    const QCommandLineOption toleranceOption(QStringLiteral("tolerance"),
                                             QStringLiteral("Largest clock offset taken as right, in seconds "
                                                            "(default 60)."),
                                             QStringLiteral("seconds"), QStringLiteral("60"));
    parser.addOption(terminals);
    if (withTolerance)
        parser.addOption(toleranceOption);
    // QCommandLineParser takes the first element as the program name, so the command is folded
    // into it and is not seen as a positional argument. process() itself handles --help and
    // unknown options by exiting.
    parser.process(QStringList{QCoreApplication::applicationFilePath() + QLatin1Char(' ') + command} + arguments);
    auto usage = [&](const QString& message) {
        err() << "termctl " << command << ": " << message << "\n"
              << "usage: termctl " << command << " --terminals FILE" << (withTolerance ? " [--tolerance SECONDS]" : "")
              << Qt::endl;
        status = 1;
        return false;
    };
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    if (!parser.isSet(terminals))
        return usage(QStringLiteral("--terminals is required"));
    if (withTolerance) {
        bool ok = false;
        // A non-numeric or negative value is a usage error. With 0, only an offset of exactly 0 s
        // counts as right.
        tolerance = parser.value(toleranceOption).toInt(&ok);
        if (!ok || tolerance < 0)
            return usage(QStringLiteral("--tolerance takes a whole number of seconds from 0"));
    }
    QString error;
    if (!TerminalList::load(parser.value(terminals), list, error)) {
        err() << "termctl " << command << ": " << error << Qt::endl;
        status = 1;
        return false;
    }
    // A usable list answers true. status becomes 2 when any row was skipped, each skipped row
    // being reported with its line and reason, and stays 0 otherwise.
    status = 0;
    for (const auto& rejected : list.rejected) {
        err() << "termctl " << command << ": " << parser.value(terminals) << " line " << rejected.line
              << " skipped: " << rejected.reason << Qt::endl;
        status = 2;
    }
    return true;
}

void finish(TTermSdk& sdk, int machine)
{
    sdk.SetDeviceEnabled(machine, true);
    sdk.Disconnect();
}

// Runs work on each terminal of the list in turn, connected; one that cannot
// be reached is named with its error ("<where>: <unreachable>: <error>").
// work answers false when its terminal did not pass. Answers 2 when any
// terminal did not pass or could not be reached, else 0.
using TerminalWork = std::function<bool(TTermSdk& sdk, int machine, const TerminalListFile::Row& row)>;
int forEachTerminal(const TerminalListFile::Contents& list, const char* unreachable, const TerminalWork& work)
{
    int status = 0;
    for (const TerminalListFile::Row& row : list.terminals) {
        // A new client for each terminal, so no connection or key carries over. machine starts at
        // 1, and connectTerminal replaces it with the device number on a serial line.
        TTermSdk sdk;
        int machine = 1;
        QString error;
        if (!connectTerminal(sdk, row.entry, machine, error)) {
            out() << where(row) << ": " << unreachable << ": " << error << Qt::endl;
            status = 2;
            continue;
        }
        if (!work(sdk, machine, row))
            status = 2;
        // This runs whether work passed or not, so every terminal that was reached is enabled
        // again and disconnected.
        finish(sdk, machine);
    }
    return status;
}
} // namespace

int runCheck(const QStringList& arguments)
{
    TerminalListFile::Contents list;
    int tolerance = 60, status = 0;
    if (!parseList(arguments, QStringLiteral("check"),
                   QStringLiteral("Checks every terminal of a terminal-list file: reachable, kind, serial number, clock "
                                  "offset, users, records and how full, last record.\nExit status: 0 all well; 2 a "
                                  "terminal unreachable or its clock off by more than the tolerance; 1 list error."),
                   true, list, tolerance, status))
        return status;
    // Only the clock and the last-record read decide whether a terminal passes; user and record
    // counts that cannot be read are reported but do not fail it.
    return forEachTerminal(list, "UNREACHABLE", [tolerance](TTermSdk& sdk, int machine,
                                                            const TerminalListFile::Row& row) {
        QString error;
        QStringList facts{QStringLiteral("reachable")};
        QString product, serial;
        sdk.GetProductCode(machine, product);
        facts << QStringLiteral("kind %1%2").arg(row.entry.deviceType,
                                                  product.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(product));
        facts << (sdk.GetSerialNumber(machine, serial) ? QStringLiteral("serial %1").arg(serial)
                                                       : QStringLiteral("serial unknown"));
        QDateTime clock;
        qint64 offset = 0;
        bool failed = false;
        if (!readClock(sdk, machine, clock, offset)) {
            facts << QStringLiteral("clock unreadable: %1").arg(terminalError(sdk, QStringLiteral("GetDeviceTime")));
            failed = true;
        } else if (!clock.isValid()) {
            facts << QStringLiteral("clock not a valid time");
            failed = true;
        } else {
            // A negative offset carries its own minus sign, so only a plus is added, giving "(+5
            // s)" or "(-3 s)".
            QString text = QStringLiteral("clock %1 (%2%3 s)").arg(clockText(clock), offset >= 0 ? "+" : "").arg(offset);
            // An offset equal to the tolerance still passes; only a larger magnitude fails the
            // terminal.
            if (std::llabs(offset) > tolerance) {
                text += QStringLiteral(" OFF by more than %1 s").arg(tolerance);
                failed = true;
            }
            facts << text;
        }
        int users = 0, records = 0, capacity = 0;
        if (sdk.GetDeviceStatus(machine, kUsers, users))
            facts << QStringLiteral("users %1").arg(users);
        // The fill percentage is rounded, so 3000 of 80000 shows 4%. A capacity of 0 shows 0%
        // instead of dividing by zero.
        if (sdk.GetDeviceStatus(machine, kAttendanceRecords, records) &&
            sdk.GetDeviceStatus(machine, kAttendanceCapacity, capacity))
            facts << QStringLiteral("records %1 of %2 (%3% full)")
                         .arg(records)
                         .arg(capacity)
                         .arg(capacity > 0 ? qRound(100.0 * records / capacity) : 0);
        else
            facts << QStringLiteral("records unknown: %1").arg(terminalError(sdk, QStringLiteral("GetDeviceStatus")));
        QDateTime last;
        // The numeric fetch is chosen for black-and-white terminals, as collecting does. A log
        // that will not load fails the terminal.
        if (!lastRecord(sdk, machine, row.entry.isBlackWhite(), last, error)) {
            facts << QStringLiteral("last record unknown: %1").arg(error);
            failed = true;
        } else {
            facts << (last.isValid() ? QStringLiteral("last record %1").arg(clockText(last))
                                     : QStringLiteral("no records"));
        }
        out() << where(row) << ": " << facts.join(QStringLiteral(", ")) << Qt::endl;
        return !failed;
    });
}

int runSetTimeList(const QStringList& arguments)
{
    TerminalListFile::Contents list;
    int tolerance = 0, status = 0;
    // set-time takes no --tolerance, so tolerance only fills the parameter.
    if (!parseList(arguments, QStringLiteral("set-time"),
                   QStringLiteral("Sets the clock of every terminal of a terminal-list file to this host's time.\n"
                                  "Exit status: 0 all set; 2 a terminal failed; 1 list error."),
                   false, list, tolerance, status))
        return status;
    return forEachTerminal(list, "FAILED", [](TTermSdk& sdk, int machine, const TerminalListFile::Row& row) {
        QDateTime clock;
        qint64 offset = 0;
        // A refused set ends this terminal here, without reading the clock back.
        if (!sdk.SetDeviceTime(machine)) {
            out() << where(row) << ": FAILED: " << terminalError(sdk, QStringLiteral("SetDeviceTime")) << Qt::endl;
            return false;
        }
        // The clock is read back after setting, so the printed offset shows how far the terminal
        // still is from this host.
        if (!readClock(sdk, machine, clock, offset)) {
            out() << where(row) << ": FAILED: " << terminalError(sdk, QStringLiteral("GetDeviceTime")) << Qt::endl;
            return false;
        }
        out() << where(row) << ": clock set: " << clockText(clock) << " (" << (offset >= 0 ? "+" : "") << offset
              << " s)" << Qt::endl;
        return true;
    });
}
