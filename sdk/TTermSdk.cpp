/*
 * Drives a remote terminal over a serial line or TCP through m_link. Each public call packs its
 * arguments with WireWriter and goes through request and exchange to m_link.call, which checks the
 * reply's operation and status. The reply is then parsed with WireReader, and any failure is
 * recorded by fail in m_lastError and m_detail. A Connect must succeed first, because every
 * exchange fails with NotConnected while the link is closed; m_machine, set from the Connect
 * reply, addresses the calls that take no machine number. Bulk loads fill m_logs, m_users or
 * m_superLogs chunk by chunk, and the Next*Record methods then hand out one entry per call.
 * Terminal events queued by the link are passed to the handler later, from the event loop.
 */
#include "TTermSdk.h"

#include "Crc32.h"
#include "SaveFile.h"
#include "TermError.h"
#include "TermSerialPortMap.h"
#include "TermTemplates.h"
#include "WireLimits.h"
#include "WireOp.h"
#include "WireReader.h"
#include "WireTime.h"
#include "WireWriter.h"

#include <QDateTime>
#include <QFile>
#include <QMetaObject>
#include <QObject>

namespace {

// Transport byte that opens the Connect request; openSession sends 0 for TCP and 1 for serial.
constexpr quint8 kTransportTcp = 0;
constexpr quint8 kTransportSerial = 1;
// Largest upload piece; on a serial line upload lowers it to about one second of line time.
constexpr qsizetype kUploadPiece = WireFrame::MaxUploadPiece;
// Floor for serial pieces, so a slow line still sends pieces of at least 256 bytes.
constexpr qsizetype kMinSerialPiece = 256;
// Caps both a file read for sending and the bytes a backup may accumulate.
constexpr qint64 kMaxFileBytes = WireLimits::MaxBackupBytes;
// Reply bytes a call expects unless it says otherwise: every answer but a
// chunk or a finger image fits in a few hundred bytes.
constexpr qint64 kSmallReply = 4096;
// Framing overhead of one frame; request counts it twice, once for the request and once for the
// reply.
constexpr qint64 kFrameBytes = WireFrame::HeaderSize + WireFrame::TrailerSize;
// Bounds the farewell exchange in Disconnect to one second.
constexpr int kDisconnectTimeoutMs = 1000;

// Returns the variable's integer only if it parses and is positive; unset, "0", "-5" or "abc" all
// give the fallback.
int timeoutFromEnv(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// Payload made of the machine number alone, as one i32.
QByteArray machinePayload(int machineNumber)
{
    WireWriter w;
    w.i32(machineNumber);
    return w.data();
}

// Enroll numbers go on the wire as decimal text, so 42 becomes "42" and -7 becomes "-7".
QString enrollText(int enrollNumber)
{
    return QString::number(enrollNumber);
}

// The head of the requests about one finger of one user.
WireWriter fingerPayload(int machineNumber, int enrollNumber, int fingerIndex)
{
    // Returns the writer rather than its bytes, so callers can append a template blob after the
    // finger index.
    WireWriter w;
    w.i32(machineNumber).str8(enrollText(enrollNumber)).i32(fingerIndex);
    return w;
}

} // namespace

// Both timeouts are read once here; later changes to the environment have no effect on this
// instance.
TTermSdk::TTermSdk()
    : m_connectTimeoutMs(timeoutFromEnv("TERMSDK_CONNECT_TIMEOUT_MS", DefaultConnectTimeoutMs)),
      m_replyTimeoutMs(timeoutFromEnv("TERMSDK_REPLY_TIMEOUT_MS", DefaultReplyTimeoutMs)),
      m_eventContext(std::make_unique<QObject>())
{
    // The link callback only schedules a delivery, so the handler does not run inside the link's
    // own callback.
    m_link.setEventsArrived([this] { scheduleEventDelivery(); });
}

TTermSdk::~TTermSdk() = default;

// Always returns false so callers can write `return fail(...)`; an empty detail is replaced by the
// standard text for the code.
bool TTermSdk::fail(int code, const QString& detail)
{
    m_lastError = code;
    m_detail = detail.isEmpty() ? TermError::text(code) : detail;
    return false;
}

// Example: at 9600 baud perSecond is 960, so 4096 bytes add 2*4096*1000/960 = 8533 ms to twice the
// reply timeout. A baud of 0 (TCP) uses TcpBytesPerSecond instead, and qMax keeps the divisor at
// least 1 for a baud below 10.
QDeadlineTimer TTermSdk::callDeadline(qint64 bytes) const
{
    // Twice the line time of what must move, and twice the reply timeout for
    // the terminal's own work and the turns of the line.
    const int baud = m_link.baudRate();
    const qint64 perSecond = baud > 0 ? qMax<qint64>(1, baud / 10) : WireLimits::TcpBytesPerSecond;
    return QDeadlineTimer(2 * qint64(m_replyTimeoutMs) + 2 * bytes * 1000 / perSecond);
}

bool TTermSdk::request(WireOp op, const QByteArray& payload, QByteArray* replyPayload, QDeadlineTimer deadline,
                       qint64 replyBytes)
{
    // Budgets the request payload, the expected reply and the overhead of two frames.
    const QDeadlineTimer own = callDeadline(payload.size() + replyBytes + 2 * kFrameBytes);
    // The earlier of the two deadlines wins. A bulk transfer's shared deadline therefore caps each
    // chunk, and this call's own budget caps a caller that passes Forever.
    const QDeadlineTimer until = own.deadlineNSecs() < deadline.deadlineNSecs() ? own : deadline;
    return exchange(op, payload, replyPayload, m_replyTimeoutMs, until);
}

bool TTermSdk::exchange(WireOp op, const QByteArray& payload, QByteArray* replyPayload, int inactivityMs,
                        QDeadlineTimer deadline)
{
    // Fails without touching the link, so every call after a close reports NotConnected until a
    // new Connect.
    if (!m_link.isOpen())
        return fail(TermError::NotConnected);
    WireFrame reply;
    const int rc = m_link.call(quint16(op), payload, reply, inactivityMs, deadline);
    if (rc != TermError::None)
        return fail(rc, m_link.lastDetail());
    // A reply to a different operation means requests and replies are out of step, so the link is
    // closed rather than letting later replies be paired with the wrong requests.
    if (reply.op != quint16(op)) {
        m_link.close();
        return fail(TermError::ProtocolError, QStringLiteral("reply to the wrong operation"));
    }
    // A nonzero status is the terminal's error code; it becomes m_lastError, with its standard
    // text as the detail.
    if (reply.status != 0)
        return fail(reply.status);
    // replyPayload is written only on success and left untouched on every failure path.
    if (replyPayload)
        *replyPayload = std::move(reply.payload);
    return true;
}

bool TTermSdk::machineOnly(WireOp op, int machineNumber)
{
    return request(op, machinePayload(machineNumber));
}

// ---- connection -------------------------------------------------------------

void TTermSdk::SetCommPort(int port)
{
    m_commPort = port;
}

int TTermSdk::CommPort() const
{
    return m_commPort;
}

bool TTermSdk::SetCommKey(int commKey)
{
    // Any negative key is stored as -1; the key only takes effect in the next openSession.
    m_commKey = commKey < 0 ? -1 : commKey;
    return true;
}

bool TTermSdk::openSession(quint8 transport, int machineNumber, int port, int baudRate, const QString& address,
                           QDeadlineTimer deadline)
{
    WireWriter w;
    w.u8(transport).i32(machineNumber).i32(m_commKey).i32(port).i32(baudRate).str8(address);
    QByteArray reply;
    // The connect timeout alone bounds the answer: a terminal slow to take a
    // session may stay silent longer than the reply timeout.
    const int wait = int(qBound<qint64>(1, deadline.remainingTime(), qint64(std::numeric_limits<int>::max())));
    if (!exchange(WireOp::Connect, w.data(), &reply, wait, deadline)) {
        // A silent terminal during Connect is reported as ConnectTimeout, not as a plain reply
        // timeout.
        if (m_lastError == TermError::ReplyTimeout)
            m_lastError = TermError::ConnectTimeout;
        // Every failure path here closes the link, so a failed connect leaves no open link behind.
        m_link.close();
        return false;
    }
    WireReader r(reply);
    // The terminal kind is read and discarded, because it precedes the machine number in the
    // reply.
    r.u8(); // terminal kind
    const int machine = r.i32();
    if (!r.ok()) {
        m_link.close();
        return fail(TermError::ProtocolError, QStringLiteral("malformed connect reply"));
    }
    // m_machine changes only after a well-formed reply; Disconnect and the calls without a machine
    // argument use it.
    m_machine = machine;
    return true;
}

bool TTermSdk::ConnectSerial(int port, int machineNumber, int baudRate)
{
    // Ends any earlier session first, so a failed connect leaves the instance disconnected.
    Disconnect();
    const QDeadlineTimer deadline(m_connectTimeoutMs);
    // A port of 0 or below falls back to the port set by SetCommPort.
    const int portNumber = port > 0 ? port : m_commPort;
    const QString path = TermSerialPortMap::devicePath(portNumber);
    // Machine number 0 is accepted; only negative numbers and unmapped ports are rejected.
    if (path.isEmpty() || machineNumber < 0)
        return fail(TermError::InvalidArgument, QStringLiteral("no serial port %1").arg(portNumber));
    if (const int rc = m_link.openSerial(path, baudRate); rc != TermError::None)
        return fail(rc, m_link.lastDetail());
    return openSession(kTransportSerial, machineNumber, portNumber, baudRate, path, deadline);
}

bool TTermSdk::ConnectNetwork(const QString& ipAddress, int port)
{
    Disconnect();
    // One deadline for all of it: name lookup, TCP connect and the Connect reply.
    const QDeadlineTimer deadline(m_connectTimeoutMs);
    // The address is validated after Disconnect, so even bad arguments end the previous session.
    if (ipAddress.trimmed().isEmpty() || port <= 0 || port > 65535)
        return fail(TermError::InvalidArgument, QStringLiteral("bad address %1:%2").arg(ipAddress).arg(port));
    if (const int rc = m_link.openTcp(ipAddress.trimmed(), quint16(port), deadline); rc != TermError::None)
        return fail(rc, m_link.lastDetail());
    // TCP sessions always request machine 1 and send a baud rate of 0.
    return openSession(kTransportTcp, 1, port, 0, ipAddress.trimmed(), deadline);
}

void TTermSdk::Disconnect()
{
    if (m_link.isOpen()) {
        WireFrame reply;
        // The reply and its result are ignored; the link is closed afterwards in every case.
        m_link.call(quint16(WireOp::Disconnect), machinePayload(m_machine), reply,
                    qMin(m_replyTimeoutMs, kDisconnectTimeoutMs), QDeadlineTimer(kDisconnectTimeoutMs));
        m_link.close();
    }
}

bool TTermSdk::SetDeviceEnabled(int machineNumber, bool enabled)
{
    WireWriter w;
    // Enabled goes on the wire as a single byte, 1 or 0.
    w.i32(machineNumber).u8(enabled ? 1 : 0);
    return request(WireOp::SetDeviceEnabled, w.data());
}

bool TTermSdk::RefreshDeviceData(int machineNumber)
{
    return machineOnly(WireOp::RefreshDeviceData, machineNumber);
}

void TTermSdk::GetLastErrorCode(int& errorCode)
{
    // Only fail and openSession set m_lastError, so a successful call leaves the previous code in
    // place.
    errorCode = m_lastError;
}

// ---- terminal events --------------------------------------------------------

bool TTermSdk::simulateFinger(const QString& enroll, int finger, int score, SimFingerResult& result)
{
    // Addresses m_machine; result is assigned only once the whole reply has parsed.
    WireWriter w;
    w.i32(m_machine).str8(enroll).i32(finger).i32(score);
    QByteArray reply;
    if (!request(WireOp::SimFinger, w.data(), &reply))
        return false;
    WireReader r(reply);
    SimFingerResult out;
    out.operation = r.u8();
    out.pressesLeft = r.i32();
    out.matchedEnroll = r.str8();
    // Any nonzero byte counts as true.
    out.eventsSent = r.u8() != 0;
    if (!r.ok())
        return fail(TermError::ProtocolError, QStringLiteral("malformed SimFinger reply"));
    result = out;
    return true;
}

void TTermSdk::SetEventHandler(TermEventHandler handler)
{
    m_eventHandler = std::move(handler);
}

void TTermSdk::scheduleEventDelivery()
{
    // m_deliveryPosted coalesces arrivals: all events queued before the posted call runs are
    // drained by that one delivery.
    if (m_deliveryPosted)
        return;
    m_deliveryPosted = true;
    // The lambda is queued with m_eventContext as its context object, so a call still pending when
    // this instance is destroyed, taking that object with it, is not run.
    QMetaObject::invokeMethod(m_eventContext.get(), [this] { deliverEvents(); }, Qt::QueuedConnection);
}

void TTermSdk::deliverEvents()
{
    // Cleared before draining, so events that arrive while a handler runs schedule a fresh
    // delivery.
    m_deliveryPosted = false;
    // One at a time: a handler that lets the event loop run may have a nested
    // delivery take the next ones, and the order still holds.
    WireFrame frame;
    while (m_link.takeEvent(frame)) {
        WireReader r(frame.payload);
        TermEvent event;
        // Every event kind carries the i32 value first; Verify events also carry the enroll text.
        event.value = r.i32();
        switch (WireEvent(frame.op)) {
        case WireEvent::FingerFeature:
            event.kind = TermEvent::Kind::FingerFeature;
            break;
        case WireEvent::Verify:
            event.kind = TermEvent::Kind::Verify;
            event.enrollNumber = r.str8();
            break;
        default:
            continue; // an event of a newer terminal: not ours to report
        }
        // Events with a malformed payload are dropped without being reported.
        if (!r.ok())
            continue;
        // The handler may replace itself or run SDK calls; work on a copy.
        if (const TermEventHandler handler = m_eventHandler)
            handler(event);
    }
}

bool TTermSdk::GetSdkVersion(QString& version)
{
    // A fixed string with the wire protocol version filled in; it never fails.
    version = QStringLiteral("1.0 (wire protocol %1)").arg(WireFrame::Version);
    return true;
}

// ---- bulk transfers ---------------------------------------------------------

bool TTermSdk::bulkLoad(WireOp op, WireLimits::Transfer kind, const QByteArray& payload, quint32& records,
                        const ChunkSink& sink, const std::function<void(quint32)>& announce)
{
    // The first reply is a header of transfer id, total records and chunk count; each chunk is
    // then fetched by index with ReadChunk.
    QByteArray head;
    if (!request(op, payload, &head))
        return false;
    WireReader r(head);
    const quint32 transfer = r.u32();
    const quint32 total = r.u32();
    const quint32 chunks = r.u32();
    QString why;
    // Any malformed header or chunk closes the link, because the stream can no longer be trusted
    // to be in step.
    if (!r.ok()) {
        m_link.close();
        return fail(TermError::ProtocolError, QStringLiteral("malformed transfer header"));
    }
    // Checked before anything is reserved for the records.
    if (!WireLimits::checkTransferHeader(kind, total, chunks, why)) {
        m_link.close();
        return fail(TermError::ProtocolError, why);
    }
    if (announce)
        announce(total);
    // The whole transfer ends by the time its announced size takes on this line.
    const QDeadlineTimer deadline = callDeadline(WireLimits::transferBytes(kind, total, chunks));
    quint32 received = 0;
    for (quint32 i = 0; i < chunks; ++i) {
        WireWriter w;
        w.u32(transfer).u32(i);
        QByteArray chunk;
        // Each chunk request budgets a full MaxPayload reply, not kSmallReply.
        if (!request(WireOp::ReadChunk, w.data(), &chunk, deadline, WireFrame::MaxPayload)) {
            // Context is added only when the transfer's deadline itself ran out; other failures
            // keep the link's detail unchanged.
            if (m_lastError == TermError::ReplyTimeout && deadline.hasExpired())
                m_detail = QStringLiteral("transfer of %1 records in %2 chunks not finished by its deadline "
                                          "(chunk %3): %4")
                               .arg(total)
                               .arg(chunks)
                               .arg(i)
                               .arg(m_detail);
            return false;
        }
        WireReader c(chunk);
        const quint32 t = c.u32();
        const quint32 index = c.u32();
        const quint32 count = c.u32();
        // Each chunk carries at least one record and leaves at least one for
        // every chunk after it, so chunks that cannot add up to the total fail
        // the transfer at the first one that shows it.
        const quint32 left = total - received;
        // Example with total 10 in 3 chunks: chunk 0 may hold 1 to 8 records; after 8, chunk 1
        // must hold exactly 1, leaving 1 that chunk 2 must hold. The short-circuit means a chunk
        // shorter than its 12-byte head fails on c.ok() before the sink sees a negative length.
        if (!c.ok() || t != transfer || index != i || count == 0 || count > left || chunks - i - 1 > left - count ||
            (i + 1 == chunks && count != left) || !sink(chunk.constData() + 12, chunk.size() - 12, count)) {
            m_link.close();
            return fail(TermError::ProtocolError,
                        QStringLiteral("malformed chunk %1 of %2 (%3 records in it, %4 of %5 still to come)")
                            .arg(i)
                            .arg(chunks)
                            .arg(count)
                            .arg(left)
                            .arg(total));
        }
        received += count;
    }
    // records is set only after every chunk has arrived and the counts have summed to total.
    records = total;
    return true;
}

// Example: 9600 baud gives 960-byte pieces; 1200 baud gives 120, raised to 256; TCP, with a baud
// of 0, always uses kUploadPiece.
bool TTermSdk::upload(const QByteArray& data)
{
    // On a serial line a piece takes about a second of line time (10 bits a byte).
    const int baud = m_link.baudRate();
    const qsizetype piece = baud > 0 ? qBound<qsizetype>(kMinSerialPiece, baud / 10, kUploadPiece) : kUploadPiece;
    qsizetype offset = 0;
    // A do-while loop, so an empty file still sends one PutChunk with a length of 0.
    do {
        const qsizetype n = qMin(piece, data.size() - offset);
        // Reserves room for the offset and length words plus the piece itself.
        WireWriter w(n + 8);
        // The offset fits in u32 because readLocalFile caps files at kMaxFileBytes.
        w.u32(quint32(offset)).u32(quint32(n)).raw(data.constData() + offset, n);
        if (!request(WireOp::PutChunk, w.data()))
            return false;
        offset += n;
    } while (offset < data.size());
    return true;
}

template <typename Buffer>
bool TTermSdk::loadBuffer(WireOp op, WireLimits::Transfer kind, int machineNumber, Buffer& buffer, bool emptyIsNoData)
{
    // The buffer is cleared before the load and again on failure, so a failed load never leaves
    // old or partial records to be read.
    buffer.clear();
    quint32 n = 0;
    std::function<void(quint32)> announce;
    // The reserve hook is built only for buffer types that accept reserve(quint32).
    if constexpr (requires { buffer.reserve(quint32()); })
        announce = [&buffer](quint32 total) { buffer.reserve(total); };
    const bool ok = bulkLoad(
        op, kind, machinePayload(machineNumber), n,
        [&buffer](const char* d, qsizetype len, quint32 count) { return buffer.appendChunk(d, len, count); },
        announce);
    if (!ok) {
        buffer.clear();
        return false;
    }
    // With emptyIsNoData, an empty load returns false with NoData; otherwise an empty load
    // succeeds.
    return n > 0 || !emptyIsNoData ? true : fail(TermError::NoData);
}

bool TTermSdk::LoadAllLogs(int machineNumber)
{
    return loadBuffer(WireOp::LoadAllLogs, WireLimits::Transfer::Logs, machineNumber, m_logs, true);
}

bool TTermSdk::LoadLogs(int machineNumber)
{
    return loadBuffer(WireOp::LoadLogs, WireLimits::Transfer::Logs, machineNumber, m_logs, true);
}

bool TTermSdk::NextLogRecord(int, int& terminalMachineNumber, int& enrollNumber, int& enrollMachineNumber,
                             int& verifyMode, int& inOutMode, int& year, int& month, int& day, int& hour,
                             int& minute)
{
    // Each call advances the buffer; a null entry at the end reports NoData.
    const TermLogBuffer::Entry* e = m_logs.next();
    if (!e)
        return fail(TermError::NoData);
    int second;
    // Both machine numbers report the connected machine; the first argument is ignored.
    terminalMachineNumber = m_machine;
    enrollNumber = m_logs.enrollNumber(*e);
    enrollMachineNumber = m_machine;
    verifyMode = e->verifyMode;
    inOutMode = e->inOutMode;
    // toFields also yields seconds, which this signature has no place for and discards.
    WireTime::toFields(e->time, year, month, day, hour, minute, second);
    return true;
}

bool TTermSdk::NextLogRecordStr(int, QString& enrollNumber, int& verifyMode, int& inOutMode, int& year,
                                int& month, int& day, int& hour, int& minute, int& second, int& workCode)
{
    const TermLogBuffer::Entry* e = m_logs.next();
    if (!e)
        return fail(TermError::NoData);
    enrollNumber = m_logs.enrollText(*e);
    verifyMode = e->verifyMode;
    inOutMode = e->inOutMode;
    WireTime::toFields(e->time, year, month, day, hour, minute, second);
    workCode = int(e->workCode);
    return true;
}

bool TTermSdk::LoadAllUserIds(int machineNumber)
{
    return loadBuffer(WireOp::LoadAllUserIds, WireLimits::Transfer::Users, machineNumber, m_users, false); // an empty list is no failure
}

bool TTermSdk::NextUserRecord(int machineNumber, int& enrollNumber, QString& name, QString& password,
                              int& privilege, bool& enabled)
{
    QString enroll;
    // The qualified name calls this class's own version directly.
    if (!TTermSdk::NextUserRecordStr(machineNumber, enroll, name, password, privilege, enabled))
        return false;
    bool ok = false;
    const int n = enroll.toInt(&ok);
    // An enroll text that is not an integer yields 0, yet the record still counts as read.
    enrollNumber = ok ? n : 0;
    return true;
}

bool TTermSdk::NextUserRecordStr(int, QString& enrollNumber, QString& name, QString& password, int& privilege,
                                 bool& enabled)
{
    const TermUserBuffer::User* u = m_users.next();
    if (!u)
        return fail(TermError::NoData);
    enrollNumber = u->enroll;
    name = u->name;
    password = u->password;
    privilege = u->privilege;
    enabled = u->enabled;
    return true;
}

bool TTermSdk::LoadSuperLogs(int machineNumber)
{
    return loadBuffer(WireOp::LoadSuperLogs, WireLimits::Transfer::SuperLogs, machineNumber, m_superLogs, true);
}

bool TTermSdk::NextSuperLogRecord(int, int& terminalMachineNumber, int& enrollNumber, int& enrollMachineNumber,
                                  int& manipulatedEnrollNumber, int& manipulation, int& params1, int& params2,
                                  int& year, int& month, int& day, int& hour, int& minute)
{
    const TermSuperLogBuffer::Entry* e = m_superLogs.next();
    if (!e)
        return fail(TermError::NoData);
    int second;
    terminalMachineNumber = m_machine;
    // enrollNumber is the operator who acted, and manipulatedEnrollNumber the user acted upon.
    enrollNumber = e->operatorEnroll;
    enrollMachineNumber = m_machine;
    manipulatedEnrollNumber = e->targetEnroll;
    manipulation = e->manipulation;
    params1 = e->params1;
    params2 = e->params2;
    WireTime::toFields(e->time, year, month, day, hour, minute, second);
    return true;
}

bool TTermSdk::BackupData(const QString& fileName)
{
    if (fileName.isEmpty())
        return fail(TermError::InvalidArgument, QStringLiteral("no file name"));
    QByteArray data;
    quint32 n = 0;
    // Backs up m_machine; the first argument to bulkLoad takes no machine number from the caller.
    const bool ok = bulkLoad(WireOp::BackupData, WireLimits::Transfer::Backup, machinePayload(m_machine), n,
                             [&data](const char* d, qsizetype len, quint32 count) {
                                 // Each backup record is one byte, so a chunk's length must equal
                                 // its count; accumulated data may not exceed kMaxFileBytes.
                                 if (len != qsizetype(count) || data.size() + len > kMaxFileBytes)
                                     return false;
                                 data.append(d, len);
                                 return true;
                             });
    if (!ok)
        return false;
    QString error;
    // The file is written only after the whole transfer has succeeded, so a failed transfer writes
    // nothing.
    if (!saveWholeFile(fileName, data, error))
        return fail(TermError::FileError, fileName + QStringLiteral(": ") + error);
    return true;
}

// ---- files sent to the terminal ---------------------------------------------

namespace {
bool readLocalFile(const QString& fileName, QByteArray& data, QString& error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = fileName + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // Size is checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > kMaxFileBytes) {
        error = fileName + QStringLiteral(": file too large");
        return false;
    }
    data = file.readAll();
    return true;
}
} // namespace

bool TTermSdk::sendFile(WireOp op, const QString& fileName, const QByteArray& moreArguments)
{
    // Checked before reading the file, so a closed link fails with NotConnected rather than a file
    // error.
    if (!m_link.isOpen())
        return fail(TermError::NotConnected);
    QByteArray data;
    QString error;
    if (!readLocalFile(fileName, data, error))
        return fail(TermError::FileError, error);
    // The data is uploaded first; the operation request that follows carries the total size and
    // CRC-32 of the whole file.
    if (!upload(data))
        return false;
    WireWriter w;
    w.i32(m_machine).u32(quint32(data.size())).u32(Crc32::compute(data.constData(), data.size()));
    // Operation-specific arguments follow the CRC unchanged.
    w.raw(moreArguments.constData(), moreArguments.size());
    return request(op, w.data());
}

bool TTermSdk::UpdateFirmware(const QString& firmwareFile)
{
    WireWriter name;
    // Only the text after the last '/' is sent; "/fw/x.bin" becomes "x.bin".
    name.str16(firmwareFile.section(QLatin1Char('/'), -1));
    return sendFile(WireOp::UpdateFirmware, firmwareFile, name.data());
}

bool TTermSdk::RestoreData(const QString& fileName)
{
    return sendFile(WireOp::RestoreData, fileName);
}

// ---- device information -----------------------------------------------------

bool TTermSdk::readIndexed(WireOp op, int machineNumber, int index, int& value)
{
    WireWriter w;
    w.i32(machineNumber).i32(index);
    QByteArray reply;
    if (!request(op, w.data(), &reply))
        return false;
    WireReader r(reply);
    const int v = r.i32();
    // value keeps its old content when the reply is short.
    if (!r.ok())
        return fail(TermError::ProtocolError);
    value = v;
    return true;
}

bool TTermSdk::GetDeviceStatus(int machineNumber, int statusIndex, int& value)
{
    return readIndexed(WireOp::GetDeviceStatus, machineNumber, statusIndex, value);
}

bool TTermSdk::GetDeviceInfo(int machineNumber, int infoIndex, int& value)
{
    return readIndexed(WireOp::GetDeviceInfo, machineNumber, infoIndex, value);
}

bool TTermSdk::SetDeviceInfo(int machineNumber, int infoIndex, int value)
{
    WireWriter w;
    w.i32(machineNumber).i32(infoIndex).i32(value);
    if (!request(WireOp::SetDeviceInfo, w.data()))
        return false;
    // m_machine changes only after the terminal has accepted the new value.
    if (infoIndex == 2)
        m_machine = value; // the terminal answers to its new Device ID from now on
    return true;
}

bool TTermSdk::SetDeviceTime(int machineNumber)
{
    // The host's local time is sent as six separate fields, ending with seconds.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    WireWriter w;
    w.i32(machineNumber).i32(d.year()).i32(d.month()).i32(d.day()).i32(t.hour()).i32(t.minute()).i32(t.second());
    return request(WireOp::SetDeviceTime, w.data());
}

bool TTermSdk::PowerOffDevice(int machineNumber)
{
    const bool ok = machineOnly(WireOp::PowerOffDevice, machineNumber);
    // The link is closed only when the power-off request succeeded.
    if (ok)
        m_link.close(); // the terminal goes down and ends the session
    return ok;
}

bool TTermSdk::GetDeviceTime(int machineNumber, int& year, int& month, int& day, int& hour, int& minute,
                             int& second)
{
    QByteArray reply;
    if (!request(WireOp::GetDeviceTime, machinePayload(machineNumber), &reply))
        return false;
    WireReader r(reply);
    // Six ints in order: year, month, day, hour, minute, second; none of the outputs change if the
    // reply is short.
    int v[6];
    for (int& x : v)
        x = r.i32();
    if (!r.ok())
        return fail(TermError::ProtocolError);
    year = v[0];
    month = v[1];
    day = v[2];
    hour = v[3];
    minute = v[4];
    second = v[5];
    return true;
}

bool TTermSdk::readText(WireOp op, int machineNumber, QString& text)
{
    QByteArray reply;
    if (!request(op, machinePayload(machineNumber), &reply))
        return false;
    WireReader r(reply);
    const QString s = r.str8();
    if (!r.ok())
        return fail(TermError::ProtocolError);
    // text keeps its old content when the reply is malformed.
    text = s;
    return true;
}

bool TTermSdk::GetSerialNumber(int machineNumber, QString& serialNumber)
{
    return readText(WireOp::GetSerialNumber, machineNumber, serialNumber);
}

bool TTermSdk::GetProductCode(int machineNumber, QString& productCode)
{
    return readText(WireOp::GetProductCode, machineNumber, productCode);
}

bool TTermSdk::GetFirmwareVersion(int machineNumber, QString& version)
{
    return readText(WireOp::GetFirmwareVersion, machineNumber, version);
}

// ---- data manager -----------------------------------------------------------

bool TTermSdk::ClearAdministrators(int machineNumber)
{
    return machineOnly(WireOp::ClearAdministrators, machineNumber);
}

bool TTermSdk::ClearAllData(int machineNumber)
{
    return machineOnly(WireOp::ClearAllData, machineNumber);
}

bool TTermSdk::ClearAttendanceLogs(int machineNumber)
{
    return machineOnly(WireOp::ClearAttendanceLogs, machineNumber);
}

bool TTermSdk::DeleteEnrollData(int machineNumber, int enrollNumber, int enrollMachineNumber, int backupNumber)
{
    WireWriter w;
    w.i32(machineNumber).str8(enrollText(enrollNumber)).i32(enrollMachineNumber).i32(backupNumber);
    return request(WireOp::DeleteEnrollData, w.data());
}

bool TTermSdk::WriteUserInfo(int machineNumber, int enrollNumber, const QString& name, const QString& password,
                             int privilege, bool enabled)
{
    WireWriter w;
    // The bool becomes a byte of 1 or 0.
    w.i32(machineNumber).str8(enrollText(enrollNumber)).str8(name).str8(password).i32(privilege).u8(enabled);
    return request(WireOp::WriteUserInfo, w.data());
}

bool TTermSdk::ReadUserInfo(int machineNumber, int enrollNumber, QString& name, QString& password, int& privilege,
                            bool& enabled)
{
    WireWriter w;
    w.i32(machineNumber).str8(enrollText(enrollNumber));
    QByteArray reply;
    if (!request(WireOp::ReadUserInfo, w.data(), &reply))
        return false;
    WireReader r(reply);
    const QString n = r.str8();
    const QString p = r.str8();
    const int priv = r.i32();
    const bool en = r.u8() != 0;
    if (!r.ok())
        return fail(TermError::ProtocolError);
    name = n;
    password = p;
    privilege = priv;
    enabled = en;
    return true;
}

bool TTermSdk::ReadFingerTemplate(int machineNumber, int enrollNumber, int fingerIndex, QByteArray& buffer,
                                  int& length)
{
    QByteArray reply;
    if (!request(WireOp::ReadFingerTemplate, fingerPayload(machineNumber, enrollNumber, fingerIndex).data(), &reply))
        return false;
    WireReader r(reply);
    const QByteArray data = r.blob(TermTemplates::MaxBytes);
    if (!r.ok())
        return fail(TermError::ProtocolError);
    // An empty buffer makes length the limit; otherwise the limit is the smaller of buffer size
    // and length. Example: buffer 512 bytes, length 1024 gives room 512, so a 600-byte template
    // fails.
    const qsizetype room = buffer.isEmpty() ? length : qMin<qsizetype>(buffer.size(), length);
    if (data.size() > room)
        return fail(TermError::InvalidArgument, QStringLiteral("template of %1 bytes does not fit in %2")
                                                    .arg(data.size())
                                                    .arg(room));
    // A large enough buffer keeps its size and receives the bytes at its start; otherwise it is
    // replaced by the template.
    if (buffer.size() >= data.size())
        memcpy(buffer.data(), data.constData(), size_t(data.size()));
    else
        buffer = data;
    // length reports the template's actual size, which may be smaller than the buffer.
    length = int(data.size());
    return true;
}

bool TTermSdk::SetUserTmp(int machineNumber, int enrollNumber, int fingerIndex, const QByteArray& templateData)
{
    // The size is rejected locally before anything is sent.
    if (!TermTemplates::validSize(templateData.size()))
        return fail(TermError::InvalidArgument, QStringLiteral("template size %1").arg(templateData.size()));
    WireWriter w = fingerPayload(machineNumber, enrollNumber, fingerIndex);
    w.blob(templateData);
    return request(WireOp::SetUserTmp, w.data());
}

bool TTermSdk::WriteFingerTemplateText(int machineNumber, int enrollNumber, int fingerIndex,
                                       const QString& templateText)
{
    QByteArray data;
    // Hex text is decoded locally; the terminal receives binary bytes.
    if (!TermTemplates::fromHex(templateText, data))
        return fail(TermError::InvalidArgument, QStringLiteral("template text is not hexadecimal template data"));
    WireWriter w = fingerPayload(machineNumber, enrollNumber, fingerIndex);
    w.blob(data);
    return request(WireOp::WriteFingerTemplateText, w.data());
}

bool TTermSdk::SetEnrollDataStr(int machineNumber, int enrollNumber, int enrollMachineNumber, int fingerIndex,
                                int privilege, const QString& templateText, int password)
{
    QByteArray data;
    // Base64 text is decoded locally; the password follows the template blob on the wire.
    if (!TermTemplates::fromBase64(templateText, data))
        return fail(TermError::InvalidArgument, QStringLiteral("template text is not Base64 template data"));
    WireWriter w;
    w.i32(machineNumber).str8(enrollText(enrollNumber)).i32(enrollMachineNumber).i32(fingerIndex).i32(privilege);
    w.blob(data).i32(password);
    return request(WireOp::SetEnrollDataStr, w.data());
}

bool TTermSdk::DeleteFingerTemplate(int machineNumber, int enrollNumber, int fingerIndex)
{
    return request(WireOp::DeleteFingerTemplate, fingerPayload(machineNumber, enrollNumber, fingerIndex).data());
}

// Decodes locally without a terminal call; returns -1 and records InvalidArgument when the text is
// not valid Base64.
int TTermSdk::FPTempLength(const QString& templateText)
{
    QByteArray data;
    if (!TermTemplates::fromBase64(templateText, data)) {
        fail(TermError::InvalidArgument);
        return -1;
    }
    return int(data.size());
}

// A local conversion with no terminal call; output is filled the same way ReadFingerTemplate fills
// its buffer.
bool TTermSdk::ConvertFingerTemplate(const QByteArray& templateData, QByteArray& output, int& outputLength)
{
    if (!TermTemplates::validSize(templateData.size()))
        return fail(TermError::InvalidArgument, QStringLiteral("template size %1").arg(templateData.size()));
    const QByteArray converted = TermTemplates::toOldFormat(templateData);
    if (output.size() >= converted.size())
        memcpy(output.data(), converted.constData(), size_t(converted.size()));
    else
        output = converted;
    outputLength = int(converted.size());
    return true;
}

// ---- device control ---------------------------------------------------------

bool TTermSdk::ACUnlock(int machineNumber, int delay)
{
    WireWriter w;
    w.i32(machineNumber).i32(delay);
    return request(WireOp::ACUnlock, w.data());
}

bool TTermSdk::CaptureFingerImage(bool fullImage, int& width, int& height, QByteArray& imageBuffer,
                                  const QString& imageFile)
{
    WireWriter w;
    // width is sent as well as returned, so its incoming value is part of the request.
    w.i32(m_machine).u8(fullImage ? 1 : 0).i32(width);
    QByteArray reply;
    // With a Forever caller deadline, only this call's own budget applies: the reply timeout plus
    // line time for a full MaxPayload reply.
    if (!request(WireOp::CaptureFingerImage, w.data(), &reply, QDeadlineTimer(QDeadlineTimer::Forever),
                 WireFrame::MaxPayload))
        return false;
    WireReader r(reply);
    const int wd = r.i32();
    const int ht = r.i32();
    const QByteArray image = r.blob(WireFrame::MaxPayload);
    if (!r.ok())
        return fail(TermError::ProtocolError);
    // The outputs are set before the file is saved, so they hold the image even when the save
    // fails.
    width = wd;
    height = ht;
    imageBuffer = image;
    if (!imageFile.isEmpty()) {
        QString error;
        if (!saveWholeFile(imageFile, image, error))
            return fail(TermError::FileError, imageFile + QStringLiteral(": ") + error);
    }
    return true;
}

bool TTermSdk::StartEnroll(int enrollNumber, int fingerIndex)
{
    // The enroll, verify and identify starts, and the LCD, beep and voice calls, address m_machine
    // rather than taking a machine number.
    return request(WireOp::StartEnroll, fingerPayload(m_machine, enrollNumber, fingerIndex).data());
}

bool TTermSdk::StartVerify(int enrollNumber, int fingerIndex)
{
    return request(WireOp::StartVerify, fingerPayload(m_machine, enrollNumber, fingerIndex).data());
}

bool TTermSdk::StartIdentify()
{
    return machineOnly(WireOp::StartIdentify, m_machine);
}

bool TTermSdk::CancelOperation()
{
    return machineOnly(WireOp::CancelOperation, m_machine);
}

bool TTermSdk::WriteLCD(int row, int column, const QString& text)
{
    WireWriter w;
    // Row and column go out as given; only the text is length-prefixed, as str8.
    w.i32(m_machine).i32(row).i32(column).str8(text);
    return request(WireOp::WriteLCD, w.data());
}

bool TTermSdk::ClearLCD()
{
    return machineOnly(WireOp::ClearLCD, m_machine);
}

bool TTermSdk::Beep(int delayMs)
{
    WireWriter w;
    w.i32(m_machine).i32(delayMs);
    return request(WireOp::Beep, w.data());
}

bool TTermSdk::PlayVoice(int position, int length)
{
    WireWriter w;
    w.i32(m_machine).i32(position).i32(length);
    return request(WireOp::PlayVoice, w.data());
}

bool TTermSdk::PlayVoiceByIndex(int index)
{
    WireWriter w;
    w.i32(m_machine).i32(index);
    return request(WireOp::PlayVoiceByIndex, w.data());
}

bool TTermSdk::EnableDefaultLCD(bool enabled)
{
    WireWriter w;
    w.i32(m_machine).u8(enabled ? 1 : 0);
    return request(WireOp::EnableDefaultLCD, w.data());
}
