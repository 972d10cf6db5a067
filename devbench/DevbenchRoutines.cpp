/*
 * Implements the helpers shared by the test tool's commands. IntegerOf wraps integerFromText and
 * turns its ConversionError into a CommandError. AnsiText round-trips each non-ASCII character
 * through GBK. BytesToHex and HexToBytes convert between bytes and upper-case hexadecimal text,
 * and HexToBytes reads each digit through HexDigitValue. LoadFileToString and SaveStringToFile
 * move whole files, and the save goes through SaveFile. Every failure surfaces as a CommandError
 * whose text names the input or the file and the reason.
 */
#include "DevbenchRoutines.h"

#include "IntegerText.h"
#include "SaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

int IntegerOf(const QString& text)
{
    try {
        return integerFromText(text);
    } catch (const ConversionError&) {
        throw CommandError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

QString AnsiText(const QString& text)
{
    // ICU's GBK converter substitutes a character it cannot map with its own
    // substitution byte, which is not "?"; so each character is tried alone and
    // only the ones GBK holds are kept. Surrogate pairs go as one character.
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Characters below 0x80 are kept as they are, with no converter built for them.
        if (c.unicode() < 0x80) {
            result.append(c);
            continue;
        }
        qsizetype length = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            length = 2;
        const QString one = text.mid(i, length);
        // Steps past the low half of a pair so the loop does not see it again: for a pair starting
        // at index 4, i becomes 5 and the loop's ++i moves on to 6.
        i += length - 1;
        // A fresh stateless encoder and decoder for each character keep one character's error flag
        // from marking the characters after it.
        QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
        const QByteArray bytes = encoder.encode(one);
        QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
        const QString back = decoder.decode(bytes);
        // A character is kept only if both conversions report no error and the decoded text equals
        // the input, so a substitution byte that decodes to some other character fails the
        // comparison.
        result.append(!encoder.hasError() && !decoder.hasError() && back == one ? one : QStringLiteral("?"));
    }
    return result;
}

QString BytesToHex(const QByteArray& bytes, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    // A negative count gives empty text, and a count above the size is cut to the size: count 5
    // over 3 bytes gives 6 digits.
    count = qBound(0, count, int(bytes.size()));
    QString text;
    text.reserve(2 * count);
    for (int i = 0; i < count; ++i) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        // Byte 0xA7 gives 'A' and then '7'.
        text.append(QLatin1Char(digits[b >> 4]));
        text.append(QLatin1Char(digits[b & 0x0F]));
    }
    return text;
}

QString BytesToHex(const QByteArray& bytes)
{
    return BytesToHex(bytes, int(bytes.size()));
}

int HexDigitValue(QChar c)
{
    const int code = c.unicode();
    int value = 0;
    // The ranges are tested from the highest down, so lower case is matched first: 'f' gives 15,
    // while 'g' gives 16 and throws below.
    if (code >= 'a')
        value = code - 'a' + 10;
    else if (code >= 'A')
        value = code - 'A' + 10;
    else if (code >= '0')
        value = code - '0';
    if (value > 15)
        throw CommandError(QStringLiteral("Error of Integer: ") + c);
    return value;
}

QByteArray HexToBytes(const QString& text)
{
    // Five characters give two bytes, and the fifth character is never read.
    QByteArray bytes(text.size() / 2, '\0');
    for (qsizetype k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<char>(16 * HexDigitValue(text.at(2 * k)) + HexDigitValue(text.at(2 * k + 1)));
    return bytes;
}

QByteArray LoadFileToString(const QString& fileName)
{
    // A device or a pipe has no end that a whole-file read could wait for
    // (/dev/zero would fill the memory, a pipe without a writer blocks).
    if (const QFileInfo info(fileName); info.exists() && !info.isFile())
        throw CommandError(QStringLiteral("Cannot read file \"%1\". It is no regular file.").arg(fileName));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw CommandError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got, so the error check afterwards is what tells a failed read
    // from a file that is really empty.
    if (file.error() != QFileDevice::NoError)
        throw CommandError(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
    return bytes;
}

void SaveStringToFile(const QString& fileName, const QByteArray& bytes)
{
    SaveFile file(fileName);
    if (!file.open())
        throw CommandError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    // A short write and a failed commit both take this path, and cancel discards the temporary
    // file.
    if (file.device()->write(bytes) != bytes.size() || !file.commit()) {
        // SaveFile's own error text is preferred; when it has none, the device's text is used.
        const QString reason = file.errorString().isEmpty() ? file.device()->errorString() : file.errorString();
        file.cancel();
        throw CommandError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, reason));
    }
}
