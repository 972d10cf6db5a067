// The frame codec, the record layouts and the wire date-times.
#include "Crc32.h"
#include "TermLogBuffer.h"
#include "TermSuperLogBuffer.h"
#include "TermUserBuffer.h"
#include "WireCompact.h"
#include "WireDecoder.h"
#include "WireFrame.h"
#include "WireRecords.h"
#include "WireTime.h"
#include "WireWriter.h"

#include <QtEndian>
#include <QtTest>

// Exercises the wire layer from the bottom up: CRC-32, frame encoding, and the incremental
// WireDecoder with its error and resync behaviour. It also covers wire date-times and the record
// buffers for logs, users and management logs, in both the base layout and the compact one
// selected by clear(WireFrame::CompactVersion).
class WireCodecTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void crcOfKnownVector();
    void roundTripInPieces_data();
    void roundTripInPieces();
    void malformedFrames_data();
    void malformedFrames();
    void truncatedFrameWaits();
    void resyncFindsNextFrame_data();
    void resyncFindsNextFrame();
    void wireTimeMatchesCalendar_data();
    void wireTimeMatchesCalendar();
    void logChunkParsing_data();
    void logChunkParsing();
    void userChunkParsing();
    void compactLogsRoundTrip_data();
    void compactLogsRoundTrip();
    void compactLogsRejectMalformed_data();
    void compactLogsRejectMalformed();
    void compactUsersAndManagementLogRoundTrip();
};

namespace {

// Builds a repeatable payload where byte i is (i*131+7) mod 256, so byte 0 is 7 and byte 1 is 138.
// Since 131 is odd, the bytes run through all 256 values every 256 bytes, and a misplaced slice
// shows up.
QByteArray payloadOf(qsizetype n)
{
    QByteArray p(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        p[i] = char((i * 131 + 7) & 0xFF);
    return p;
}

// Encodes one frame with status fixed at 3, a value roundTripInPieces checks to show the status
// survives decoding.
QByteArray frameBytes(quint32 sequence, quint16 op, const QByteArray& payload, quint8 kind = WireFrame::Reply)
{
    WireFrame f;
    f.kind = kind;
    f.sequence = sequence;
    f.op = op;
    f.status = 3;
    f.payload = payload;
    return f.encode();
}

// One log as fed to the encoders; enroll holds the UTF-8 bytes of the enroll number.
struct LogRecord {
    QByteArray enroll;
    quint32 time;
    quint8 verifyMode;
    quint8 inOutMode;
    quint32 workCode;
};
using LogRecords = QList<LogRecord>;

// The records in compact chunks of at most perChunk records each, as termsim
// cuts a transfer; enroll numbers keyed by their text.
QList<QPair<QByteArray, quint32>> compactChunks(const LogRecords& records, int perChunk)
{
    QHash<QByteArray, quint32> keys;
    // One encoder serves the whole transfer, so its state runs across chunk boundaries and the
    // buffer must carry the matching state from chunk to chunk.
    WireCompact::LogEncoder encoder;
    QList<QPair<QByteArray, quint32>> chunks;
    for (const LogRecord& r : records) {
        // A new chunk opens when the last one holds perChunk records: 3 records with perChunk 2
        // give chunks of 2 and 1.
        if (chunks.isEmpty() || chunks.last().second == quint32(perChunk))
            chunks.append({QByteArray(), 0});
        // Keys are given in order of first appearance: a new enroll number gets the count of keys
        // so far (0, 1, 2 …), and a repeated one keeps its earlier key.
        const quint32 key = keys.value(r.enroll, quint32(keys.size()));
        keys.insert(r.enroll, key);
        encoder.append(chunks.last().first, key, r.enroll.constData(), int(r.enroll.size()), r.time, r.verifyMode,
                       r.inOutMode, r.workCode);
        ++chunks.last().second;
    }
    return chunks;
}

} // namespace

// Lets LogRecords be a column type in the _data functions.
Q_DECLARE_METATYPE(LogRecords)

void WireCodecTest::crcOfKnownVector()
{
    // The CRC-32 check value for the nine ASCII digits.
    QCOMPARE(Crc32::compute("123456789", 9), 0xCBF43926u);
    // Running form over split input gives the same value as one pass.
    const QByteArray data = payloadOf(1000);
    // Feeding 333 bytes, then the other 667 starting from the first value, must equal one pass
    // over all 1000 bytes.
    QCOMPARE(Crc32::update(Crc32::compute(data.constData(), 333), data.constData() + 333, 667),
             Crc32::compute(data.constData(), 1000));
}

void WireCodecTest::roundTripInPieces_data()
{
    QTest::addColumn<int>("payloadSize");
    QTest::addColumn<int>("piece");
    // A zero-length payload fed one byte at a time, so every header byte arrives on its own.
    QTest::newRow("empty payload, byte by byte") << 0 << 1;
    QTest::newRow("small, odd pieces") << 37 << 7;
    QTest::newRow("64 KiB, one piece") << 65536 << (65536 + 64);
    // The largest payload the decoder accepts must still round-trip.
    QTest::newRow("largest payload, 4 KiB pieces") << int(WireFrame::MaxPayload) << 4096;
}

void WireCodecTest::roundTripInPieces()
{
    QFETCH(int, payloadSize);
    QFETCH(int, piece);
    // Three frames back to back, the middle one of the given size.
    QByteArray stream = frameBytes(1, 0x12, payloadOf(5)) + frameBytes(2, 0x13, payloadOf(payloadSize)) +
                        frameBytes(3, 0x14, QByteArray());
    WireDecoder decoder;
    QList<WireFrame> frames;
    // The stream is cut every piece bytes, regardless of frame boundaries; the last piece may be
    // shorter.
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        decoder.feed(stream.constData() + at, qMin<qsizetype>(piece, stream.size() - at));
        WireFrame f;
        WireDecoder::Result r;
        while ((r = decoder.next(f)) == WireDecoder::Result::Frame)
            frames << f;
        // Once every complete frame is taken, a partial or empty remainder must give NeedMore,
        // never Error.
        QCOMPARE(r, WireDecoder::Result::NeedMore);
    }
    QCOMPARE(frames.size(), 3);
    QCOMPARE(frames[1].sequence, 2u);
    QCOMPARE(frames[1].op, quint16(0x13));
    QCOMPARE(frames[1].status, quint16(3));
    QCOMPARE(frames[1].kind, quint8(WireFrame::Reply));
    QCOMPARE(frames[1].payload, payloadOf(payloadSize));
    QCOMPARE(frames[2].payload, QByteArray());
    // Nothing stays buffered after the last frame.
    QCOMPARE(decoder.pendingBytes(), 0);
}

void WireCodecTest::malformedFrames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("error");
    const QByteArray good = frameBytes(9, 0x19, payloadOf(40));
    // Copies the good frame with one byte changed, so each row differs from a valid frame in a
    // single place.
    auto patched = [&good](int at, char value) {
        QByteArray b = good;
        b[at] = value;
        return b;
    };
    // Offsets patched here: magic from 0, version at 2, kind at 3, and the little-endian payload
    // length at 12.
    QTest::newRow("bad magic") << patched(0, 'X') << int(WireDecoder::Error::BadMagic);
    QTest::newRow("bad version") << patched(2, 9) << int(WireDecoder::Error::BadVersion);
    // Version 0 is refused just as 9 is.
    QTest::newRow("version 0") << patched(2, 0) << int(WireDecoder::Error::BadVersion);
    QTest::newRow("bad kind") << patched(3, 7) << int(WireDecoder::Error::BadKind);
    // A single bit changed in the payload or in the checksum must show as BadChecksum, not as
    // another error.
    QTest::newRow("payload bit flipped") << patched(20, char(good.at(20) ^ 0x10)) << int(WireDecoder::Error::BadChecksum);
    QTest::newRow("checksum bit flipped") << patched(good.size() - 1, char(good.at(good.size() - 1) ^ 1))
                                          << int(WireDecoder::Error::BadChecksum);
    // An oversized length is refused from the header alone: no body follows.
    QByteArray oversized = good.left(WireFrame::HeaderSize);
    qToLittleEndian<quint32>(WireFrame::MaxPayload + 1, oversized.data() + 12);
    QTest::newRow("oversized, header only") << oversized << int(WireDecoder::Error::Oversized);
    QByteArray huge = good.left(WireFrame::HeaderSize);
    qToLittleEndian<quint32>(0xFFFFFFFFu, huge.data() + 12);
    // 0xFFFFFFFF, about 4 GiB, must be refused the same way from the header.
    QTest::newRow("4 GiB announced") << huge << int(WireDecoder::Error::Oversized);
    // The good frame decodes first, and the text after it fails on its magic; this is why
    // malformedFrames drains frames before comparing.
    QTest::newRow("garbage after a good frame") << good + QByteArray("GET / HTTP/1.0\r\n\r\n")
                                                << int(WireDecoder::Error::BadMagic);
}

void WireCodecTest::malformedFrames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, error);
    WireDecoder decoder;
    decoder.feed(bytes);
    WireFrame f;
    WireDecoder::Result r;
    // Takes every frame that decodes before the error, as in the garbage-after row.
    while ((r = decoder.next(f)) == WireDecoder::Result::Frame) {
    }
    QCOMPARE(r, WireDecoder::Result::Error);
    QCOMPARE(int(decoder.error()), error);
    // The error state holds and drops further input until reset.
    decoder.feed(frameBytes(1, 1, QByteArray()));
    QCOMPARE(decoder.next(f), WireDecoder::Result::Error);
    // The frame fed after the error is dropped, not kept.
    QCOMPARE(decoder.pendingBytes(), 0);
    decoder.reset();
    // After reset the decoder takes new frames again.
    decoder.feed(frameBytes(1, 1, QByteArray("ok")));
    QCOMPARE(decoder.next(f), WireDecoder::Result::Frame);
    QCOMPARE(f.payload, QByteArray("ok"));
}

void WireCodecTest::truncatedFrameWaits()
{
    const QByteArray good = frameBytes(4, 0x21, payloadOf(100));
    WireDecoder decoder;
    decoder.feed(good.left(good.size() - 1));
    WireFrame f;
    QCOMPARE(decoder.next(f), WireDecoder::Result::NeedMore);
    // All but the last byte are held while the frame is incomplete.
    QCOMPARE(decoder.pendingBytes(), good.size() - 1);
    decoder.feed(good.right(1));
    QCOMPARE(decoder.next(f), WireDecoder::Result::Frame);
    QCOMPARE(f.payload, payloadOf(100));
}

void WireCodecTest::resyncFindsNextFrame_data()
{
    // What the reader holds before the frame it must find: the bytes are in
    // the buffer when the resync happens (after an error, or after a gap).
    QTest::addColumn<QByteArray>("before");
    // A request frame with a 5000-byte payload; cut at 9 and at 700 bytes below, it leaves the
    // decoder waiting for bytes the frame that follows cannot complete.
    const QByteArray big = frameBytes(7, 0x04, payloadOf(5000), WireFrame::Request);
    QTest::newRow("line noise") << QByteArray("\x00\xffTx\x54garbage");
    QTest::newRow("frame cut inside its header") << big.left(9);
    QTest::newRow("frame cut inside its body") << big.left(700);
    QTest::newRow("frame whose header announces more than is allowed")
        << [] {
               QByteArray h = frameBytes(1, 1, QByteArray(), WireFrame::Request).left(WireFrame::HeaderSize);
               qToLittleEndian<quint32>(WireFrame::MaxPayload + 1, h.data() + 12);
               return h;
           }();
    QTest::newRow("frame with a bad checksum") << [] {
        QByteArray f = frameBytes(2, 0x21, payloadOf(40));
        f[30] = char(f.at(30) ^ 1);
        return f;
    }();
}

void WireCodecTest::resyncFindsNextFrame()
{
    QFETCH(QByteArray, before);
    WireDecoder decoder;
    decoder.feed(before + frameBytes(9, 0x01, QByteArray("connect"), WireFrame::Request));
    WireFrame f;
    // Any result other than frame 9, an error or NeedMore alike, asks resync to skip ahead. resync
    // must report success each time, and 100 rounds bound the loop.
    for (int attempts = 0; attempts < 100; ++attempts) {
        const auto r = decoder.next(f);
        if (r == WireDecoder::Result::Frame && f.sequence == 9)
            break;
        // An error, or a frame still waiting for bytes that will not come.
        QVERIFY(decoder.resync());
    }
    QCOMPARE(f.sequence, 9u);
    QCOMPARE(f.payload, QByteArray("connect"));
    // No bytes remain: the junk is discarded and the found frame consumed.
    QCOMPARE(decoder.pendingBytes(), 0);
}

void WireCodecTest::wireTimeMatchesCalendar_data()
{
    QTest::addColumn<QDateTime>("when");
    // Wire time counts seconds from 2000-01-01 00:00:00 UTC, as the comparison with secsTo shows.
    QTest::newRow("epoch") << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0));
    QTest::newRow("leap day 2000") << QDateTime(QDate(2000, 2, 29), QTime(23, 59, 59));
    QTest::newRow("leap day 2024") << QDateTime(QDate(2024, 2, 29), QTime(8, 5, 9));
    // 2100 is divisible by 100 but not by 400, so it has no 29 February.
    QTest::newRow("turn of 2100 (no leap)") << QDateTime(QDate(2100, 3, 1), QTime(12, 0, 0));
    // A 32-bit count of seconds reaches about 136.1 years past 2000, into early 2136, so 2135 is
    // the last full year.
    QTest::newRow("last representable year") << QDateTime(QDate(2135, 12, 31), QTime(23, 59, 59));
}

void WireCodecTest::wireTimeMatchesCalendar()
{
    QFETCH(QDateTime, when);
    const QDate d = when.date();
    const QTime t = when.time();
    const quint32 wire = WireTime::fromFields(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
    const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0, 0), Qt::UTC);
    // The wire value must equal the plain second count from the epoch, computed in UTC.
    QCOMPARE(qint64(wire), epoch.secsTo(QDateTime(d, t, Qt::UTC)));
    int y, mo, dd, h, mi, s;
    WireTime::toFields(wire, y, mo, dd, h, mi, s);
    // Converting back must give the same fields.
    QCOMPARE(QDateTime(QDate(y, mo, dd), QTime(h, mi, s)), when);
}

void WireCodecTest::logChunkParsing_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("accepted");
    QByteArray two;
    // Arguments are the enroll text, its byte length, time, verify mode, state and work code; "张三"
    // is 6 bytes in UTF-8.
    WireRecords::appendLog(two, "1001", 4, WireTime::fromFields(2024, 5, 3, 8, 5, 9), 1, 0, 0);
    WireRecords::appendLog(two, "张三", 6, WireTime::fromFields(2024, 5, 3, 17, 30, 0), 15, 1, 42);
    QTest::newRow("two records") << two << 2 << true;
    // The count given with a chunk must match its records exactly, whether it is too high or too
    // low.
    QTest::newRow("fewer records than said") << two << 3 << false;
    QTest::newRow("more bytes than said") << two << 1 << false;
    QTest::newRow("cut in the middle") << two.left(two.size() - 3) << 2 << false;
    QByteArray empty = two;
    // Byte 0 is the first record's enroll length, as the next row also shows, so 0 makes that
    // enroll number empty.
    empty[0] = 0;
    QTest::newRow("empty enroll number") << empty << 2 << false;
    QByteArray longEnroll = two;
    longEnroll[0] = char(WireRecords::MaxEnrollBytes + 1);
    // One byte over MaxEnrollBytes.
    QTest::newRow("enroll number too long") << longEnroll << 2 << false;
}

void WireCodecTest::logChunkParsing()
{
    QFETCH(QByteArray, chunk);
    QFETCH(int, count);
    QFETCH(bool, accepted);
    TermLogBuffer buffer;
    QCOMPARE(buffer.appendChunk(chunk.constData(), chunk.size(), quint32(count)), accepted);
    // A rejected chunk adds nothing, not even the records before the fault.
    QCOMPARE(buffer.size(), accepted ? count : 0);
    if (!accepted)
        return;
    const TermLogBuffer::Entry* a = buffer.next();
    const TermLogBuffer::Entry* b = buffer.next();
    QVERIFY(a && b);
    QCOMPARE(buffer.next(), nullptr);
    QCOMPARE(buffer.enrollText(*a), QStringLiteral("1001"));
    QCOMPARE(buffer.enrollNumber(*a), 1001);
    QCOMPARE(buffer.enrollText(*b), QStringLiteral("张三"));
    // A text enroll number has no numeric value and reads as 0.
    QCOMPARE(buffer.enrollNumber(*b), 0);
    QCOMPARE(int(b->verifyMode), 15);
    QCOMPARE(int(b->inOutMode), 1);
    QCOMPARE(b->workCode, 42u);
    QCOMPARE(WireTime::toDateTime(a->time), QDateTime(QDate(2024, 5, 3), QTime(8, 5, 9)));
}

void WireCodecTest::userChunkParsing()
{
    WireWriter w;
    w.str8(QStringLiteral("7")).str8(QStringLiteral("Ann")).str8(QStringLiteral("123")).u8(3).u8(1);
    w.str8(QStringLiteral("23")).str8(QStringLiteral("王芳")).str8(QString()).u8(0).u8(0);
    TermUserBuffer users;
    // A count of 3 is more records than the chunk holds, and one byte short cuts the second user;
    // both are refused whole.
    QVERIFY(!users.appendChunk(w.data().constData(), w.size(), 3));
    QVERIFY(!users.appendChunk(w.data().constData(), w.size() - 1, 2));
    QCOMPARE(users.size(), 0);
    // The same buffer still takes a good chunk after the two refusals.
    QVERIFY(users.appendChunk(w.data().constData(), w.size(), 2));
    const TermUserBuffer::User* a = users.next();
    const TermUserBuffer::User* b = users.next();
    QVERIFY(a && b && !users.next());
    QCOMPARE(a->enroll, QStringLiteral("7"));
    QCOMPARE(a->password, QStringLiteral("123"));
    QCOMPARE(a->privilege, 3);
    QVERIFY(a->enabled);
    QCOMPARE(b->name, QStringLiteral("王芳"));
    QVERIFY(!b->enabled);
}

void WireCodecTest::compactLogsRoundTrip_data()
{
    QTest::addColumn<LogRecords>("records");
    QTest::addColumn<int>("perChunk");
    const quint32 t0 = WireTime::fromFields(2024, 5, 3, 8, 5, 0);
    // Equal times give zero steps, and enroll 1 comes back after 2 with its earlier key.
    QTest::newRow("first record, then equal times") << LogRecords{{"1", t0, 1, 0, 0}, {"2", t0, 1, 0, 0}, {"1", t0, 0, 1, 0}} << 2;
    // Times that go backwards: 3600 s back, then 1 s forward, one record per chunk.
    QTest::newRow("a clock set back") << LogRecords{{"7", t0, 1, 0, 0}, {"7", t0 - 3600, 1, 1, 0}, {"7", t0 - 3599, 1, 1, 0}} << 1;
    QTest::newRow("minutes, seconds and a day apart")
        << LogRecords{{"5", t0, 1, 0, 0}, {"5", t0 + 60, 1, 0, 0}, {"5", t0 + 61, 2, 1, 0}, {"5", t0 + 86400 * 400, 1, 2, 0}} << 3;
    // The largest numeric enroll number, which enrollNumber must read back as 99999999.
    QTest::newRow("largest numeric enroll number") << LogRecords{{"99999999", t0, 1, 0, 0}, {"99999999", t0 + 60, 1, 1, 0}} << 10;
    // The first text is 6 Chinese characters of 3 UTF-8 bytes each plus 6 ASCII letters, making 24
    // bytes; the second is 32 bytes, one short of the 33 refused in compactLogsRejectMalformed.
    QTest::newRow("text enroll numbers of 24 and 32 bytes")
        << LogRecords{{QStringLiteral("张三李四王五ABCDEF").toUtf8(), t0, 15, 0, 0},
                      {QByteArray(32, 'x'), t0 + 5, 15, 1, 0},
                      {QStringLiteral("张三李四王五ABCDEF").toUtf8(), t0 + 9, 1, 0, 0}}
        << 2;
    QTest::newRow("work codes, states and verify modes up to the maximum")
        << LogRecords{{"3", t0, 255, 255, 0xFFFFFFFFu}, {"3", t0, 0, 7, 1}, {"3", t0, 6, 6, 0x7F}, {"4", t0, 255, 8, 0x80}} << 10;
    // Time goes from the largest wire value to 0, then up to 59.
    QTest::newRow("the ends of wire time") << LogRecords{{"1", 0xFFFFFFFFu, 1, 0, 0}, {"1", 0, 1, 0, 0}, {"1", 59, 1, 0, 0}} << 2;
    LogRecords many;
    for (int i = 0; i < 1000; ++i)
        many.append({QByteArray::number((i * 7919) % 600 + 1), t0 + quint32(i) * 97, quint8(1 + i % 3), quint8(i % 9), quint32(i % 5)});
    // 1000 records at 37 per chunk make 27 full chunks and one of a single record.
    QTest::newRow("600 enroll numbers over many chunks") << many << 37;
}

void WireCodecTest::compactLogsRoundTrip()
{
    QFETCH(LogRecords, records);
    QFETCH(int, perChunk);
    TermLogBuffer buffer;
    // Selects the compact layout before the first chunk.
    buffer.clear(WireFrame::CompactVersion);
    qsizetype bytes = 0;
    for (const auto& [chunk, count] : compactChunks(records, perChunk)) {
        QVERIFY(buffer.appendChunk(chunk.constData(), chunk.size(), count));
        bytes += chunk.size();
    }
    QCOMPARE(buffer.size(), records.size());
    for (const LogRecord& r : records) {
        const TermLogBuffer::Entry* e = buffer.next();
        QVERIFY(e);
        QCOMPARE(buffer.enrollText(*e).toUtf8(), r.enroll);
        // enrollNumber matches toInt of the text, so text enroll numbers read as 0.
        QCOMPARE(buffer.enrollNumber(*e), QString::fromUtf8(r.enroll).toInt());
        QCOMPARE(e->time, r.time);
        QCOMPARE(e->verifyMode, r.verifyMode);
        QCOMPARE(e->inOutMode, r.inOutMode);
        QCOMPARE(e->workCode, r.workCode);
    }
    // Every record was read, and nothing more.
    QVERIFY(buffer.atEnd());
    // The same records in version 1's layout read back the same, and take more room.
    QByteArray base;
    for (const LogRecord& r : records)
        WireRecords::appendLog(base, r.enroll.constData(), int(r.enroll.size()), r.time, r.verifyMode, r.inOutMode,
                               r.workCode);
    // For every row of the data set, the compact form must be smaller than the base layout.
    QVERIFY(bytes < base.size());
    TermLogBuffer old;
    // BaseVersion selects the layout that WireRecords::appendLog writes.
    old.clear(WireFrame::BaseVersion);
    QVERIFY(old.appendChunk(base.constData(), base.size(), quint32(records.size())));
    for (const LogRecord& r : records) {
        const TermLogBuffer::Entry* e = old.next();
        QCOMPARE(old.enrollText(*e).toUtf8(), r.enroll);
        QCOMPARE(e->time, r.time);
        QCOMPARE(e->workCode, r.workCode);
    }
}

void WireCodecTest::compactLogsRejectMalformed_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("accepted");
    // tag 0x88: a new enroll number, time as before, state 0, verify as before
    const QByteArray good = QByteArray::fromHex("880131" "08" "00");
    // The control row is accepted, so each rejected row below fails for its one change.
    QTest::newRow("well formed (control)") << good << 2 << 1;
    QTest::newRow("fewer records than said") << good << 3 << 0;
    QTest::newRow("more bytes than said") << good << 1 << 0;
    QTest::newRow("index never named") << QByteArray::fromHex("880131" "08" "01") << 2 << 0;
    QTest::newRow("empty enroll number") << QByteArray::fromHex("8800") << 1 << 0;
    // 33 bytes, one more than the 32 accepted in compactLogsRoundTrip.
    QTest::newRow("enroll number of 33 bytes") << QByteArray::fromHex("8821") + QByteArray(33, '1') << 1 << 0;
    // Both a varint longer than five bytes and one whose value needs more than 32 bits are
    // refused.
    QTest::newRow("varint of six bytes") << QByteArray::fromHex("880131" "48" "00" "ffffffffff01") << 2 << 0;
    QTest::newRow("varint past 32 bits") << QByteArray::fromHex("880131" "48" "00" "ffffffff1f") << 2 << 0;
    QTest::newRow("minutes past the end of wire time")
        << QByteArray::fromHex("e80131" "ffffffff" "28" "00" "01") /* then later by a minute */ << 2 << 0;
    QTest::newRow("varint cut at the end") << QByteArray::fromHex("880131" "08" "80") << 2 << 0;
    QTest::newRow("state byte missing") << QByteArray::fromHex("8f0131") << 1 << 0;
}

void WireCodecTest::compactLogsRejectMalformed()
{
    QFETCH(QByteArray, chunk);
    QFETCH(int, count);
    QFETCH(int, accepted);
    TermLogBuffer buffer;
    buffer.clear(WireFrame::CompactVersion);
    // accepted is an int column used as a flag.
    QCOMPARE(buffer.appendChunk(chunk.constData(), chunk.size(), quint32(count)), accepted != 0);
    QCOMPARE(buffer.size(), accepted ? count : 0);
    if (accepted)
        return;
    // The transfer's shared state went with the bad chunk: no later chunk is taken.
    const QByteArray next = QByteArray::fromHex("880232");
    QVERIFY(!buffer.appendChunk(next.constData(), next.size(), 1));
    QCOMPARE(buffer.size(), 0);
}

void WireCodecTest::compactUsersAndManagementLogRoundTrip()
{
    // Covers empty names and passwords, privilege 255, a 24-byte text enroll number, the largest
    // numeric enroll number, and "0005", whose leading zeros must survive as text.
    const QList<WireCompact::User> users{{QStringLiteral("1"), QStringLiteral("王芳"), QStringLiteral("1234"), 3, true},
                                         {QStringLiteral("2"), QString(), QString(), 0, false},
                                         {QStringLiteral("3"), QStringLiteral("Ann"), QString(), 255, true},
                                         {QStringLiteral("0005"), QStringLiteral("x"), QString(), 1, true},
                                         {QStringLiteral("6"), QStringLiteral("y"), QString(), 2, true},
                                         {QStringLiteral("张三李四王五ABCDEF"), QString(), QStringLiteral("9"), 0, true},
                                         {QStringLiteral("99999999"), QStringLiteral("z"), QString(), 0, true}};
    // One encoder writes both chunks, so the buffer must keep its state from the first chunk to
    // the second.
    WireCompact::UserEncoder userEncoder;
    QByteArray first, second;
    for (int i = 0; i < users.size(); ++i) {
        const WireCompact::User& u = users.at(i);
        // The first four users go into one chunk and the other three into a second.
        userEncoder.append(i < 4 ? first : second, u.enroll, u.name, u.password, u.privilege, u.enabled);
    }
    TermUserBuffer userBuffer;
    userBuffer.clear(WireFrame::CompactVersion);
    QVERIFY(userBuffer.appendChunk(first.constData(), first.size(), 4));
    QVERIFY(userBuffer.appendChunk(second.constData(), second.size(), 3));
    for (const WireCompact::User& u : users) {
        const TermUserBuffer::User* got = userBuffer.next();
        QVERIFY(got);
        QCOMPARE(got->enroll, u.enroll);
        QCOMPARE(got->name, u.name);
        QCOMPARE(got->password, u.password);
        QCOMPARE(got->privilege, u.privilege);
        QCOMPARE(got->enabled, u.enabled);
    }
    QVERIFY(!userBuffer.next());

    // Extremes of each int field and of wire time, mixed with zeros, so every signed range is
    // encoded.
    const QList<WireRecords::SuperLog> supers{{0, 17, 1, 2, 0, WireTime::fromFields(2024, 1, 1, 9, 0, 0)},
                                              {INT_MIN, INT_MAX, -1, 35, -7, 0xFFFFFFFFu},
                                              {5, -5, 10, INT_MIN, INT_MAX, 0},
                                              {0, 0, 7, 0, 0, 12345}};
    WireCompact::SuperLogEncoder superEncoder;
    QByteArray chunk;
    for (const auto& s : supers)
        superEncoder.append(chunk, s);
    // The compact chunk must take less room than SuperLogRecordSize per record.
    QVERIFY(chunk.size() < supers.size() * WireRecords::SuperLogRecordSize);
    TermSuperLogBuffer superBuffer;
    superBuffer.clear(WireFrame::CompactVersion);
    // The chunk one byte short is refused.
    QVERIFY(!superBuffer.appendChunk(chunk.constData(), chunk.size() - 1, quint32(supers.size())));
    // clear starts a new transfer, so the full chunk is judged on its own after the refusal.
    superBuffer.clear(WireFrame::CompactVersion);
    QVERIFY(superBuffer.appendChunk(chunk.constData(), chunk.size(), quint32(supers.size())));
    for (const auto& s : supers) {
        const TermSuperLogBuffer::Entry* e = superBuffer.next();
        QVERIFY(e);
        QCOMPARE(e->operatorEnroll, s.operatorEnroll);
        QCOMPARE(e->targetEnroll, s.targetEnroll);
        QCOMPARE(e->manipulation, s.manipulation);
        QCOMPARE(e->params1, s.params1);
        QCOMPARE(e->params2, s.params2);
        QCOMPARE(e->time, s.time);
    }
}

QTEST_GUILESS_MAIN(WireCodecTest)
#include "WireCodecTest.moc"
