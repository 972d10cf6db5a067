#pragma once

#include <QString>
#include <QtGlobal>

// What a client accepts from a terminal, in one place for every decoder of
// terminal data (each record encoding, whole and incremental reads). A
// terminal is untrusted input: counts and sizes it announces are checked
// against these maxima before anything is allocated for them, and the records
// that arrive must add up to what was announced. docs/protocol.md says why
// each limit is where it is.
class WireLimits {
public:
    // The largest terminals hold a few hundred thousand attendance records and
    // a few tens of thousands of users; these leave ten times that room.
    static constexpr quint32 MaxLogRecords = 4u << 20;      // 4,194,304
    static constexpr quint32 MaxSuperLogRecords = 4u << 20; // management log
    static constexpr quint32 MaxUserRecords = 256u << 10;   // 262,144
    // A backup image: the largest data file of a full terminal, with room.
    static constexpr quint32 MaxBackupBytes = 64u << 20;
    // Texts in a user record, in bytes of UTF-8 (what a terminal stores).
    static constexpr int MaxEnrollBytes = 32;
    static constexpr int MaxNameBytes = 64;
    static constexpr int MaxPasswordBytes = 16;

    // Per call: events a terminal may send while one call waits for its
    // reply, and replies to requests the call did not send (beyond the late
    // answers to requests that timed out), before the call fails.
    static constexpr int MaxEventsPerCall = 100;
    static constexpr int MaxStrayReplies = 4;

    // Speed assumed for a TCP terminal when a call's deadline is worked out
    // (1 Mbit/s: the slowest links terminals sit on, old hubs and VPNs).
    static constexpr qint64 TcpBytesPerSecond = 125000;

    enum class Transfer { Logs, SuperLogs, Users, Backup };

    // The most records (bytes for a backup) a transfer of that kind may announce.
    static quint32 maxTotal(Transfer kind);
    // The most bytes one record of that kind takes on the wire (1 for a backup's byte).
    static int maxRecordBytes(Transfer kind);
    // Checks a transfer header (total records or bytes, chunk count): the
    // total within maxTotal, and chunks that can add up to it (each chunk
    // carries at least one record, and an empty transfer has no chunk).
    // false with a reason otherwise.
    static bool checkTransferHeader(Transfer kind, quint32 total, quint32 chunks, QString& why);
    // Bytes of records, frames included, that a well-formed transfer of that
    // shape moves at most: the base of its deadline.
    static qint64 transferBytes(Transfer kind, quint32 total, quint32 chunks);
};
