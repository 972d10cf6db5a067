/*
 * Reads and writes the system's date and date-time texts. Both parsers share readDate(), which
 * walks a position through the text with readNumber() and expect() and rejects the text at the
 * first unexpected character; parseDateTimeText() then reads the time the same way. The writers
 * fill a QString of exact length through a QChar pointer that each helper advances. For years
 * outside 1..9999 they fall back to QDate and QDateTime formatting.
 */
#include "DateText.h"

namespace {

// Reads a run of 1..maxDigits decimal digits at text[pos]; moves pos past it.
// Returns -1 when there is no digit or the run is longer than maxDigits.
int readNumber(QStringView text, qsizetype& pos, int minDigits, int maxDigits)
{
    // Example: for "2024-" at pos 0 with 4..4 digits, reading stops at '-' and returns 2024 with
    // pos 4. "12345" fails at its fifth digit, so the value never has more than maxDigits digits.
    int value = 0;
    int digits = 0;
    while (pos < text.size()) {
        const char16_t c = text[pos].unicode();
        if (c < u'0' || c > u'9')
            break;
        if (++digits > maxDigits)
            return -1;
        value = value * 10 + (c - u'0');
        ++pos;
    }
    return digits >= minDigits ? value : -1;
}

bool expect(QStringView text, qsizetype& pos, char16_t separator)
{
    if (pos >= text.size() || text[pos].unicode() != separator)
        return false;
    ++pos;
    return true;
}

// Reads "Y-M-D" from the start of text; pos ends behind it.
std::optional<QDate> readDate(QStringView text, qsizetype& pos)
{
    // The year needs exactly four digits: "24-5-3" and "02024-5-3" are both refused.
    const int year = readNumber(text, pos, 4, 4);
    if (year < 0 || !expect(text, pos, u'-'))
        return std::nullopt;
    const int month = readNumber(text, pos, 1, 2);
    if (month < 0 || !expect(text, pos, u'-'))
        return std::nullopt;
    const int day = readNumber(text, pos, 1, 2);
    // QDate::isValid turns away a day the calendar does not have, such as 2023-2-29.
    if (day < 0 || !QDate::isValid(year, month, day))
        return std::nullopt;
    return QDate(year, month, day);
}

void appendTwoDigits(QChar*& out, int value)
{
    *out++ = QChar(u'0' + value / 10);
    *out++ = QChar(u'0' + value % 10);
}

// Writes "yyyy-MM-dd" (10 characters) at out. Years outside 0..9999 are not
// written by this function.
void writeDate(QChar*& out, QDate date)
{
    const int year = date.year();
    // The year is written as two two-digit halves: 2024 gives "20" then "24". This holds only for
    // 0..9999, hence the writableYear() test in the callers.
    appendTwoDigits(out, year / 100);
    appendTwoDigits(out, year % 100);
    *out++ = u'-';
    appendTwoDigits(out, date.month());
    *out++ = u'-';
    appendTwoDigits(out, date.day());
}

bool writableYear(QDate date)
{
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

} // namespace

std::optional<QDate> parseDateText(QStringView text)
{
    qsizetype pos = 0;
    const std::optional<QDate> date = readDate(text, pos);
    // Any trailing text, even a space, means the text is not a date.
    if (!date || pos != text.size())
        return std::nullopt;
    return date;
}

std::optional<QDateTime> parseDateTimeText(QStringView text)
{
    qsizetype pos = 0;
    const std::optional<QDate> date = readDate(text, pos);
    if (!date || !expect(text, pos, u' '))
        return std::nullopt;
    const int hour = readNumber(text, pos, 1, 2);
    if (hour < 0 || !expect(text, pos, u':'))
        return std::nullopt;
    const int minute = readNumber(text, pos, 1, 2);
    if (minute < 0)
        return std::nullopt;
    int second = 0;
    // Seconds are optional: with nothing after the minutes, "2024-5-3 8:5" becomes 08:05:00.
    // Anything else must be ":S" and end the text.
    if (pos < text.size()) {
        if (!expect(text, pos, u':'))
            return std::nullopt;
        second = readNumber(text, pos, 1, 2);
        if (second < 0 || pos != text.size())
            return std::nullopt;
    }
    // QTime::isValid refuses an hour of 24 or a minute of 60, which the digit counts alone let
    // through.
    if (!QTime::isValid(hour, minute, second))
        return std::nullopt;
    return QDateTime(*date, QTime(hour, minute, second), Qt::UTC);
}

QString formatDateText(QDate date)
{
    // Valid dates with years outside 1..9999 are formatted by QDate::toString instead of the fixed
    // ten-character writer.
    if (!writableYear(date))
        return date.isValid() ? date.toString(u"yyyy-MM-dd") : QString();
    QString text(10, Qt::Uninitialized);
    QChar* out = text.data();
    writeDate(out, date);
    return text;
}

QString formatDateTimeText(const QDateTime& value, bool withSeconds)
{
    if (!value.isValid())
        return {};
    const QDate date = value.date();
    const QTime time = value.time();
    if (!writableYear(date))
        return value.toString(withSeconds ? u"yyyy-MM-dd HH:mm:ss" : u"yyyy-MM-dd HH:mm");
    // The exact length is chosen first, so every character gets written: 16 for "2024-05-03
    // 08:05", and 19 with ":00" added.
    QString text(withSeconds ? 19 : 16, Qt::Uninitialized);
    QChar* out = text.data();
    writeDate(out, date);
    *out++ = u' ';
    appendTwoDigits(out, time.hour());
    *out++ = u':';
    appendTwoDigits(out, time.minute());
    if (withSeconds) {
        *out++ = u':';
        appendTwoDigits(out, time.second());
    }
    return text;
}
