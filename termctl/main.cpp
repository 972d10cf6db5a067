// termctl: a small command line over the terminal SDK client. The commands
// are listed once, in kCommands; "termctl --help" shows them.
//
// Failures are reported on stderr with the error code and its meaning; the exit
// status is 0 on success, 1 for a usage error and 2 for a terminal error.
#include "Collect.h"
#include "Console.h"
#include "TerminalCollector.h"
#include "TerminalListCommands.h"
#include "TTermSdk.h"
#include "TermError.h"
#include "TermSerialPortMap.h"
#include "TerminalText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QTextStream>

#include <cstdio>

#include <malloc.h>

namespace {

// Prints the client's last error and answers the exit status of a failed call.
int reportTerminalError(TTermSdk& sdk, const QString& what)
{
    err() << "termctl: " << terminalError(sdk, what) << Qt::endl;
    // Every failed terminal call goes through here, so exit status 2 always means the terminal or
    // the connection failed. Status 1 is kept for usage errors.
    return 2;
}

// Every command of termctl, in the order the help lists them. The help, the
// usage text and the check of a given command are all made from this list.
struct Command {
    const char* name;
    const char* arguments; // what follows the name
    const char* summary;
    // A command that talks to one terminal takes the connection options and
    // comes after them; the others come first and take their own options.
    bool oneTerminal;
};

// The oneTerminal flag decides which group of the usage text a command is listed in, and whether
// main accepts it after the connection options. collect and check are dispatched on the first
// argument before the parser runs, so their entries here only feed the help and the error texts.
constexpr Command kCommands[] = {
    {"info", "", "firmware, serial number, clock and status counters", true},
    {"users", "[--numeric]", "the registered users as CSV", true},
    {"logs", "[--from YYYY-MM-DD --to YYYY-MM-DD] [--text|--numeric]", "the attendance records as CSV", true},
    {"set-time", "", "sets the terminal's clock to this computer's (every terminal's: termctl set-time --terminals FILE)",
     true},
    {"sim-finger", "--enroll N --finger K [--score S]", "termsim only: a finger on the sensor", true},
    {"collect",
     "--terminals FILE --from YYYY-MM-DD --to YYYY-MM-DD [--jobs N] [--out FILE.csv|FILE.xlsx] [--db URL | --db-file FILE]",
     "the records of every terminal in a terminal-list file (termctl collect --help)", false},
    {"check", "--terminals FILE [--tolerance SECONDS]",
     "every terminal of a terminal-list file: reachable, serial number, clock, how full (termctl check --help)", false},
};

// Compares the name exactly against each entry and answers a pointer into the static table. Main
// turns nullptr into an "unknown command" usage error.
const Command* commandNamed(const QString& name)
{
    for (const Command& command : kCommands)
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

// The positional argument's help text, for example "info | users | logs | set-time | sim-finger |
// collect | check".
QString commandNames()
{
    QStringList names;
    for (const Command& command : kCommands)
        names << QLatin1String(command.name);
    return names.join(QLatin1String(" | "));
}

// One line per command: "  name  summary".
QString commandSummaries()
{
    // Width is the longest name, here 10 for "sim-finger". The negative field width left-aligns
    // each name, so "info" is padded to "info      " and the summaries line up in one column.
    qsizetype width = 0;
    for (const Command& command : kCommands)
        width = qMax(width, qsizetype(qstrlen(command.name)));
    QString text;
    for (const Command& command : kCommands)
        text += QStringLiteral("  %1  %2\n")
                    .arg(QLatin1String(command.name), int(-width))
                    .arg(QString::fromUtf8(command.summary));
    return text;
}

// Lists the one-terminal commands after the connection options and the others as separate "or:"
// forms. It returns 1, the usage exit status, so every caller can return its result directly.
int usage(const QString& message)
{
    err() << "termctl: " << message << "\n"
          << "usage: termctl [--host ADDR --port N | --serial N [--machine N] [--baud N]] [--key N] COMMAND\n"
          << "  where COMMAND is one of:\n";
    for (const Command& command : kCommands)
        if (command.oneTerminal)
            err() << "    "
                  << QStringLiteral("%1 %2")
                         .arg(QLatin1String(command.name), QLatin1String(command.arguments))
                         .trimmed()
                  << "\n";
    for (const Command& command : kCommands)
        if (!command.oneTerminal)
            err() << "   or: termctl " << command.name << ' ' << command.arguments << "\n";
    err() << "Try termctl --help." << Qt::endl;
    return 1;
}

// A field of the users and logs output: a terminal's text with its control
// characters shown as escapes (a line break too: one record is one line).
QString csv(const QString& raw)
{
    // Only fields holding a comma, a double quote or a line break are quoted. Inner quotes are
    // doubled, so a"b,c becomes "a""b,c". Any other field is written bare.
    const QString field = TerminalText::visible(raw);
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\n')))
        return field;
    QString quoted = field;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Indexed by status number minus one. Its 12 entries match the 1..12 loop in runInfo.
const char* const kStatusNames[12] = {
    "administrators", "users", "fingerprint templates", "passwords", "management records",
    "attendance records", "fingerprint capacity", "user capacity", "attendance record capacity",
    "fingerprints remaining", "users remaining", "attendance records remaining"};

// Each query stops the command at its first failure with status 2. The lines already printed for
// earlier queries stay on standard output.
int runInfo(TTermSdk& sdk, int machine)
{
    QString text;
    if (!sdk.GetFirmwareVersion(machine, text))
        return reportTerminalError(sdk, QStringLiteral("GetFirmwareVersion"));
    out() << "firmware: " << TerminalText::visible(text) << "\n";
    if (!sdk.GetSerialNumber(machine, text))
        return reportTerminalError(sdk, QStringLiteral("GetSerialNumber"));
    out() << "serial number: " << TerminalText::visible(text) << "\n";
    if (!sdk.GetProductCode(machine, text))
        return reportTerminalError(sdk, QStringLiteral("GetProductCode"));
    out() << "product code: " << TerminalText::visible(text) << "\n";
    int y, mo, d, h, mi, s;
    if (!sdk.GetDeviceTime(machine, y, mo, d, h, mi, s))
        return reportTerminalError(sdk, QStringLiteral("GetDeviceTime"));
    // Each part is zero-padded, so 2024, 3, 5, 8, 7, 9 prints as "2024-03-05 08:07:09".
    out() << "clock: "
          << QStringLiteral("%1-%2-%3 %4:%5:%6")
                 .arg(y, 4, 10, QLatin1Char('0'))
                 .arg(mo, 2, 10, QLatin1Char('0'))
                 .arg(d, 2, 10, QLatin1Char('0'))
                 .arg(h, 2, 10, QLatin1Char('0'))
                 .arg(mi, 2, 10, QLatin1Char('0'))
                 .arg(s, 2, 10, QLatin1Char('0'))
          << "\n";
    // Status numbers run from 1 to 12. A failure names the number in the error, for example
    // "GetDeviceStatus(7)".
    for (int i = 1; i <= 12; ++i) {
        int value = 0;
        if (!sdk.GetDeviceStatus(machine, i, value))
            return reportTerminalError(sdk, QStringLiteral("GetDeviceStatus(%1)").arg(i));
        out() << "status " << i << " " << kStatusNames[i - 1] << ": " << value << "\n";
    }
    return 0;
}

int runUsers(TTermSdk& sdk, int machine, bool numeric)
{
    // LoadAllUserIds must come before nextTerminalUser, which then yields one user per call.
    // Whatever makes it answer false ends the CSV with status 0.
    if (!sdk.LoadAllUserIds(machine))
        return reportTerminalError(sdk, QStringLiteral("LoadAllUserIds"));
    out() << "enroll,name,password,privilege,enabled\n";
    TerminalUser user;
    while (nextTerminalUser(sdk, machine, numeric, user))
        out() << csv(user.enrollNo) << ',' << csv(user.name) << ',' << csv(user.password) << ',' << user.privilege
              << ',' << (user.enabled ? 1 : 0) << '\n';
    return 0;
}

int runLogs(TTermSdk& sdk, int machine, bool numeric, const QDate& from, const QDate& to)
{
    // NoData from LoadAllLogs is an empty log, not a failure. The header alone is printed and the
    // status is 0. Any other code reports the error.
    if (!sdk.LoadAllLogs(machine)) {
        int code = 0;
        sdk.GetLastErrorCode(code);
        if (code == TermError::NoData) {
            out() << "enroll,time,state,verify,workcode\n";
            return 0;
        }
        return reportTerminalError(sdk, QStringLiteral("LoadAllLogs"));
    }
    out() << "enroll,time,state,verify,workcode\n";
    QString enroll;
    int tmn = 0, number = 0, emn = 0, verify = 0, state = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, work = 0;
    // The numeric call delivers no seconds and no workcode. s stays 0 and the workcode column is
    // printed as 0 for every numeric record.
    for (;;) {
        if (numeric) {
            if (!sdk.NextLogRecord(machine, tmn, number, emn, verify, state, y, mo, d, h, mi))
                break;
            enroll = QString::number(number);
        } else if (!sdk.NextLogRecordStr(machine, enroll, verify, state, y, mo, d, h, mi, s, work)) {
            break;
        }
        // Filtering happens here, after each record is read, so every record still crosses the
        // line. Both bounds are inclusive: with --from 2024-03-01 --to 2024-03-31, a record on
        // 2024-03-31 is kept and one on 2024-04-01 is skipped. An invalid, default-constructed
        // bound means no limit on that side.
        const QDate date(y, mo, d);
        if ((from.isValid() && date < from) || (to.isValid() && date > to))
            continue;
        QString time = QStringLiteral("%1-%2-%3 %4:%5")
                           .arg(y, 4, 10, QLatin1Char('0'))
                           .arg(mo, 2, 10, QLatin1Char('0'))
                           .arg(d, 2, 10, QLatin1Char('0'))
                           .arg(h, 2, 10, QLatin1Char('0'))
                           .arg(mi, 2, 10, QLatin1Char('0'));
        // Text records print "2024-03-05 08:07:09" and numeric ones "2024-03-05 08:07", matching
        // the minute precision of NextLogRecord.
        if (!numeric)
            time += QStringLiteral(":%1").arg(s, 2, 10, QLatin1Char('0'));
        out() << csv(enroll) << ',' << time << ',' << state << ',' << verify << ',' << (numeric ? 0 : work) << '\n';
    }
    return 0;
}

int runSetTime(TTermSdk& sdk, int machine)
{
    // SetDeviceTime takes no time argument. Reading the clock back shows the value the terminal
    // actually holds.
    if (!sdk.SetDeviceTime(machine))
        return reportTerminalError(sdk, QStringLiteral("SetDeviceTime"));
    int y, mo, d, h, mi, s;
    if (!sdk.GetDeviceTime(machine, y, mo, d, h, mi, s))
        return reportTerminalError(sdk, QStringLiteral("GetDeviceTime"));
    out() << "clock set: " << QStringLiteral("%1-%2-%3 %4:%5:%6").arg(y).arg(mo, 2, 10, QLatin1Char('0'))
                                  .arg(d, 2, 10, QLatin1Char('0')).arg(h, 2, 10, QLatin1Char('0'))
                                  .arg(mi, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'))
          << "\n";
    return 0;
}

// The emulator's finger on the sensor. The enrol, verify or identify it
// answers was started by another connection (devbench, a test), which gets
// the terminal's events; this one only reports what the finger did.
int runSimFinger(TTermSdk& sdk, const QString& enroll, int finger, int score)
{
    TTermSdk::SimFingerResult result;
    if (!sdk.simulateFinger(enroll, finger, score, result)) {
        int code = 0;
        sdk.GetLastErrorCode(code);
        // Refused gets an extra explanation line before the usual error report. The status is
        // still 2.
        if (code == TermError::Refused)
            err() << "termctl: the terminal is not waiting for a finger (start an enrol, verify or identify"
                     " first), or it is no emulator"
                  << Qt::endl;
        return reportTerminalError(sdk, QStringLiteral("sim-finger"));
    }
    out() << "finger " << finger << " of " << enroll << " read, score " << score << "\n";
    // Operation 1 is reported as an enrol and 2 or 3 as a verify or an identify. Any other value
    // adds no operation line.
    switch (result.operation) {
    case 1:
        if (result.pressesLeft > 0)
            out() << "enrol: " << result.pressesLeft << " more press(es) needed\n";
        else
            out() << "enrol: template stored\n";
        break;
    case 2:
    case 3:
        // An empty matchedEnroll is reported as "no match". Otherwise the matched user's enroll
        // number is shown with its control characters escaped.
        out() << (result.operation == 2 ? "verify: " : "identify: ")
              << (result.matchedEnroll.isEmpty()
                      ? QStringLiteral("no match")
                      : QStringLiteral("user %1 verified").arg(TerminalText::visible(result.matchedEnroll)))
              << "\n";
        break;
    default:
        break;
    }
    // Missing listeners only add a note. The finger was still read, so the status stays 0.
    if (!result.eventsSent)
        out() << "no connection waits for the events (the one that started the operation has gone)\n";
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // A collection holds one terminal's log at a time, megabytes each, made
    // and let go on worker threads: blocks that size are mapped and given
    // back whole. glibc would otherwise raise this threshold after the first
    // such block is freed and keep the next ones in per-thread heaps, where
    // freed space stays part of the process.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("termctl"));
    // collect, check and "set-time --terminals" are picked out by the first argument before
    // QCommandLineParser runs. They receive only the arguments after the command name and parse
    // their own options. startsWith also accepts "--terminals=FILE". set-time without --terminals
    // falls through to the one-terminal path below.
    const QString first = app.arguments().value(1);
    if (first == QLatin1String("collect"))
        return runCollect(app.arguments().mid(2));
    if (first == QLatin1String("check"))
        return runCheck(app.arguments().mid(2));
    if (first == QLatin1String("set-time") && app.arguments().size() > 2 &&
        app.arguments().at(2).startsWith(QLatin1String("--terminals")))
        return runSetTimeList(app.arguments().mid(2));

    QCommandLineParser parser;
    // The help text's command list comes from commandSummaries, so it cannot drift from kCommands.
    parser.setApplicationDescription(
        QStringLiteral("Talks to one attendance terminal (or termsim) through the SDK client.\n"
                       "Commands:\n") +
        commandSummaries() +
        QStringLiteral("Serial port N opens TERMSDK_COM<N> when set, else /dev/ttyS<N-1>."));
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("TCP address of the terminal."),
                                  QStringLiteral("addr"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port (default 4370)."),
                                  QStringLiteral("n"), QStringLiteral("4370"));
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Serial port number (COM<n>)."),
                                    QStringLiteral("n"));
    const QCommandLineOption machine(QStringLiteral("machine"),
                                     QStringLiteral("Machine number on a serial line (default 1)."),
                                     QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("Serial baud rate (default 19200)."),
                                  QStringLiteral("n"), QStringLiteral("19200"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Communication key."), QStringLiteral("n"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("logs: first day (YYYY-MM-DD)."),
                                  QStringLiteral("date"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("logs: last day (YYYY-MM-DD)."),
                                QStringLiteral("date"));
    const QCommandLineOption text(QStringLiteral("text"), QStringLiteral("Text enroll numbers, with seconds (default)."));
    const QCommandLineOption numeric(QStringLiteral("numeric"),
                                     QStringLiteral("Numeric enroll numbers, minute precision."));
    const QCommandLineOption enroll(QStringLiteral("enroll"),
                                    QStringLiteral("sim-finger: enroll number of the finger's owner."),
                                    QStringLiteral("n"));
    const QCommandLineOption finger(QStringLiteral("finger"), QStringLiteral("sim-finger: finger index 0..9."),
                                    QStringLiteral("k"));
    const QCommandLineOption score(QStringLiteral("score"),
                                   QStringLiteral("sim-finger: read score 0..100 (default 80)."),
                                   QStringLiteral("s"), QStringLiteral("80"));
    parser.addOptions({host, port, serial, machine, baud, key, from, to, text, numeric, enroll, finger, score});
    parser.addPositionalArgument(QStringLiteral("command"), commandNames());
    // QCommandLineParser::process prints the help or the parse error and exits the process itself
    // for --help or an unknown option. Everything below sees only parsed options.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    // Exactly one positional argument is accepted. Extra words after the command are refused here
    // rather than ignored.
    if (args.size() != 1)
        return usage(QStringLiteral("give exactly one command"));
    const QString command = args.first();
    // Equality rejects both cases at once: neither --host nor --serial, and both together.
    if (parser.isSet(host) == parser.isSet(serial))
        return usage(QStringLiteral("give either --host (with --port) or --serial"));

    // Options with a default (port, machine, baud, score) always have a value to convert. An unset
    // option without a default yields an empty string, so ok is false.
    auto integer = [&parser](const QCommandLineOption& o, int& value) {
        bool ok = false;
        value = parser.value(o).toInt(&ok);
        return ok;
    };
    // commKey -1 stands for "no --key given", and only then is SetCommKey skipped. The other
    // starting values are overwritten by the integer calls below.
    int portNumber = 0, machineNumber = 1, baudRate = 19200, commKey = -1;
    if (!integer(port, portNumber) || !integer(machine, machineNumber) || !integer(baud, baudRate))
        return usage(QStringLiteral("--port, --machine and --baud take whole numbers"));
    if (parser.isSet(key) && !integer(key, commKey))
        return usage(QStringLiteral("--key takes a whole number"));
    QDate fromDate, toDate;
    // The assignment inside the condition leaves fromDate invalid when --from is not set, which
    // runLogs reads as no lower bound. The same holds for --to.
    if (parser.isSet(from) && !(fromDate = QDate::fromString(parser.value(from), Qt::ISODate)).isValid())
        return usage(QStringLiteral("--from takes a date YYYY-MM-DD"));
    if (parser.isSet(to) && !(toDate = QDate::fromString(parser.value(to), Qt::ISODate)).isValid())
        return usage(QStringLiteral("--to takes a date YYYY-MM-DD"));
    // Option values are checked before the command name, so a bad --port is reported even when the
    // command is also unknown.
    const Command* known = commandNamed(command);
    if (!known)
        return usage(QStringLiteral("unknown command '%1'").arg(command));
    // Reaching here with collect or check means they were placed after connection options. The
    // message shows the form that works.
    if (!known->oneTerminal)
        return usage(QStringLiteral("'%1' comes first and takes no connection options: termctl %1 %2")
                         .arg(command, QLatin1String(known->arguments)));
    int fingerIndex = 0, readScore = 80;
    if (command == QLatin1String("sim-finger")) {
        // A blank --enroll is refused as well as a missing one. The trimmed value is the one
        // passed to runSimFinger.
        if (!parser.isSet(enroll) || parser.value(enroll).trimmed().isEmpty() || !parser.isSet(finger))
            return usage(QStringLiteral("sim-finger needs --enroll and --finger"));
        // Finger indexes run from 0 to 9 and scores from 0 to 100. The score defaults to 80
        // through the option's default value.
        if (!integer(finger, fingerIndex) || fingerIndex < 0 || fingerIndex > 9)
            return usage(QStringLiteral("--finger takes 0..9"));
        if (!integer(score, readScore) || readScore < 0 || readScore > 100)
            return usage(QStringLiteral("--score takes 0..100"));
    }

    TTermSdk sdk;
    // The key is set before either connect call. It is left untouched when no --key was given.
    if (commKey != -1)
        sdk.SetCommKey(commKey);
    bool connected = false;
    if (parser.isSet(serial)) {
        int comPort = 0;
        // Port numbers start at 1. The error names the device path, for example port 3 opens
        // /dev/ttyS2 unless TERMSDK_COM3 is set.
        if (!integer(serial, comPort) || comPort < 1)
            return usage(QStringLiteral("--serial takes a port number from 1"));
        sdk.SetCommPort(comPort);
        connected = sdk.ConnectSerial(comPort, machineNumber, baudRate);
        if (!connected)
            return reportTerminalError(sdk, QStringLiteral("connect to serial port %1 (%2, machine %3)")
                                          .arg(comPort)
                                          .arg(TermSerialPortMap::devicePath(comPort))
                                          .arg(machineNumber));
    } else {
        connected = sdk.ConnectNetwork(parser.value(host), portNumber);
        if (!connected)
            return reportTerminalError(sdk, QStringLiteral("connect to %1:%2").arg(parser.value(host)).arg(portNumber));
        // Over TCP the machine number is always 1, so --machine has no effect there.
        machineNumber = 1;
    }

    int rc = 0;
    // The command is already known to be a one-terminal entry of kCommands, so the final else can
    // only be set-time.
    if (command == QLatin1String("info"))
        rc = runInfo(sdk, machineNumber);
    else if (command == QLatin1String("users"))
        rc = runUsers(sdk, machineNumber, parser.isSet(numeric));
    else if (command == QLatin1String("logs"))
        rc = runLogs(sdk, machineNumber, parser.isSet(numeric), fromDate, toDate);
    else if (command == QLatin1String("sim-finger"))
        rc = runSimFinger(sdk, parser.value(enroll).trimmed(), fingerIndex, readScore);
    else
        rc = runSetTime(sdk, machineNumber);
    // Output is flushed before the connection is closed, so every line written so far reaches
    // standard output.
    out().flush();
    sdk.Disconnect();
    return rc;
}
