/*
 * Parses user records of three str8 texts, a privilege byte and an enabled byte into a vector
 * handed out in order, keeping a chunk only when all of it parses.
 */
#include "TermUserBuffer.h"

#include "WireLimits.h"
#include "WireReader.h"

void TermUserBuffer::clear()
{
    m_users.clear();
    m_next = 0;
}

bool TermUserBuffer::appendChunk(const char* data, qsizetype length, quint32 count)
{
    const size_t oldSize = m_users.size();
    WireReader r(data, length);
    for (quint32 i = 0; i < count && r.ok(); ++i) {
        // Texts longer than a terminal stores are no user record.
        const QByteArray enroll = r.str8Bytes();
        const QByteArray name = r.str8Bytes();
        const QByteArray password = r.str8Bytes();
        // An empty or over-long text fails the reader, so this record is not kept and the loop
        // stops.
        if (enroll.isEmpty() || enroll.size() > WireLimits::MaxEnrollBytes || name.size() > WireLimits::MaxNameBytes ||
            password.size() > WireLimits::MaxPasswordBytes)
            r.fail();
        User u;
        u.enroll = QString::fromUtf8(enroll);
        u.name = QString::fromUtf8(name);
        u.password = QString::fromUtf8(password);
        u.privilege = r.u8();
        u.enabled = r.u8() != 0;
        if (r.ok())
            m_users.push_back(std::move(u));
    }
    // The chunk must end exactly after count records, or everything it added is removed.
    if (!r.ok() || !r.atEnd() || m_users.size() != oldSize + count) {
        m_users.resize(oldSize);
        return false;
    }
    return true;
}
