// termsim keeps every acknowledged change on disk, and refuses a damaged data file.
#include "TTermSdk.h"
#include "TermError.h"
#include "TermSimProcess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtEndian>
#include <QTemporaryDir>
#include <QtTest>

// Each test runs termsim as a separate process over a temporary data directory, changes its
// terminal through TTermSdk, then restarts it, or runs it until it exits, to check what the data
// file and the journal kept.
class SimPersistenceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void acknowledgedChangesSurviveKill();
    void killDuringCompactionLosesNothing_data();
    void killDuringCompactionLosesNothing();
    void refusedStorageLeavesNoTrace();
    void damagedDataFileIsReported_data();
    void damagedDataFileIsReported();
    void secondProcessOnDataDirectoryIsRefused();
    void journalDamage_data();
    void journalDamage();
    void oldFormatFilesAreMigrated();
};

namespace {

// Tests pass port 0 on a first start and afterwards the port tcpPort(1) reported, so a restarted
// terminal listens where the client connects; users=5 is the seeded user count the later status
// checks start from.
QStringList termsimArgs(const QString& dataDir, int port)
{
    return {QStringLiteral("--data-dir"), dataDir, QStringLiteral("--terminal"),
            QStringLiteral("machine=1,kind=color,tcp=%1,users=5,logs=300,seed=2").arg(port)};
}

QByteArray fileBytes(const QString& path)
{
    // If the file cannot be opened, the result is an empty array, so a missing file compares equal
    // to an empty one.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    // WriteOnly truncates the file first; any short write counts as a failure.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A terminal with `changes` acknowledged changes in its journal (users 7001..),
// stopped before any compaction folded them into the data file.
bool journalledTerminal(const QString& dir, int changes, int& port)
{
    // The caller's port goes in as 0 and comes back as the port the terminal chose. sim.stop()
    // ends the run normally, so the changes stay in the journal and are not folded into the data
    // file.
    TermSimProcess sim;
    if (!sim.start(termsimArgs(dir, port)))
        return false;
    port = sim.tcpPort(1);
    TTermSdk sdk;
    if (!sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), port))
        return false;
    // Ids 7001 and up all have four digits and the names j0..j9 all have the same length, so every
    // journal entry is the same size; journalDamage relies on this to find entries by arithmetic.
    for (int i = 0; i < changes; ++i)
        if (!sdk.WriteUserInfo(1, 7001 + i, QStringLiteral("j%1").arg(i % 10), QString(), 0, true))
            return false;
    sdk.Disconnect();
    sim.stop();
    return true;
}

int usersFrom7001(int port, int upTo)
{
    // Returns -1 if no connection is made; otherwise returns how many of the ids 7001..7000+upTo
    // ReadUserInfo finds.
    TTermSdk sdk;
    if (!sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), port))
        return -1;
    int found = 0;
    QString name, password;
    int privilege = 0;
    bool enabled = false;
    for (int i = 0; i < upTo; ++i)
        found += sdk.ReadUserInfo(1, 7001 + i, name, password, privilege, enabled) ? 1 : 0;
    return found;
}

} // namespace

// Five kinds of change are acknowledged, then the process is killed with no clean shutdown and a
// partial entry is left at the journal's end. A restart must bring back all five changes and
// ignore the partial entry.
void SimPersistenceTest::acknowledgedChangesSurviveKill()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TermSimProcess sim;
    QVERIFY2(sim.start(termsimArgs(dir.path(), 0)), qPrintable(sim.errors()));
    const int port = sim.tcpPort(1);
    const QByteArray templ(500, 'T');
    {
        TTermSdk sdk;
        QVERIFY(sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), port));
        // A non-ASCII name checks that text survives the round trip through the files.
        QVERIFY(sdk.WriteUserInfo(1, 4242, QStringLiteral("持久"), QStringLiteral("77"), 1, true));
        QVERIFY(sdk.SetUserTmp(1, 4242, 6, templ));
        QVERIFY(sdk.SetDeviceInfo(1, 23, 44));
        QVERIFY(sdk.DeleteEnrollData(1, 1001, 1, 12));
        QVERIFY(sdk.ClearAttendanceLogs(1));
        // No goodbye: the terminal dies right after its last acknowledgement,
        // in the middle of appending a change it never acknowledged.
        sim.killHard();
        QFile journal(dir.filePath(QStringLiteral("terminal-1.journal")));
        QVERIFY(journal.open(QIODevice::Append));
        // Seven bytes are fewer than the 20-byte entry head that oldFormatFilesAreMigrated walks
        // over, so they can only be a torn tail.
        journal.write(QByteArray("\x30\0\0\0\x11\x22\x33", 7));
    }
    TermSimProcess restarted;
    QVERIFY2(restarted.start(termsimArgs(dir.path(), port)), qPrintable(restarted.errors()));
    QVERIFY(restarted.output().contains(QLatin1String("loaded")));
    TTermSdk sdk;
    QVERIFY(sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), port));
    QString name, password;
    int privilege = 0;
    bool enabled = false;
    QVERIFY(sdk.ReadUserInfo(1, 4242, name, password, privilege, enabled));
    QCOMPARE(name, QStringLiteral("持久"));
    QCOMPARE(password, QStringLiteral("77"));
    QCOMPARE(privilege, 1);
    QByteArray buffer(2048, '\0');
    int length = 2048;
    QVERIFY(sdk.ReadFingerTemplate(1, 4242, 6, buffer, length));
    QCOMPARE(buffer.left(length), templ);
    // DeleteEnrollData with 12 removed user 1001 entirely, not just one of its templates.
    QVERIFY(!sdk.ReadUserInfo(1, 1001, name, password, privilege, enabled));
    int v = 0;
    QVERIFY(sdk.GetDeviceInfo(1, 23, v));
    QCOMPARE(v, 44);
    QVERIFY(sdk.GetDeviceStatus(1, 2, v));
    QCOMPARE(v, 5); // 5 seeded, one deleted, one added: the seed was not applied again
    // Status 6 stays 0 after the restart, so the acknowledged ClearAttendanceLogs was replayed.
    QVERIFY(sdk.GetDeviceStatus(1, 6, v));
    QCOMPARE(v, 0);
}

void SimPersistenceTest::killDuringCompactionLosesNothing_data()
{
    QTest::addColumn<int>("step");
    // Each step is passed as --crash-in-compaction, which makes the next start die at that point
    // of compaction.
    QTest::newRow("new data file written, not in place") << 1;
    QTest::newRow("data file in place, journal not emptied") << 2;
    QTest::newRow("empty journal written, not in place") << 3;
}

// Changes acknowledged and journalled, then a kill -9 at each step of the
// compaction that folds the journal into the data file on the next start.
void SimPersistenceTest::killDuringCompactionLosesNothing()
{
    QFETCH(int, step);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    int port = 0;
    // Each round writes ids 5000+round*100+i (5000..5019, then 5100..5119) and sets info 23 to
    // 40+round. It then kills the process so these changes stay only in the journal. Next it runs
    // a start that crashes mid-compaction (runToExit gives -1). Round 1 therefore begins from a
    // half-compacted directory.
    for (int round = 0; round < 2; ++round) {
        TermSimProcess sim;
        QVERIFY2(sim.start(termsimArgs(dir.path(), port)), qPrintable(sim.errors()));
        port = sim.tcpPort(1);
        TTermSdk sdk;
        QVERIFY(sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), port));
        for (int i = 0; i < 20; ++i)
            QVERIFY(sdk.WriteUserInfo(1, 5000 + round * 100 + i, QStringLiteral("r%1").arg(round), QString(), 0, true));
        QVERIFY(sdk.SetDeviceInfo(1, 23, 40 + round));
        sim.killHard();
        TermSimProcess crashing;
        QCOMPARE(crashing.runToExit(termsimArgs(dir.path(), port) +
                                    QStringList{QStringLiteral("--crash-in-compaction"), QString::number(step)}),
                 -1);
    }
    TermSimProcess restarted;
    QVERIFY2(restarted.start(termsimArgs(dir.path(), port)), qPrintable(restarted.errors()));
    TTermSdk sdk;
    QVERIFY(sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), port));
    int v = 0;
    QVERIFY(sdk.GetDeviceStatus(1, 2, v));
    QCOMPARE(v, 5 + 40); // every user written in both rounds, none twice
    QVERIFY(sdk.GetDeviceStatus(1, 5, v));
    // Each round made 21 changes (20 users plus one SetDeviceInfo). A fold that replayed any
    // journal entry twice would raise this count above 47.
    QCOMPARE(v, 5 + 2 * 21); // the management log: seeded, then one per change, none replayed twice
    QVERIFY(sdk.GetDeviceInfo(1, 23, v));
    QCOMPARE(v, 41);
    QString name, password;
    int privilege = 0;
    bool enabled = false;
    // 5119 is the last user of round 1, the round whose compaction was cut last.
    QVERIFY(sdk.ReadUserInfo(1, 5119, name, password, privilege, enabled));
    QCOMPARE(name, QStringLiteral("r1"));
}

// A change the terminal cannot store is answered StorageError and leaves no
// trace: not in what later requests see, not after a restart.
void SimPersistenceTest::refusedStorageLeavesNoTrace()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    int port = 0;
    {
        TermSimProcess sim;
        // This first run only creates the data files and fixes the port; the next run starts over
        // files that already exist.
        QVERIFY2(sim.start(termsimArgs(dir.path(), 0)), qPrintable(sim.errors()));
        port = sim.tcpPort(1);
        sim.stop();
    }
    // Folds the user, log and status counts, info 23 and two users into one string. Values that
    // cannot be read show as -1 or "-", so any change, including a half-applied one, alters the
    // string.
    auto state = [](TTermSdk& sdk) {
        QStringList s;
        for (int i : {2, 3, 4, 5, 6}) {
            int v = -1;
            sdk.GetDeviceStatus(1, i, v);
            s << QString::number(v);
        }
        int v = -1;
        sdk.GetDeviceInfo(1, 23, v);
        s << QString::number(v);
        QString name, password;
        int privilege = 0;
        bool enabled = false;
        s << (sdk.ReadUserInfo(1, 1001, name, password, privilege, enabled) ? name + password : QStringLiteral("-"));
        s << (sdk.ReadUserInfo(1, 4242, name, password, privilege, enabled) ? name : QStringLiteral("-"));
        return s.join(QLatin1Char(' '));
    };
    QString before;
    {
        TermSimProcess full;
        full.setFileSizeLimit(20); // the data files are there; no change fits any more
        QVERIFY2(full.start(termsimArgs(dir.path(), port)), qPrintable(full.errors()));
        TTermSdk sdk;
        QVERIFY(sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), port));
        before = state(sdk);
        int code = 0;
        // Each kind of change must fail, and the error code checked before and after the series
        // must be StorageError, not some other failure.
        QVERIFY(!sdk.WriteUserInfo(1, 4242, QStringLiteral("新"), QStringLiteral("1"), 0, true));
        sdk.GetLastErrorCode(code);
        QCOMPARE(code, int(TermError::StorageError));
        QVERIFY(!sdk.SetDeviceInfo(1, 23, 44));
        QVERIFY(!sdk.SetUserTmp(1, 1001, 9, QByteArray(400, 'x')));
        QVERIFY(!sdk.DeleteEnrollData(1, 1001, 1, 10));
        QVERIFY(!sdk.DeleteEnrollData(1, 1001, 1, 12));
        QVERIFY(!sdk.ClearAttendanceLogs(1));
        QVERIFY(!sdk.ClearAllData(1));
        sdk.GetLastErrorCode(code);
        QCOMPARE(code, int(TermError::StorageError));
        // The in-memory state must match the snapshot too, so a refused change was never applied
        // before its write failed.
        QCOMPARE(state(sdk), before);
        full.stop();
    }
    TermSimProcess restarted;
    QVERIFY2(restarted.start(termsimArgs(dir.path(), port)), qPrintable(restarted.errors()));
    TTermSdk sdk;
    QVERIFY(sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), port));
    QCOMPARE(state(sdk), before);
    // Without the size limit the same write succeeds, so the earlier refusals came from storage
    // and not from the request.
    QVERIFY(sdk.WriteUserInfo(1, 4242, QStringLiteral("新"), QStringLiteral("1"), 0, true));
}

void SimPersistenceTest::damagedDataFileIsReported_data()
{
    QTest::addColumn<int>("damage");
    QTest::newRow("truncated") << 0;
    QTest::newRow("a flipped bit") << 1;
    QTest::newRow("not a data file") << 2;
    QTest::newRow("journal: an entry before the last damaged") << 3;
}

void SimPersistenceTest::damagedDataFileIsReported()
{
    QFETCH(int, damage);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        TermSimProcess sim;
        QVERIFY2(sim.start(termsimArgs(dir.path(), 0)), qPrintable(sim.errors()));
        // Two SetDeviceInfo calls leave exactly two entries in the journal for case 3 to damage.
        if (damage == 3) {
            TTermSdk sdk;
            QVERIFY(sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), sim.tcpPort(1)));
            QVERIFY(sdk.SetDeviceInfo(1, 23, 41));
            QVERIFY(sdk.SetDeviceInfo(1, 23, 42));
        }
        sim.stop();
    }
    const QString file = dir.filePath(damage == 3 ? QStringLiteral("terminal-1.journal") : QStringLiteral("terminal-1.dat"));
    QByteArray bytes = fileBytes(file);
    // More than 60 bytes keeps every damaged offset below inside the file.
    QVERIFY(bytes.size() > 60);
    // Offset 35 is 16 header bytes plus bytes 16..19 of the first entry, the four bytes
    // oldFormatFilesAreMigrated removes as the entry check.
    if (damage == 3)
        bytes[16 + 16 + 3] = char(bytes.at(16 + 16 + 3) ^ 0x01); // inside the first of two entries
    else if (damage == 0)
        bytes.truncate(bytes.size() - 10);
    else if (damage == 1)
        bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x20);
    else
        bytes = "terminal data, but not really\n";
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    TermSimProcess sim;
    const int rc = sim.runToExit(termsimArgs(dir.path(), 0));
    // Exit code 2 means termsim refused to start; the message must also name the damaged file.
    QCOMPARE(rc, 2);
    QVERIFY2(sim.errors().contains(file), qPrintable(sim.errors()));
    QCOMPARE(fileBytes(file), bytes); // left as it was, never replaced
}

void SimPersistenceTest::secondProcessOnDataDirectoryIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TermSimProcess first;
    QVERIFY2(first.start(termsimArgs(dir.path(), 0)), qPrintable(first.errors()));
    TermSimProcess second;
    // A second process on the same directory must exit with code 2, and its error must name both
    // the directory and the pid of the process holding it.
    QCOMPARE(second.runToExit(termsimArgs(dir.path(), 0)), 2);
    QVERIFY2(second.errors().contains(dir.path()) && second.errors().contains(QString::number(first.pid())),
             qPrintable(second.errors()));
    // The holder goes on serving; once it is gone, the directory is free again.
    TTermSdk sdk;
    QVERIFY(sdk.ConnectNetwork(QStringLiteral("127.0.0.1"), first.tcpPort(1)));
    QVERIFY(sdk.WriteUserInfo(1, 77, QStringLiteral("a"), QString(), 0, true));
    sdk.Disconnect();
    // After a kill -9 there is no cleanup, yet a third process must still get the directory.
    first.killHard();
    TermSimProcess third;
    QVERIFY2(third.start(termsimArgs(dir.path(), 0)), qPrintable(third.errors()));
}

void SimPersistenceTest::journalDamage_data()
{
    // 40 acknowledged changes in the journal, then one damage; termsim either
    // starts with every change it can vouch for, or stops naming the file and
    // the offset and leaves both files as they were.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("damage"); // 0 flip a bit, 1 cut the end
    QTest::addColumn<int>("at");     // data file: byte; journal: entry number (its length field)
    QTest::addColumn<QString>("outcome"); // "stops at N" or "starts with N"
    // Bytes 24 and 4 lie in the data file header; either flip must be reported as the header range
    // 0..31, not as a single byte.
    QTest::newRow("data file header: the journal sequence") << "dat" << 0 << 24 << "stops at 0..31";
    QTest::newRow("data file header: the version") << "dat" << 0 << 4 << "stops at 0..31";
    // Row 19 is the length field of the 20th entry, so the damage lies before entries that were
    // still acknowledged; this must stop startup, not drop them.
    QTest::newRow("journal: the length of entry 20 of 40") << "journal" << 0 << 19 << "stops at entry";
    // Cutting 5 bytes tears only entry 39 (the 40th), so 39 users remain; `at` is not used when
    // damage is 1.
    QTest::newRow("journal: the last entry torn") << "journal" << 1 << 39 << "starts with 39";
}

void SimPersistenceTest::journalDamage()
{
    QFETCH(QString, file);
    QFETCH(int, damage);
    QFETCH(int, at);
    QFETCH(QString, outcome);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    int port = 0;
    QVERIFY(journalledTerminal(dir.path(), 40, port));
    const QString path = dir.filePath(QStringLiteral("terminal-1.") + file);
    const QString other = dir.filePath(file == QLatin1String("dat") ? QStringLiteral("terminal-1.journal")
                                                                     : QStringLiteral("terminal-1.dat"));
    QByteArray bytes = fileBytes(path);
    const QByteArray otherBytes = fileBytes(other);
    qsizetype offset = at;
    if (file == QLatin1String("journal")) {
        // The journal is a 16-byte header plus 40 equal entries. If an entry were 60 bytes, the
        // file would be 16+2400 bytes, and entry 19 would start at 16+19*60 = 1156, where its
        // length field lies.
        const qsizetype entry = (bytes.size() - 16) / 40; // every change here is as long as the others
        QCOMPARE(16 + 40 * entry, bytes.size());
        offset = 16 + at * entry;
    }
    if (damage == 0)
        bytes[offset] = char(bytes.at(offset) ^ 0x01);
    else
        bytes.truncate(bytes.size() - 5);
    QVERIFY(writeBytes(path, bytes));

    TermSimProcess sim;
    if (outcome.startsWith(QLatin1String("stops"))) {
        QCOMPARE(sim.runToExit(termsimArgs(dir.path(), port)), 2);
        // Data file damage is reported as the header range; journal damage as the byte offset of
        // the entry hit.
        const QString where = file == QLatin1String("dat") ? QStringLiteral("0..31") : QStringLiteral("byte %1").arg(offset);
        QVERIFY2(sim.errors().contains(path) && sim.errors().contains(where), qPrintable(sim.errors()));
        // A refused start must leave both files exactly as the test wrote them.
        QCOMPARE(fileBytes(path), bytes);
        QCOMPARE(fileBytes(other), otherBytes);
        return;
    }
    QVERIFY2(sim.start(termsimArgs(dir.path(), port)), qPrintable(sim.errors()));
    // "starts with 39" yields 39 from its last word.
    QCOMPARE(usersFrom7001(port, 40), outcome.section(QLatin1Char(' '), -1).toInt());
    // The journal as it was stays beside the compacted one.
    const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("terminal-1.journal.torn-*")});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(fileBytes(dir.filePath(kept.first())), bytes);
    QVERIFY2(sim.output().contains(kept.first()), qPrintable(sim.output()));
}

// Data files written by the previous format (data file version 2 without a
// header check, journal version 1 without entry checks) load, with every
// journalled change, and are rewritten in today's format.
void SimPersistenceTest::oldFormatFilesAreMigrated()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    int port = 0;
    QVERIFY(journalledTerminal(dir.path(), 12, port));
    const QString dat = dir.filePath(QStringLiteral("terminal-1.dat"));
    const QString journal = dir.filePath(QStringLiteral("terminal-1.journal"));
    QByteArray snapshot = fileBytes(dat);
    // The data file version at byte 4 must be 3 here. Setting it to 2 and zeroing bytes 20..23
    // gives a data file of the previous format, which had no header check.
    QCOMPARE(qFromLittleEndian<quint32>(snapshot.constData() + 4), 3u);
    qToLittleEndian<quint32>(2, snapshot.data() + 4);
    qToLittleEndian<quint32>(0, snapshot.data() + 20);
    const QByteArray current = fileBytes(journal);
    QByteArray old = current.left(16);
    // The journal becomes version 1, and header bytes 12..15 are zeroed.
    qToLittleEndian<quint32>(1, old.data() + 4);
    qToLittleEndian<quint32>(0, old.data() + 12);
    // Each entry starts with a 4-byte little-endian length. Its 16-byte head is kept, its bytes
    // 16..19 are dropped and its payload is kept, then `at` steps over the 20+length bytes of the
    // current format.
    for (qsizetype at = 16; at < current.size();) {
        const quint32 length = qFromLittleEndian<quint32>(current.constData() + at);
        old += current.mid(at, 16) + current.mid(at + 20, length);
        at += 20 + length;
    }
    QVERIFY(writeBytes(dat, snapshot));
    QVERIFY(writeBytes(journal, old));

    TermSimProcess sim;
    QVERIFY2(sim.start(termsimArgs(dir.path(), port)), qPrintable(sim.errors()));
    // All 12 converted entries must be counted as folded in and give 12 users; both files must
    // then carry the current version numbers, 3 and 2.
    QVERIFY2(sim.output().contains(QLatin1String("12 journalled changes folded in")), qPrintable(sim.output()));
    QCOMPARE(usersFrom7001(port, 12), 12);
    QCOMPARE(qFromLittleEndian<quint32>(fileBytes(dat).constData() + 4), 3u);
    QCOMPARE(qFromLittleEndian<quint32>(fileBytes(journal).constData() + 4), 2u);
}

QTEST_GUILESS_MAIN(SimPersistenceTest)
#include "SimPersistenceTest.moc"
