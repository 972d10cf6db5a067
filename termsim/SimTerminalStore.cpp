/*
 * Keeps a terminal's stored data on disk as a snapshot file plus a journal of change records. load
 * reads the snapshot, replays the journal changes that follow it onto the terminal, then compacts
 * when needed and opens the journal for appending. create writes a fresh snapshot and an empty
 * journal. append adds one change record to the open journal. crashPoint lets a test end the
 * process at a chosen step of compaction.
 */
#include "SimTerminalStore.h"

#include "SimStore.h"
#include "SimTerminal.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <csignal>
#include <unistd.h>

namespace {

// "term1.dat" gives "term1.journal"; a path without ".dat" just gets ".journal" added, so "term1"
// also gives "term1.journal".
QString journalPathOf(const QString& snapshotPath)
{
    QString base = snapshotPath;
    if (base.endsWith(QLatin1String(".dat")))
        base.chop(4);
    return base + QStringLiteral(".journal");
}

} // namespace

SimTerminalStore::SimTerminalStore(const QString& snapshotPath, int crashAt)
    : m_snapshotPath(snapshotPath), m_journalPath(journalPathOf(snapshotPath)), m_crashAt(crashAt)
{
}

bool SimTerminalStore::exists() const
{
    return QFileInfo::exists(m_snapshotPath);
}

// SIGKILL cannot be caught, so nothing is flushed or cleaned up; steps 1 to 3 mark the stages of
// compact, so a restart can be tested after each.
void SimTerminalStore::crashPoint(int step) const
{
    if (m_crashAt == step)
        ::kill(::getpid(), SIGKILL);
}

bool SimTerminalStore::load(SimTerminal& terminal, QString& error, qint64& replayed, QString& note)
{
    replayed = 0;
    m_storageFailed = false;
    SimTerminalData data;
    quint64 sequence = 0;
    quint32 snapshotVersion = 0;
    QString why;
    // sequence receives the number of the last change the snapshot already holds; 0 means none.
    if (!SimStore::load(m_snapshotPath, data, why, &sequence, &snapshotVersion)) {
        error = QStringLiteral("data file %1 cannot be used: %2").arg(m_snapshotPath, why);
        return false;
    }
    if (data.kind != terminal.kind()) {
        error = QStringLiteral("data file %1 holds a %2 terminal, the command line says %3")
                    .arg(m_snapshotPath, SimTerminal::kindName(data.kind), SimTerminal::kindName(terminal.kind()));
        return false;
    }
    // The snapshot goes in first so that journal records are applied on top of it.
    terminal.replaceData(std::move(data), false);

    // A data file from before journals were kept has none: it is complete by itself.
    const bool hasJournal = QFileInfo::exists(m_journalPath);
    std::vector<SimJournal::Entry> entries;
    SimJournal::ReadResult read;
    if (hasJournal && !SimJournal::read(m_journalPath, entries, read, why)) {
        error = QStringLiteral("journal %1 cannot be used: %2").arg(m_journalPath, why);
        return false;
    }
    const bool torn = read.tornAt >= 0;
    bool stale = false; // changes the snapshot already holds
    for (const SimJournal::Entry& e : entries) {
        // Such entries remain when compact wrote the snapshot but stopped before emptying the
        // journal (crash point 2).
        if (e.sequence <= sequence) {
            stale = true;
            continue;
        }
        // Replay must continue without a gap: a snapshot holding changes up to 5 followed by
        // journal change 7 is refused.
        if (e.sequence != sequence + 1) {
            error = QStringLiteral("journal %1 cannot be used: it continues with change %2, the data file %3 holds "
                                   "changes up to %4")
                        .arg(m_journalPath)
                        .arg(e.sequence)
                        .arg(m_snapshotPath)
                        .arg(sequence);
            return false;
        }
        if (!terminal.applyChanges(e.record, why)) {
            error = QStringLiteral("journal %1 cannot be used: change %2: %3").arg(m_journalPath).arg(e.sequence).arg(why);
            return false;
        }
        sequence = e.sequence;
        ++replayed;
    }
    // Files of an older format are rewritten in today's by the compaction.
    const bool migrate = snapshotVersion < SimStore::FormatVersion ||
                         (hasJournal && read.formatVersion < SimJournal::FormatVersion);
    if (torn) {
        // Compaction replaces the journal: what could not be read stays beside it.
        const QString kept = m_journalPath + QStringLiteral(".torn-") +
                             QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // A hard link gives the torn journal a second name. It fails if that name already exists,
        // for example after a second torn load within the same second.
        if (::link(QFile::encodeName(m_journalPath).constData(), QFile::encodeName(kept).constData()) != 0) {
            m_storageFailed = true;
            error = QStringLiteral("journal %1 ends in an incomplete change at byte %2, and it cannot be kept as "
                                   "%3: %4")
                        .arg(m_journalPath)
                        .arg(read.tornAt)
                        .arg(kept, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        note = QStringLiteral("journal %1 ended in an incomplete change at byte %2 of %3 (never acknowledged); "
                              "the journal as it was is kept as %4")
                   .arg(m_journalPath)
                   .arg(read.tornAt)
                   .arg(read.fileSize)
                   .arg(kept);
    }
    // Compaction folds replayed changes into a new snapshot and empties the journal. Otherwise the
    // journal is reopened as it stands.
    if (replayed > 0 || stale || torn || !hasJournal || migrate) {
        if (!compact(terminal.data(), sequence, error)) {
            m_storageFailed = true;
            return false;
        }
    }
    // The last applied sequence is passed so that new appends continue the numbering the journal
    // already holds.
    if (!m_journal.open(m_journalPath, sequence, error)) {
        m_storageFailed = true;
        return false;
    }
    return true;
}

bool SimTerminalStore::create(const SimTerminalData& data, QString& error)
{
    // A new terminal starts at sequence 0, with no journaled changes.
    return compact(data, 0, error) && m_journal.open(m_journalPath, 0, error);
}

bool SimTerminalStore::compact(const SimTerminalData& data, quint64 sequence, QString& error)
{
    // The snapshot is written before the journal is emptied. A crash in between leaves only stale
    // entries, which load skips by sequence.
    if (!SimStore::writeAtomically(m_snapshotPath, SimStore::serialize(data, sequence), error, [this] { crashPoint(1); }))
        return false;
    crashPoint(2);
    return SimJournal::writeEmpty(m_journalPath, error, [this] { crashPoint(3); });
}

bool SimTerminalStore::append(const QByteArray& record, QString& error)
{
    return m_journal.append(record, error);
}
