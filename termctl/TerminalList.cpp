/*
 * Loads the terminal list for the list commands. It refuses the list as a whole when it has no row
 * at all, or when two rows reach the same place, after first gathering every repeat into one
 * message.
 */
#include "TerminalList.h"

#include <QDir>
#include <QHash>

namespace TerminalList {
namespace {
// Where a terminal is reached; two rows with one place are one terminal.
QString placeOf(const TerminalEntry& entry)
{
    if (entry.isSerial())
        return QStringLiteral("COM%1 machine %2")
            .arg(TerminalEntry::tableInteger(entry.serialPort).value_or(0))
            .arg(TerminalEntry::tableInteger(entry.deviceNo).value_or(0));
    // The host is trimmed and lower-cased and the port is taken as a number, so rows that differ
    // only in case or spaces count as one terminal. A port that does not read as an integer counts
    // as 0.
    return QStringLiteral("%1:%2").arg(entry.ipAddress.trimmed().toLower()).arg(
        TerminalEntry::tableInteger(entry.tcpPort).value_or(0));
}
} // namespace

bool load(const QString& path, TerminalListFile::Contents& list, QString& error)
{
    if (!TerminalListFile::read(path, list, error))
        return false;
    const QString shown = QDir::toNativeSeparators(path);
    if (list.terminals.isEmpty() && list.rejected.isEmpty()) {
        error = QStringLiteral("%1 lists no terminal (only the title row, or nothing)").arg(shown);
        return false;
    }
    QHash<QString, int> firstLine;
    QStringList twice;
    for (const TerminalListFile::Row& row : list.terminals) {
        const QString place = placeOf(row.entry);
        if (firstLine.contains(place))
            twice << QStringLiteral("line %1 is the terminal of line %2 (%3)")
                         .arg(row.line)
                         .arg(firstLine.value(place))
                         .arg(place);
        else
            firstLine.insert(place, row.line);
    }
    if (!twice.isEmpty()) {
        error = QStringLiteral("%1 lists a terminal twice: %2").arg(shown, twice.join(QStringLiteral("; ")));
        return false;
    }
    return true;
}

} // namespace TerminalList
