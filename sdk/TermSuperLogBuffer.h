#pragma once

#include "WireCompact.h"
#include "WireFrame.h"
#include "WireRecords.h"

#include <QtGlobal>

#include <vector>

// The management log fetched by LoadSuperLogs, walked by NextSuperLogRecord.
class TermSuperLogBuffer {
public:
    using Entry = WireRecords::SuperLog;

    // Empties the buffer for a transfer whose records come in that protocol version.
    void clear(quint8 version = WireFrame::BaseVersion);
    // Parses count records; false (and nothing kept of the chunk) when
    // malformed. A compact transfer takes no more chunks after one that failed.
    bool appendChunk(const char* data, qsizetype length, quint32 count);

    qsizetype size() const { return qsizetype(m_entries.size()); }
    const Entry* next() { return m_next < m_entries.size() ? &m_entries[m_next++] : nullptr; }

private:
    quint8 m_version = WireFrame::BaseVersion;
    std::vector<Entry> m_entries;
    WireCompact::SuperLogDecoder m_decoder;
    bool m_broken = false;
    size_t m_next = 0;
};
