#pragma once

#include "WireCompact.h"
#include "WireFrame.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <unordered_map>
#include <vector>

// The attendance log fetched by a bulk load, held compactly on the client:
// 16 bytes per record, and each distinct enroll number once (its text and its
// value as an integer), so that the Next calls hand out shared strings and
// never parse. Records are parsed and checked when a chunk arrives, in the
// layout of the protocol version the transfer runs in; next() only walks the
// array.
class TermLogBuffer {
public:
    struct Entry {
        quint32 time;     // WireTime
        quint32 workCode;
        quint32 enroll;   // index into the distinct enroll numbers
        quint8 verifyMode;
        quint8 inOutMode;
        quint16 reserved;
    };

    // Empties the buffer for a transfer whose records come in that protocol version.
    void clear(quint8 version = WireFrame::BaseVersion);
    void reserve(quint32 records);
    // Parses count records from the transfer's next chunk; false (and nothing
    // kept of the chunk) when the chunk is malformed or holds more or fewer
    // bytes than count records. A compact transfer takes no more chunks
    // after one that failed (the records' shared state is lost with it).
    bool appendChunk(const char* data, qsizetype length, quint32 count);

    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool atEnd() const { return m_next >= m_entries.size(); }
    const Entry* next() { return m_next < m_entries.size() ? &m_entries[m_next++] : nullptr; }

    const QString& enrollText(const Entry& e) const { return m_enrolls[e.enroll].text; }
    // The enroll number read as a decimal integer; 0 when it is not one.
    int enrollNumber(const Entry& e) const { return m_enrolls[e.enroll].number; }

private:
    struct Enroll {
        QString text;
        int number;
    };

    quint32 addEnroll(const char* utf8, int length);
    bool appendBase(const char* data, qsizetype length, quint32 count);
    bool appendCompact(const char* data, qsizetype length, quint32 count);
    void dropFrom(size_t entries, size_t enrolls);

    quint8 m_version = WireFrame::BaseVersion;
    std::vector<Entry> m_entries;
    std::vector<Enroll> m_enrolls;
    // Version 1 sends every record's text: each is looked up here.
    std::unordered_map<std::string, quint32> m_enrollIds;
    WireCompact::LogDecoder m_decoder;
    bool m_broken = false;
    size_t m_next = 0;
};
