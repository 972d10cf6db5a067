/*
 * Encodes and decodes the compact attendance log, user and management log records, with the varint
 * and decimal helpers they share. Each encoder and its decoder keep the same running state,
 * updated after every record, so both ends must handle a transfer's records in the same order from
 * fresh objects. Each decoder reads ahead through a copy of p and moves p and its state only once
 * a whole record has parsed, so a failed record leaves both as they were.
 */
#include "WireCompact.h"

#include "WireLimits.h"
#include "WireWriter.h"

#include <QtEndian>

#include <cstring>

namespace {

// TimeShift is a shift count, not a bit.
enum LogTag : quint8 {
    StateMask = 0x07,
    StateFollows = 0x07,
    SameVerify = 0x08,
    WorkCodeFollows = 0x10,
    TimeShift = 5,
    TimeMask = 0x60,
    NewEnroll = 0x80,
};

enum TimeForm : quint8 { SameTime = 0, LaterMinutes = 1, LaterSeconds = 2, WholeTime = 3 };

// Nonzero UserReserved bits make the decoder reject a record.
enum UserTag : quint8 {
    PrivilegeMask = 0x03,
    PrivilegeFollows = 0x03,
    Enabled = 0x04,
    PasswordFollows = 0x08,
    NextEnroll = 0x10,
    NameFollows = 0x20,
    UserReserved = 0xC0,
};

// Interleaves signs so small magnitudes stay short: 0 gives 0, -1 gives 1, 1 gives 2, -2 gives 3.
quint32 zigzag(qint32 v)
{
    return (quint32(v) << 1) ^ quint32(v >> 31);
}

qint32 unzigzag(quint32 v)
{
    // The low bit picks an all-ones mask that flips the rest, e.g. 3 gives 1 xor all ones, which
    // is -2.
    return qint32((v >> 1) ^ (0u - (v & 1)));
}

// A str8 of at most maxBytes (what a terminal stores).
bool readStr8(const char*& p, const char* end, QString& out, int maxBytes)
{
    if (p >= end)
        return false;
    const quint8 n = quint8(*p);
    // Fails without moving p when the length tops maxBytes or passes the bytes left; a zero length
    // gives an empty string.
    if (n > maxBytes || end - p - 1 < n)
        return false;
    out = QString::fromUtf8(p + 1, n);
    p += 1 + n;
    return true;
}

bool readU8(const char*& p, const char* end, quint8& out)
{
    if (p >= end)
        return false;
    out = quint8(*p++);
    return true;
}

bool readZigzag32(const char*& p, const char* end, qint32& out)
{
    quint32 v;
    if (!WireCompact::readVarint(p, end, v))
        return false;
    out = unzigzag(v);
    return true;
}

} // namespace

void WireCompact::appendVarint(QByteArray& out, quint32 value)
{
    char b[5];
    int n = 0;
    // Seven bits a byte, low first, high bit on all but the last: 300 becomes 0xAC 0x02.
    while (value >= 0x80) {
        b[n++] = char(quint8(value) | 0x80);
        value >>= 7;
    }
    b[n++] = char(value);
    out.append(b, n);
}

bool WireCompact::readVarint(const char*& p, const char* end, quint32& value)
{
    // 64 bits let the fifth byte's bits above bit 31 be seen and rejected; p moves with every byte
    // read, even when the varint then fails.
    quint64 v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        if (p >= end)
            return false;
        const quint8 b = quint8(*p++);
        v |= quint64(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            if (v > 0xFFFFFFFFull)
                return false;
            value = quint32(v);
            return true;
        }
    }
    return false;
}

qint64 WireCompact::decimalValue(const QByteArray& utf8)
{
    // Rejects empty text, leading zeros other than a lone "0", and more than 18 digits, which
    // always fit a qint64 so the loop cannot overflow.
    if (utf8.isEmpty() || utf8.size() > 18 || (utf8.size() > 1 && utf8.at(0) == '0'))
        return -1;
    qint64 v = 0;
    for (char c : utf8) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// ---- attendance log ---------------------------------------------------------

void WireCompact::LogEncoder::append(QByteArray& out, quint32 key, const char* enroll, int enrollLength,
                                     quint32 time, quint8 verifyMode, quint8 inOutMode, quint32 workCode)
{
    // kNone marks a key whose text this transfer has not sent yet.
    if (key >= m_indexOfKey.size())
        m_indexOfKey.resize(size_t(key) + 1, kNone);
    const quint32 index = m_indexOfKey[key];
    TimeForm form = WholeTime;
    quint32 step = 0;
    // With a previous time of 1000: 1000 is SameTime, 1300 LaterMinutes step 5, 1125 LaterSeconds
    // step 125, and 990 stays WholeTime.
    if (time == m_time) {
        form = SameTime;
    } else if (time > m_time) {
        const quint32 d = time - m_time;
        if (d % 60 == 0)
            form = LaterMinutes, step = d / 60;
        else
            form = LaterSeconds, step = d;
        if (step >= (1u << 21))
            form = WholeTime; // a varint of 4 bytes or more: the time itself is as short
    }
    quint8 tag = quint8(form << TimeShift);
    // States 0..6 sit in the tag; anything higher sets all three bits and follows as a byte.
    tag |= inOutMode < StateFollows ? inOutMode : quint8(StateFollows);
    if (index == kNone)
        tag |= NewEnroll;
    if (verifyMode == m_verify)
        tag |= SameVerify;
    if (workCode != 0)
        tag |= WorkCodeFollows;

    // Runs once per record on a terminal sending its whole log: written in
    // place into room made once, not appended piece by piece.
    const qsizetype at = out.size();
    // MaxLogRecordBytes bounds any record written below, and the final resize trims to the bytes
    // used.
    out.resize(at + MaxLogRecordBytes);
    char* const start = out.data() + at;
    char* p = start;
    auto varint = [&p](quint32 v) {
        while (v >= 0x80) {
            *p++ = char(quint8(v) | 0x80);
            v >>= 7;
        }
        *p++ = char(v);
    };
    *p++ = char(tag);
    if (index == kNone) {
        // Clamped to the 1..MaxEnrollBytes range the decoder accepts.
        const int n = qBound(1, enrollLength, MaxEnrollBytes);
        *p++ = char(n);
        std::memcpy(p, enroll, size_t(n));
        p += n;
        // Indices go out 0, 1, ... in sending order, the same count the decoder's m_named keeps.
        m_indexOfKey[key] = m_named++;
    } else {
        varint(index);
    }
    if (form == WholeTime) {
        qToLittleEndian<quint32>(time, p);
        p += 4;
    } else if (form != SameTime) {
        varint(step);
    }
    if (inOutMode >= StateFollows)
        *p++ = char(inOutMode);
    if (verifyMode != m_verify)
        *p++ = char(verifyMode);
    if (workCode != 0)
        varint(workCode);
    out.resize(at + (p - start));
    m_time = time;
    m_verify = verifyMode;
}

bool WireCompact::LogDecoder::next(const char*& p, const char* end, Log& out)
{
    const char* q = p;
    if (q >= end)
        return false;
    const quint8 tag = quint8(*q++);
    if (tag & NewEnroll) {
        if (q >= end)
            return false;
        const quint8 n = quint8(*q++);
        if (n == 0 || n > MaxEnrollBytes || end - q < n)
            return false;
        // newEnroll points into the caller's bytes and is valid only while they live; the index is
        // counted only once the whole record parses.
        out.newEnroll = q;
        out.newEnrollLength = n;
        out.enrollIndex = m_named;
        q += n;
    } else {
        quint32 index;
        if (!readVarint(q, end, index) || index >= m_named)
            return false;
        out.newEnroll = nullptr;
        out.newEnrollLength = 0;
        out.enrollIndex = index;
    }
    quint32 time = m_time;
    switch ((tag & TimeMask) >> TimeShift) {
    case SameTime:
        break;
    case LaterMinutes: {
        quint32 step;
        // Checked in 64 bits: from 0xFFFFFF00, a step of 5 minutes adds 300, passes 32 bits and
        // fails the record.
        if (!readVarint(q, end, step) || quint64(time) + quint64(step) * 60 > 0xFFFFFFFFull)
            return false;
        time += step * 60;
        break;
    }
    case LaterSeconds: {
        quint32 step;
        if (!readVarint(q, end, step) || quint64(time) + step > 0xFFFFFFFFull)
            return false;
        time += step;
        break;
    }
    default:
        if (end - q < 4)
            return false;
        time = qFromLittleEndian<quint32>(q);
        q += 4;
        break;
    }
    quint8 state = tag & StateMask;
    // All three state bits set mean the state is the next byte, which may hold any value.
    if (state == StateFollows && !readU8(q, end, state))
        return false;
    quint8 verify = m_verify;
    if (!(tag & SameVerify) && !readU8(q, end, verify))
        return false;
    quint32 work = 0;
    if ((tag & WorkCodeFollows) && !readVarint(q, end, work))
        return false;
    if (out.newEnroll)
        ++m_named;
    out.time = m_time = time;
    out.verifyMode = m_verify = verify;
    out.inOutMode = state;
    out.workCode = work;
    p = q;
    return true;
}

// ---- users ------------------------------------------------------------------

void WireCompact::UserEncoder::append(QByteArray& out, const QString& enroll, const QString& name,
                                      const QString& password, int privilege, bool enabled)
{
    const QByteArray e = WireWriter::utf8Cut(enroll, 255);
    const qint64 value = decimalValue(e);
    const quint8 p = quint8(qBound(0, privilege, 255));
    quint8 tag = p < PrivilegeFollows ? p : quint8(PrivilegeFollows);
    if (enabled)
        tag |= Enabled;
    if (!password.isEmpty())
        tag |= PasswordFollows;
    if (!name.isEmpty())
        tag |= NameFollows;
    // "17" after "16" sends no text; "017" gives -1, travels whole, and keeps the following user
    // from using NextEnroll.
    const bool next = value >= 0 && m_previous >= 0 && value == m_previous + 1;
    if (next)
        tag |= NextEnroll;
    WireWriter w;
    w.u8(tag);
    if (!next)
        w.str8(e);
    if (!name.isEmpty())
        w.str8(name);
    if (!password.isEmpty())
        w.str8(password);
    if (p >= PrivilegeFollows)
        w.u8(p);
    out += w.data();
    m_previous = value;
}

bool WireCompact::UserDecoder::next(const char*& p, const char* end, User& out)
{
    const char* q = p;
    quint8 tag;
    if (!readU8(q, end, tag) || (tag & UserReserved))
        return false;
    User u;
    qint64 value;
    if (tag & NextEnroll) {
        // QString::number rebuilds exactly the canonical text the encoder left out.
        if (m_previous < 0)
            return false;
        value = m_previous + 1;
        u.enroll = QString::number(value);
    } else {
        if (q >= end)
            return false;
        const quint8 n = quint8(*q);
        if (n == 0 || n > WireLimits::MaxEnrollBytes || end - q - 1 < n)
            return false;
        const QByteArray e(q + 1, n);
        q += 1 + n;
        // A non-canonical enroll number gives -1, which bars NextEnroll for the next record.
        value = decimalValue(e);
        u.enroll = QString::fromUtf8(e);
    }
    if ((tag & NameFollows) && !readStr8(q, end, u.name, WireLimits::MaxNameBytes))
        return false;
    if ((tag & PasswordFollows) && !readStr8(q, end, u.password, WireLimits::MaxPasswordBytes))
        return false;
    quint8 privilege = tag & PrivilegeMask;
    if (privilege == PrivilegeFollows && !readU8(q, end, privilege))
        return false;
    u.privilege = privilege;
    u.enabled = (tag & Enabled) != 0;
    m_previous = value;
    out = std::move(u);
    p = q;
    return true;
}

// ---- management log ---------------------------------------------------------

void WireCompact::SuperLogEncoder::append(QByteArray& out, const SuperLog& s)
{
    appendVarint(out, zigzag(s.operatorEnroll));
    appendVarint(out, zigzag(s.targetEnroll));
    appendVarint(out, zigzag(s.manipulation));
    appendVarint(out, zigzag(s.params1));
    appendVarint(out, zigzag(s.params2));
    // The difference wraps modulo 2^32 and is read as signed: 1000 then 990 gives -10, zigzag 19,
    // one byte.
    appendVarint(out, zigzag(qint32(s.time - m_time)));
    m_time = s.time;
}

bool WireCompact::SuperLogDecoder::next(const char*& p, const char* end, SuperLog& out)
{
    const char* q = p;
    SuperLog s;
    quint32 d;
    if (!readZigzag32(q, end, s.operatorEnroll) || !readZigzag32(q, end, s.targetEnroll) ||
        !readZigzag32(q, end, s.manipulation) || !readZigzag32(q, end, s.params1) ||
        !readZigzag32(q, end, s.params2) || !readVarint(q, end, d))
        return false;
    // Adding the difference as unsigned wraps back the same way, giving 990 from 1000 and 19.
    s.time = m_time = m_time + quint32(unzigzag(d));
    out = s;
    p = q;
    return true;
}
