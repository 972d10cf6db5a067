#pragma once

#include "WireCompact.h"
#include "WireFrame.h"

#include <QString>

#include <vector>

// The user list fetched by LoadAllUserIds, walked by the Next user calls.
class TermUserBuffer {
public:
    using User = WireCompact::User;

    // Empties the buffer for a transfer whose records come in that protocol version.
    void clear(quint8 version = WireFrame::BaseVersion);
    // Parses count user records; false (and nothing kept of the chunk) when
    // malformed. A compact transfer takes no more chunks after one that failed.
    bool appendChunk(const char* data, qsizetype length, quint32 count);

    qsizetype size() const { return qsizetype(m_users.size()); }
    const User* next() { return m_next < m_users.size() ? &m_users[m_next++] : nullptr; }

private:
    quint8 m_version = WireFrame::BaseVersion;
    std::vector<User> m_users;
    WireCompact::UserDecoder m_decoder;
    bool m_broken = false;
    size_t m_next = 0;
};
