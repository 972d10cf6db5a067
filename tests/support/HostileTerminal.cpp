/*
 * Runs the scripted terminal. The constructor binds a loopback listener on a port the kernel picks
 * and starts a thread running run(). run() polls the listener every 50 ms so it notices m_stop,
 * and hands each accepted connection to serve(), one at a time. serve() decodes request frames and
 * answers Connect and Disconnect as a terminal would; it answers every other request the way the
 * script says. Once a request has set it misbehaving, it keeps sending drip bytes, events or
 * wrong-sequence replies on its own. A connection ends when the peer closes it, a send fails, a
 * Disconnect arrives or the patience time runs out.
 */
#include "HostileTerminal.h"

#include "WireDecoder.h"
#include "WireFrame.h"
#include "WireOp.h"
#include "WireRecords.h"
#include "WireWriter.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QtEndian>

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Splits m_records into chunks for the ordinary transfer: 30000 records give (30000 + 12999) /
// 13000 = 3 chunks, carrying 13000, 13000 and 4000 records.
constexpr quint32 kRecordsPerChunk = 13000;
// The same transfer id goes into every load reply and every chunk reply.
constexpr quint32 kTransferId = 7;

// Loops because send may write only part of the buffer. MSG_NOSIGNAL makes a write to a closed
// peer fail here rather than raise SIGPIPE in the test process. Returns false on an error or when
// nothing was written.
bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += n;
    }
    return true;
}

QByteArray frame(quint8 kind, quint32 sequence, quint16 op, const QByteArray& payload)
{
    QByteArray out;
    WireFrame::appendEncoded(out, kind, sequence, op, 0, payload.constData(), payload.size());
    return out;
}

// Echoes the request's sequence number and op, which is what lets the client pair the reply with
// its call.
QByteArray reply(const WireFrame& request, const QByteArray& payload)
{
    return frame(WireFrame::Reply, request.sequence, request.op, payload);
}

// count log records of the enroll number "12345".
QByteArray logRecords(quint32 count)
{
    QByteArray out;
    // Only a capacity hint; appendLog decides the real length of each record.
    out.reserve(qsizetype(count) * 16);
    // Each record gets its own value in the fourth argument, counting up from a fixed base, so the
    // records are not all identical.
    for (quint32 i = 0; i < count; ++i)
        WireRecords::appendLog(out, "12345", 5, 700000000 + i, 1, 0, 0);
    return out;
}

// A chunk payload is the transfer id, the chunk index, the record count it claims, then the
// records. Scripts use this to make the claimed count and the data disagree with the announcement.
// The writer is sized for the records plus the 12-byte header.
QByteArray chunkReply(const WireFrame& request, quint32 index, quint32 count, const QByteArray& records)
{
    WireWriter w(records.size() + 12);
    w.u32(kTransferId).u32(index).u32(count).raw(records.constData(), records.size());
    return reply(request, w.data());
}

} // namespace

HostileTerminal::HostileTerminal(Script script, quint32 amount, int patienceMs)
    : m_script(script), m_records(amount), m_patienceMs(patienceMs)
{
    // The address is zeroed, so the bind is to port 0 and the kernel chooses the port; getsockname
    // reads it back. If any step fails, the constructor returns early: m_port stays 0 and no
    // thread starts.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 4) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

HostileTerminal::~HostileTerminal()
{
    // Set before the join, because both loops check m_stop. The join then returns after the
    // current poll, sleep or send finishes.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

void HostileTerminal::run()
{
    while (!m_stop) {
        pollfd p = {m_listener, POLLIN, 0};
        // A timeout or an error just loops back to check m_stop again.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Connections are handled one after another; the next accept happens only after this one
        // returns.
        serve(fd);
        ::close(fd);
    }
}

void HostileTerminal::serve(int fd)
{
    // The decoder is bounded by the request payload limit.
    WireDecoder decoder(WireFrame::MaxRequestPayload);
    QElapsedTimer since;
    since.start();
    char buffer[65536];
    // What the script keeps doing on its own once a request came: dripping,
    // flooding, repeating.
    QByteArray drip;
    qsizetype dripAt = 0;
    WireFrame pending;
    bool misbehaving = false;
    quint32 events = 0;
    QElapsedTimer lastMove;
    lastMove.start();
    // Patience is counted from when the connection was accepted, not from the last activity. When
    // it runs out, serve returns and run closes the socket.
    while (!m_stop && since.elapsed() < m_patienceMs) {
        pollfd p = {fd, POLLIN, 0};
        // While misbehaving, the 1 ms timeout makes the unprompted sending below run about once a
        // millisecond; this sets the EventFlood rate.
        const int ready = ::poll(&p, 1, misbehaving ? 1 : 50);
        if (ready > 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero means the peer closed the connection; a negative value is a receive error.
            if (n <= 0)
                return;
            decoder.feed(buffer, n);
        }
        WireFrame request;
        // Handles every complete frame fed so far before doing any misbehaving.
        while (decoder.next(request) == WireDecoder::Result::Frame) {
            const auto op = WireOp(request.op);
            QByteArray out;
            if (op == WireOp::Connect) {
                // SlowConnect reads m_records as a delay in milliseconds. The sleep is on the
                // serving thread, so nothing is read or answered meanwhile.
                if (m_script == Script::SlowConnect)
                    std::this_thread::sleep_for(std::chrono::milliseconds(m_records));
                WireWriter w;
                w.u8(1).i32(1);
                out = reply(request, w.data());
            } else if (op == WireOp::Disconnect) {
                // The Disconnect is answered first, and then the connection is closed.
                sendAll(fd, reply(request, {}));
                return;
            } else if (m_script == Script::Drip) {
                // A header announcing 64 KiB of payload; the bytes then come one at a time.
                drip = reply(request, QByteArray(65536, 'x'));
                dripAt = 0;
                misbehaving = true;
            } else if (m_script == Script::EventFlood || m_script == Script::WrongSequence) {
                // Nothing is answered directly. The last request is kept so that WrongSequence can
                // reuse its op and build on its sequence number.
                pending = request;
                misbehaving = true;
            } else if (op == WireOp::LoadAllLogs || op == WireOp::LoadLogs || op == WireOp::LoadAllUserIds) {
                // The load reply announces id, total and chunk count. For example, EmptyChunks
                // with 5 records announces 5 records in 5 chunks, and PastTotal with 5 records
                // announces 5 records in 2 chunks.
                quint32 total = m_records;
                quint32 chunks = (m_records + kRecordsPerChunk - 1) / kRecordsPerChunk;
                if (m_script == Script::HugeTransfer) {
                    total = 1u << 31;
                    chunks = 1u << 20;
                } else if (m_script == Script::EmptyChunks) {
                    chunks = m_records;
                } else if (m_script == Script::PastTotal) {
                    chunks = 2;
                } else if (m_script == Script::LongUserName) {
                    total = chunks = 1;
                }
                WireWriter w;
                w.u32(kTransferId).u32(total).u32(chunks);
                out = reply(request, w.data());
            } else if (op == WireOp::ReadChunk && request.payload.size() >= 8) {
                // Reads the chunk index, little-endian, from bytes 4 to 7 of the request. A
                // ReadChunk shorter than 8 bytes gets the generic reply instead.
                const quint32 index = qFromLittleEndian<quint32>(request.payload.constData() + 4);
                switch (m_script) {
                case Script::HugeTransfer:
                    // Every chunk claims and carries 60000 records, whatever its index.
                    out = chunkReply(request, index, 60000, logRecords(60000));
                    break;
                case Script::EmptyChunks:
                    out = chunkReply(request, index, 0, {});
                    break;
                case Script::PastTotal:
                    out = chunkReply(request, index, m_records, logRecords(m_records));
                    break;
                case Script::LongUserName: {
                    WireWriter w;
                    // A single user record: the strings "1", a 200-character name and an empty
                    // string, then the bytes 0 and 1.
                    w.str8(QStringLiteral("1")).str8(QString(200, QLatin1Char('n'))).str8(QString()).u8(0).u8(1);
                    out = chunkReply(request, index, 1, w.data());
                    break;
                }
                default: {
                    const quint32 first = index * kRecordsPerChunk;
                    // With 30000 records, index 2 starts at 26000 and carries 4000 records. Index
                    // 3 starts past the end and carries none.
                    const quint32 count = first < m_records ? qMin(kRecordsPerChunk, m_records - first) : 0;
                    out = chunkReply(request, index, count, logRecords(count));
                }
                }
            } else {
                WireWriter w;
                // Any other op is answered with a single integer 0.
                w.i32(0);
                out = reply(request, w.data());
            }
            // Drip, EventFlood and WrongSequence leave out empty, so nothing is sent for the
            // request itself.
            if (!out.isEmpty() && !sendAll(fd, out))
                return;
        }
        if (!misbehaving)
            continue;
        bool ok = true;
        if (m_script == Script::Drip) {
            // Sends one byte at most every 300 ms. After the last byte it stays silent, and the
            // connection lasts until the patience time runs out.
            if (lastMove.elapsed() >= 300 && dripAt < drip.size()) {
                ok = sendAll(fd, drip.mid(dripAt++, 1));
                lastMove.start();
            }
        } else if (m_script == Script::EventFlood) {
            WireWriter w;
            w.i32(50);
            // Sends one event per loop pass, with sequence numbers 1, 2, 3 and so on, each
            // carrying the integer 50.
            ok = sendAll(fd, frame(WireFrame::Event, ++events, quint16(WireEvent::FingerFeature), w.data()));
        } else if (m_script == Script::WrongSequence && lastMove.elapsed() >= 20) {
            WireWriter w;
            w.i32(0);
            // Every 20 ms, sends a reply with the pending request's op and sequence + 1000, then +
            // 1001, and so on, so the client never gets its own sequence number back.
            ok = sendAll(fd, frame(WireFrame::Reply, pending.sequence + 1000 + events++, pending.op, w.data()));
            lastMove.start();
        }
        if (!ok)
            return;
    }
}
