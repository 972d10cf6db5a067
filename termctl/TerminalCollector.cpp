#include "TerminalCollector.h"

#include "AttendanceText.h"
#include "IntegerText.h"
#include "TTermSdk.h"
#include "TermError.h"

#include <QHash>

#include <stdexcept>
#include <utility>

namespace {
constexpr int kNoKey = -1;
// The most records of one time read again for the numbering (LogPositions::Position::tail).
constexpr quint32 kMaxOverlap = 1000;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

int tableInteger(const QString& text, const QString& column)
{
    const auto value = TerminalEntry::tableInteger(text);
    if (!value)
        throw Failure(QStringLiteral("【%1】“%2”不是整数").arg(column, text).toStdString());
    return *value;
}

QString sdkError(TTermSdk& sdk, const QString& what)
{
    int code = 0;
    sdk.GetLastErrorCode(code);
    QString text = QStringLiteral("%1 failed: error %2 (%3)").arg(what).arg(code).arg(TermError::text(code));
    const QString detail = sdk.lastErrorDetail();
    if (!detail.isEmpty() && detail != TermError::text(code))
        text += QStringLiteral(": ") + detail;
    return text;
}
// Identical records (登记号 and 时间) get 1, 2, ... in the order the terminal
// delivered them: a count per key as the records are made, no sort of the
// whole list afterwards. Within one terminal every 时间 has seconds or none,
// so the packed stamp and 登记号 are the whole key. The key is one 64-bit
// number, the stamp above the 登记号's serial among the terminal's distinct
// ones: a terminal's log is the biggest thing collecting it holds, and this
// is the part that grows with it.
class OccurrenceCounter {
public:
    int next(const QString& enrollNo, qint64 stamp)
    {
        auto id = m_enrolls.constFind(enrollNo);
        if (id == m_enrolls.constEnd()) {
            // More distinct enroll numbers than one transfer can carry records.
            if (m_enrolls.size() >= (qsizetype(1) << kEnrollBits))
                throw Failure("more distinct enroll numbers in one log than records a transfer can hold");
            id = m_enrolls.insert(enrollNo, quint32(m_enrolls.size()));
        }
        return ++m_counts[quint64(stamp) << kEnrollBits | *id];
    }

private:
    // A stamp (seconds from the start of the Julian day count) up to the year
    // 9999 takes 39 bits; this leaves 25 for the 登记号.
    static constexpr int kEnrollBits = 25;
    QHash<QString, quint32> m_enrolls;
    QHash<quint64, int> m_counts;
};

// 登记号 -> 姓名 (UTF-8) of the terminal's user list, read once per terminal.
QHash<QString, QByteArray> userNames(TTermSdk& sdk, int machine, bool numeric)
{
    QHash<QString, QByteArray> names;
    if (sdk.LoadAllUserIds(machine)) {
        TerminalUser user;
        while (nextTerminalUser(sdk, machine, numeric, user))
            if (!user.name.isEmpty())
                names.insert(user.enrollNo, user.name.toUtf8());
        return names;
    }
    int code = 0;
    sdk.GetLastErrorCode(code);
    if (code != TermError::NoData) // no users is no failure
        throw Failure(sdkError(sdk, QStringLiteral("LoadAllUserIds")).toStdString());
    return names;
}
} // namespace

qint64 CollectedRecord::pack(int year, int month, int day, int hour, int minute, int second)
{
    return QDate(year, month, day).toJulianDay() * 86400 + hour * 3600 + minute * 60 + second;
}

QString CollectedRecord::time() const
{
    const QDate date = QDate::fromJulianDay(stamp / 86400);
    const int seconds = int(stamp % 86400);
    return AttendanceText::timeText(date.year(), date.month(), date.day(), seconds / 3600, seconds / 60 % 60,
                                    seconds % 60, withSeconds);
}

int CollectedRecord::writeTime(char* out, bool seconds) const
{
    // The civil date of the Julian day by arithmetic alone (days from
    // 0000-03-01 in 400-year eras), cheaper than a QDate for every record.
    const qint64 days = stamp / 86400 - 1721120;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const int dayOfEra = int(days - era * 146097);
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int shifted = (5 * dayOfYear + 2) / 153;
    const int day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const int month = shifted < 10 ? shifted + 3 : shifted - 9;
    const int year = int(yearOfEra + era * 400) + (month <= 2 ? 1 : 0);
    const int time = int(stamp % 86400);
    auto put = [out](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[at + i] = char('0' + value % 10);
    };
    put(0, year, 4);
    out[4] = '-';
    put(5, month, 2);
    out[7] = '-';
    put(8, day, 2);
    out[10] = ' ';
    put(11, time / 3600, 2);
    out[13] = ':';
    put(14, time / 60 % 60, 2);
    if (!seconds)
        return 16;
    out[16] = ':';
    put(17, time % 60, 2);
    return 19;
}

bool nextTerminalUser(TTermSdk& sdk, int machine, bool numeric, TerminalUser& user)
{
    if (!numeric)
        return sdk.NextUserRecordStr(machine, user.enrollNo, user.name, user.password, user.privilege, user.enabled);
    int number = 0;
    if (!sdk.NextUserRecord(machine, number, user.name, user.password, user.privilege, user.enabled))
        return false;
    user.enrollNo = QString::number(number);
    return true;
}

QString terminalAddress(const TerminalEntry& entry)
{
    if (entry.isSerial())
        return QStringLiteral("COM%1:%2").arg(entry.serialPort.trimmed(), entry.deviceNo.trimmed());
    return QStringLiteral("%1:%2").arg(entry.ipAddress, entry.tcpPort.trimmed());
}

bool connectTerminal(TTermSdk& sdk, const TerminalEntry& entry, int& machine, QString& error)
{
    try {
        // Every conversion before the first call to the terminal, as the visit does.
        const int deviceNo = tableInteger(entry.deviceNo, TerminalEntry::kDeviceNo);
        machine = 1;
        int key = kNoKey;
        if (!entry.commPassword.isEmpty()) {
            try {
                key = integerFromText(entry.commPassword);
            } catch (const ConversionError& e) {
                throw Failure(QStringLiteral("【通讯密码】%1").arg(QString::fromUtf8(e.what())).toStdString());
            }
        }
        bool connected = false;
        if (entry.isSerial()) {
            machine = deviceNo;
            const int port = tableInteger(entry.serialPort, TerminalEntry::kSerialPort);
            const int baud = tableInteger(entry.baudRate, TerminalEntry::kBaudRate);
            if (key != kNoKey)
                sdk.SetCommKey(key);
            sdk.SetCommPort(port);
            connected = sdk.ConnectSerial(port, machine, baud);
        } else {
            const int port = tableInteger(entry.tcpPort, TerminalEntry::kTcpPort);
            if (key != kNoKey)
                sdk.SetCommKey(key);
            connected = sdk.ConnectNetwork(entry.ipAddress, port);
        }
        if (!connected)
            throw Failure(sdkError(sdk, QStringLiteral("connect")).toStdString());
        return true;
    } catch (const Failure& failure) {
        error = QString::fromUtf8(failure.what());
        return false;
    }
}

QString terminalError(TTermSdk& sdk, const QString& what)
{
    return sdkError(sdk, what);
}

TerminalHarvest collectTerminal(int index, const TerminalEntry& entry, QDate from, QDate to, bool keepRecords,
                                const RecordStream* stream, const LogPositions* positions)
{
    TerminalHarvest harvest;
    harvest.index = index;
    harvest.entry = entry;
    harvest.address = terminalAddress(entry);
    harvest.identity = harvest.address;
    TTermSdk sdk;
    bool connected = false;
    try {
        const int deviceNo = tableInteger(entry.deviceNo, TerminalEntry::kDeviceNo);
        int machine = 1;
        QString connectError;
        connected = connectTerminal(sdk, entry, machine, connectError);
        if (!connected)
            throw Failure(connectError.toStdString());

        QString serial;
        if (sdk.GetSerialNumber(machine, serial) && !serial.trimmed().isEmpty()) {
            harvest.identity = serial.trimmed();
            harvest.identityIsSerial = true;
        } else {
            harvest.identity = harvest.address;
        }
        const bool numeric = entry.isBlackWhite();
        // 姓名 goes to a database only (files show it empty, as QV does).
        const QHash<QString, QByteArray> names = stream ? userNames(sdk, machine, numeric) : QHash<QString, QByteArray>();

        qint64 firstLater = -1; // the first record later than the range: the next run starts there
        // Only what is new, when a position is kept under the terminal's serial number.
        harvest.positionKept = positions && harvest.identityIsSerial;
        bool loaded = false;
        // The records of the last run's last time are read again: a punch now
        // in that same minute is the same 登记号 and 时间 as one already
        // stored, and only with them does it get its right occurrence. They
        // count for the numbering and are not handed on again.
        quint32 overlap = 0;
        if (harvest.positionKept) {
            const LogPositions::Position kept = positions->find(harvest.identity);
            overlap = kept.log != 0 ? qMin(kept.tail, kept.position) : 0;
            harvest.reached = {kept.log, kept.position - overlap, 0};
            if (!sdk.LoadNewLogs(machine, harvest.reached.log, harvest.reached.position, harvest.wholeLog))
                throw Failure(sdkError(sdk, QStringLiteral("LoadNewLogs")).toStdString());
            if (harvest.wholeLog)
                overlap = 0;
            loaded = true;
        } else {
            loaded = sdk.LoadAllLogs(machine);
        }
        // The log is in the client's compact buffer now; the records are made only when asked for.
        if (stream)
            stream->begin(harvest);
        if (!loaded) {
            int code = 0;
            sdk.GetLastErrorCode(code);
            if (code != TermError::NoData) // an empty log is no failure
                throw Failure(sdkError(sdk, QStringLiteral("LoadAllLogs")).toStdString());
        } else {
            QString enrollNo;
            int terminalNo = 0, number = 0, enrollMachine = 0, verify = 0, state = 0, year = 0, month = 0, day = 0,
                hour = 0, minute = 0, second = 0, workCode = 0;
            qint64 lastStamp = -1;
            OccurrenceCounter occurrences;
            QHash<int, QByteArray> kinds; // 类型 words in UTF-8, by in/out state
            RecordChunk chunk;
            char time[19];
            for (;; ++harvest.moved) {
                if (numeric) {
                    if (!sdk.NextLogRecord(machine, terminalNo, number, enrollMachine, verify, state, year, month, day,
                                           hour, minute))
                        break;
                    enrollNo = QString::number(number);
                } else {
                    enrollNo.clear();
                    if (!sdk.NextLogRecordStr(machine, enrollNo, verify, state, year, month, day, hour, minute, second,
                                              workCode))
                        break;
                }
                const QDate date(year, month, day);
                if (!date.isValid())
                    throw Failure(QStringLiteral("a record's date %1-%2-%3 is not a date").arg(year).arg(month).arg(day)
                                      .toStdString());
                if (date > to && firstLater < 0)
                    firstLater = harvest.moved;
                if (firstLater < 0) { // the records of the last time taken: the next run's overlap
                    const qint64 stamp = CollectedRecord::pack(year, month, day, hour, minute, numeric ? 0 : second);
                    harvest.reached.tail = stamp == lastStamp ? qMin(harvest.reached.tail + 1, kMaxOverlap) : 1;
                    lastStamp = stamp;
                }
                if (date < from || date > to)
                    continue;
                // The test of AttendanceText::timeText, without making the text.
                if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || (!numeric && (second < 0 || second > 59)) ||
                    year < 0 || year > 9999)
                    throw Failure(QStringLiteral("a record's time %1:%2:%3 is not a time of day")
                                      .arg(hour).arg(minute).arg(second).toStdString());
                const qint64 stamp = CollectedRecord::pack(year, month, day, hour, minute, numeric ? 0 : second);
                const int occurrence = occurrences.next(enrollNo, stamp);
                // What the last run handed on already: counted for the numbering only.
                if (harvest.moved < overlap)
                    continue;
                ++harvest.recordCount;
                const CollectedRecord record{deviceNo, stamp, !numeric, enrollNo, AttendanceText::stateWord(state)};
                if (keepRecords)
                    harvest.records.append(record);
                if (stream) {
                    auto kind = kinds.constFind(state);
                    if (kind == kinds.constEnd())
                        kind = kinds.insert(state, record.kind.toUtf8());
                    record.writeTime(time, true);
                    chunk.add(occurrence, deviceNo, enrollNo, names.value(enrollNo), *kind, time, !numeric);
                    if (chunk.isFull())
                        stream->chunk(std::exchange(chunk, RecordChunk()));
                }
            }
            if (stream && !chunk.isEmpty())
                stream->chunk(std::move(chunk));
        }
        if (harvest.positionKept && loaded && firstLater >= 0)
            harvest.reached.position -= quint32(harvest.moved - firstLater);
        harvest.moved -= overlap;
        harvest.ok = true;
    } catch (const Failure& failure) {
        harvest.error = QString::fromUtf8(failure.what());
        harvest.records.clear();
        harvest.recordCount = 0;
    }
    if (connected) {
        const int machine = entry.isSerial() ? entry.deviceNo.trimmed().toInt() : 1;
        sdk.RefreshDeviceData(machine);
        sdk.SetDeviceEnabled(machine, true);
        sdk.Disconnect();
    }
    return harvest;
}
