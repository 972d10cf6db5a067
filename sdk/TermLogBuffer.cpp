/*
 * Keeps one transfer's attendance log as a vector of fixed entries plus a byte pool holding every
 * record's enroll text back to back, each entry finding its text by offset and length. appendChunk
 * grows both together and cuts both back on a bad chunk. enrollNumber reads its number straight
 * from the pool.
 */
#include "TermLogBuffer.h"

#include "WireLimits.h"
#include "WireRecords.h"

void TermLogBuffer::clear()
{
    // Releases the memory as well as the contents, and m_next restarts the walk at the first
    // entry.
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_pool.clear();
    m_pool.squeeze();
    m_next = 0;
}

void TermLogBuffer::reserve(quint32 records)
{
    // The announced count is only a hint from the far end: cap what it may make us allocate.
    const size_t n = qMin<quint32>(records, WireLimits::MaxLogRecords);
    m_entries.reserve(n);
    m_pool.reserve(qsizetype(n) * 6);
}

bool TermLogBuffer::appendChunk(const char* data, qsizetype length, quint32 count)
{
    const size_t oldSize = m_entries.size();
    const qsizetype oldPool = m_pool.size();
    const char* p = data;
    const char* end = data + length;
    WireRecords::LogView v;
    for (quint32 i = 0; i < count; ++i) {
        if (!WireRecords::parseLog(p, end, v)) {
            // Cutting both containers back to their sizes before the chunk leaves nothing of a
            // failed chunk.
            m_entries.resize(oldSize);
            m_pool.truncate(oldPool);
            return false;
        }
        Entry e;
        e.time = v.time;
        e.workCode = v.workCode;
        // The pool's size before the append is where this record's text starts.
        e.enrollOffset = quint32(m_pool.size());
        e.enrollLength = v.enrollLength;
        e.verifyMode = v.verifyMode;
        e.inOutMode = v.inOutMode;
        e.reserved = 0;
        m_pool.append(v.enroll, v.enrollLength);
        m_entries.push_back(e);
    }
    // Bytes left over after count records make the whole chunk invalid.
    if (p != end) {
        m_entries.resize(oldSize);
        m_pool.truncate(oldPool);
        return false;
    }
    return true;
}

int TermLogBuffer::enrollNumber(const Entry& e) const
{
    const char* p = m_pool.constData() + e.enrollOffset;
    qint64 value = 0;
    for (int i = 0; i < e.enrollLength; ++i) {
        const char c = p[i];
        // Any non-digit gives 0, and the bound lets in at most one more digit: "2147483648"
        // reaches 2147483648 and the last line returns 0 for it. Leading zeros pass, so "012"
        // gives 12.
        if (c < '0' || c > '9' || value > 214748364)
            return 0;
        value = value * 10 + (c - '0');
    }
    return value > 2147483647 ? 0 : int(value);
}
