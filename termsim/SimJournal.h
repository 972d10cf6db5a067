#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// The journal of one terminal: the change records made since its snapshot
// (SimStore), each appended and flushed to disk before the change is
// acknowledged, so that one change costs a write of its own size rather than
// of the whole data.
//
// Layout: a 16-byte header - magic "QVTJ", u32 format version (2), u32 zero,
// u32 CRC-32 of the 12 bytes before - then one entry per change: u32 record
// length, u32 CRC-32 of the sequence and the record, u64 sequence number
// (consecutive), u32 CRC-32 of these 16 header bytes, the record
// (SimTerminal::pendingChanges()). Only the last entry can be incomplete after
// a crash; it was never acknowledged and is dropped when reading. Its own
// check tells an entry header damaged in the middle of the file (an error)
// from one a crash cut short at the end. Version 1 journals (16-byte entry
// headers without that check) are still read.
class SimJournal {
public:
    static constexpr quint32 FormatVersion = 2;
    static constexpr int HeaderSize = 16;
    static constexpr int EntryHeaderSize = 20;

    struct Entry {
        quint64 sequence = 0;
        QByteArray record;
    };

    SimJournal() = default;
    ~SimJournal();
    SimJournal(const SimJournal&) = delete;
    SimJournal& operator=(const SimJournal&) = delete;

    struct ReadResult {
        quint32 formatVersion = FormatVersion;
        qint64 fileSize = 0;
        qint64 tornAt = -1; // offset of an incomplete last entry that was dropped; -1: none
    };

    // Reads a journal file; an incomplete or torn last entry is dropped
    // (result.tornAt says where it began). false with a reason naming the file
    // and the offset when the file is damaged elsewhere or is not a journal.
    static bool read(const QString& path, std::vector<Entry>& entries, ReadResult& result, QString& error);
    // Replaces the file at path by an empty journal, atomically.
    static bool writeEmpty(const QString& path, QString& error, const std::function<void()>& beforeRename = {});

    // Opens an existing journal for appending after the change lastSequence.
    bool open(const QString& path, quint64 lastSequence, QString& error);
    // Appends one change record and flushes it to disk. On failure the file is
    // cut back to what it was, so the record never reappears on a restart.
    bool append(const QByteArray& record, QString& error);
    quint64 lastSequence() const { return m_lastSequence; }
    // The flush of an appended entry to disk (fdatasync); a test replaces it
    // to see that a change whose flush fails is refused.
    void setFlush(std::function<bool(int fd)> flush) { m_flush = std::move(flush); }
    qint64 size() const { return m_size; }

private:
    void close();
    bool flush();

    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
    quint64 m_lastSequence = 0;
    QString m_broken; // why appending is no longer safe; empty while it is
    std::function<bool(int)> m_flush;
};
