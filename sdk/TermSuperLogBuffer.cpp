/*
 * Collects one transfer's management log, decoding compact chunks with a decoder whose state runs
 * across chunks, or reading fixed-size records otherwise, and hands them out in order.
 */
#include "TermSuperLogBuffer.h"

#include "WireReader.h"

void TermSuperLogBuffer::clear(quint8 version)
{
    m_version = version;
    m_entries.clear();
    // The compact state restarts with each transfer.
    m_decoder = WireCompact::SuperLogDecoder();
    m_broken = false;
    m_next = 0;
}

bool TermSuperLogBuffer::appendChunk(const char* data, qsizetype length, quint32 count)
{
    if (m_broken)
        return false;
    const size_t oldSize = m_entries.size();
    bool ok = true;
    if (m_version >= WireFrame::CompactVersion) {
        const char* p = data;
        const char* end = data + length;
        Entry e;
        for (quint32 i = 0; i < count && ok; ++i) {
            ok = m_decoder.next(p, end, e);
            if (ok)
                m_entries.push_back(e);
        }
        ok = ok && p == end;
        // Records decoded before the failure already moved the decoder's time, so later chunks
        // would decode against the wrong base and are refused.
        m_broken = !ok;
    } else {
        // A base chunk must hold exactly count fixed-size records.
        ok = length == qsizetype(count) * WireRecords::SuperLogRecordSize;
        WireReader r(data, length);
        for (quint32 i = 0; i < count && ok; ++i)
            m_entries.push_back(WireRecords::readSuperLog(r));
        ok = ok && r.ok();
    }
    if (!ok)
        m_entries.resize(oldSize);
    return ok;
}
