#include "TermLogBuffer.h"

#include "WireLimits.h"
#include "WireRecords.h"

namespace {
int decimalNumber(const char* p, int length)
{
    qint64 value = 0;
    for (int i = 0; i < length; ++i) {
        const char c = p[i];
        if (c < '0' || c > '9' || value > 214748364)
            return 0;
        value = value * 10 + (c - '0');
    }
    return value > 2147483647 ? 0 : int(value);
}
} // namespace

void TermLogBuffer::clear(quint8 version)
{
    m_version = version;
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_enrolls.clear();
    m_enrolls.shrink_to_fit();
    m_enrollIds.clear();
    m_decoder = WireCompact::LogDecoder();
    m_broken = false;
    m_next = 0;
}

void TermLogBuffer::reserve(quint32 records)
{
    // The announced count is only a hint from the far end: cap what it may make us allocate.
    m_entries.reserve(qMin<quint32>(records, WireLimits::MaxLogRecords));
}

quint32 TermLogBuffer::addEnroll(const char* utf8, int length)
{
    m_enrolls.push_back({QString::fromUtf8(utf8, length), decimalNumber(utf8, length)});
    return quint32(m_enrolls.size() - 1);
}

void TermLogBuffer::dropFrom(size_t entries, size_t enrolls)
{
    m_entries.resize(entries);
    m_enrolls.resize(enrolls);
    std::erase_if(m_enrollIds, [enrolls](const auto& id) { return id.second >= enrolls; });
}

bool TermLogBuffer::appendChunk(const char* data, qsizetype length, quint32 count)
{
    if (m_broken)
        return false;
    const size_t oldEntries = m_entries.size();
    const size_t oldEnrolls = m_enrolls.size();
    const bool ok = m_version >= WireFrame::CompactVersion ? appendCompact(data, length, count)
                                                           : appendBase(data, length, count);
    if (!ok) {
        dropFrom(oldEntries, oldEnrolls);
        // The compact decoder has moved on with the chunk's records: what
        // follows would name enroll numbers this buffer does not have.
        m_broken = m_version >= WireFrame::CompactVersion;
    }
    return ok;
}

bool TermLogBuffer::appendBase(const char* data, qsizetype length, quint32 count)
{
    const char* p = data;
    const char* end = data + length;
    WireRecords::LogView v;
    for (quint32 i = 0; i < count; ++i) {
        if (!WireRecords::parseLog(p, end, v))
            return false;
        auto [it, added] = m_enrollIds.try_emplace(std::string(v.enroll, v.enrollLength), quint32(0));
        if (added)
            it->second = addEnroll(v.enroll, v.enrollLength);
        m_entries.push_back({v.time, v.workCode, it->second, v.verifyMode, v.inOutMode, 0});
    }
    return p == end;
}

bool TermLogBuffer::appendCompact(const char* data, qsizetype length, quint32 count)
{
    const char* p = data;
    const char* end = data + length;
    WireCompact::Log v;
    for (quint32 i = 0; i < count; ++i) {
        if (!m_decoder.next(p, end, v))
            return false;
        // The decoder numbers the transfer's enroll numbers as this buffer does.
        if (v.newEnroll)
            addEnroll(v.newEnroll, v.newEnrollLength);
        m_entries.push_back({v.time, v.workCode, v.enrollIndex, v.verifyMode, v.inOutMode, 0});
    }
    return p == end;
}
