/*
 * Moves a terminal's users to and from an INI file through ITermSdk and IniFile. backup walks the
 * terminal's text user list, builds every section in memory and saves once at the end. restore
 * loads the whole file and checks its size before writing anything. It then visits candidate
 * enroll numbers in ascending order and reads each value through readValue, so an oversized value
 * throws. A RestoreProgress shared with the stopped lambda records how far the restore got, so the
 * message on an error can say what is already on the terminal.
 */
#include "UsersBackupFile.h"

#include "DevbenchRoutines.h"
#include "ITermSdk.h"
#include "IniFile.h"
#include "UiServices.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Gives "Users_17" for enroll number 17. restore looks sections up only in this exact form, so a
// section such as "Users_017" is never read.
QString sectionOf(int enrollNumber)
{
    return QStringLiteral("Users_%1").arg(enrollNumber);
}

// Gives "FPT_3" for finger 3.
QString fingerKey(int finger)
{
    return QStringLiteral("FPT_%1").arg(finger);
}

// Where a restore stands, for the line that says how far it got.
struct RestoreProgress {
    int usersDone = 0;
    int user = 0;          // the user being restored, 0 before the first
    bool userWritten = false;
    int templatesWritten = 0;

    // For example, usersDone 3, user 9, userWritten true and templatesWritten 2 give "3 user(s)
    // restored before it; user 9 written with 2 template(s)". User 0 short-circuits to "nothing
    // restored", since no section had been reached yet.
    QString describe() const
    {
        QString text = QStringLiteral("%1 user(s) restored before it").arg(usersDone);
        if (user == 0)
            return QStringLiteral("nothing restored");
        if (userWritten)
            text += QStringLiteral("; user %1 written with %2 template(s)").arg(user).arg(templatesWritten);
        else
            text += QStringLiteral("; nothing of user %1 written").arg(user);
        return text;
    }
};

// A value of the current user's section, within the limit.
std::optional<QString> readValue(const IniFile& ini, const QString& section, const QString& key)
{
    // A missing key passes through as nullopt, so each caller applies its own default. Only a
    // present value longer than MaxValueChars throws, and that ends the restore through its
    // per-user handler.
    std::optional<QString> value = ini.find(section, key);
    if (value && value->size() > UsersBackupFile::MaxValueChars)
        throw CommandError(QStringLiteral("%1 of [%2] is %3 characters long, more than the %4 a backup holds")
                               .arg(key, section)
                               .arg(value->size())
                               .arg(UsersBackupFile::MaxValueChars));
    return value;
}

} // namespace

// Traced examples: " -0x1F" is trimmed, takes the sign, sees 0x and reads 1 and F as 31, giving
// -31. "0b102" reads 1 and 0, then stops at 2 because 2 is not below base 2, giving 2. "0X1" is
// decimal: it reads 0 and stops at X, giving 0.
int UsersBackupFile::profileInteger(const std::optional<QString>& value, int defaultValue)
{
    if (!value)
        return defaultValue;
    const QString t = value->trimmed();
    if (t.isEmpty())
        return defaultValue;
    qsizetype i = 0;
    bool negative = false;
    if (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+')) {
        negative = t.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    // A prefix needs a character after the 0, so a lone "0" stays decimal; "08" is decimal 8
    // because 8 is no prefix letter.
    if (i + 1 < t.size() && t.at(i) == QLatin1Char('0')) {
        const QChar p = t.at(i + 1);
        base = p == QLatin1Char('x') ? 16 : p == QLatin1Char('o') ? 8 : p == QLatin1Char('b') ? 2 : 10;
        if (base != 10)
            i += 2;
    }
    quint32 result = 0;
    for (; i < t.size(); ++i) {
        const ushort c = t.at(i).unicode();
        int digit = -1;
        // Letters a..f are recognised in any base and then rejected by the base test, so "12abc"
        // stops at a in decimal.
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0 || digit >= base)
            break;
        // Unsigned arithmetic wraps instead of overflowing, so "4294967297" gives 1.
        result = result * quint32(base) + quint32(digit);
    }
    // Negation is done on the unsigned value, and converting back to int gives -5 for "-5"; "-0"
    // gives 0.
    return int(negative ? 0u - result : result);
}

void UsersBackupFile::backup(ITermSdk& sdk, int machineNumber, const QString& fileName,
                             const MessageSink& addMessage)
{
    // Deletion comes before the terminal is asked for users. A failed remove throws with QFile's
    // error text.
    if (QFileInfo::exists(fileName)) {
        QFile old(fileName);
        if (!old.remove())
            throw CommandError(QStringLiteral("Cannot delete %1: %2").arg(fileName, old.errorString()));
    }
    if (!sdk.LoadAllUserIds(machineNumber))
        return;
    IniFile ini;
    bool anyUser = false;
    // These are out-parameters, refilled by each NextUserRecordStr call.
    int privilege = 0;
    QString enroll, name, password;
    bool enabled = false;
    // The text walk: a colour or face terminal's enroll numbers are texts,
    // which the numeric walk turns into 0 when they are no number.
    while (sdk.NextUserRecordStr(machineNumber, enroll, name, password, privilege, enabled)) {
        // The file and the terminal's numeric operations address a user by
        // a whole number; a text that is not exactly such a number in
        // decimal ("A-17", "0012") names no user they can reach.
        bool isNumber = false;
        // The round trip rejects texts that toInt accepts but the file would store under another
        // name: "+5" parses to 5, whose text "5" differs.
        const int enrollNumber = enroll.toInt(&isNumber);
        if (!isNumber || QString::number(enrollNumber) != enroll) {
            addMessage(QStringLiteral("! Backup Users: user \"%1\" (%2) not backed up: the file keeps a user under "
                                      "a whole enroll number, and \"%1\" is none")
                           .arg(enroll, name));
            continue;
        }
        // A number outside 1..65534 is still written, only flagged, because the restore loop never
        // visits it.
        if (enrollNumber < FirstUser || enrollNumber > LastUser)
            addMessage(QStringLiteral("! Backup Users: user %1 (%2) backed up, but a restore takes only users %3 to %4")
                           .arg(enroll, name, QString::number(FirstUser), QString::number(LastUser)));
        anyUser = true;
        const QString section = sectionOf(enrollNumber);
        ini.setValue(section, QStringLiteral("Privilege"), QString::number(privilege));
        ini.setValue(section, QStringLiteral("Enabled"), enabled ? QStringLiteral("1") : QStringLiteral("0"));
        ini.setValue(section, QStringLiteral("Name"), AnsiText(name));
        ini.setValue(section, QStringLiteral("Password"), AnsiText(password));
        // Only fingers whose read succeeds get a key; restore treats a missing key like an empty
        // one and skips that finger. qBound keeps the reported length within the 2048-byte buffer.
        for (int k = 0; k < Fingers; ++k) {
            QByteArray buffer(TemplateBufferBytes, '\0');
            int length = TemplateBufferBytes;
            if (sdk.ReadFingerTemplate(machineNumber, enrollNumber, k, buffer, length))
                ini.setValue(section, fingerKey(k), BytesToHex(buffer, qBound(0, length, int(buffer.size()))));
        }
    }
    // No accepted user means no save. So even with users on the terminal, if every enroll number
    // was rejected, no file is left after the deletion above.
    if (!anyUser)
        return;
    try {
        ini.save(fileName);
    } catch (const IniFile::Error& error) {
        // IniFile's error is rethrown as CommandError with the same text.
        throw CommandError(QString::fromStdString(error.what()));
    }
}

void UsersBackupFile::restore(ITermSdk& sdk, int machineNumber, const QString& fileName, IEventPump& pump,
                              const MessageSink& addMessage, const StopRequest& stopRequested)
{
    RestoreProgress progress;
    // Captures progress by reference, so the line shows the state at the moment of the error.
    const auto stopped = [&](const QString& why) {
        addMessage(QStringLiteral("! Restore Users stopped at user %1: %2; %3")
                       .arg(progress.user)
                       .arg(why, progress.describe()));
    };
    IniFile ini;
    try {
        // A missing or non-regular path becomes the same IniFile::Error as a failed load, so both
        // cases give one message and one CommandError.
        if (!QFileInfo(fileName).isFile())
            throw IniFile::Error(QStringLiteral("%1 is no file that can be read").arg(fileName).toStdString());
        ini = IniFile::load(fileName);
    } catch (const IniFile::Error& error) {
        const QString why = QString::fromStdString(error.what());
        addMessage(QStringLiteral("! Restore Users: %1; nothing restored").arg(why));
        throw CommandError(why);
    }
    // This is checked before any user is written, so a refused file leaves the terminal untouched.
    if (const qsizetype sections = ini.sectionNames().size(); sections > MaxSections) {
        const QString why = QStringLiteral("%1 has %2 sections, more than the %3 a users backup holds")
                                .arg(fileName)
                                .arg(sections)
                                .arg(MaxSections);
        addMessage(QStringLiteral("! Restore Users: %1; nothing restored").arg(why));
        throw CommandError(why);
    }

    // The loop runs over all 65534 numbers and asks hasSection for each, whatever the file holds;
    // sections with other names are ignored.
    for (int n = FirstUser; n <= LastUser; ++n) {
        const QString section = sectionOf(n);
        if (!ini.hasSection(section))
            continue;
        progress.user = n;
        // The progress fields are reset for each user before anything can throw, so describe never
        // reports the previous user's templates.
        progress.userWritten = false;
        progress.templatesWritten = 0;
        try {
            // Pending events run before the stop check, so a close or click queued during the last
            // user can set the flag this call then reads. An empty StopRequest is never called.
            pump.processEvents();
            if (stopRequested && stopRequested()) {
                addMessage(QStringLiteral("! Restore Users stopped on request before user %1; %2 user(s) restored")
                               .arg(n)
                               .arg(progress.usersDone));
                return;
            }
            const int privilege = profileInteger(readValue(ini, section, QStringLiteral("Privilege")), 0);
            // Missing keys give privilege 0 and enabled 1, so a section with no keys still
            // restores an enabled user with an empty name and password.
            const int enabled = profileInteger(readValue(ini, section, QStringLiteral("Enabled")), 1);
            QString password = readValue(ini, section, QStringLiteral("Password")).value_or(QString());
            // A password of "-1" is written as no password.
            if (password == QLatin1String("-1"))
                password.clear();
            const QString name = readValue(ini, section, QStringLiteral("Name")).value_or(QString());
            sdk.WriteUserInfo(machineNumber, n, name, password, privilege, enabled != 0);
            // This is set as soon as WriteUserInfo returns, so an error from here on reports the
            // user as written.
            progress.userWritten = true;
            for (int k = 0; k < Fingers; ++k) {
                const QString text = readValue(ini, section, fingerKey(k)).value_or(QString());
                if (text.isEmpty())
                    continue;
                // Half a byte is no template: this finger is skipped, the
                // rest of the file still goes to the terminal.
                if (text.size() % 2 != 0) {
                    addMessage(QStringLiteral("! SetEnrollData skipped: User=%1,FP=%2: %3 of [%4] has an odd number "
                                              "of hexadecimal digits (%5), the template is cut short or damaged")
                                   .arg(n)
                                   .arg(k)
                                   .arg(fingerKey(k), section)
                                   .arg(text.size()));
                    continue;
                }
                const QByteArray bytes = HexToBytes(text);
                // A failed write is reported with the SDK's last error code, and the loop goes on
                // with the next finger; only successful writes count in templatesWritten.
                if (sdk.SetUserTmp(machineNumber, n, k, bytes)) {
                    addMessage(QStringLiteral("SetEnrollData OK: User=%1,FP=%2").arg(n).arg(k));
                    ++progress.templatesWritten;
                } else {
                    int code = 0;
                    sdk.GetLastErrorCode(code);
                    addMessage(QStringLiteral("SetEnrollData Fail: User=%1,FP=%2, Error=%3").arg(n).arg(k).arg(code));
                }
            }
        } catch (const std::exception& error) {
            // The user is not counted in usersDone; the progress line is added, and then the
            // original exception propagates.
            stopped(QString::fromStdString(error.what()));
            throw;
        }
        // Reached once the user's info call has returned and every finger has been tried, failed
        // writes included.
        ++progress.usersDone;
    }
}
