#pragma once

#include "LogPositions.h"
#include "TerminalEntry.h"

#include <QDate>
#include <QList>
#include <QString>

// One attendance record as QV's record table holds it.
struct CollectedRecord {
    int deviceNo = 0;
    QString enrollNo;
    QString time; // AttendanceText::timeText
    QString kind; // AttendanceText::stateWord
};

// What collecting one terminal gave.
struct TerminalHarvest {
    int index = 0;        // position of the terminal in the list
    TerminalEntry entry;
    QString address;      // "IP:port" or "COMn:machine"; the terminal's key in a database
    bool ok = false;
    QString error;        // why it failed, when !ok
    QList<CollectedRecord> records; // in the order the terminal delivered them; empty when !ok

    // With positions kept (collectTerminal's positions): the terminal's
    // identity (serial number; empty when it could not tell one, and then no
    // position is kept), the log records that crossed the line, whether they
    // were the whole log, and where the next run starts.
    QString terminal;
    qint64 moved = 0;
    bool wholeLog = true;
    LogPositions::Position reached;
};

// Collects the records of one terminal for a date range (both days
// included) the way QV's record collection does: the visit's transport,
// machine number and key, the whole log loaded, the numeric fetch for a
// black-and-white terminal and the text fetch for the others, the same time
// texts and 类型 words. Unlike QV it reports every failure (connect, load,
// a record that cannot be read), and a terminal that fails gives no records
// at all, so that a run never leaves part of a terminal's log behind.
// Blocking; safe to run on any thread (it makes its own SDK client).
//
// With positions (read only here), it reads only the records the terminal
// added since the position kept for its serial number, or the whole log when
// there is none or it no longer means anything; the harvest says where the
// next run starts: after the last record read, or at the first one later than
// `to`, so that those are read again by the run whose range holds them.
TerminalHarvest collectTerminal(int index, const TerminalEntry& entry, QDate from, QDate to,
                                const LogPositions* positions = nullptr);

// The terminal's key: "IP:port" for TCP/IP, "COMn:machine" for a serial line.
QString terminalAddress(const TerminalEntry& entry);
