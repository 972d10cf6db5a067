/*
 * Writes a terminal's attendance log or management log to a text file, one CRLF-ended line per
 * record, formatted with printf-style widths. Each export first empties the file and then loads
 * the log through ITermSdk. It walks the log record by record into one buffer and writes that
 * buffer as the whole file only when at least one record arrived, so a failed load leaves the file
 * empty. Writes go through saveWholeFile, and a failure there becomes a CommandError naming the
 * file.
 */
#include "LogExport.h"

#include "DevbenchRoutines.h"
#include "ITermSdk.h"
#include "SaveFile.h"


#include <cstdio>

namespace {

template <typename... Args>
QByteArray formatted(const char* format, Args... args)
{
    // A line holds at most 159 characters plus the terminator.
    char line[160];
    const int n = std::snprintf(line, sizeof line, format, args...);
    // snprintf returns the length it would have written, so n is clamped: a 200-character result
    // keeps 159 bytes, and a negative error result gives empty bytes.
    return QByteArray(line, qBound(0, n, int(sizeof line) - 1));
}

void writeWhole(const QString& fileName, const QByteArray& bytes)
{
    QString error;
    if (!saveWholeFile(fileName, bytes, error))
        throw CommandError(QStringLiteral("Cannot write %1: %2").arg(fileName, error));
}

} // namespace

QByteArray LogExport::attendanceLine(int enrollNumber, int verifyMode, int state, int year, int month, int day,
                                     int hour, int minute)
{
    // %5d and %2d pad with spaces, not zeros: enroll 42 becomes "   42" and month 3 becomes " 3".
    return formatted("%5d %d %d %4d-%2d-%2d %2d:%2d\r\n", enrollNumber, verifyMode, state, year, month, day, hour,
                     minute);
}

QByteArray LogExport::managementLine(int enrollNumber, int params1, int manipulatedEnrollNumber, int manipulation,
                                     int params2, int enrollMachineNumber, int year, int month, int day, int hour,
                                     int minute)
{
    // Unlike the attendance line, the date and time here are unpadded, so month 3 and minute 5
    // print as "3" and "5".
    return formatted("%5d %5d %5d %5d %5d %5d %d-%d-%d %d:%d\r\n", enrollNumber, params1, manipulatedEnrollNumber,
                     manipulation, params2, enrollMachineNumber, year, month, day, hour, minute);
}

void LogExport::exportAttendanceLog(ITermSdk& sdk, int machineNumber, const QString& fileName)
{
    // Emptied first, as the original does before it asks the terminal.
    writeWhole(fileName, QByteArray());
    QByteArray text;
    if (sdk.LoadLogs(machineNumber)) {
        // The terminal number is read from each record but never written into the line.
        int terminal = 0, enroll = 0, enrollMachine = 0, verify = 0, state = 0;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        while (sdk.NextLogRecord(machineNumber, terminal, enroll, enrollMachine, verify, state, year, month, day, hour,
                                 minute))
            text += attendanceLine(enroll, verify, state, year, month, day, hour, minute);
    }
    // The file was already emptied, so skipping the write when no record came leaves it empty.
    if (!text.isEmpty())
        writeWhole(fileName, text);
}

int LogExport::exportManagementLog(ITermSdk& sdk, int machineNumber, const QString& fileName)
{
    writeWhole(fileName, QByteArray());
    QByteArray text;
    // The count of records read is returned to the caller; it is 0 both when the load fails and
    // when the log is empty.
    int count = 0;
    if (sdk.LoadSuperLogs(machineNumber)) {
        int terminal = 0, enroll = 0, enrollMachine = 0, manipulated = 0, manipulation = 0, params1 = 0, params2 = 0;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        while (sdk.NextSuperLogRecord(machineNumber, terminal, enroll, enrollMachine, manipulated, manipulation,
                                      params1, params2, year, month, day, hour, minute)) {
            text += managementLine(enroll, params1, manipulated, manipulation, params2, enrollMachine, year, month, day,
                                   hour, minute);
            ++count;
        }
    }
    if (!text.isEmpty())
        writeWhole(fileName, text);
    return count;
}
