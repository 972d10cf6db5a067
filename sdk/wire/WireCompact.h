#pragma once

#include "WireLimits.h"
#include "WireRecords.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

// The compact layouts of bulk records in protocol version 2. The records of
// one transfer share a state on both ends, carried from chunk to chunk in
// order: the previous record's time and verify mode, how many enroll numbers
// the transfer has named so far, the previous user's enroll number. A
// transfer's first chunk starts from a fresh state. Varints are unsigned
// LEB128 (7 bits a byte, low first, at most 5 bytes, value within 32 bits).
//
// Attendance log record: a tag byte, then the fields it announces in this order:
//   tag bit 7      1: a new enroll number follows (u8 n 1..32, n bytes UTF-8);
//                  it gets the next index of the transfer's table (0, 1, ...)
//                  0: varint index of an enroll number named before
//   tag bits 5-6   time: 0 the previous record's; 1 later by varint minutes;
//                  2 later by varint seconds; 3 u32 time follows (WireTime)
//   tag bits 0-2   in/out state 0..6; 7: u8 state follows
//   tag bit 3      1: the previous record's verify mode (1 before the first);
//                  0: u8 verify mode follows
//   tag bit 4      1: varint work code follows; 0: work code 0
// A time that goes back (a clock set back) travels whole.
//
// User record: a tag byte, then the fields it announces in this order:
//   tag bit 4      1: enroll number is the previous user's plus one (both
//                  decimal without leading zeros); 0: str8 enroll number follows
//   tag bit 5      1: str8 name follows; 0: no name
//   tag bit 3      1: str8 password follows; 0: no password
//   tag bits 0-1   privilege 0..2; 3: u8 privilege follows
//   tag bit 2      enabled
//   tag bits 6-7   0
//
// Management log record: zigzag varints of the operator, the enroll number
// acted on, the manipulation, parameter 1, parameter 2, and of the time's
// difference to the previous record's (0 before the first) taken modulo 2^32
// as a signed 32-bit number.
class WireCompact {
public:
    static constexpr int MaxEnrollBytes = WireLimits::MaxEnrollBytes;
    // The longest record of each kind, for the limits a client puts on a transfer.
    static constexpr int MaxLogRecordBytes = 1 + 1 + MaxEnrollBytes + 5 + 1 + 1 + 5;
    static constexpr int MaxSuperLogRecordBytes = 6 * 5;

    // Appends log records in the compact layout. Enroll numbers are named by
    // a key below keyCount that the caller chooses (termsim: its own intern
    // index); the encoder sends each key's text once per transfer.
    class LogEncoder {
    public:
        explicit LogEncoder(qsizetype keyCount = 0) : m_indexOfKey(size_t(qMax<qsizetype>(0, keyCount)), kNone) {}
        void append(QByteArray& out, quint32 key, const char* enroll, int enrollLength, quint32 time,
                    quint8 verifyMode, quint8 inOutMode, quint32 workCode);

    private:
        static constexpr quint32 kNone = 0xFFFFFFFFu;
        std::vector<quint32> m_indexOfKey;
        quint32 m_named = 0;
        quint32 m_time = 0;
        quint8 m_verify = 1;
    };

    struct Log {
        quint32 enrollIndex;     // index in the transfer's table of enroll numbers
        const char* newEnroll;   // the text when this record names a new one (enrollIndex is then new); else nullptr
        quint8 newEnrollLength;
        quint32 time;
        quint8 verifyMode;
        quint8 inOutMode;
        quint32 workCode;
    };

    // Reads log records; holds a few integers only, whatever it is fed.
    class LogDecoder {
    public:
        // Parses one record at p and moves p past it; false when it runs
        // past end or is malformed (an index never named, an empty or too
        // long enroll number, a varint too long, a time past 32 bits).
        bool next(const char*& p, const char* end, Log& out);
        quint32 named() const { return m_named; }

    private:
        quint32 m_named = 0;
        quint32 m_time = 0;
        quint8 m_verify = 1;
    };

    struct User {
        QString enroll;
        QString name;
        QString password;
        int privilege = 0;
        bool enabled = true;
    };

    class UserEncoder {
    public:
        void append(QByteArray& out, const QString& enroll, const QString& name, const QString& password,
                    int privilege, bool enabled);

    private:
        qint64 m_previous = -1; // the previous enroll number when it is a canonical decimal number
    };

    class UserDecoder {
    public:
        bool next(const char*& p, const char* end, User& out);

    private:
        qint64 m_previous = -1;
    };

    using SuperLog = WireRecords::SuperLog;

    class SuperLogEncoder {
    public:
        void append(QByteArray& out, const SuperLog& s);

    private:
        quint32 m_time = 0;
    };

    class SuperLogDecoder {
    public:
        bool next(const char*& p, const char* end, SuperLog& out);

    private:
        quint32 m_time = 0;
    };

    // The value of a canonical decimal enroll number ("0", "17", not "017"
    // or "+1"), or -1.
    static qint64 decimalValue(const QByteArray& utf8);

    static void appendVarint(QByteArray& out, quint32 value);
    // false when the varint runs past end, takes more than 5 bytes or leaves 32 bits.
    static bool readVarint(const char*& p, const char* end, quint32& value);
};
