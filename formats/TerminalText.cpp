/*
 * Finds C0 and C1 control characters and renders text with each one written as "\x" and two
 * upper-case hex digits, so a tab becomes "\x09" and DEL becomes "\x7F".
 */
#include "TerminalText.h"

namespace TerminalText {

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

bool hasControl(QStringView text)
{
    for (const QChar c : text)
        if (isControl(c))
            return true;
    return false;
}

QString visible(QStringView text, bool keepLineBreaks)
{
    const auto escaped = [keepLineBreaks](QChar c) {
        return isControl(c) && !(keepLineBreaks && (c == QLatin1Char('\n') || c == QLatin1Char('\r')));
    };
    // Text with nothing to escape is returned as it is; otherwise the clean prefix is copied once
    // before the loop.
    qsizetype first = 0;
    while (first < text.size() && !escaped(text.at(first)))
        ++first;
    if (first == text.size())
        return text.toString();
    QString out;
    out.reserve(text.size() + 8);
    out += text.left(first);
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (escaped(c))
            out += QLatin1String("\\x") + QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

} // namespace TerminalText
