#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <QtGlobal>

#include <vector>

// A run of one terminal's records on their way to a database, every text
// already UTF-8 in one buffer. The thread that reads the terminal makes it,
// so that the thread writing the database only hands over what is there:
// the writer is the one thread every record of the run passes through.
class RecordChunk {
public:
    // Records per chunk: big enough that handing a chunk over costs nothing
    // per record, small enough that a few in flight stay well under a megabyte.
    static constexpr qsizetype kRows = 4096;

    struct Row {
        qint32 occurrence;
        qint32 deviceNo;
        quint32 enroll, name, kind, time; // offsets into the text buffer
        quint32 enrollSize, nameSize, kindSize;
        bool withSeconds;
    };

    // time: the record's time as "YYYY-MM-DD HH:NN:SS" (19 bytes); the text
    // shown is its first 16 bytes when the terminal gives no seconds.
    void add(int occurrence, int deviceNo, QStringView enrollNo, QByteArrayView name, QByteArrayView kind,
             const char* time, bool withSeconds);

    qsizetype size() const { return qsizetype(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    bool isFull() const { return size() >= kRows; }
    const std::vector<Row>& rows() const { return m_rows; }

    QByteArrayView enrollNo(const Row& r) const { return {m_text.constData() + r.enroll, r.enrollSize}; }
    QByteArrayView name(const Row& r) const { return {m_text.constData() + r.name, r.nameSize}; }
    QByteArrayView kind(const Row& r) const { return {m_text.constData() + r.kind, r.kindSize}; }
    // 时间 as an SQL timestamp text.
    QByteArrayView timestamp(const Row& r) const { return {m_text.constData() + r.time, 19}; }
    // 时间 as QV shows it: with seconds, or to the minute.
    QByteArrayView shownTime(const Row& r) const { return {m_text.constData() + r.time, r.withSeconds ? 19 : 16}; }

private:
    quint32 append(QByteArrayView bytes);

    std::vector<Row> m_rows;
    QByteArray m_text;
};
