// The journal acknowledges a change only once it is flushed to disk: a flush
// that fails refuses the change and leaves no trace of it in the file.
#include "SimJournal.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

class SimJournalTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appendWaitsForTheFlush();
};

void SimJournalTest::appendWaitsForTheFlush()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("t.journal"));
    QString error;
    QVERIFY2(SimJournal::writeEmpty(path, error), qPrintable(error));
    SimJournal journal;
    QVERIFY2(journal.open(path, 0, error), qPrintable(error));
    int flushes = 0;
    bool diskFails = false;
    journal.setFlush([&](int) {
        ++flushes;
        if (diskFails)
            errno = EIO;
        return !diskFails;
    });
    QVERIFY2(journal.append(QByteArray("first change"), error), qPrintable(error));
    QCOMPARE(flushes, 1); // acknowledged only after its flush
    diskFails = true;
    QVERIFY(!journal.append(QByteArray("second change"), error));
    QVERIFY2(error.contains(path), qPrintable(error));

    std::vector<SimJournal::Entry> entries;
    SimJournal::ReadResult read;
    QVERIFY2(SimJournal::read(path, entries, read, error), qPrintable(error));
    QCOMPARE(entries.size(), size_t(1));
    QCOMPARE(entries.front().record, QByteArray("first change"));
    QCOMPARE(read.tornAt, qint64(-1));
}

QTEST_GUILESS_MAIN(SimJournalTest)
#include "SimJournalTest.moc"
