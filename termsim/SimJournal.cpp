/*
 * Keeps an append-only file of change records, each with checksums, so that every change is on
 * disk on its own before it is acknowledged and can be replayed after a restart. writeEmpty
 * creates a file holding only the 16-byte header, through SimStore::writeAtomically. open attaches
 * a write-only append descriptor and the last sequence number the caller already holds. append
 * then frames each record with its length, CRC and next sequence, writes it and flushes it. read
 * walks the file after the header, accepts the version 1 and version 2 layouts, drops an
 * incomplete tail (reported in tornAt) and fails on damage found earlier in the file.
 */
#include "SimJournal.h"

#include "Crc32.h"
#include "SimStore.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// read compares the first four bytes of the file with these and refuses any file that differs;
// header() writes them.
constexpr char kMagic[4] = {'Q', 'V', 'T', 'J'};

QString errnoText(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

// Version 1 entries: u32 length, u32 CRC, u64 sequence, no check of their own.
constexpr int kVersion1EntryHeaderSize = 16;

// Builds the version 2 file header. The magic goes in bytes 0..3 and FormatVersion little-endian
// in 4..7. Bytes 8..11 stay zero, and bytes 12..15 hold the CRC-32 of bytes 0..11, which read
// recomputes.
QByteArray header()
{
    QByteArray h(SimJournal::HeaderSize, '\0');
    auto* p = reinterpret_cast<uchar*>(h.data());
    memcpy(p, kMagic, 4);
    qToLittleEndian<quint32>(SimJournal::FormatVersion, p + 4);
    qToLittleEndian<quint32>(Crc32::compute(p, 12), p + 12);
    return h;
}

// True when all n bytes are zero, and also when n is 0. read uses it to treat a zero-filled tail
// as space a crash left unwritten.
bool allZero(const uchar* p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// Hashes the 8 sequence bytes and the record as one buffer. append and read both pass a pointer to
// the sequence field of the entry header, so both sides cover the same bytes in the same order.
quint32 entryCrc(const uchar* sequence, const char* record, qsizetype length)
{
    // The CRC covers the sequence too, so an entry cannot pass for another.
    QByteArray covered(reinterpret_cast<const char*>(sequence), 8);
    covered.append(record, length);
    return Crc32::compute(covered.constData(), covered.size());
}

// Loops because write may store fewer bytes than asked. An EINTR is retried; any other error
// returns false and leaves errno for the caller to report.
bool writeAll(int fd, const char* p, qsizetype n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

} // namespace

SimJournal::~SimJournal()
{
    close();
}

// Uses the hook given to setFlush when one is set, otherwise fdatasync. append treats false as a
// failed write.
bool SimJournal::flush()
{
    return m_flush ? m_flush(m_fd) : ::fdatasync(m_fd) == 0;
}

// m_fd is reset to -1, so a second call (for example from the destructor) closes nothing again.
void SimJournal::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Reads the whole file into memory. entries and result are reset first. On a damage return,
// entries still holds the entries read before the damage.
bool SimJournal::read(const QString& path, std::vector<Entry>& entries, ReadResult& result, QString& error)
{
    entries.clear();
    result = ReadResult();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    result.fileSize = bytes.size();
    if (bytes.size() < HeaderSize || memcmp(bytes.constData(), kMagic, 4) != 0) {
        error = QStringLiteral("%1 is not a journal (%2 bytes, no journal header at byte 0)")
                    .arg(path)
                    .arg(bytes.size());
        return false;
    }
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const quint32 version = qFromLittleEndian<quint32>(p + 4);
    // Only version 2 has a header CRC in bytes 12..15. Any version other than 1 or 2 fails the
    // read.
    if ((version != 1 && version != FormatVersion) ||
        (version == FormatVersion && qFromLittleEndian<quint32>(p + 12) != Crc32::compute(p, 12))) {
        error = QStringLiteral("%1: journal header damaged at bytes 0..%2 (version %3)")
                    .arg(path)
                    .arg(HeaderSize - 1)
                    .arg(version);
        return false;
    }
    result.formatVersion = version;
    // Version 2 adds a 4-byte CRC of the first 16 header bytes at offset 16, which makes the entry
    // header 20 bytes.
    const int entryHeader = version == 1 ? kVersion1EntryHeaderSize : EntryHeaderSize;
    qsizetype at = HeaderSize;
    auto damaged = [&](const QString& what) {
        error = QStringLiteral("%1: damaged at byte %2: %3").arg(path).arg(at).arg(what);
        return false;
    };
    // Example (version 2): a 30-byte file has the header up to byte 16, so at = 16 and left = 14.
    // Since 14 < 20, tornAt becomes 16 and the file reads as empty.
    while (at < bytes.size()) {
        const qsizetype left = bytes.size() - at;
        if (left < entryHeader) {
            result.tornAt = at; // an entry header cut by a crash
            break;
        }
        // An entry header checks itself, so a damaged length is told from a
        // write that a crash cut short: a header that fails its check is
        // damage, unless it is where the file ends (fewer bytes than a header,
        // or only zeros that a crash left unwritten).
        if (version == FormatVersion && qFromLittleEndian<quint32>(p + at + 16) != Crc32::compute(p + at, 16)) {
            // allZero spans from this header to the end of the file, so any nonzero byte after it
            // makes the mismatch count as damage.
            if (allZero(p + at, left)) {
                result.tornAt = at;
                break;
            }
            return damaged(QStringLiteral("entry header checksum mismatch"));
        }
        const quint32 length = qFromLittleEndian<quint32>(p + at);
        const quint32 crc = qFromLittleEndian<quint32>(p + at + 4);
        const quint64 sequence = qFromLittleEndian<quint64>(p + at + 8);
        // Compared in 64 bits so that a large u32 length cannot wrap. A record that would run past
        // the end of the file is the torn tail.
        if (quint64(length) > quint64(left - entryHeader)) {
            result.tornAt = at; // a record cut by a crash
            break;
        }
        const char* record = bytes.constData() + at + entryHeader;
        // True only when this record ends exactly at the end of the file; only then is a checksum
        // failure taken for a torn write.
        const bool last = quint64(length) == quint64(left - entryHeader);
        if (entryCrc(p + at + 8, record, length) != crc) {
            if (last) {
                result.tornAt = at; // the last write did not reach the disk whole
                break;
            }
            return damaged(QStringLiteral("change %1 fails its checksum").arg(sequence));
        }
        // Sequences must rise by exactly one per entry; the first entry may carry any number.
        if (!entries.empty() && sequence != entries.back().sequence + 1)
            return damaged(QStringLiteral("change %1 follows change %2").arg(sequence).arg(entries.back().sequence));
        entries.push_back({sequence, QByteArray(record, length)});
        at += entryHeader + qsizetype(length);
    }
    return true;
}

bool SimJournal::writeEmpty(const QString& path, QString& error, const std::function<void()>& beforeRename)
{
    return SimStore::writeAtomically(path, header(), error, beforeRename);
}

// close and clearing m_broken let a journal that refused appends accept them again after a reopen.
// There is no O_CREAT, so the file must already exist, for example from writeEmpty. m_size starts
// at the file size, so a failed append can cut back to it.
bool SimJournal::open(const QString& path, quint64 lastSequence, QString& error)
{
    close();
    m_path = path;
    m_broken.clear();
    const QByteArray name = QFile::encodeName(path);
    m_fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    struct stat st = {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        error = QStringLiteral("cannot open journal %1: %2").arg(path, errnoText(errno));
        close();
        return false;
    }
    m_size = qint64(st.st_size);
    m_lastSequence = lastSequence;
    return true;
}

bool SimJournal::append(const QByteArray& record, QString& error)
{
    if (m_fd < 0) {
        error = QStringLiteral("journal %1 is not open").arg(m_path);
        return false;
    }
    if (!m_broken.isEmpty()) {
        error = m_broken;
        return false;
    }
    // The fields are filled in the order the CRCs need: the entry CRC at 4 covers the sequence at
    // 8 and the record. The header CRC at 16 is computed last, over bytes 0..15, which by then
    // hold length, CRC and sequence.
    const quint64 sequence = m_lastSequence + 1;
    QByteArray entry(EntryHeaderSize, '\0');
    auto* h = reinterpret_cast<uchar*>(entry.data());
    qToLittleEndian<quint32>(quint32(record.size()), h);
    qToLittleEndian<quint64>(sequence, h + 8);
    qToLittleEndian<quint32>(entryCrc(h + 8, record.constData(), record.size()), h + 4);
    qToLittleEndian<quint32>(Crc32::compute(h, 16), h + 16);
    entry += record;
    if (!writeAll(m_fd, entry.constData(), entry.size()) || !flush()) {
        // Saved before ftruncate and flush can overwrite errno.
        const int why = errno;
        error = QStringLiteral("cannot write journal %1: %2").arg(m_path, errnoText(why));
        // Cut the file back, or a restart could replay a change that was refused.
        if (::ftruncate(m_fd, m_size) != 0 || !flush()) {
            m_broken = QStringLiteral("journal %1 could not be cut back after a failed write (%2); no further "
                                      "changes are accepted")
                           .arg(m_path, errnoText(errno));
            error += QStringLiteral("; ") + m_broken;
        }
        return false;
    }
    // Size and sequence advance only after both the write and the flush succeeded.
    m_size += entry.size();
    m_lastSequence = sequence;
    return true;
}
