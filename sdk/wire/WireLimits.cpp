/*
 * Turns a bulk transfer's announced shape into checks and sizes: per-kind ceilings on totals and
 * record bytes, a header check against them, and a byte bound that deadlines start from.
 */
#include "WireLimits.h"

#include "WireFrame.h"

namespace {
// A ReadChunk request and the head of its reply: two frames and three u32s.
constexpr qint64 kChunkOverhead = 2 * (WireFrame::HeaderSize + WireFrame::TrailerSize) + 8 + 12;
} // namespace

quint32 WireLimits::maxTotal(Transfer kind)
{
    switch (kind) {
    case Transfer::Logs:
        return MaxLogRecords;
    case Transfer::SuperLogs:
        return MaxSuperLogRecords;
    case Transfer::Users:
        return MaxUserRecords;
    case Transfer::Backup:
        return MaxBackupBytes;
    }
    return 0;
}

int WireLimits::maxRecordBytes(Transfer kind)
{
    switch (kind) {
    case Transfer::Logs:
        // A length byte, at most MaxEnrollBytes of enroll number and ten fixed bytes: 1 + 32 + 10
        // = 43.
        return 1 + MaxEnrollBytes + 10;
    case Transfer::SuperLogs:
        return 24;
    case Transfer::Users:
        // Three str8 length bytes, the three texts at their maxima, then privilege and enabled: 3
        // + 32 + 64 + 16 + 2 = 117.
        return 3 + MaxEnrollBytes + MaxNameBytes + MaxPasswordBytes + 2;
    case Transfer::Backup:
        return 1;
    }
    return 1;
}

bool WireLimits::checkTransferHeader(Transfer kind, quint32 total, quint32 chunks, QString& why)
{
    if (total > maxTotal(kind)) {
        why = QStringLiteral("the terminal announced %1 %2, more than the %3 any terminal holds")
                  .arg(total)
                  .arg(kind == Transfer::Backup ? QStringLiteral("bytes") : QStringLiteral("records"))
                  .arg(maxTotal(kind));
        return false;
    }
    // A chunk carries at least one record, so chunks may not exceed the total, and a non-empty
    // total needs a chunk; zero and zero passes.
    if (chunks > total || (total > 0 && chunks == 0)) {
        why = QStringLiteral("the terminal announced %1 chunks for %2 records: they cannot add up")
                  .arg(chunks)
                  .arg(total);
        return false;
    }
    return true;
}

qint64 WireLimits::transferBytes(Transfer kind, quint32 total, quint32 chunks)
{
    // With kChunkOverhead at 60, 1000 logs in 2 chunks give 1000 * 43 + 2 * 60 = 43120.
    return qint64(total) * maxRecordBytes(kind) + qint64(chunks) * kChunkOverhead;
}
