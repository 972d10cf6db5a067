#include "Collect.h"

#include "AttendanceText.h"
#include "Console.h"
#include "Csv.h"
#include "LogPositions.h"
#include "RecordDatabase.h"
#include "TerminalCollector.h"
#include "TerminalList.h"
#include "XlsxWriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace {

int usage(const QString& message)
{
    err() << "termctl collect: " << message << "\n"
          << "usage: termctl collect --terminals FILE --from YYYY-MM-DD --to YYYY-MM-DD [--jobs N]"
             " [--out FILE.csv|FILE.xlsx] [--db URL | --db-file FILE] [--positions FILE]\n"
          << "Try termctl collect --help." << Qt::endl;
    return 1;
}

// Terminals on one serial line are visited one after another; each TCP/IP
// terminal is a job of its own.
QList<QList<int>> jobsOf(const QList<TerminalListFile::Row>& rows)
{
    QList<QList<int>> jobs;
    QMap<QString, int> serialJob; // port text -> job
    for (int i = 0; i < rows.size(); ++i) {
        const TerminalEntry& entry = rows.at(i).entry;
        if (entry.isSerial()) {
            const QString port = entry.serialPort.trimmed();
            if (!serialJob.contains(port)) {
                serialJob.insert(port, int(jobs.size()));
                jobs.append(QList<int>{});
            }
            jobs[serialJob.value(port)].append(i);
        } else {
            jobs.append(QList<int>{i});
        }
    }
    return jobs;
}

// What the workers hand the caller's thread, in the order they happen. A
// streamed terminal is Begin, its Chunks, End, with nothing of another
// streamed terminal in between; an End alone is a terminal that was not
// streamed (a file run, or one that failed before its records).
struct CollectEvent {
    enum class Kind { Begin, Chunk, End };
    Kind kind = Kind::End;
    TerminalHarvest harvest; // Begin: the terminal as identified; End: all it gave
    RecordChunk chunk;
    bool streamed = false;   // End: a Begin came before it
};

// Runs the jobs on up to `workers` threads and hands what they collect to
// the caller's thread as it comes.
class Collector {
public:
    // With stream, each terminal's records go to the caller in chunks as they
    // are made, one terminal at a time, and the workers wait for the caller
    // whenever a few chunks are waiting: memory stays that of a few chunks
    // (plus the compact logs of the terminals read ahead), however many
    // records the run holds. Then, too, no more than kFetchAhead terminals
    // are read ahead of the one being stored. Without it (a file only),
    // every worker reads on.
    Collector(const QList<TerminalListFile::Row>& rows, QDate from, QDate to, bool keepRecords, bool stream,
              const LogPositions* positions)
        : m_rows(rows), m_from(from), m_to(to), m_keepRecords(keepRecords), m_stream(stream), m_positions(positions)
    {
    }

    void start(int workers)
    {
        m_jobs = jobsOf(m_rows);
        const int count = std::min<int>(workers, int(m_jobs.size()));
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back(QThread::create([this] { work(); }));
            m_threads.back()->start();
        }
    }

    // The next event; blocks until there is one.
    CollectEvent next()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_events.empty(); });
        return take();
    }

    // The next event if there is one now.
    bool tryNext(CollectEvent& event)
    {
        std::unique_lock lock(m_mutex);
        if (m_events.empty())
            return false;
        event = take();
        return true;
    }

    void finish()
    {
        for (auto& thread : m_threads)
            thread->wait();
    }

private:
    // Under the lock, with an event there.
    CollectEvent take()
    {
        CollectEvent event = std::move(m_events.front());
        m_events.pop_front();
        if (event.kind == CollectEvent::Kind::Chunk) {
            --m_chunks;
            m_space.notify_all();
        }
        return event;
    }

    // Under the lock.
    void push(CollectEvent&& event)
    {
        m_events.push_back(std::move(event));
        m_ready.notify_one();
    }

    void work()
    {
        for (;;) {
            const int job = m_nextJob.fetch_add(1);
            if (job >= m_jobs.size())
                return;
            for (const int index : m_jobs.at(job))
                collect(index);
        }
    }

    void collect(int index)
    {
        if (m_stream) {
            std::unique_lock lock(m_mutex);
            m_space.wait(lock, [this] { return m_open <= kFetchAhead; });
            ++m_open;
        }
        bool began = false;
        RecordStream stream;
        stream.begin = [this, &began](const TerminalHarvest& harvest) {
            std::unique_lock lock(m_mutex);
            m_space.wait(lock, [this] { return !m_streaming; });
            m_streaming = began = true;
            push({CollectEvent::Kind::Begin, harvest, {}, false});
        };
        stream.chunk = [this](RecordChunk&& chunk) {
            std::unique_lock lock(m_mutex);
            m_space.wait(lock, [this] { return m_chunks < kChunksWaiting; });
            ++m_chunks;
            push({CollectEvent::Kind::Chunk, {}, std::move(chunk), false});
        };
        TerminalHarvest harvest = collectTerminal(index, m_rows.at(index).entry, m_from, m_to, m_keepRecords,
                                                  m_stream ? &stream : nullptr, m_positions);
        std::unique_lock lock(m_mutex);
        push({CollectEvent::Kind::End, std::move(harvest), {}, began});
        if (began)
            m_streaming = false;
        if (m_stream)
            --m_open;
        m_space.notify_all();
    }

    const QList<TerminalListFile::Row>& m_rows;
    const QDate m_from, m_to;
    const bool m_keepRecords;
    const bool m_stream;
    const LogPositions* m_positions;
    QList<QList<int>> m_jobs;
    std::atomic<int> m_nextJob{0};
    std::vector<std::unique_ptr<QThread>> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_space;
    std::deque<CollectEvent> m_events;
    static constexpr int kChunksWaiting = 4;
    int m_chunks = 0;         // chunks waiting for the caller
    bool m_streaming = false; // a worker streams its terminal's records
    static constexpr int kFetchAhead = 1;
    int m_open = 0;           // terminals begun and not yet ended (stream)
};

// QV's record table order: newest first by the time text, then by 设备号;
// records equal in both keep the order of the walk (terminals by 设备号, then
// as each terminal delivered them).
QList<const CollectedRecord*> tableOrder(const std::vector<TerminalHarvest>& harvests)
{
    std::vector<const TerminalHarvest*> walk;
    for (const TerminalHarvest& h : harvests)
        if (h.ok)
            walk.push_back(&h);
    std::sort(walk.begin(), walk.end(), [](const TerminalHarvest* a, const TerminalHarvest* b) {
        const int deviceA = a->entry.deviceNo.trimmed().toInt(), deviceB = b->entry.deviceNo.trimmed().toInt();
        return deviceA != deviceB ? deviceA < deviceB : a->index < b->index;
    });
    QList<const CollectedRecord*> rows;
    for (const TerminalHarvest* h : walk)
        for (const CollectedRecord& r : h->records)
            rows.append(&r);
    std::stable_sort(rows.begin(), rows.end(), [](const CollectedRecord* a, const CollectedRecord* b) {
        if (!a->sameTime(*b))
            return b->earlierThan(*a);
        return a->deviceNo < b->deviceNo;
    });
    return rows;
}

void addDeviceNo(CsvWriter& writer, int deviceNo)
{
    writer.addField(deviceNo);
}

void addDeviceNo(XlsxWriter& writer, int deviceNo)
{
    writer.addNumber(deviceNo);
}

// The rows under a writer's titles, and the file finished.
template <class Writer>
bool writeRows(Writer& writer, const QList<const CollectedRecord*>& rows)
{
    for (const CollectedRecord* r : rows) {
        addDeviceNo(writer, r->deviceNo);
        writer.addField(r->enrollNo);
        writer.addField(QStringView());
        writer.addField(r->time());
        writer.addField(r->kind);
        writer.endRow();
    }
    return writer.commit();
}

bool writeCsv(CsvWriter& writer, const QList<const CollectedRecord*>& rows)
{
    if (!writer.open())
        return false;
    writer.addRow(AttendanceText::columns());
    return writeRows(writer, rows);
}

bool writeXlsx(XlsxWriter& writer, const QList<const CollectedRecord*>& rows)
{
    using namespace AttendanceText;
    using Kind = XlsxWriter::Kind;
    return writer.open(QStringLiteral("考勤数据"), {{kDeviceNo, Kind::Number},
                                                   {kEnrollNo, Kind::Text},
                                                   {kName, Kind::Text},
                                                   {kTime, Kind::DateTime},
                                                   {kKind, Kind::Text}}) &&
           writeRows(writer, rows);
}

bool isXlsx(const QString& path)
{
    return path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
}

QString describe(const TerminalHarvest& h)
{
    QString where = QStringLiteral("terminal %1 (%2, line %3").arg(h.entry.deviceNo, h.address).arg(h.index);
    // A terminal that failed after telling its serial number is named by it too.
    if (h.identityIsSerial)
        where += QStringLiteral(", serial %1").arg(h.identity);
    else if (h.ok)
        where += QStringLiteral(", no serial number: keyed by address");
    return where + QLatin1Char(')');
}

// What crossed the line, when positions are kept: "moved 500 log records (new
// since the last run), ".
QString movedText(const TerminalHarvest& h)
{
    if (!h.positionKept)
        return QStringLiteral("moved %1 log records (whole log: no serial number to keep its position under), ")
            .arg(h.moved);
    return QStringLiteral("moved %1 log records (%2), ")
        .arg(h.moved)
        .arg(h.wholeLog ? QStringLiteral("whole log") : QStringLiteral("new since the last run"));
}

// The database URL of --db-file: the file's first line that is not blank
// and not a comment ("#"). The file is how a password stays off the command
// line, so it is read with care: a regular file, and small.
bool readDatabaseFile(const QString& path, QString& url, QString& error)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        error = QStringLiteral("--db-file %1 is not a regular file").arg(shown);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read --db-file %1: %2").arg(shown, file.errorString());
        return false;
    }
    constexpr qint64 kMaxBytes = 64 * 1024;
    const QByteArray bytes = file.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes) {
        error = QStringLiteral("--db-file %1 is larger than %2 bytes; it should hold one database URL")
                    .arg(shown)
                    .arg(kMaxBytes);
        return false;
    }
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (!text.isEmpty() && !text.startsWith(QLatin1Char('#'))) {
            url = text;
            return true;
        }
    }
    error = QStringLiteral("--db-file %1 holds no database URL").arg(shown);
    return false;
}

} // namespace

int runCollect(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Collects the attendance records of every terminal in a terminal-list file (the CSV file QV's\n"
        "\"导出设备列表…\" writes) for a date range, as QV's collection does, into CSV and/or a database.\n"
        "TCP/IP terminals are read in parallel, terminals on one serial line one after another.\n"
        "Exit status: 0 all terminals collected; 1 usage, list, database or output error; 2 a terminal failed."));
    parser.addHelpOption();
    const QCommandLineOption terminals(QStringLiteral("terminals"), QStringLiteral("Terminal-list file (CSV)."),
                                       QStringLiteral("file"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("First day (YYYY-MM-DD)."),
                                  QStringLiteral("date"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("Last day (YYYY-MM-DD)."), QStringLiteral("date"));
    const QCommandLineOption jobs(QStringLiteral("jobs"),
                                  QStringLiteral("TCP/IP terminals (or serial lines) read at a time (default 4)."),
                                  QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("File to write: CSV, or an Excel workbook when the name ends in .xlsx "
                                                "(default: CSV on standard output, unless --db is given)."),
                                 QStringLiteral("file"));
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("Database to add the records to: an SQLite file (records.sqlite), "
                                               "postgresql://USER@HOST/DB, or odbc:CONNECTION-STRING (no password: "
                                               "PGPASSWORD, ~/.pgpass, odbc:DSN=NAME or --db-file)."),
                                QStringLiteral("url"));
    const QCommandLineOption dbFile(QStringLiteral("db-file"),
                                    QStringLiteral("File whose first line is the database URL (it may hold the "
                                                   "password; keep the file readable by its owner only)."),
                                    QStringLiteral("file"));
    const QCommandLineOption positionsFile(
        QStringLiteral("positions"),
        QStringLiteral("File that keeps, per terminal serial number, where the last run got to in its log: read\n"
                       "only the records added since (the whole log when it was cleared or the terminal replaced)."),
        QStringLiteral("file"));
    parser.addOptions({terminals, from, to, jobs, out, db, dbFile, positionsFile});
    parser.process(QStringList{QCoreApplication::applicationFilePath() + QStringLiteral(" collect")} + arguments);

    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    if (!parser.isSet(terminals) || !parser.isSet(from) || !parser.isSet(to))
        return usage(QStringLiteral("--terminals, --from and --to are required"));
    const QDate fromDate = QDate::fromString(parser.value(from), Qt::ISODate);
    const QDate toDate = QDate::fromString(parser.value(to), Qt::ISODate);
    if (!fromDate.isValid() || !toDate.isValid())
        return usage(QStringLiteral("--from and --to take dates YYYY-MM-DD"));
    bool ok = false;
    const int workers = parser.value(jobs).toInt(&ok);
    if (!ok || workers < 1)
        return usage(QStringLiteral("--jobs takes a whole number from 1"));

    if (parser.isSet(db) && parser.isSet(dbFile))
        return usage(QStringLiteral("give --db or --db-file, not both"));
    QString databaseUrl = parser.value(db);
    QString error;
    if (parser.isSet(dbFile) && !readDatabaseFile(parser.value(dbFile), databaseUrl, error)) {
        err() << "termctl collect: " << error << Qt::endl;
        return 1;
    }
    const bool useDatabase = parser.isSet(db) || parser.isSet(dbFile);

    TerminalListFile::Contents list;
    if (!TerminalList::load(parser.value(terminals), list, error)) {
        err() << "termctl collect: " << error << Qt::endl;
        return 1;
    }
    int status = 0;
    for (const auto& rejected : list.rejected) {
        err() << "termctl collect: " << QDir::toNativeSeparators(parser.value(terminals)) << " line " << rejected.line
              << " skipped: " << rejected.reason << Qt::endl;
        status = 2;
    }

    std::unique_ptr<RecordDatabase> database;
    if (useDatabase) {
        database = RecordDatabase::open(databaseUrl, parser.isSet(dbFile), error);
        if (!database) {
            err() << "termctl collect: " << error << Qt::endl;
            return 1;
        }
    }
    // A file needs every record (it is written newest first); a database
    // takes each terminal's records as they are made.
    const bool keepRecords = parser.isSet(out) || !database;

    std::unique_ptr<LogPositions> positions;
    if (parser.isSet(positionsFile)) {
        positions = std::make_unique<LogPositions>();
        if (!positions->load(parser.value(positionsFile), error)) {
            err() << "termctl collect: " << error << Qt::endl;
            return 1;
        }
    }

    Collector collector(list.terminals, fromDate, toDate, keepRecords, database != nullptr, positions.get());
    collector.start(workers);
    std::vector<TerminalHarvest> harvests;
    auto report = [&](TerminalHarvest& h, int added) {
        QString line = describe(h) + QStringLiteral(": ");
        if (h.ok && positions)
            line += movedText(h);
        if (h.ok && database)
            line += QStringLiteral("%1 records, %2 new").arg(h.recordCount).arg(added);
        else if (h.ok)
            line += QStringLiteral("%1 records").arg(h.recordCount);
        if (!h.ok) {
            line += QStringLiteral("FAILED: ") + h.error;
            status = 2;
            h.records.clear();
        }
        err() << "termctl collect: " << line << Qt::endl;
    };
    // Terminals the database took whose transaction has not ended yet (their
    // place in harvests, and how many records were new): they are reported
    // once it has, as kept or not.
    std::vector<std::pair<size_t, int>> unflushed;
    auto flush = [&] {
        QString why;
        const bool kept = database->flush(why);
        for (const auto& [at, added] : unflushed) {
            TerminalHarvest& h = harvests[at];
            if (!kept) {
                h.ok = false;
                h.error = why;
            }
            report(h, added);
        }
        unflushed.clear();
    };
    bool streaming = false; // between a terminal's Begin and its End
    bool storing = false;   // and the database takes its records
    QString storeError;     // why it stopped taking them
    for (qsizetype done = 0; done < list.terminals.size();) {
        CollectEvent event;
        // Between terminals, a database transaction that would wait for the
        // next one ends first: nobody else could write meanwhile.
        if (streaming || !database || !collector.tryNext(event)) {
            if (!streaming && database)
                flush();
            event = collector.next();
        }
        if (event.kind == CollectEvent::Kind::Begin) {
            const TerminalHarvest& h = event.harvest;
            streaming = true;
            storeError.clear();
            storing = database->beginTerminal(
                {h.identity, h.identityIsSerial, h.address, h.entry.deviceNo.trimmed().toInt()}, storeError);
            continue;
        }
        if (event.kind == CollectEvent::Kind::Chunk) {
            if (storing)
                storing = database->addChunk(event.chunk, storeError);
            continue;
        }
        TerminalHarvest h = std::move(event.harvest);
        ++done;
        h.index = list.terminals.at(h.index).line;
        if (!event.streamed) {
            report(h, -1);
            harvests.push_back(std::move(h));
            continue;
        }
        streaming = false;
        int added = -1;
        if (h.ok && storing)
            added = database->commitTerminal(storeError);
        else if (storing)
            database->abandonTerminal();
        storing = false;
        harvests.push_back(std::move(h));
        if (added >= 0) {
            unflushed.emplace_back(harvests.size() - 1, added);
            if (database->flushDue())
                flush();
            continue;
        }
        // What the database took before this terminal is reported first: an
        // error may have ended its transaction too.
        flush();
        TerminalHarvest& failed = harvests.back();
        if (failed.ok) {
            failed.ok = false;
            failed.error = storeError;
        }
        report(failed, -1);
    }
    if (database)
        flush();
    collector.finish();

    const auto rows = tableOrder(harvests);
    if (parser.isSet(out) && isXlsx(parser.value(out))) {
        XlsxWriter writer(parser.value(out));
        if (!writeXlsx(writer, rows)) {
            err() << "termctl collect: " << writer.errorString() << Qt::endl;
            return 1;
        }
    } else if (parser.isSet(out)) {
        CsvWriter writer(parser.value(out));
        if (!writeCsv(writer, rows)) {
            err() << "termctl collect: " << writer.errorString() << Qt::endl;
            return 1;
        }
    } else if (!database) {
        QFile standardOutput;
        standardOutput.open(stdout, QIODevice::WriteOnly);
        CsvWriter writer(&standardOutput);
        if (!writeCsv(writer, rows)) {
            err() << "termctl collect: cannot write the records to standard output" << Qt::endl;
            return 1;
        }
    }
    // Only now is everything read stored: a run that failed before keeps the
    // old positions, and the next one reads those records again.
    if (positions) {
        for (const TerminalHarvest& h : harvests)
            if (h.ok && h.positionKept)
                positions->set(h.identity, h.reached);
        if (!positions->save(error)) {
            err() << "termctl collect: " << error << Qt::endl;
            return 1;
        }
    }
    return status;
}
