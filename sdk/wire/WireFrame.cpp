/*
 * Serializes one frame into the header, payload and CRC-32 trailer layout of WireFrame.h; encode
 * fills a fresh buffer through appendEncoded, which can also append several frames to one buffer.
 */
#include "WireFrame.h"

#include "Crc32.h"

#include <QtEndian>

QByteArray WireFrame::encode() const
{
    QByteArray out;
    appendEncoded(out, kind, sequence, op, status, payload.constData(), payload.size(), version);
    return out;
}

void WireFrame::appendEncoded(QByteArray& out, quint8 kind, quint32 sequence, quint16 op, quint16 status,
                              const char* payload, qsizetype length, quint8 version)
{
    Q_ASSERT(length >= 0 && quint64(length) <= MaxPayload);
    const qsizetype start = out.size();
    // The buffer grows once to the whole frame so every field is written in place; a 10-byte
    // payload adds 16 + 10 + 4 = 30 bytes.
    out.resize(start + HeaderSize + length + TrailerSize);
    auto* h = reinterpret_cast<uchar*>(out.data() + start);
    h[0] = Magic0;
    h[1] = Magic1;
    h[2] = version;
    h[3] = kind;
    qToLittleEndian<quint32>(sequence, h + 4);
    qToLittleEndian<quint16>(op, h + 8);
    qToLittleEndian<quint16>(status, h + 10);
    qToLittleEndian<quint32>(quint32(length), h + 12);
    if (length > 0)
        memcpy(h + HeaderSize, payload, size_t(length));
    // The CRC covers header and payload only, so it follows the memcpy and is stored just past the
    // payload.
    const quint32 crc = Crc32::compute(h, HeaderSize + length);
    qToLittleEndian<quint32>(crc, h + HeaderSize + length);
}
