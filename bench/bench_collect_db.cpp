// termctl collect into a database, end to end (four emulated terminals on
// loopback, the real termctl program), against the engine's own best path for
// the same rows measured in the same run:
//   SQLite: a C++ loop of one prepared INSERT OR IGNORE in one transaction;
//   PostgreSQL: COPY into a staging table and one INSERT … ON CONFLICT DO NOTHING.
// Each engine runs "first" (an empty table) and "again" (every row there
// already). ratio = collector's seconds / baseline's seconds; rss_mb is the
// collector's peak resident memory (sampled every 20 ms while it runs).
//
//   bench_collect_db [N]     N records in all (default 1000000)
// BENCH_COLLECT_TERMINALS sets how many terminals share the N records (default
// 4): with more of them each log is smaller, which shows what memory follows
// (the largest logs, not N). BENCH_COLLECT_JOBS sets termctl's --jobs
// (default 4).
#include "BenchSupport.h"
#include "PostgresServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {
// How many terminals share the N records when BENCH_COLLECT_TERMINALS is unset or not a positive
// number; the same value is termctl's --jobs when BENCH_COLLECT_JOBS is unset.
constexpr int kDefaultTerminals = 4;

// The member order is the column order of the SELECTs in sqliteRows and postgresRows, which fill a
// Row by aggregate initialisation, so reordering members means reordering those column lists.
struct Row {
    QByteArray identity, address, enroll, name, time, text, kind;
    int occurrence = 1, deviceNo = 0;
};

// What runTermctl reports: wall seconds from just before fork until the child is reaped, termctl's
// peak resident MB, and its exit code, which is -1 if it did not exit normally.
struct Timed {
    double seconds = 0;
    double rssMb = 0;
    int exitCode = -1;
};

// The peak resident memory (VmHWM) of a running process, in MB; 0 once it has gone.
double peakMb(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // Opening fails once the process has been reaped, which is why the caller keeps the largest
    // value it has seen rather than the last one.
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // VmHWM is in kB, so a line such as "VmHWM:   204800 kB" gives 204800 / 1024 = 200 MB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Runs termctl and watches its own peak memory while it runs (the kernel's
// figure for a child, from wait4, would count this process's memory too: it
// is taken over at fork and exec).
Timed runTermctl(const QStringList& arguments)
{
    // The byte arrays in args hold the argument text until the exec; argv[0] is the termctl path,
    // which execv also uses as the program to run.
    std::vector<QByteArray> args{QByteArrayLiteral(TERMCTL_EXECUTABLE)};
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    // argv holds pointers into the buffers of args and ends with the null pointer that execv
    // requires.
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The timer starts before fork, so the figure includes process start-up and the exec.
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child, stderr goes to /dev/null so termctl's messages do not mix with the result
        // lines; stdout is left as inherited.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        // Reached only if execv fails; _exit skips the atexit handlers and stdio buffers copied
        // from the parent, and 127 then makes the run count as failed.
        _exit(127);
    }
    int status = 0;
    double peak = 0;
    // Polls every 20 ms with WNOHANG until the child is reaped, at which point status holds its
    // exit status.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // Only after exec is the figure termctl's own.
        QFile exe(QStringLiteral("/proc/%1/exe").arg(pid));
        // symLinkTarget of argv[0] is empty when that path is not a symlink, hence the second
        // comparison with the plain path; until exec the child is still a copy of this benchmark.
        if (exe.symLinkTarget() == QFile(QString::fromLocal8Bit(argv[0])).symLinkTarget() ||
            exe.symLinkTarget() == QString::fromLocal8Bit(argv[0]))
            peak = std::max(peak, peakMb(pid));
        ::usleep(20000);
    }
    // A termctl killed by a signal gives -1, and the caller treats any non-zero code as a failed
    // run.
    return {timer.nsecsElapsed() / 1e9, peak, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

void printLine(const char* engine, const char* run, qint64 n, const Timed& collector, double baseline, int terminals)
{
    // Both rates divide n by seconds, and ratio is collector over baseline, e.g. 10 s against 4 s
    // gives ratio=2.50; the rates use n, not the number of rows read back.
    std::printf("bench=collect_db engine=%s run=%s n=%lld rows_per_s=%.0f engine_rows_per_s=%.0f ratio=%.2f rss_mb=%.1f "
                "terminals=%d\n",
                engine, run, static_cast<long long>(n), n / collector.seconds, n / baseline,
                collector.seconds / baseline, collector.rssMb, terminals);
    std::fflush(stdout);
}

// --- SQLite ---

std::vector<Row> sqliteRows(const QString& path)
{
    std::vector<Row> rows;
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT \"终端\", \"设备地址\", \"登记号\", \"姓名\", \"时间\", \"时间文本\", \"类型\", \"序号\", "
                       "\"设备号\" FROM \"考勤记录\"",
                       -1, &s, nullptr);
    // The lambda captures the statement; each value is copied into a QByteArray before the next
    // sqlite3_step can overwrite SQLite's buffer.
    auto text = [s](int i) { return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(s, i))); };
    while (sqlite3_step(s) == SQLITE_ROW)
        rows.push_back({text(0), text(1), text(2), text(3), text(4), text(5), text(6), sqlite3_column_int(s, 7),
                        sqlite3_column_int(s, 8)});
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

// The baseline: the same table (made by the collector's own DDL) in another file, one transaction.
double sqliteBaseline(const QString& collectorFile, const QString& path, const std::vector<Row>& rows)
{
    // The baseline gets its own file, so its inserts meet neither the collector's rows nor its
    // already filled indexes.
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // busy_timeout makes statements wait up to 60 s for a lock instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_exec(db, "PRAGMA busy_timeout = 60000", nullptr, nullptr, nullptr);
    sqlite3* source = nullptr;
    sqlite3_open(QFile::encodeName(collectorFile).constData(), &source);
    sqlite3_stmt* ddl = nullptr;
    // Takes every CREATE statement of the record table, the table and its indexes, so the baseline
    // keeps the same uniqueness rules and index upkeep; automatic indexes have NULL sql and are
    // skipped.
    sqlite3_prepare_v2(source, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND tbl_name = '考勤记录'", -1, &ddl,
                       nullptr);
    while (sqlite3_step(ddl) == SQLITE_ROW) {
        QByteArray sql(reinterpret_cast<const char*>(sqlite3_column_text(ddl, 0)));
        // IF NOT EXISTS lets the second call reuse the table the first call filled, so the "again"
        // baseline inserts rows that are all there already.
        sql.replace("CREATE TABLE ", "CREATE TABLE IF NOT EXISTS ").replace("CREATE INDEX ", "CREATE INDEX IF NOT EXISTS ");
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(ddl);
    sqlite3_close(source);

    // Only the insert transaction is timed; copying the schema above is not.
    QElapsedTimer timer;
    timer.start();
    // BEGIN IMMEDIATE takes the write lock up front, and one transaction for all rows avoids a
    // commit per row.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT OR IGNORE INTO \"考勤记录\" (\"终端\", \"序号\", \"设备地址\", \"设备号\", \"登记号\", "
                       "\"姓名\", \"时间\", \"时间文本\", \"类型\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    for (const Row& r : rows) {
        // Parameter numbers follow the INSERT's column list, not Row's member order; SQLITE_STATIC
        // means SQLite does not copy the bytes, and rows stays unchanged until after the finalize.
        sqlite3_bind_text(insert, 1, r.identity.constData(), int(r.identity.size()), SQLITE_STATIC);
        sqlite3_bind_int(insert, 2, r.occurrence);
        sqlite3_bind_text(insert, 3, r.address.constData(), int(r.address.size()), SQLITE_STATIC);
        sqlite3_bind_int(insert, 4, r.deviceNo);
        sqlite3_bind_text(insert, 5, r.enroll.constData(), int(r.enroll.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, r.name.constData(), int(r.name.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 7, r.time.constData(), int(r.time.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 8, r.text.constData(), int(r.text.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 9, r.kind.constData(), int(r.kind.size()), SQLITE_STATIC);
        // INSERT OR IGNORE turns a duplicate key into SQLITE_DONE with no row written, so only a
        // real error stops the run.
        if (sqlite3_step(insert) != SQLITE_DONE)
            qFatal("baseline insert: %s", sqlite3_errmsg(db));
        // Reset lets the one prepared statement run again for the next row; the next binds replace
        // the old values.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_close(db);
    return seconds;
}

// --- PostgreSQL ---

void pgExec(PGconn* c, const char* sql)
{
    PGresult* r = PQexec(c, sql);
    // Both command and row results count as success, so one helper serves for DDL, transaction
    // control and INSERT … SELECT; any other status ends the benchmark with the server's message.
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
        qFatal("%s: %s", sql, PQresultErrorMessage(r));
    PQclear(r);
}

// Escapes a value for COPY's text format: a backslash is doubled, and a tab, newline or carriage
// return becomes a backslash followed by t, n or r.
void appendField(QByteArray& line, const QByteArray& text)
{
    for (const char c : text) {
        if (c == '\\' || c == '\t' || c == '\n' || c == '\r')
            line += '\\';
        line += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : c;
    }
}

double postgresBaseline(PGconn* c, const std::vector<Row>& rows)
{
    QElapsedTimer timer;
    // The timer covers the staging table, the COPY and the merge, all inside one transaction.
    timer.start();
    pgExec(c, "BEGIN");
    // ON COMMIT DROP removes staging at COMMIT, so the second call can create it again under the
    // same name.
    pgExec(c, "CREATE TEMPORARY TABLE staging (LIKE baseline.\"考勤记录\") ON COMMIT DROP");
    PGresult* r = PQexec(c, "COPY staging (\"终端\", \"序号\", \"设备地址\", \"设备号\", \"登记号\", \"姓名\", \"时间\", "
                            "\"时间文本\", \"类型\") FROM STDIN");
    // This result only says that the server awaits data; the rows then go through PQputCopyData.
    PQclear(r);
    QByteArray buffer;
    for (const Row& row : rows) {
        appendField(buffer, row.identity);
        buffer += '\t' + QByteArray::number(row.occurrence) + '\t';
        appendField(buffer, row.address);
        buffer += '\t' + QByteArray::number(row.deviceNo) + '\t';
        appendField(buffer, row.enroll);
        buffer += '\t';
        appendField(buffer, row.name);
        buffer += '\t';
        appendField(buffer, row.time);
        buffer += '\t';
        appendField(buffer, row.text);
        buffer += '\t';
        appendField(buffer, row.kind);
        buffer += '\n';
        // Rows go out in pieces of a little over 256 KB, so the buffer never grows to the whole
        // row set.
        if (buffer.size() > 256 * 1024) {
            PQputCopyData(c, buffer.constData(), int(buffer.size()));
            buffer.clear();
        }
    }
    // Sends what is left, possibly nothing, then ends the copy; results are read until PQgetResult
    // returns null, which libpq requires before the next command.
    PQputCopyData(c, buffer.constData(), int(buffer.size()));
    PQputCopyEnd(c, nullptr);
    while ((r = PQgetResult(c))) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            qFatal("baseline copy: %s", PQresultErrorMessage(r));
        PQclear(r);
    }
    // SELECT * relies on staging having the baseline's column order, which LIKE gives; ON CONFLICT
    // DO NOTHING skips rows already present, as on the "again" run.
    pgExec(c, "INSERT INTO baseline.\"考勤记录\" SELECT * FROM staging ON CONFLICT DO NOTHING");
    pgExec(c, "COMMIT");
    return timer.nsecsElapsed() / 1e9;
}

std::vector<Row> postgresRows(PGconn* c)
{
    std::vector<Row> rows;
    // to_char turns the time column into text of the form YYYY-MM-DD HH24:MI:SS, so the baseline
    // can send it back as text through COPY.
    PGresult* r = PQexec(c, "SELECT \"终端\", \"设备地址\", \"登记号\", \"姓名\", to_char(\"时间\", 'YYYY-MM-DD HH24:MI:SS'), "
                            "\"时间文本\", \"类型\", \"序号\", \"设备号\" FROM public.\"考勤记录\"");
    // PQgetvalue's pointers are only valid until PQclear, so each value is copied into a
    // QByteArray first; the two integer columns go through atoi.
    for (int i = 0; i < PQntuples(r); ++i)
        rows.push_back({PQgetvalue(r, i, 0), PQgetvalue(r, i, 1), PQgetvalue(r, i, 2), PQgetvalue(r, i, 3),
                        PQgetvalue(r, i, 4), PQgetvalue(r, i, 5), PQgetvalue(r, i, 6), atoi(PQgetvalue(r, i, 7)),
                        atoi(PQgetvalue(r, i, 8))});
    PQclear(r);
    return rows;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    qint64 n = 1'000'000;
    // Text that does not parse gives 0 and is refused in the same way as a negative size.
    if (argc > 1 && (n = QByteArray(argv[1]).toLongLong()) <= 0) {
        std::fprintf(stderr, "bench_collect_db: the size \"%s\" is not a positive whole number\n", argv[1]);
        return 2;
    }
    // A missing, zero or negative setting falls back to kDefaultTerminals.
    const int kTerminals = qEnvironmentVariableIntValue("BENCH_COLLECT_TERMINALS") > 0
                               ? qEnvironmentVariableIntValue("BENCH_COLLECT_TERMINALS")
                               : kDefaultTerminals;
    QStringList specs;
    // Each terminal holds n / kTerminals logs, e.g. 1000000 over 4 gives 250000 each; its number,
    // id and seed are its index, and the port it listens on comes back in ports, in spec order.
    for (int i = 1; i <= kTerminals; ++i)
        specs << QStringLiteral("machine=%1,kind=color,tcp=0,id=t%1,seed=%1,days=100,end=2026-12-31,users=200,logs=%2")
                     .arg(i)
                     .arg(n / kTerminals);
    QProcess termsim;
    QList<int> ports;
    if (!bench::startTermsim(termsim, specs, ports))
        qFatal("bench_collect_db: termsim did not start");
    // The temporary directory holds the terminal list and both SQLite files, and it is removed
    // when main returns.
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("terminals.csv"));
    {
        // The inner scope closes the file, flushing it, before any termctl run reads it.
        QFile file(list);
        file.open(QIODevice::WriteOnly);
        file.write("设备号,设备类型,通讯方式,串口号,波特率,IP地址,端口号,通讯密码\r\n");
        // Row i + 1 points device number i + 1 at the port of the i-th spec, so the list must
        // follow the order of specs.
        for (int i = 0; i < kTerminals; ++i)
            file.write(QStringLiteral("%1,彩色屏,TCP/IP,,,127.0.0.1,%2,\r\n").arg(i + 1).arg(ports.at(i)).toUtf8());
    }
    // The command line shared by every run; --db comes last so each call appends its target, a
    // SQLite file or a PostgreSQL URL.
    const QStringList range{QStringLiteral("collect"), QStringLiteral("--terminals"), list, QStringLiteral("--from"),
                            QStringLiteral("2000-01-01"), QStringLiteral("--to"), QStringLiteral("2026-12-31"),
                            QStringLiteral("--jobs"),
                            qEnvironmentVariable("BENCH_COLLECT_JOBS", QString::number(kDefaultTerminals)),
                            QStringLiteral("--db")};
    int status = 0;

    // SQLite
    {
        const QString collectorFile = dir.filePath(QStringLiteral("collector.sqlite"));
        const QString baselineFile = dir.filePath(QStringLiteral("baseline.sqlite"));
        // Order matters: the first run fills an empty file, its rows are read back, the baseline
        // inserts them into an empty file, then the second run and the second baseline both meet
        // every row already present.
        const Timed first = runTermctl(range + QStringList{collectorFile});
        const std::vector<Row> rows = sqliteRows(collectorFile);
        const double baseFirst = sqliteBaseline(collectorFile, baselineFile, rows);
        const Timed again = runTermctl(range + QStringList{collectorFile});
        const double baseAgain = sqliteBaseline(collectorFile, baselineFile, rows);
        // A failed run or a row count other than n sets the exit status, but the lines are still
        // printed.
        if (first.exitCode != 0 || again.exitCode != 0 || qint64(rows.size()) != n)
            qWarning("bench_collect_db: sqlite: exit %d/%d, %zu rows", first.exitCode, again.exitCode, rows.size()), status = 1;
        printLine("sqlite", "first", n, first, baseFirst, kTerminals);
        printLine("sqlite", "again", n, again, baseAgain, kTerminals);
    }

    // PostgreSQL, a private server as the tests start it
    PostgresServer server;
    QString error;
    if (!server.start(error)) {
        std::fprintf(stderr, "bench_collect_db: no PostgreSQL: %s\n", qPrintable(error));
        status = 1;
    } else {
        const QString url = server.url();
        const Timed first = runTermctl(range + QStringList{url});
        // The benchmark's own connection reads the rows and runs both baselines; server notices
        // are discarded so they do not reach stderr.
        PGconn* c = PQconnectdb(url.toUtf8().constData());
        if (PQstatus(c) != CONNECTION_OK)
            qFatal("bench_collect_db: %s", PQerrorMessage(c));
        PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
        const std::vector<Row> rows = postgresRows(c);
        // The baseline table lives in its own schema, copied with INCLUDING ALL so it has the
        // collector's constraints and indexes, and it is empty for the first baseline.
        pgExec(c, "CREATE SCHEMA baseline");
        pgExec(c, "CREATE TABLE baseline.\"考勤记录\" (LIKE public.\"考勤记录\" INCLUDING ALL)");
        const double baseFirst = postgresBaseline(c, rows);
        const Timed again = runTermctl(range + QStringList{url});
        const double baseAgain = postgresBaseline(c, rows);
        PQfinish(c);
        if (first.exitCode != 0 || again.exitCode != 0 || qint64(rows.size()) != n)
            qWarning("bench_collect_db: postgresql: exit %d/%d, %zu rows", first.exitCode, again.exitCode, rows.size()), status = 1;
        printLine("postgresql", "first", n, first, baseFirst, kTerminals);
        printLine("postgresql", "again", n, again, baseAgain, kTerminals);
    }
    // termsim is stopped only after both engines have run, since every termctl run connects to it.
    bench::stopTermsim(termsim);
    return status;
}
