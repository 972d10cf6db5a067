#include "Collect.h"

#include "AttendanceText.h"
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

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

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

// Runs the jobs on up to `workers` threads and hands each terminal's harvest
// to the caller's thread as soon as it is done.
class Collector {
public:
    // With oneAtATime, a terminal's records are made only when the caller has
    // taken every finished terminal before it: the caller stores them as they
    // come and lets them go, and memory stays one or two terminals' records
    // (plus each terminal's compact log), however long the list. Then, too,
    // no more than kFetchAhead terminals are read ahead of the caller, so that
    // compact logs do not pile up while one terminal is being stored; reading
    // for a file keeps every worker busy.
    Collector(const QList<TerminalListFile::Row>& rows, QDate from, QDate to, bool oneAtATime,
              const LogPositions* positions)
        : m_rows(rows), m_from(from), m_to(to), m_oneAtATime(oneAtATime), m_positions(positions)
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

    // The next finished terminal; blocks until one is there.
    TerminalHarvest next()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_done.empty(); });
        auto [harvest, made] = std::move(m_done.front());
        m_done.pop_front();
        if (made)
            m_making = false;
        if (m_oneAtATime)
            --m_ahead;
        m_space.notify_all();
        return harvest;
    }

    void finish()
    {
        for (auto& thread : m_threads)
            thread->wait();
    }

private:
    void work()
    {
        for (;;) {
            const int job = m_nextJob.fetch_add(1);
            if (job >= m_jobs.size())
                return;
            for (const int index : m_jobs.at(job)) {
                std::function<void()> turn;
                bool made = false;
                if (m_oneAtATime) {
                    std::unique_lock lock(m_mutex);
                    m_space.wait(lock, [this] { return m_ahead < kFetchAhead; });
                    ++m_ahead;
                }
                if (m_oneAtATime)
                    turn = [this, &made] {
                        made = true;
                        std::unique_lock lock(m_mutex);
                        m_space.wait(lock, [this] { return !m_making && m_done.empty(); });
                        m_making = true;
                    };
                TerminalHarvest harvest = collectTerminal(index, m_rows.at(index).entry, m_from, m_to, turn, m_positions);
                std::unique_lock lock(m_mutex);
                m_done.emplace_back(std::move(harvest), made);
                m_ready.notify_one();
            }
        }
    }

    const QList<TerminalListFile::Row>& m_rows;
    const QDate m_from, m_to;
    const bool m_oneAtATime;
    const LogPositions* m_positions;
    QList<QList<int>> m_jobs;
    std::atomic<int> m_nextJob{0};
    std::vector<std::unique_ptr<QThread>> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_space;
    bool m_making = false; // a worker makes its records (oneAtATime)
    static constexpr int kFetchAhead = 2;
    int m_ahead = 0; // terminals being read or read and not yet taken (oneAtATime)
    std::deque<std::pair<TerminalHarvest, bool>> m_done; // and whether it took the turn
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

bool writeCsv(CsvWriter& writer, const QList<const CollectedRecord*>& rows)
{
    if (!writer.open())
        return false;
    writer.addRow(AttendanceText::columns());
    for (const CollectedRecord* r : rows) {
        writer.addField(r->deviceNo);
        writer.addField(r->enrollNo);
        writer.addField(QStringView());
        writer.addField(r->time());
        writer.addField(r->kind);
        writer.endRow();
    }
    return writer.commit();
}

bool writeXlsx(XlsxWriter& writer, const QList<const CollectedRecord*>& rows)
{
    using namespace AttendanceText;
    using Kind = XlsxWriter::Kind;
    if (!writer.open(QStringLiteral("考勤数据"), {{kDeviceNo, Kind::Number},
                                                 {kEnrollNo, Kind::Text},
                                                 {kName, Kind::Text},
                                                 {kTime, Kind::DateTime},
                                                 {kKind, Kind::Text}}))
        return false;
    for (const CollectedRecord* r : rows) {
        writer.addNumber(r->deviceNo);
        writer.addField(r->enrollNo);
        writer.addField(QStringView());
        writer.addField(r->time());
        writer.addField(r->kind);
        writer.endRow();
    }
    return writer.commit();
}

bool isXlsx(const QString& path)
{
    return path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
}

QString describe(const TerminalHarvest& h)
{
    QString where = QStringLiteral("terminal %1 (%2, line %3").arg(h.entry.deviceNo, h.address).arg(h.index);
    if (h.ok)
        where += h.identityIsSerial ? QStringLiteral(", serial %1").arg(h.identity)
                                    : QStringLiteral(", no serial number: keyed by address");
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
    // With a database alone, each terminal's records are let go once stored.
    const bool keepRecords = parser.isSet(out) || !database;

    std::unique_ptr<LogPositions> positions;
    if (parser.isSet(positionsFile)) {
        positions = std::make_unique<LogPositions>();
        if (!positions->load(parser.value(positionsFile), error)) {
            err() << "termctl collect: " << error << Qt::endl;
            return 1;
        }
    }

    Collector collector(list.terminals, fromDate, toDate, !keepRecords, positions.get());
    collector.start(workers);
    std::vector<TerminalHarvest> harvests;
    for (qsizetype done = 0; done < list.terminals.size(); ++done) {
        TerminalHarvest h = collector.next();
        h.index = list.terminals.at(h.index).line;
        QString line = describe(h) + QStringLiteral(": ");
        if (h.ok && positions)
            line += movedText(h);
        if (h.ok && database) {
            const int added = database->addRecords(
                {h.identity, h.identityIsSerial, h.address, h.entry.deviceNo.trimmed().toInt(), &h.records}, error);
            if (added < 0) {
                h.ok = false;
                h.error = error;
                h.records.clear();
            } else {
                line += QStringLiteral("%1 records, %2 new").arg(h.records.size()).arg(added);
            }
        } else if (h.ok) {
            line += QStringLiteral("%1 records").arg(h.records.size());
        }
        if (!h.ok) {
            line += QStringLiteral("FAILED: ") + h.error;
            status = 2;
        }
        err() << "termctl collect: " << line << Qt::endl;
        if (!keepRecords)
            h.records = {};
        harvests.push_back(std::move(h));
    }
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
