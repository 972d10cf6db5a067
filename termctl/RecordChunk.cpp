/*
 * Packs each record's texts into the chunk's one byte buffer and keeps only offsets and sizes per
 * row, so readers get views with no copies. The offsets stay valid as the buffer grows because
 * they are positions, not pointers.
 */
#include "RecordChunk.h"

#include <QStringEncoder>

#include <cstring>

quint32 RecordChunk::append(QByteArrayView bytes)
{
    // The offset is taken before the append, so it is the position of the first appended byte.
    const auto at = quint32(m_text.size());
    m_text.append(bytes.data(), bytes.size());
    return at;
}

void RecordChunk::add(int occurrence, int deviceNo, QStringView enrollNo, QByteArrayView name, QByteArrayView kind,
                      const char* time, bool withSeconds)
{
    // The first row of a chunk reserves room for kRows rows at about 48 text bytes each, so a full
    // chunk seldom reallocates.
    if (m_rows.empty()) {
        m_rows.reserve(kRows);
        m_text.reserve(kRows * 48);
    }
    Row row;
    row.occurrence = occurrence;
    row.deviceNo = deviceNo;
    // The enroll number straight into the buffer (UTF-8 takes at most three
    // bytes for a UTF-16 unit); most are ASCII digits, copied as they are.
    const auto enrollAt = m_text.size();
    m_text.resize(enrollAt + enrollNo.size() * 3);
    char* out = m_text.data() + enrollAt;
    bool ascii = true;
    for (const QChar c : enrollNo) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
        *out++ = char(c.unicode());
    }
    // At the first unit of 0x80 or above, the whole enroll number is encoded again from enrollAt,
    // over the ASCII already copied. The three bytes per unit reserved above always leave it room.
    if (!ascii)
        out = QStringEncoder(QStringEncoder::Utf8).appendToBuffer(m_text.data() + enrollAt, enrollNo);
    // This trims the buffer to what was written. For example, "1234" first grew it by 12 bytes and
    // leaves 4.
    m_text.resize(out - m_text.constData());
    row.enroll = quint32(enrollAt);
    row.enrollSize = quint16(m_text.size() - enrollAt);
    row.name = append(name);
    row.nameSize = quint16(name.size());
    row.kind = append(kind);
    row.kindSize = quint16(kind.size());
    row.time = append(QByteArrayView(time, 19));
    row.withSeconds = withSeconds;
    m_rows.push_back(row);
}
