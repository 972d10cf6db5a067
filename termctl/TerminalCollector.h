#pragma once

#include "LogPositions.h"
#include "TerminalEntry.h"

#include "RecordChunk.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>

// One attendance record as QV's record table holds it (what a file written
// by the collector shows).
struct CollectedRecord {
    int deviceNo = 0;
    // 时间, packed (a record list can be millions long): seconds from the
    // start of the Julian day count, and whether the terminal gives seconds.
    qint64 stamp = 0;
    bool withSeconds = true;
    QString enrollNo;
    QString kind; // AttendanceText::stateWord (shared texts)

    static qint64 pack(int year, int month, int day, int hour, int minute, int second);
    // AttendanceText::timeText: "YYYY-MM-DD HH:NN" or "YYYY-MM-DD HH:NN:SS".
    QString time() const;
    // time() (or, withSeconds, timestamp()) as UTF-8 into out, which holds at
    // least 19 bytes; returns the length. What a sink writes for every record,
    // made without a QString.
    int writeTime(char* out, bool withSeconds) const;
    // The order of the time texts: by time, and a minute text before the same minute with ":00".
    bool sameTime(const CollectedRecord& other) const
    {
        return stamp == other.stamp && withSeconds == other.withSeconds;
    }
    bool earlierThan(const CollectedRecord& other) const
    {
        return stamp != other.stamp ? stamp < other.stamp : (!withSeconds && other.withSeconds);
    }
};

// What collecting one terminal gave.
struct TerminalHarvest {
    int index = 0;        // position of the terminal in the list
    TerminalEntry entry;
    QString address;      // "IP:port" or "COMn:machine"
    // The terminal's key in a database: its serial number, or its address
    // when it could not tell its serial number (identityIsSerial false).
    QString identity;
    bool identityIsSerial = false;
    bool ok = false;
    QString error;        // why it failed, when !ok
    // In the order the terminal delivered them, when asked to keep them; empty when !ok.
    QList<CollectedRecord> records;
    qsizetype recordCount = 0; // records in the range, kept or streamed

    // With positions kept (collectTerminal's positions): the log records that
    // crossed the line, whether they were the whole log, and where the next
    // run starts (kept under the serial number; none without one).
    bool positionKept = false;
    qint64 moved = 0;
    bool wholeLog = true;
    LogPositions::Position reached;
};

// Where a terminal's records go as they are made, for a caller that stores
// them while the terminal is still being read (a database). The records go
// with their occurrence (序号) and the name from the terminal's user list.
struct RecordStream {
    // Called once the terminal is identified and its log loaded, before its
    // first record is made; it may wait (for the caller's turn to store).
    // After it, every way out of collectTerminal ends the stream: the
    // harvest it returns says whether the records are whole (ok) or must be
    // let go.
    std::function<void(const TerminalHarvest&)> begin;
    // Each chunk, full or the last, in the order the terminal delivered the
    // records; it may wait (for the caller to catch up).
    std::function<void(RecordChunk&&)> chunk;
};

// Collects the records of one terminal for a date range (both days
// included) the way QV's record collection does: the visit's transport,
// machine number and key, the whole log loaded, the numeric fetch for a
// black-and-white terminal and the text fetch for the others, the same time
// texts and 类型 words. Besides, it reads the terminal's serial number and,
// when streaming, its user list (for the names). Unlike QV it reports every
// failure (connect, load, a record that cannot be read), and a terminal that
// fails gives no records at all, so that a run never leaves part of a
// terminal's log behind. Blocking; safe to run on any thread (it makes its
// own SDK client).
//
// keepRecords fills the harvest's records (for a file); stream, when given,
// receives them as they are made. Between the two, the log itself is held
// only in the client's compact buffer.
//
// With positions (read only here), it reads only the records the terminal
// added since the position kept for its serial number, or the whole log when
// there is none or it no longer means anything; the harvest says where the
// next run starts: after the last record read, or at the first one later than
// `to`, so that those are read again by the run whose range holds them.
TerminalHarvest collectTerminal(int index, const TerminalEntry& entry, QDate from, QDate to, bool keepRecords,
                                const RecordStream* stream = nullptr, const LogPositions* positions = nullptr);

class TTermSdk;

// Connects the client to the terminal as the visit does (transport, machine
// number, key); machine gets the machine number later calls take. false
// with the reason (a column that does not read, or the SDK's error).
bool connectTerminal(TTermSdk& sdk, const TerminalEntry& entry, int& machine, QString& error);

// "WHAT failed: error N (meaning)[: detail]" for the client's last error.
QString terminalError(TTermSdk& sdk, const QString& what);

// The terminal's address: "IP:port" for TCP/IP, "COMn:machine" for a serial line.
QString terminalAddress(const TerminalEntry& entry);

// One user of the list LoadAllUserIds loaded, its enroll number as text.
struct TerminalUser {
    QString enrollNo, name, password;
    int privilege = 0;
    bool enabled = false;
};

// The next user of the loaded list; a numeric walk (black-and-white
// terminals) gives the enroll number in decimal. false at the end.
bool nextTerminalUser(TTermSdk& sdk, int machine, bool numeric, TerminalUser& user);
