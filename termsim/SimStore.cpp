/*
 * Turns one terminal's data into a checked byte image and back, and writes such images so that a
 * crash leaves either the old or the new file whole. serialize writes the header with zeros in
 * place of the length and both CRCs, appends the payload, then patches those three fields.
 * deserialize checks the header fields before it decodes the payload, then checks counts, log
 * indexes and enroll numbers. load reads a file and passes it to deserialize; writeAtomically goes
 * through a temporary file, fsync, rename and syncDirectory, in that order.
 */
#include "SimStore.h"

#include "Crc32.h"
#include "WireReader.h"
#include "WireRecords.h"
#include "WireTime.h"
#include "WireWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr char kMagic[4] = {'Q', 'V', 'T', 'D'};
// Fixed width of one attendance record; both directions step through the log in units of this many
// bytes, with the last two always zero.
constexpr int kLogRecordSize = 16;
// Header length of version 1 images, which have no journal sequence; it is also the least any
// image must hold before its version field can be read.
constexpr int kVersion1HeaderSize = 24;
constexpr int kHeaderCrcAt = 20;

// The header's own check: CRC-32 of the 32 header bytes with the check field
// taken as zero, so that no field (version, length, journal sequence) can
// change unnoticed.
quint32 headerCrc(const uchar* header)
{
    // Works on a copy, so the stored check in the caller's header is not zeroed; it reads
    // HeaderSize bytes, so callers must already know that many are present.
    uchar copy[SimStore::HeaderSize];
    memcpy(copy, header, sizeof copy);
    memset(copy + kHeaderCrcAt, 0, 4);
    return Crc32::compute(copy, sizeof copy);
}
} // namespace

QByteArray SimStore::serialize(const SimTerminalData& data, quint64 journalSequence)
{
    // The estimate only presizes the writer's buffer; a low guess costs a reallocation, not a
    // wrong image.
    qsizetype estimate = 1024 + qsizetype(data.logs.size()) * kLogRecordSize +
                         qsizetype(data.superLogs.size()) * WireRecords::SuperLogRecordSize +
                         data.enrollTexts.size() * 12;
    for (const SimUser& u : data.users) {
        estimate += 64;
        for (const QByteArray& t : u.templates)
            estimate += t.size() + 2;
    }
    WireWriter w(estimate + HeaderSize);
    // Offsets: magic 0, version 4, payload length 8, payload CRC 16, header CRC 20, journal
    // sequence 24; the zeros are patched once the payload size is known.
    w.raw(kMagic, 4).u32(FormatVersion).i64(0).u32(0).u32(0).i64(qint64(journalSequence)); // length, CRC below
    w.u8(quint8(data.kind)).i64(data.clockOffsetSeconds);
    for (qint32 p : data.parameters)
        w.i32(p);
    w.u32(quint32(data.users.size()));
    for (const SimUser& u : data.users) {
        w.str8(u.enroll).str8(u.name).str8(u.password).i32(u.privilege).u8(u.enabled ? 1 : 0);
        // Bit f marks finger f as holding a template; e.g. fingers 0 and 3 give mask 0x0009, and
        // only those two templates follow, so empty slots cost no bytes.
        quint16 mask = 0;
        for (int f = 0; f < 10; ++f)
            if (!u.templates[size_t(f)].isEmpty())
                mask |= quint16(1u << f);
        w.u16(mask);
        for (int f = 0; f < 10; ++f) {
            const QByteArray& t = u.templates[size_t(f)];
            if (!t.isEmpty()) {
                w.u16(quint16(t.size()));
                w.raw(t.constData(), t.size());
            }
        }
    }
    w.u32(quint32(data.enrollTexts.size()));
    for (const QByteArray& e : data.enrollTexts)
        w.str8(e);
    w.u32(quint32(data.logs.size()));
    {
        // The log goes straight into the buffer after one resize, p advancing 16 bytes per record,
        // instead of one writer call per field.
        QByteArray& out = w.data();
        const qsizetype at = out.size();
        out.resize(at + qsizetype(data.logs.size()) * kLogRecordSize);
        uchar* p = reinterpret_cast<uchar*>(out.data() + at);
        for (const SimLogRecord& r : data.logs) {
            qToLittleEndian<quint32>(r.enrollId, p);
            qToLittleEndian<quint32>(r.time, p + 4);
            qToLittleEndian<quint32>(r.workCode, p + 8);
            p[12] = r.verifyMode;
            p[13] = r.inOutMode;
            // The padding is zeroed here because resize leaves the new bytes unset.
            p[14] = p[15] = 0;
            p += kLogRecordSize;
        }
    }
    w.u32(quint32(data.superLogs.size()));
    for (const SimSuperLogRecord& r : data.superLogs)
        WireRecords::writeSuperLog(w, r);
    w.u32(quint32(data.firmware.size()));
    for (const SimFirmwareRecord& r : data.firmware)
        w.str16(r.fileName).u32(r.size).u32(r.crc).u32(r.time);

    // Order matters: the payload CRC at offset 16 lies inside the header, so it must be written
    // before headerCrc is computed over all 32 bytes.
    QByteArray& image = w.data();
    const qsizetype payload = image.size() - HeaderSize;
    auto* h = reinterpret_cast<uchar*>(image.data());
    qToLittleEndian<quint64>(quint64(payload), h + 8);
    qToLittleEndian<quint32>(Crc32::compute(h + HeaderSize, payload), h + 16);
    qToLittleEndian<quint32>(headerCrc(h), h + kHeaderCrcAt);
    return image;
}

// Accepts offsets either way up to the whole year span counted as leap years; e.g. 136 years give
// ±136 × 366 × 86400 = ±4300646400 seconds.
bool SimStore::plausibleClockOffset(qint64 seconds)
{
    // The wire carries 2000..2135; an offset beyond that span can never be set by a request.
    constexpr qint64 kSpan = qint64(WireTime::MaxYear - WireTime::MinYear + 1) * 366 * 86400;
    return seconds >= -kSpan && seconds <= kSpan;
}

bool SimStore::deserialize(const QByteArray& image, SimTerminalData& out, QString& error, quint64* journalSequence,
                           quint32* formatVersion)
{
    if (image.size() < kVersion1HeaderSize) {
        error = QStringLiteral("truncated (%1 bytes, no complete header)").arg(image.size());
        return false;
    }
    const auto* h = reinterpret_cast<const uchar*>(image.constData());
    if (memcmp(h, kMagic, 4) != 0) {
        error = QStringLiteral("not a terminal data file (bad magic)");
        return false;
    }
    const quint32 version = qFromLittleEndian<quint32>(h + 4);
    // Version 0 and anything newer than FormatVersion are refused, so a damaged version field
    // usually fails here instead of being misread.
    if (version < 1 || version > FormatVersion) {
        error = QStringLiteral("unsupported format version %1 (header damaged at byte 4?)").arg(version);
        return false;
    }
    const int headerSize = version == 1 ? kVersion1HeaderSize : HeaderSize;
    if (image.size() < headerSize) {
        error = QStringLiteral("truncated (%1 bytes, no complete header)").arg(image.size());
        return false;
    }
    // Version 2 had no header check and a zero in its place: anything else
    // there is a version 3 header whose version field was damaged.
    if ((version == FormatVersion && qFromLittleEndian<quint32>(h + kHeaderCrcAt) != headerCrc(h)) ||
        (version == 2 && qFromLittleEndian<quint32>(h + kHeaderCrcAt) != 0)) {
        error = QStringLiteral("header damaged at bytes 0..%1 (checksum mismatch)").arg(HeaderSize - 1);
        return false;
    }
    // The length must match the file exactly: a shorter file is truncated, a longer one padded,
    // and both are refused before the payload CRC is computed.
    const quint64 length = qFromLittleEndian<quint64>(h + 8);
    if (length != quint64(image.size() - headerSize)) {
        error = QStringLiteral("truncated or padded: header announces %1 payload bytes, file has %2")
                    .arg(length)
                    .arg(image.size() - headerSize);
        return false;
    }
    if (Crc32::compute(h + headerSize, qsizetype(length)) != qFromLittleEndian<quint32>(h + 16)) {
        error = QStringLiteral("contents damaged at bytes %1..%2 (checksum mismatch)")
                    .arg(headerSize)
                    .arg(image.size() - 1);
        return false;
    }

    // Decoding goes into a local, so out keeps its previous contents on every error path.
    SimTerminalData d;
    WireReader r(image.constData() + headerSize, qsizetype(length));
    // r.fail() marks the reader failed, and the ok and atEnd check after the firmware section
    // turns any such failure into an error.
    const quint8 kind = r.u8();
    if (kind > quint8(SimKind::Face))
        r.fail();
    d.kind = SimKind(kind);
    d.clockOffsetSeconds = r.i64();
    if (!plausibleClockOffset(d.clockOffsetSeconds))
        r.fail();
    for (qint32& p : d.parameters)
        p = r.i32();
    // A user count that would need more than the remaining bytes at 12 per user is refused before
    // reserve, so a damaged count cannot size the vector.
    const quint32 users = r.u32();
    if (quint64(users) * 12 > quint64(r.remaining()))
        r.fail();
    d.users.reserve(r.ok() ? users : 0);
    for (quint32 i = 0; i < users && r.ok(); ++i) {
        SimUser u;
        u.enroll = r.str8();
        u.name = r.str8();
        u.password = r.str8();
        u.privilege = r.i32();
        u.enabled = r.u8() != 0;
        const quint16 mask = r.u16();
        for (int f = 0; f < 10; ++f) {
            if (mask & (1u << f)) {
                const quint16 n = r.u16();
                const char* p = r.take(n);
                if (p)
                    u.templates[size_t(f)] = QByteArray(p, n);
            }
        }
        // Bits 10 to 15 name no finger, so a mask using them counts as damage.
        if (mask >> 10)
            r.fail();
        d.users.push_back(std::move(u));
    }
    const quint32 texts = r.u32();
    if (quint64(texts) > quint64(r.remaining()))
        r.fail();
    for (quint32 i = 0; i < texts && r.ok(); ++i)
        d.enrollTexts.append(r.str8Bytes());
    const quint32 logs = r.u32();
    // All log records are taken at once; when fewer than logs × 16 bytes remain, take gives no
    // pointer and the log section is skipped.
    const char* lp = r.take(qsizetype(logs) * kLogRecordSize);
    if (lp) {
        d.logs.resize(logs);
        const auto* p = reinterpret_cast<const uchar*>(lp);
        for (SimLogRecord& x : d.logs) {
            x.enrollId = qFromLittleEndian<quint32>(p);
            x.time = qFromLittleEndian<quint32>(p + 4);
            x.workCode = qFromLittleEndian<quint32>(p + 8);
            x.verifyMode = p[12];
            x.inOutMode = p[13];
            // Each record must name an existing enroll text; e.g. with 3 texts only indexes 0 to 2
            // pass.
            if (x.enrollId >= texts)
                r.fail();
            p += kLogRecordSize;
        }
    }
    const quint32 supers = r.u32();
    if (quint64(supers) * WireRecords::SuperLogRecordSize > quint64(r.remaining()))
        r.fail();
    for (quint32 i = 0; i < supers && r.ok(); ++i)
        d.superLogs.push_back(WireRecords::readSuperLog(r));
    const quint32 firmware = r.u32();
    if (quint64(firmware) * 14 > quint64(r.remaining()))
        r.fail();
    for (quint32 i = 0; i < firmware && r.ok(); ++i) {
        SimFirmwareRecord f;
        f.fileName = r.str16();
        f.size = r.u32();
        f.crc = r.u32();
        f.time = r.u32();
        d.firmware.push_back(f);
    }
    // Bytes left after the firmware section are refused as firmly as missing ones: the payload
    // must be used up exactly.
    if (!r.ok() || !r.atEnd()) {
        error = QStringLiteral("inconsistent contents");
        return false;
    }
    // One record per enroll number: the model indexes users by it.
    QSet<QString> enrolls;
    // Checked after decoding; e.g. two users both named "7", or one with an empty enroll, are
    // refused even though each record decoded cleanly.
    for (const SimUser& u : d.users) {
        if (u.enroll.isEmpty() || enrolls.contains(u.enroll)) {
            error = QStringLiteral("inconsistent contents (user \"%1\" empty or twice)").arg(u.enroll);
            return false;
        }
        enrolls.insert(u.enroll);
    }
    // Version 1 headers have no sequence field and report 0.
    if (journalSequence)
        *journalSequence = version == 1 ? 0 : qFromLittleEndian<quint64>(h + 24);
    if (formatVersion)
        *formatVersion = version;
    out = std::move(d);
    return true;
}

bool SimStore::writeAtomically(const QString& path, const QByteArray& bytes, QString& error,
                               const std::function<void()>& beforeRename)
{
    // The temporary file sits beside the target, so the rename stays within one directory and
    // replaces the target in one step.
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = QStringLiteral("cannot create %1: %2").arg(QString::fromLocal8Bit(temp), QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    // write may store fewer bytes than asked or be cut short by a signal, so the loop resumes
    // after the bytes written and retries on EINTR.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = QStringLiteral("cannot write %1: %2").arg(QString::fromLocal8Bit(temp), QString::fromLocal8Bit(strerror(errno)));
            ::close(fd);
            ::unlink(temp.constData());
            return false;
        }
        p += n;
        left -= n;
    }
    // fsync makes the bytes durable before the rename publishes them; without it a crash after the
    // rename could leave a partial file under the target name.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = QStringLiteral("cannot flush %1: %2").arg(QString::fromLocal8Bit(temp), QString::fromLocal8Bit(strerror(errno)));
        ::unlink(temp.constData());
        return false;
    }
    // Runs once the temporary file is durable and before the target changes, so a crash here
    // leaves the old file intact.
    if (beforeRename)
        beforeRename();
    if (::rename(temp.constData(), target.constData()) != 0) {
        error = QStringLiteral("cannot rename %1: %2").arg(QString::fromLocal8Bit(temp), QString::fromLocal8Bit(strerror(errno)));
        ::unlink(temp.constData());
        return false;
    }
    // Persists the directory entry that rename changed; its outcome does not affect the result.
    syncDirectory(path);
    return true;
}

// A directory that cannot be opened is skipped without an error, and the fsync result is not
// checked.
void SimStore::syncDirectory(const QString& filePath)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(filePath).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Only an open failure is reported here, with QFile's message; all other checking is done by
// deserialize.
bool SimStore::load(const QString& path, SimTerminalData& data, QString& error, quint64* journalSequence,
                    quint32* formatVersion)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    return deserialize(file.readAll(), data, error, journalSequence, formatVersion);
}
