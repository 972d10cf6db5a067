/*
 * Models one simulated terminal: its SimTerminalData plus two lookup tables, enroll to user
 * position and enroll text to text index, rebuilt whenever the data is replaced. Public operations
 * validate their input first and then change data only through the change* methods, each of which
 * appends an encoded part to m_changes and pushes an undo closure onto m_undo. commitChanges
 * forgets both; rollbackTo runs the closures newest first. applyChanges decodes a stored record
 * through applyRecord into the same change* methods, so live operations and replayed records share
 * one path. A small state machine in m_operation drives finger enrolment, verification and
 * identification, while LCD text, beeps, unlocks and voice are kept only in memory.
 */
#include "SimTerminal.h"

#include "Crc32.h"
#include "FingerTemplate.h"
#include "SimStore.h"
#include "TermError.h"
#include "WireReader.h"
#include "WireTime.h"
#include "WireWriter.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <cmath>
#include <memory>

namespace {

// Management log manipulation codes (docs/emulator.md).
enum Manipulation : qint32 {
    // Values stored in the manipulation field of management log records made by addSuperLog.
    UserWritten = 1,
    TemplateStored = 2,
    EnrollDataDeleted = 3,
    AdministratorsCleared = 4,
    AttendanceLogCleared = 5,
    ClockSet = 7,
    ParameterSet = 8,
    DataRestored = 9,
    FirmwareUpdated = 10,
};

// The parts of a change record (SimTerminal::pendingChanges()); a record is a
// sequence of them, each a kind byte and its fields in WireWriter layout.
enum ChangeKind : quint8 {
    // These bytes are what applyRecord dispatches on, so each value must stay as it is for records
    // already stored.
    UserFieldsChange = 1,  // str8 enroll, str8 name, str8 password, i32 privilege, u8 enabled
    TemplateChange = 2,    // str8 enroll, u8 finger, blob (empty: removed)
    RemoveUserChange = 3,  // str8 enroll
    ClearPrivilegesChange = 4,
    ClearAllChange = 5,    // users, attendance log, management log, enroll texts
    ClearLogsChange = 6,   // attendance log
    ParameterChange = 7,   // u8 index (0-based), i32 value
    ClockOffsetChange = 8, // i64 seconds
    SuperLogChange = 9,    // management log record appended
    FirmwareChange = 10,   // str16 name, u32 size, u32 crc, u32 time
    EnrollTextChange = 11, // str8 text appended
    LogChange = 12,        // u32 enroll text index, u32 time, u32 work code, u8 verify, u8 state
    ReplaceAllChange = 13, // blob: a data file image
    LogIdentityChange = 14, // u64 the attendance log's new identity
};

// Limits in UTF-8 bytes, not characters; numeric enroll numbers run from 1 to kMaxNumericEnroll.
constexpr int kMaxNameBytes = 64;
constexpr int kMaxPasswordBytes = 16;
constexpr int kMaxTextEnrollBytes = 24;
constexpr qint64 kMaxNumericEnroll = 99999999;

// Text enrolls and anything toInt rejects give 0, so management records for them carry target 0.
qint32 enrollAsInt(const QString& enroll)
{
    bool ok = false;
    const int v = enroll.toInt(&ok);
    return ok ? v : 0;
}

} // namespace

SimTerminal::SimTerminal(int machineNumber, SimKind kind)
{
    m_data.kind = kind;
    m_data.parameters = defaultParameters(machineNumber, kind);
    m_data.logIdentity = newLogIdentity();
    // Fills the LCD with blank rows, so writeLcd always finds a full-width line to edit.
    clearLcd();
}

quint64 SimTerminal::newLogIdentity()
{
    quint64 identity = 0;
    // Zero is excluded because applyRecord refuses a log identity of 0.
    while (identity == 0)
        identity = QRandomGenerator::system()->generate64();
    return identity;
}

std::array<qint32, SimTerminalData::ParameterCount> SimTerminal::defaultParameters(int machineNumber, SimKind kind)
{
    // parameters[1], the Device ID, takes machineNumber; replaceData and restoreData carry it
    // over.
    const bool bw = kind == SimKind::BlackWhite;
    // Index i holds GetDeviceInfo(i + 1). Times are hour * 256 + minute; 0xFFFF is "not set".
    return {{
        10,            // 1 registrable administrators
        machineNumber, // 2 Device ID
        1,             // 3 language: Simplified Chinese
        0,             // 4 auto power off time
        150,           // 5 lock control delay (20 ms units)
        99,            // 6 attendance record warning
        99,            // 7 management record warning
        2,             // 8 confirm interval time
        bw ? 4 : 6,    // 9 baud rate: 19200 bps / 115200 bps
        0,             // 10 parity: none
        0,             // 11 stop bits: one
        1,             // 12 date separator: "-"
        bw ? 0 : 1,    // 13 network
        1,             // 14 RS232
        bw ? 1 : 0,    // 15 RS485
        1,             // 16 voice
        2,             // 17 identification speed: auto
        0,             // 18 idle
        0xFFFF,        // 19 shutdown time
        0xFFFF,        // 20 power-on time
        0xFFFF,        // 21 sleep time
        0xFFFF,        // 22 auto bell
        35,            // 23 match threshold
        45,            // 24 register threshold
        25,            // 25 1:1 threshold
        1,             // 26 show score
        1,             // 27 unlock person count
        0,             // 28 only verify number card
        8,             // 29 net speed: AUTO
        0,             // 30 must register card
        10,            // 31 temporary state timeout
        10,            // 32 number input timeout
        30,            // 33 menu timeout
        0,             // 34 date format
        0,             // 35 only 1:1
    }};
}

QString SimTerminal::kindName(SimKind kind)
{
    switch (kind) {
    case SimKind::BlackWhite: return QStringLiteral("bw");
    case SimKind::Color: return QStringLiteral("color");
    case SimKind::Face: return QStringLiteral("face");
    }
    return QString();
}

bool SimTerminal::kindFromName(const QString& name, SimKind& kind)
{
    // An unknown name returns false and leaves kind unchanged.
    if (name == QLatin1String("bw"))
        kind = SimKind::BlackWhite;
    else if (name == QLatin1String("color"))
        kind = SimKind::Color;
    else if (name == QLatin1String("face"))
        kind = SimKind::Face;
    else
        return false;
    return true;
}

QString SimTerminal::serialNumber() const
{
    static const char kLetters[] = {'B', 'C', 'F'};
    // e.g. a Color terminal with machine number 7 gives "TSC00000007": the letter follows the kind
    // order and the number is padded to 8 digits.
    return QStringLiteral("TS%1%2").arg(QLatin1Char(kLetters[int(kind())])).arg(machineNumber(), 8, 10, QLatin1Char('0'));
}

QString SimTerminal::productCode() const
{
    switch (kind()) {
    case SimKind::BlackWhite: return QStringLiteral("TS-BW200");
    case SimKind::Color: return QStringLiteral("TS-C300");
    case SimKind::Face: return QStringLiteral("TS-F500");
    }
    return QString();
}

QString SimTerminal::firmwareVersion() const
{
    QString version;
    switch (kind()) {
    case SimKind::BlackWhite: version = QStringLiteral("Ver 5.20 2021-06-18"); break;
    case SimKind::Color: version = QStringLiteral("Ver 6.60 2023-03-02"); break;
    case SimKind::Face: version = QStringLiteral("Ver 8.10 2024-01-15"); break;
    }
    // Appends the number of firmware records accepted, e.g. " (updated 2)".
    if (!m_data.firmware.empty())
        version += QStringLiteral(" (updated %1)").arg(m_data.firmware.size());
    return version;
}

void SimTerminal::replaceData(SimTerminalData data, bool keepIdentity)
{
    // keepIdentity keeps this terminal's kind and Device ID in place of the ones in data.
    if (keepIdentity) {
        data.kind = m_data.kind;
        data.parameters[1] = m_data.parameters[1];
    }
    m_data = std::move(data);
    // The lookup tables hold positions into the vectors, so they are rebuilt for the new data.
    rebuildIndex();
    // Nothing is recorded or made undoable here, and any finger operation is dropped because its
    // user may no longer exist.
    m_operation = Operation::Idle;
}

void SimTerminal::restoreData(SimTerminalData data)
{
    data.kind = m_data.kind;
    data.parameters[1] = m_data.parameters[1];
    // Goes through changeReplaceAll, so the restore is recorded and can be rolled back, unlike
    // replaceData.
    changeReplaceAll(std::move(data));
    // The image's log may be an older state of this one, or another terminal's.
    changeLogIdentity(newLogIdentity());
    m_operation = Operation::Idle;
    // Logged after the replace, so the record lands in the restored data instead of being
    // overwritten by it.
    addSuperLog(DataRestored);
}

void SimTerminal::rebuildIndex()
{
    m_userIndex.clear();
    // A later duplicate enroll would overwrite an earlier one here; deserialize refuses such data.
    for (qsizetype i = 0; i < qsizetype(m_data.users.size()); ++i)
        m_userIndex.insert(m_data.users[size_t(i)].enroll, i);
    m_enrollIds.clear();
    for (qsizetype i = 0; i < m_data.enrollTexts.size(); ++i)
        m_enrollIds.insert(QString::fromUtf8(m_data.enrollTexts.at(i)), quint32(i));
}

// An empty result means invalid and every caller checks for it. Numeric terminals parse and
// reprint the number, so " 007" becomes "7" and 0 or 100000000 are refused; text terminals keep
// the trimmed text if it has 1 to 24 UTF-8 bytes.
QString SimTerminal::canonicalEnroll(const QString& enroll) const
{
    const QString t = enroll.trimmed();
    if (numericEnroll()) {
        bool ok = false;
        const qint64 v = t.toLongLong(&ok);
        if (!ok || v < 1 || v > kMaxNumericEnroll)
            return QString();
        return QString::number(v);
    }
    if (t.isEmpty() || t.toUtf8().size() > kMaxTextEnrollBytes)
        return QString();
    return t;
}

// Log records hold an index into enrollTexts rather than the text; e.g. the first punch of "7" on
// an empty terminal appends the text and gets index 0, and later punches reuse it.
quint32 SimTerminal::internEnroll(const QString& canonical)
{
    auto it = m_enrollIds.constFind(canonical);
    if (it != m_enrollIds.constEnd())
        return it.value();
    changeAppendEnrollText(canonical.toUtf8());
    return quint32(m_data.enrollTexts.size() - 1);
}

void SimTerminal::addAttendanceLog(const QString& canonical, quint32 time, quint8 verifyMode, quint8 inOutMode,
                                   quint32 workCode)
{
    SimLogRecord r;
    r.enrollId = internEnroll(canonical);
    r.time = time;
    r.verifyMode = verifyMode;
    r.inOutMode = inOutMode;
    r.workCode = workCode;
    changeAppendLog(r);
}

int SimTerminal::punch(const QString& enroll, quint32 time, quint8 verifyMode, quint8 inOutMode, quint32 workCode,
                       int count)
{
    const QString key = canonicalEnroll(enroll);
    if (key.isEmpty() || count < 1 || count > MaxPunches)
        return TermError::InvalidArgument;
    // Time 0 means the terminal's current clock; numeric terminals round down to a multiple of 60,
    // e.g. 1000 becomes 960.
    quint32 t = time != 0 ? time : clockWire();
    if (numericEnroll())
        t -= t % 60;
    // The last of count records, spaced 60 apart, must still fit in 32 bits; e.g. t = 0xFFFFFF00
    // allows count 5 (+240) but not 6 (+300).
    if (quint64(t) + quint64(count - 1) * 60 > 0xFFFFFFFFull)
        return TermError::InvalidArgument;
    for (int i = 0; i < count; ++i)
        addAttendanceLog(key, t + quint32(i) * 60, verifyMode, inOutMode, workCode);
    return TermError::None;
}

const SimUser* SimTerminal::findUser(const QString& canonical) const
{
    auto it = m_userIndex.constFind(canonical);
    // The pointer is only valid until the users vector next changes, since the index stores
    // positions.
    return it == m_userIndex.constEnd() ? nullptr : &m_data.users[size_t(it.value())];
}

SimUser* SimTerminal::user(const QString& canonical)
{
    auto it = m_userIndex.constFind(canonical);
    return it == m_userIndex.constEnd() ? nullptr : &m_data.users[size_t(it.value())];
}

void SimTerminal::addSuperLog(qint32 manipulation, qint32 target, qint32 params1, qint32 params2)
{
    SimSuperLogRecord r;
    // Each record is stamped with the terminal clock, not the host clock, and is added through
    // changeAppendSuperLog, so it is recorded and undone like any other change.
    r.operatorEnroll = 0; // the host computer
    r.targetEnroll = target;
    r.manipulation = manipulation;
    r.params1 = params1;
    r.params2 = params2;
    r.time = clockWire();
    changeAppendSuperLog(r);
}

int SimTerminal::writeUser(const QString& enroll, const QString& name, const QString& password, int privilege,
                           bool enabled)
{
    const QString key = canonicalEnroll(enroll);
    if (key.isEmpty() || privilege < 0 || privilege > 255 || name.toUtf8().size() > kMaxNameBytes ||
        password.toUtf8().size() > kMaxPasswordBytes)
        return TermError::InvalidArgument;
    // Capacity only limits new users; an existing user can always be rewritten.
    if (!findUser(key) && qsizetype(m_data.users.size()) >= userCapacity())
        return TermError::Refused;
    changeUserFields(key, name, password, privilege, enabled);
    addSuperLog(UserWritten, enrollAsInt(key));
    return TermError::None;
}

int SimTerminal::readUser(const QString& enroll, SimUser& out) const
{
    const QString key = canonicalEnroll(enroll);
    if (key.isEmpty())
        return TermError::InvalidArgument;
    const SimUser* u = findUser(key);
    if (!u)
        return TermError::NoData;
    out = *u;
    return TermError::None;
}

int SimTerminal::setTemplate(const QString& enroll, int finger, const QByteArray& data)
{
    const QString key = canonicalEnroll(enroll);
    if (key.isEmpty() || finger < 0 || finger > 9 || data.isEmpty() || data.size() > 2048)
        return TermError::InvalidArgument;
    const SimUser* u = findUser(key);
    if (!u)
        return TermError::NoData;
    // Replacing a template in an occupied slot adds none, so only an empty slot is checked against
    // capacity.
    if (u->templates[size_t(finger)].isEmpty() && templateCount() >= fingerCapacity())
        return TermError::Refused;
    changeTemplate(key, finger, data);
    addSuperLog(TemplateStored, enrollAsInt(key), finger);
    return TermError::None;
}

int SimTerminal::readTemplate(const QString& enroll, int finger, QByteArray& out) const
{
    const QString key = canonicalEnroll(enroll);
    if (key.isEmpty() || finger < 0 || finger > 9)
        return TermError::InvalidArgument;
    const SimUser* u = findUser(key);
    if (!u || u->templates[size_t(finger)].isEmpty())
        return TermError::NoData;
    out = u->templates[size_t(finger)];
    return TermError::None;
}

int SimTerminal::deleteTemplate(const QString& enroll, int finger)
{
    const QString key = canonicalEnroll(enroll);
    if (key.isEmpty() || finger < 0 || finger > 9)
        return TermError::InvalidArgument;
    const SimUser* u = findUser(key);
    if (!u || u->templates[size_t(finger)].isEmpty())
        return TermError::NoData;
    // Removal is recorded as an empty template in that slot.
    changeTemplate(key, finger, QByteArray());
    addSuperLog(EnrollDataDeleted, enrollAsInt(key), finger);
    return TermError::None;
}

int SimTerminal::deleteEnrollData(const QString& enroll, int backupNumber)
{
    const QString key = canonicalEnroll(enroll);
    if (key.isEmpty() || backupNumber < 0 || backupNumber > 12)
        return TermError::InvalidArgument;
    const SimUser* u = findUser(key);
    if (!u)
        return TermError::NoData;
    // backupNumber 0 to 9 is a finger, 10 the password, 11 a card and 12 the whole user; only the
    // cases that change something log EnrollDataDeleted.
    if (backupNumber <= 9) {
        if (u->templates[size_t(backupNumber)].isEmpty())
            return TermError::NoData;
        changeTemplate(key, backupNumber, QByteArray());
    } else if (backupNumber == 10) {
        if (u->password.isEmpty())
            return TermError::NoData;
        changeUserFields(key, u->name, QString(), u->privilege, u->enabled);
    } else if (backupNumber == 11) {
        return TermError::NoData; // no cards are kept
    } else {
        changeRemoveUser(key);
    }
    addSuperLog(EnrollDataDeleted, enrollAsInt(key), backupNumber);
    return TermError::None;
}

int SimTerminal::setEnrollData(const QString& enroll, int finger, int privilege, const QByteArray& data, int password)
{
    const QString key = canonicalEnroll(enroll);
    if (key.isEmpty() || finger < 0 || finger > 9 || privilege < 0 || privilege > 255 || data.isEmpty() ||
        data.size() > 2048)
        return TermError::InvalidArgument;
    // Everything is checked before anything changes: a refused template must not leave a new user behind.
    const SimUser* u = findUser(key);
    if (!u && qsizetype(m_data.users.size()) >= userCapacity())
        return TermError::Refused;
    if ((!u || u->templates[size_t(finger)].isEmpty()) && templateCount() >= fingerCapacity())
        return TermError::Refused;
    // When the user is new it is created with empty name and password and looked up again, since
    // the first change can move the vector.
    if (!u) {
        changeUserFields(key, QString(), QString(), privilege, true);
        addSuperLog(UserWritten, enrollAsInt(key));
        u = findUser(key);
    }
    // A password of 0 keeps the stored one; e.g. 1234 stores "1234". setTemplate then checks its
    // own conditions again and logs TemplateStored.
    changeUserFields(key, u->name, password != 0 ? QString::number(password) : u->password, privilege, u->enabled);
    return setTemplate(key, finger, data);
}

void SimTerminal::clearAdministrators()
{
    changeClearPrivileges();
    addSuperLog(AdministratorsCleared);
}

void SimTerminal::clearAllData()
{
    changeClearAll();
    // No management record is added, since the clear empties that log too; the fresh identity
    // marks the attendance log as a new one.
    changeLogIdentity(newLogIdentity());
}

void SimTerminal::clearAttendanceLogs()
{
    changeClearLogs();
    changeLogIdentity(newLogIdentity());
    addSuperLog(AttendanceLogCleared);
}

int SimTerminal::getInfo(int index, int& value) const
{
    // Indexes are 1-based on the API and 0-based in parameters.
    if (index < 1 || index > SimTerminalData::ParameterCount)
        return TermError::InvalidArgument;
    value = m_data.parameters[size_t(index - 1)];
    return TermError::None;
}

int SimTerminal::setInfo(int index, int value)
{
    if (index < 1 || index > SimTerminalData::ParameterCount)
        return TermError::InvalidArgument;
    // Only the Device ID at index 2 has a range, 1 to 255.
    if (index == 2 && (value < 1 || value > 255))
        return TermError::InvalidArgument;
    changeParameter(index - 1, value);
    addSuperLog(ParameterSet, 0, index, value);
    return TermError::None;
}

int SimTerminal::userCapacity() const
{
    const int nominal = kind() == SimKind::BlackWhite ? 10000 : 3000;
    // Never below the number of users held, so data loaded beyond the nominal limit does not
    // report a negative free count.
    return qMax(nominal, int(m_data.users.size()));
}

int SimTerminal::fingerCapacity() const
{
    return kind() == SimKind::BlackWhite ? 8000 : 3000;
}

int SimTerminal::logCapacity() const
{
    const int nominal = kind() == SimKind::BlackWhite ? 100000 : 200000;
    return qMax(nominal, int(m_data.logs.size()));
}

int SimTerminal::templateCount() const
{
    int count = 0;
    for (const SimUser& u : m_data.users)
        for (const QByteArray& t : u.templates)
            count += t.isEmpty() ? 0 : 1;
    return count;
}

int SimTerminal::status(int index, int& value) const
{
    int templates = 0;
    int admins = 0;
    int passwords = 0;
    for (const SimUser& u : m_data.users) {
        admins += u.privilege != 0 ? 1 : 0;
        passwords += u.password.isEmpty() ? 0 : 1;
        for (const QByteArray& t : u.templates)
            templates += t.isEmpty() ? 0 : 1;
    }
    const int users = int(m_data.users.size());
    const int logs = int(m_data.logs.size());
    // Raised to the template count, so free templates at index 10 never go negative; e.g. 8005
    // templates on a BlackWhite terminal report capacity 8005 and 0 free.
    const int fingerCap = qMax(fingerCapacity(), templates);
    switch (index) {
    case 1: value = admins; break;
    case 2: value = users; break;
    case 3: value = templates; break;
    case 4: value = passwords; break;
    case 5: value = int(m_data.superLogs.size()); break;
    case 6: value = logs; break;
    case 7: value = fingerCap; break;
    case 8: value = userCapacity(); break;
    case 9: value = logCapacity(); break;
    case 10: value = fingerCap - templates; break;
    case 11: value = userCapacity() - users; break;
    case 12: value = logCapacity() - logs; break;
    default: return TermError::InvalidArgument;
    }
    return TermError::None;
}

QDateTime SimTerminal::clock() const
{
    // The terminal clock is the host's local time plus the stored offset.
    return QDateTime::currentDateTime().addSecs(m_data.clockOffsetSeconds);
}

quint32 SimTerminal::clockWire() const
{
    return WireTime::fromDateTime(clock());
}

int SimTerminal::setClock(const QDateTime& wanted)
{
    if (!wanted.isValid())
        return TermError::InvalidArgument;
    const QDateTime now = QDateTime::currentDateTime();
    // Both are wall-clock times; compare them as such, ignoring zone changes.
    const QDateTime a(now.date(), now.time(), Qt::UTC);
    const QDateTime b(wanted.date(), wanted.time(), Qt::UTC);
    changeClockOffset(a.secsTo(b));
    addSuperLog(ClockSet);
    return TermError::None;
}

int SimTerminal::writeLcd(int row, int column, const QString& text)
{
    if (row < 0 || row >= LcdRows || column < 0 || column >= LcdColumns)
        return TermError::InvalidArgument;
    QString line = m_lcd.at(row);
    // Text is cut to the columns left from column, so the row keeps LcdColumns characters.
    const QString part = text.left(LcdColumns - column);
    line.replace(column, part.size(), part);
    m_lcd[row] = line;
    return TermError::None;
}

void SimTerminal::clearLcd()
{
    m_lcd = QStringList(LcdRows, QString(LcdColumns, QLatin1Char(' ')));
}

int SimTerminal::beep(int delayMs)
{
    if (delayMs < 0 || delayMs > 60000)
        return TermError::InvalidArgument;
    // Beeps and unlocks are only counted; delays are range-checked but not waited for.
    ++m_beeps;
    return TermError::None;
}

int SimTerminal::unlock(int delay)
{
    if (delay < 0 || delay > 65535)
        return TermError::InvalidArgument;
    ++m_unlocks;
    return TermError::None;
}

int SimTerminal::playVoice(int position, int length)
{
    // Compared without adding: position + length overflows for positions near INT_MAX.
    if (position < 0 || position >= VoiceMemory || length < 1 || length > VoiceMemory - position)
        return TermError::InvalidArgument;
    // Stores the position in the same field that playVoiceByIndex uses for an index.
    m_lastVoice = position;
    return TermError::None;
}

int SimTerminal::playVoiceByIndex(int index)
{
    if (index < 0 || index >= VoiceCount)
        return TermError::InvalidArgument;
    m_lastVoice = index;
    return TermError::None;
}

int SimTerminal::startFingerOperation(const QString& enroll, int finger, Operation operation)
{
    const QString key = canonicalEnroll(enroll);
    if (key.isEmpty() || finger < 0 || finger > 9)
        return TermError::InvalidArgument;
    // Only one finger operation runs at a time.
    if (m_operation != Operation::Idle)
        return TermError::Busy;
    const SimUser* u = findUser(key);
    const bool enrolled = u && !u->templates[size_t(finger)].isEmpty();
    // Enrolment needs no existing user; placeFinger creates it when enrolment completes.
    if (operation == Operation::Enrolling && enrolled)
        return TermError::Refused; // that finger is enrolled already
    if (operation == Operation::Verifying && !enrolled)
        return TermError::NoData;
    // The enroll and finger are kept so placeFinger can finish against them whatever finger is
    // placed.
    m_operation = operation;
    m_operationEnroll = key;
    m_operationFinger = finger;
    m_presses = 0;
    return TermError::None;
}

int SimTerminal::startEnroll(const QString& enroll, int finger)
{
    return startFingerOperation(enroll, finger, Operation::Enrolling);
}

int SimTerminal::startVerify(const QString& enroll, int finger)
{
    return startFingerOperation(enroll, finger, Operation::Verifying);
}

int SimTerminal::startIdentify()
{
    if (m_operation != Operation::Idle)
        return TermError::Busy;
    // Starts only when some user holds a template, so identification always has something to
    // match.
    for (const SimUser& u : m_data.users)
        for (const QByteArray& t : u.templates)
            if (!t.isEmpty()) {
                m_operation = Operation::Identifying;
                return TermError::None;
            }
    return TermError::NoData;
}

bool SimTerminal::fingerMatches(const QByteArray& stored, const QString& storedEnroll, int storedFinger,
                                const QString& placedEnroll, int placedFinger)
{
    if (stored.isEmpty())
        return false;
    // A well-formed stored template matches only the template built for the placed enroll and
    // finger at the same size; any other stored bytes match by enroll and finger number.
    if (FingerTemplate::isWellFormed(stored))
        return stored == FingerTemplate::forFinger(placedEnroll, placedFinger, int(stored.size()));
    return storedEnroll == placedEnroll && storedFinger == placedFinger;
}

int SimTerminal::placeFinger(const QString& enroll, int finger, int score, FingerOutcome& out)
{
    const QString key = canonicalEnroll(enroll);
    if (key.isEmpty() || finger < 0 || finger > 9 || score < 0 || score > 100)
        return TermError::InvalidArgument;
    if (m_operation == Operation::Idle)
        return TermError::Refused; // nothing waits for a finger
    // The score is only echoed in out; it does not decide a match.
    out = FingerOutcome();
    out.operation = m_operation;
    out.score = score;
    switch (m_operation) {
    case Operation::Enrolling: {
        // Each press until EnrollPresses counts down; the last one completes the enrolment.
        if (++m_presses < EnrollPresses) {
            out.pressesLeft = EnrollPresses - m_presses;
            return TermError::None;
        }
        // Idle is set before any write, so a refused write does not leave the operation waiting.
        m_operation = Operation::Idle;
        if (!findUser(m_operationEnroll)) {
            // Creating the user through writeUser applies its capacity check and logs UserWritten.
            if (const int rc = writeUser(m_operationEnroll, QString(), QString(), 0, true); rc != TermError::None)
                return rc;
        }
        // The template is built from the placed enroll and finger but stored under the
        // operation's, so a later verify matches only when the same finger is placed again;
        // capacity can still refuse it.
        const int rc = setTemplate(m_operationEnroll, m_operationFinger,
                                   FingerTemplate::forFinger(key, finger, EnrolledTemplateBytes));
        out.stored = rc == TermError::None;
        return rc;
    }
    case Operation::Verifying: {
        m_operation = Operation::Idle;
        out.verifyEvent = true;
        // A verify ends after one press and matches only against the user and finger named when it
        // started.
        const SimUser* u = findUser(m_operationEnroll);
        if (u && fingerMatches(u->templates[size_t(m_operationFinger)], u->enroll, m_operationFinger, key, finger))
            out.matchedEnroll = u->enroll;
        return TermError::None;
    }
    case Operation::Identifying:
        m_operation = Operation::Idle;
        out.verifyEvent = true;
        // Scans every user and finger; once a match is found, no later slot replaces it, so the
        // first match in vector order wins.
        for (const SimUser& u : m_data.users)
            for (int f = 0; f < 10 && out.matchedEnroll.isEmpty(); ++f)
                if (fingerMatches(u.templates[size_t(f)], u.enroll, f, key, finger))
                    out.matchedEnroll = u.enroll;
        return TermError::None;
    case Operation::Idle:
        break;
    }
    return TermError::Refused;
}

int SimTerminal::acceptFirmware(const QString& fileName, const QByteArray& content, quint32 crc)
{
    if (content.isEmpty())
        return TermError::InvalidArgument;
    // Only a CRC that matches the content is accepted; the record keeps name, size, CRC and time,
    // not the content.
    if (Crc32::compute(content.constData(), content.size()) != crc)
        return TermError::InvalidArgument;
    SimFirmwareRecord r;
    r.fileName = fileName;
    r.size = quint32(content.size());
    r.crc = crc;
    r.time = clockWire();
    changeAppendFirmware(r);
    addSuperLog(FirmwareUpdated, 0, int(r.size));
    return TermError::None;
}

QByteArray SimTerminal::captureImage(bool fullImage, int& width, int& height) const
{
    width = fullImage ? 256 : 128;
    height = fullImage ? 288 : 144;
    // BMP rows are padded to a multiple of 4 bytes; the pixels follow the 14-byte file header,
    // 40-byte info header and 256-entry grey palette, at offset 1078.
    const int rowBytes = (width + 3) & ~3;
    const int pixelBytes = rowBytes * height;
    const int offset = 14 + 40 + 256 * 4;
    QByteArray bmp(offset + pixelBytes, '\0');
    auto* p = reinterpret_cast<uchar*>(bmp.data());
    p[0] = 'B';
    p[1] = 'M';
    qToLittleEndian<quint32>(quint32(bmp.size()), p + 2);
    qToLittleEndian<quint32>(quint32(offset), p + 10);
    qToLittleEndian<quint32>(40, p + 14);
    qToLittleEndian<qint32>(width, p + 18);
    qToLittleEndian<qint32>(height, p + 22);
    qToLittleEndian<quint16>(1, p + 26);
    qToLittleEndian<quint16>(8, p + 28);
    qToLittleEndian<quint32>(quint32(pixelBytes), p + 34);
    qToLittleEndian<quint32>(256, p + 46);
    for (int i = 0; i < 256; ++i) {
        uchar* e = p + 54 + 4 * i;
        e[0] = e[1] = e[2] = uchar(i);
    }
    // Ridges: concentric ellipses around a core a little below the centre.
    const double cx = width / 2.0;
    const double cy = height * 0.45;
    for (int y = 0; y < height; ++y) {
        // BMP stores rows bottom up, so image row y goes to file row height - 1 - y.
        uchar* row = p + offset + (height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const double dx = (x - cx) / width;
            const double dy = (y - cy) / height;
            const double r = std::sqrt(dx * dx * 1.6 + dy * dy) * (fullImage ? 90.0 : 45.0);
            const double edge = dx * dx * 4 + dy * dy * 3.2;
            // Pixels outside the outer ellipse are white; inside, a sine of the scaled distance
            // gives grey rings around the core.
            row[x] = edge > 0.9 ? 255 : uchar(128 + 110 * std::sin(r * 3.14159));
        }
    }
    return bmp;
}

// ---- Recorded changes ----

void SimTerminal::commitChanges()
{
    // Once committed, the changes can no longer be rolled back.
    m_changes.clear();
    m_undo.clear();
}

void SimTerminal::rollbackChanges()
{
    rollbackTo(0);
}

void SimTerminal::rollbackTo(size_t mark)
{
    // Undos run newest first because later closures rely on the state earlier changes made; e.g. a
    // template set on a new user must be reset before that user is popped.
    while (m_undo.size() > mark) {
        m_undo.back()();
        m_undo.pop_back();
    }
    // Only a full rollback clears the encoded changes; a partial one leaves them for the caller to
    // trim, as applyChanges does.
    if (m_undo.empty())
        m_changes.clear();
}

bool SimTerminal::applyChanges(const QByteArray& record, QString& error)
{
    const size_t mark = m_undo.size();
    const qsizetype at = m_changes.size();
    // On failure only this record's parts are undone and cut from m_changes; earlier uncommitted
    // changes stay.
    if (!applyRecord(record)) {
        rollbackTo(mark);
        m_changes.truncate(at);
        error = QStringLiteral("a change record that does not fit the data (%1 bytes)").arg(record.size());
        return false;
    }
    // On success everything uncommitted is forgotten, including what the replay itself appended to
    // m_changes.
    commitChanges();
    return true;
}

bool SimTerminal::applyRecord(const QByteArray& record)
{
    WireReader r(record);
    // Parts are applied one after another, each validated before its change* call, and the first
    // bad part stops the record.
    while (r.ok() && !r.atEnd()) {
        switch (r.u8()) {
        case UserFieldsChange: {
            const QString enroll = r.str8();
            const QString name = r.str8();
            const QString password = r.str8();
            const qint32 privilege = r.i32();
            const bool enabled = r.u8() != 0;
            if (!r.ok() || enroll.isEmpty())
                return false;
            changeUserFields(enroll, name, password, privilege, enabled);
            break;
        }
        case TemplateChange: {
            const QString enroll = r.str8();
            const quint8 finger = r.u8();
            // Templates up to 0xFFFF bytes are accepted here; changeTemplate refuses an unknown
            // user or finger.
            const QByteArray data = r.blob(0xFFFF);
            if (!r.ok() || finger > 9 || !changeTemplate(enroll, finger, data))
                return false;
            break;
        }
        case RemoveUserChange: {
            const QString enroll = r.str8();
            if (!r.ok() || !changeRemoveUser(enroll))
                return false;
            break;
        }
        case ClearPrivilegesChange: changeClearPrivileges(); break;
        case ClearAllChange: changeClearAll(); break;
        case ClearLogsChange: changeClearLogs(); break;
        case ParameterChange: {
            const quint8 index = r.u8();
            const qint32 value = r.i32();
            if (!r.ok() || index >= SimTerminalData::ParameterCount)
                return false;
            changeParameter(index, value);
            break;
        }
        case ClockOffsetChange: {
            const qint64 seconds = r.i64();
            if (!r.ok() || !SimStore::plausibleClockOffset(seconds))
                return false;
            changeClockOffset(seconds);
            break;
        }
        case SuperLogChange: {
            const SimSuperLogRecord rec = WireRecords::readSuperLog(r);
            if (!r.ok())
                return false;
            changeAppendSuperLog(rec);
            break;
        }
        case FirmwareChange: {
            SimFirmwareRecord f;
            f.fileName = r.str16();
            f.size = r.u32();
            f.crc = r.u32();
            f.time = r.u32();
            if (!r.ok())
                return false;
            changeAppendFirmware(f);
            break;
        }
        case EnrollTextChange: {
            const QByteArray text = r.str8Bytes();
            if (!r.ok())
                return false;
            changeAppendEnrollText(text);
            break;
        }
        case LogChange: {
            SimLogRecord rec;
            rec.enrollId = r.u32();
            rec.time = r.u32();
            rec.workCode = r.u32();
            rec.verifyMode = r.u8();
            rec.inOutMode = r.u8();
            // The text index is checked against the texts present at this point of the replay, so
            // an EnrollTextChange must come before a log that uses it.
            if (!r.ok() || rec.enrollId >= quint32(m_data.enrollTexts.size()))
                return false;
            changeAppendLog(rec);
            break;
        }
        case LogIdentityChange: {
            const quint64 identity = quint64(r.i64());
            if (!r.ok() || identity == 0)
                return false;
            changeLogIdentity(identity);
            break;
        }
        case ReplaceAllChange: {
            const QByteArray image = r.blob();
            SimTerminalData data;
            QString why;
            // The image goes through the full deserialize checks before anything is replaced.
            if (!r.ok() || !SimStore::deserialize(image, data, why))
                return false;
            changeReplaceAll(std::move(data));
            break;
        }
        default:
            // An unknown kind stops the replay, since the length of its fields cannot be known.
            return false;
        }
    }
    // Catches a read that failed on the last part.
    return r.ok();
}

void SimTerminal::changeUserFields(const QString& enroll, const QString& name, const QString& password, int privilege,
                                   bool enabled)
{
    WireWriter w;
    w.u8(UserFieldsChange).str8(enroll).str8(name).str8(password).i32(privilege).u8(enabled ? 1 : 0);
    m_changes += w.data();
    if (SimUser* u = user(enroll)) {
        // The old fields are captured by value and the user is looked up again by enroll when
        // undoing, since the stored pointer may be stale by then.
        m_undo.push_back([this, enroll, old = SimUser{QString(), u->name, u->password, u->privilege, u->enabled, {}}] {
            SimUser* v = user(enroll);
            v->name = old.name;
            v->password = old.password;
            v->privilege = old.privilege;
            v->enabled = old.enabled;
        });
        u->name = name;
        u->password = password;
        u->privilege = privilege;
        u->enabled = enabled;
        return;
    }
    SimUser fresh;
    fresh.enroll = enroll;
    fresh.name = name;
    fresh.password = password;
    fresh.privilege = privilege;
    fresh.enabled = enabled;
    m_data.users.push_back(std::move(fresh));
    m_userIndex.insert(enroll, qsizetype(m_data.users.size()) - 1);
    // The undo pops the last user, which is right because undos run newest first and the new user
    // is still last.
    m_undo.push_back([this, enroll] {
        m_data.users.pop_back();
        m_userIndex.remove(enroll);
    });
}

bool SimTerminal::changeTemplate(const QString& enroll, int finger, const QByteArray& data)
{
    SimUser* u = user(enroll);
    // An unknown user or finger returns false with nothing recorded.
    if (!u || finger < 0 || finger > 9)
        return false;
    WireWriter w;
    w.u8(TemplateChange).str8(enroll).u8(quint8(finger)).blob(data);
    m_changes += w.data();
    m_undo.push_back([this, enroll, finger, old = u->templates[size_t(finger)]] {
        user(enroll)->templates[size_t(finger)] = old;
    });
    u->templates[size_t(finger)] = data;
    return true;
}

bool SimTerminal::changeRemoveUser(const QString& enroll)
{
    auto it = m_userIndex.constFind(enroll);
    if (it == m_userIndex.constEnd())
        return false;
    const qsizetype at = it.value();
    WireWriter w;
    w.u8(RemoveUserChange).str8(enroll);
    m_changes += w.data();
    // erase shifts every later user down one place, so their positions are rewritten; the undo
    // reinserts at the same place and renumbers from there.
    auto old = std::make_shared<SimUser>(std::move(m_data.users[size_t(at)]));
    m_data.users.erase(m_data.users.begin() + at);
    m_userIndex.remove(enroll);
    for (qsizetype i = at; i < qsizetype(m_data.users.size()); ++i)
        m_userIndex[m_data.users[size_t(i)].enroll] = i;
    m_undo.push_back([this, at, old] {
        m_data.users.insert(m_data.users.begin() + at, *old);
        for (qsizetype i = at; i < qsizetype(m_data.users.size()); ++i)
            m_userIndex[m_data.users[size_t(i)].enroll] = i;
    });
    return true;
}

void SimTerminal::changeClearPrivileges()
{
    m_changes += char(ClearPrivilegesChange);
    auto old = std::make_shared<std::vector<int>>();
    // Privileges are saved by position; the undo relies on the users being back in the same order
    // by the time it runs.
    old->reserve(m_data.users.size());
    for (SimUser& u : m_data.users) {
        old->push_back(u.privilege);
        u.privilege = 0;
    }
    m_undo.push_back([this, old] {
        for (size_t i = 0; i < old->size(); ++i)
            m_data.users[i].privilege = (*old)[i];
    });
}

void SimTerminal::changeClearAll()
{
    m_changes += char(ClearAllChange);
    // Only users, both logs and enroll texts are cleared; kind, parameters, clock offset, firmware
    // and log identity stay.
    auto old = std::make_shared<SimTerminalData>();
    old->users = std::move(m_data.users);
    old->logs = std::move(m_data.logs);
    old->superLogs = std::move(m_data.superLogs);
    old->enrollTexts = std::move(m_data.enrollTexts);
    m_data.users.clear();
    m_data.logs.clear();
    m_data.superLogs.clear();
    m_data.enrollTexts.clear();
    // Empties both lookup tables to match the cleared vectors.
    rebuildIndex();
    m_undo.push_back([this, old] {
        m_data.users = std::move(old->users);
        m_data.logs = std::move(old->logs);
        m_data.superLogs = std::move(old->superLogs);
        m_data.enrollTexts = std::move(old->enrollTexts);
        rebuildIndex();
    });
}

void SimTerminal::changeClearLogs()
{
    m_changes += char(ClearLogsChange);
    auto old = std::make_shared<std::vector<SimLogRecord>>(std::move(m_data.logs));
    m_data.logs = std::vector<SimLogRecord>();
    m_undo.push_back([this, old] { m_data.logs = std::move(*old); });
}

void SimTerminal::changeParameter(int index, qint32 value)
{
    WireWriter w;
    w.u8(ParameterChange).u8(quint8(index)).i32(value);
    m_changes += w.data();
    // index is 0-based here.
    m_undo.push_back([this, index, old = m_data.parameters[size_t(index)]] { m_data.parameters[size_t(index)] = old; });
    m_data.parameters[size_t(index)] = value;
}

void SimTerminal::changeClockOffset(qint64 seconds)
{
    WireWriter w;
    w.u8(ClockOffsetChange).i64(seconds);
    m_changes += w.data();
    m_undo.push_back([this, old = m_data.clockOffsetSeconds] { m_data.clockOffsetSeconds = old; });
    m_data.clockOffsetSeconds = seconds;
}

void SimTerminal::changeAppendSuperLog(const SimSuperLogRecord& record)
{
    WireWriter w;
    w.u8(SuperLogChange);
    WireRecords::writeSuperLog(w, record);
    m_changes += w.data();
    m_data.superLogs.push_back(record);
    m_undo.push_back([this] { m_data.superLogs.pop_back(); });
}

void SimTerminal::changeAppendFirmware(const SimFirmwareRecord& record)
{
    WireWriter w;
    w.u8(FirmwareChange).str16(record.fileName).u32(record.size).u32(record.crc).u32(record.time);
    m_changes += w.data();
    m_data.firmware.push_back(record);
    m_undo.push_back([this] { m_data.firmware.pop_back(); });
}

void SimTerminal::changeAppendEnrollText(const QByteArray& utf8)
{
    WireWriter w;
    w.u8(EnrollTextChange).str8(utf8);
    m_changes += w.data();
    const QString text = QString::fromUtf8(utf8);
    m_data.enrollTexts.append(utf8);
    // The text is indexed at its new position, so internEnroll finds it on the next punch.
    m_enrollIds.insert(text, quint32(m_data.enrollTexts.size() - 1));
    m_undo.push_back([this, text] {
        m_data.enrollTexts.removeLast();
        m_enrollIds.remove(text);
    });
}

void SimTerminal::changeAppendLog(const SimLogRecord& record)
{
    WireWriter w;
    w.u8(LogChange).u32(record.enrollId).u32(record.time).u32(record.workCode).u8(record.verifyMode).u8(
        record.inOutMode);
    m_changes += w.data();
    m_data.logs.push_back(record);
    m_undo.push_back([this] { m_data.logs.pop_back(); });
}

void SimTerminal::changeReplaceAll(SimTerminalData data)
{
    WireWriter w;
    // The record carries the whole data as a serialized image with journal sequence 0, which
    // applyRecord decodes back through deserialize.
    w.u8(ReplaceAllChange).blob(SimStore::serialize(data));
    m_changes += w.data();
    auto old = std::make_shared<SimTerminalData>(std::move(m_data));
    m_data = std::move(data);
    rebuildIndex();
    m_undo.push_back([this, old] {
        m_data = std::move(*old);
        rebuildIndex();
    });
}

void SimTerminal::changeLogIdentity(quint64 identity)
{
    WireWriter w;
    // Stored through a signed field and cast back to unsigned by applyRecord.
    w.u8(LogIdentityChange).i64(qint64(identity));
    m_changes += w.data();
    m_undo.push_back([this, old = m_data.logIdentity] { m_data.logIdentity = old; });
    m_data.logIdentity = identity;
}
