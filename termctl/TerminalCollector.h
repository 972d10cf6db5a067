#pragma once

#include "LogPositions.h"
#include "TerminalEntry.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>

// One attendance record as QV's record table holds it, with what a database
// needs besides: the user's name from the terminal's user list and the
// record's occurrence among identical records of its terminal.
struct CollectedRecord {
    int deviceNo = 0;
    // 1 for the first record of a terminal with this 登记号 and 时间, 2 for the
    // second, ...: a black-and-white terminal logs to the minute, so two real
    // punches in one minute look alike and only this tells them apart.
    int occurrence = 1;
    // 时间, packed (a record list can be millions long): seconds from the
    // start of the Julian day count, and whether the terminal gives seconds.
    qint64 stamp = 0;
    bool withSeconds = true;
    QString enrollNo;
    QString name;
    QString kind; // AttendanceText::stateWord (shared texts)

    static qint64 pack(int year, int month, int day, int hour, int minute, int second);
    // AttendanceText::timeText: "YYYY-MM-DD HH:NN" or "YYYY-MM-DD HH:NN:SS".
    QString time() const;
    // 时间 as an SQL timestamp text, "YYYY-MM-DD HH:NN:SS".
    QString timestamp() const;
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
    QList<CollectedRecord> records; // in the order the terminal delivered them; empty when !ok

    // With positions kept (collectTerminal's positions): the log records that
    // crossed the line, whether they were the whole log, and where the next
    // run starts (kept under the serial number; none without one).
    bool positionKept = false;
    qint64 moved = 0;
    bool wholeLog = true;
    LogPositions::Position reached;
};

// Collects the records of one terminal for a date range (both days
// included) the way QV's record collection does: the visit's transport,
// machine number and key, the whole log loaded, the numeric fetch for a
// black-and-white terminal and the text fetch for the others, the same time
// texts and 类型 words. Besides, it reads the terminal's serial number and
// its user list (for the names). Unlike QV it reports every failure
// (connect, load, a record that cannot be read), and a terminal that fails
// gives no records at all, so that a run never leaves part of a terminal's
// log behind. Blocking; safe to run on any thread (it makes its own SDK client).
// beforeRecords, when given, is called once the log is loaded and before its
// records are made: a caller that stores terminals one at a time waits there,
// so that terminals read in parallel hold only their compact logs meanwhile.
//
// With positions (read only here), it reads only the records the terminal
// added since the position kept for its serial number, or the whole log when
// there is none or it no longer means anything; the harvest says where the
// next run starts: after the last record read, or at the first one later than
// `to`, so that those are read again by the run whose range holds them.
TerminalHarvest collectTerminal(int index, const TerminalEntry& entry, QDate from, QDate to,
                                const std::function<void()>& beforeRecords = {},
                                const LogPositions* positions = nullptr);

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
