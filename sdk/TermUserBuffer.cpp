#include "TermUserBuffer.h"

#include "WireReader.h"

void TermUserBuffer::clear(quint8 version)
{
    m_version = version;
    m_users.clear();
    m_decoder = WireCompact::UserDecoder();
    m_broken = false;
    m_next = 0;
}

bool TermUserBuffer::appendChunk(const char* data, qsizetype length, quint32 count)
{
    if (m_broken)
        return false;
    const size_t oldSize = m_users.size();
    bool ok = true;
    if (m_version >= WireFrame::CompactVersion) {
        const char* p = data;
        const char* end = data + length;
        User u;
        for (quint32 i = 0; i < count && ok; ++i) {
            ok = m_decoder.next(p, end, u);
            if (ok)
                m_users.push_back(std::move(u));
        }
        ok = ok && p == end;
        m_broken = !ok;
    } else {
        WireReader r(data, length);
        for (quint32 i = 0; i < count && r.ok(); ++i) {
            User u;
            u.enroll = r.str8();
            u.name = r.str8();
            u.password = r.str8();
            u.privilege = r.u8();
            u.enabled = r.u8() != 0;
            if (r.ok())
                m_users.push_back(std::move(u));
        }
        ok = r.ok() && r.atEnd() && m_users.size() == oldSize + count;
    }
    if (!ok)
        m_users.resize(oldSize);
    return ok;
}
