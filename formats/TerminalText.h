#pragma once

#include <QString>
#include <QStringView>

// Texts that come from a terminal (names, passwords, enroll numbers, serial
// numbers) are data, never control: a control character in one (C0, DEL, C1,
// and so the start of every terminal escape sequence) is shown as the visible
// escape "\xHH" wherever a program prints or displays it, so that it cannot
// move a cursor, clear a screen, change colours or break a line.
namespace TerminalText {

bool isControl(QChar c);
bool hasControl(QStringView text);
// The text with every control character replaced by "\xHH" (two upper-case
// hexadecimal digits of its code); other text unchanged. keepLineBreaks
// leaves CR and LF as they are (for a writer that quotes them).
QString visible(QStringView text, bool keepLineBreaks = false);

} // namespace TerminalText
