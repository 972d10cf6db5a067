// termctl collect into real databases (an SQLite file, a private PostgreSQL
// server, unixODBC with the SQLite and PostgreSQL ODBC drivers), against
// termsim: a black-and-white terminal whose log has identical punches, and two
// colour terminals with one 设备号 and identical logs but their own serial
// numbers. What payroll relies on: every punch once under its terminal,
// whatever the terminal's address; nothing of a terminal whose insert fails;
// two collectors at once; a role with its own schema; a table of the earlier
// version; passwords off the command line and out of every message.
#include "PostgresServer.h"
#include "TermSimProcess.h"
#include "TermctlRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Directory of the SQLite and PostgreSQL ODBC driver libraries named in the DSN and in the
// connection strings below.
const QString kOdbcDrivers = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc");
// Range of every collection except the ones in makeTables.
const QString kFrom = QStringLiteral("2024-05-10");
const QString kTo = QStringLiteral("2024-05-20");

// Data rows of a collector CSV file; an unreadable file gives none.
QStringList csvRows(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

// "登记号,时间" of every record of a 设备号 in the collector's CSV, sorted.
QStringList recordsOf(const QStringList& csv, int deviceNo)
{
    // Duplicates are kept; for 设备号 7 the two colour terminals' records fall together, so after
    // sorting each of their punches sits twice in a row.
    QStringList rows;
    for (const QString& row : csv) {
        const QStringList f = row.split(QLatin1Char(','));
        if (f.at(0).toInt() == deviceNo)
            rows << f.at(1) + QLatin1Char(',') + f.at(3);
    }
    rows.sort();
    return rows;
}
} // namespace

class RecordStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void everyPunchOnceUnderItsTerminal_data();
    void everyPunchOnceUnderItsTerminal();
    void failedInsertKeepsNothingOfThatTerminal_data();
    void failedInsertKeepsNothingOfThatTerminal();
    void linesSayWhatTheDatabaseKept();
    void failureAfterChunksStoredKeepsNothing_data();
    void failureAfterChunksStoredKeepsNothing();
    void twoCollectorsAtOnceLoseNothing_data();
    void twoCollectorsAtOnceLoseNothing();
    void roleWithItsOwnSchemaRunsEveryNight();
    void tableOfTheEarlierVersionIsTakenOver_data();
    void tableOfTheEarlierVersionIsTakenOver();
    void passwordNeverOnTheCommandLineNorShown();
    void libpqOptionsAreHonouredOrRefused();

private:
    // A fresh, empty database of the engine: its collector URL.
    QString freshDatabase(const QString& engine, const QString& name);
    QSqlDatabase connect(const QString& engine, const QString& name);
    bool exec(const QString& engine, const QString& name, const QStringList& statements);
    // "终端,登记号,时间文本" of every stored record, sorted (or the error).
    QStringList stored(const QString& engine, const QString& name, const QString& where = {});
    qint64 count(const QString& engine, const QString& name, const QString& sql);
    TermctlRun collect(const QString& list, const QString& url, const QStringList& more = {},
                       const QProcessEnvironment& environment = {});
    // A run over a range without records: it makes the tables. Its exit code.
    int makeTables(const QString& list, const QString& url);

    // Holds the SQLite files, odbc.ini, terminal lists, CSV files and the password file.
    QTemporaryDir m_dir;
    TermSimProcess m_termsim;
    PostgresServer m_postgres;
    QString m_list;       // the three terminals at 127.0.0.1
    QStringList m_csv;    // their records of the range, as the CSV has them
    QStringList m_expected; // "终端,登记号,时间文本" of every record, sorted
    // Counter that gives every check connection its own name.
    int m_databases = 0;
};

void RecordStoreTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Set before termsim and the termctl runs start, so the children started with the default
    // environment get the short timeouts.
    qputenv("TERMSDK_CONNECT_TIMEOUT_MS", "1500");
    qputenv("TERMSDK_REPLY_TIMEOUT_MS", "3000");
    // Machines 2 and 4 share every parameter, seed included, so their logs are identical while
    // their serial numbers differ.
    QVERIFY2(m_termsim.start({QStringLiteral("--terminal"),
                              QStringLiteral("machine=1,kind=bw,tcp=0,users=12,logs=3000,days=30,seed=21,end=2024-05-31"),
                              QStringLiteral("--terminal"),
                              QStringLiteral("machine=2,kind=color,tcp=0,users=25,logs=4000,days=30,seed=22,end=2024-05-31"),
                              QStringLiteral("--terminal"),
                              QStringLiteral("machine=4,kind=color,tcp=0,users=25,logs=4000,days=30,seed=22,end=2024-05-31")}),
             qPrintable(m_termsim.errors()));
    QString error;
    // TCP is enabled for the password and libpq option tests.
    QVERIFY2(m_postgres.start(error, true), qPrintable(error));
    // Both colour terminals are listed as 设备号 7.
    m_list = writeTerminalList(m_dir.filePath(QStringLiteral("terminals.csv")),
                               {QStringLiteral("1,黑白屏,TCP/IP,,,127.0.0.1,%1,").arg(m_termsim.tcpPort(1)),
                                QStringLiteral("7,彩色屏,TCP/IP,,,127.0.0.1,%1,").arg(m_termsim.tcpPort(2)),
                                QStringLiteral("7,彩色屏,TCP/IP,,,127.0.0.1,%1,").arg(m_termsim.tcpPort(4))});
    const QString csv = m_dir.filePath(QStringLiteral("all.csv"));
    // A baseline collection into CSV only; its records make m_expected.
    const TermctlRun run = runTermctl({QStringLiteral("collect"), QStringLiteral("--terminals"), m_list,
                                       QStringLiteral("--from"), kFrom, QStringLiteral("--to"), kTo,
                                       QStringLiteral("--out"), csv});
    QCOMPARE(run.exitCode, 0);
    m_csv = csvRows(csv);
    const QStringList bw = recordsOf(m_csv, 1);
    // The fixture holds what the tests need: identical punches on the
    // black-and-white terminal, and the two colour terminals' identical logs.
    QVERIFY(QSet<QString>(bw.begin(), bw.end()).size() < bw.size());
    const QStringList colour = recordsOf(m_csv, 7);
    QVERIFY(!colour.isEmpty() && colour.size() % 2 == 0);
    for (const QString& r : bw)
        m_expected << QStringLiteral("TSB00000001,") + r;
    // Takes one of each adjacent pair: [a, a, b, b] yields TSC00000002 and TSC00000004 rows for a,
    // then for b.
    for (qsizetype i = 0; i < colour.size(); i += 2) {
        QCOMPARE(colour.at(i), colour.at(i + 1));
        m_expected << QStringLiteral("TSC00000002,") + colour.at(i) << QStringLiteral("TSC00000004,") + colour.at(i);
    }
    m_expected.sort();
}

// Engine is sqlite, odbc-sqlite, postgresql or odbc-postgresql; the name must be a plain
// identifier, because PostgreSQL gets it unquoted in CREATE DATABASE.
QString RecordStoreTest::freshDatabase(const QString& engine, const QString& name)
{
    const QString file = m_dir.filePath(name + QStringLiteral(".sqlite"));
    if (engine == QLatin1String("sqlite"))
        return file;
    if (engine == QLatin1String("odbc-sqlite")) {
        // Through a DSN, as an office would name its data source.
        const QString ini = m_dir.filePath(QStringLiteral("odbc.ini"));
        QFile dsn(ini);
        // Appended, so each call adds one section and earlier DSNs stay.
        if (dsn.open(QIODevice::Append))
            dsn.write(QStringLiteral("[%1]\nDriver=%2/libsqlite3odbc.so\nDatabase=%3\n\n")
                          .arg(name, kOdbcDrivers, file)
                          .toUtf8());
        // ODBCINI names this file and ODBCSYSINI the temporary directory, so the driver manager
        // looks for its configuration there.
        qputenv("ODBCINI", QFile::encodeName(ini));
        qputenv("ODBCSYSINI", QFile::encodeName(m_dir.path()));
        return QStringLiteral("odbc:DSN=%1").arg(name);
    }
    // Made through the "postgres" database; the result is not checked, so a name already in use
    // shows up later as rows in it.
    exec(QStringLiteral("postgresql"), QStringLiteral("postgres"), {QStringLiteral("CREATE DATABASE %1").arg(name)});
    // Servername is the socket directory, so the driver connects through the socket like the QPSQL
    // checks do.
    if (engine == QLatin1String("odbc-postgresql"))
        return QStringLiteral("odbc:Driver=%1/psqlodbcw.so;Servername=%2;Port=%3;Database=%4;Username=%5")
            .arg(kOdbcDrivers, m_postgres.socketDirectory())
            .arg(m_postgres.port())
            .arg(name, m_postgres.user());
    return QStringLiteral("postgresql:///%1?host=%2&port=%3&user=%4")
        .arg(name, m_postgres.socketDirectory())
        .arg(m_postgres.port())
        .arg(m_postgres.user());
}

// Both ODBC engines are checked with the native Qt driver: odbc-sqlite opens the same .sqlite file
// directly, and the PostgreSQL engines connect as the server's user through the socket.
QSqlDatabase RecordStoreTest::connect(const QString& engine, const QString& name)
{
    const QString connection = QStringLiteral("check-%1").arg(++m_databases);
    QSqlDatabase db;
    if (engine.endsWith(QLatin1String("postgresql"))) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(m_postgres.socketDirectory());
        db.setPort(m_postgres.port());
        db.setUserName(m_postgres.user());
        db.setDatabaseName(name);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(m_dir.filePath(name + QStringLiteral(".sqlite")));
    }
    // The open result is not checked; a failed open shows up as failing queries in the callers.
    db.open();
    return db;
}

// Runs every statement even after one fails, logs each failure, and returns false when any failed.
bool RecordStoreTest::exec(const QString& engine, const QString& name, const QStringList& statements)
{
    bool ok = true;
    QString connection;
    {
        QSqlDatabase db = connect(engine, name);
        connection = db.connectionName();
        QSqlQuery query(db);
        for (const QString& sql : statements)
            if (!query.exec(sql)) {
                qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
                ok = false;
            }
    }
    // The connection is removed only after the block has destroyed its handle and query.
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

QStringList RecordStoreTest::stored(const QString& engine, const QString& name, const QString& where)
{
    QStringList rows;
    QString connection;
    {
        QSqlDatabase db = connect(engine, name);
        connection = db.connectionName();
        QSqlQuery query(db);
        // A failed SELECT yields the error text as a row, so the comparison with the expected rows
        // fails and shows it.
        if (!query.exec(QStringLiteral("SELECT \"终端\", \"登记号\", \"时间文本\" FROM \"考勤记录\" ") + where))
            rows << query.lastError().text();
        while (query.next())
            rows << QStringLiteral("%1,%2,%3").arg(query.value(0).toString(), query.value(1).toString(),
                                                   query.value(2).toString());
    }
    QSqlDatabase::removeDatabase(connection);
    rows.sort();
    return rows;
}

// Value of the first column of the first row, or -1 when the query fails or returns no row.
qint64 RecordStoreTest::count(const QString& engine, const QString& name, const QString& sql)
{
    qint64 n = -1;
    QString connection;
    {
        QSqlDatabase db = connect(engine, name);
        connection = db.connectionName();
        QSqlQuery query(db);
        if (query.exec(sql) && query.next())
            n = query.value(0).toLongLong();
        else
            qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(connection);
    return n;
}

// The range lies after every termsim log (they end 2024-05-31), so the run stores nothing and only
// creates the tables, which the triggers of later tests need.
int RecordStoreTest::makeTables(const QString& list, const QString& url)
{
    return runTermctl({QStringLiteral("collect"), QStringLiteral("--terminals"), list, QStringLiteral("--from"),
                       QStringLiteral("2030-01-01"), QStringLiteral("--to"), QStringLiteral("2030-01-01"),
                       QStringLiteral("--db"), url})
        .exitCode;
}

// With an empty url no --db is passed, for runs that write --out or read --db-file from more.
TermctlRun RecordStoreTest::collect(const QString& list, const QString& url, const QStringList& more,
                                    const QProcessEnvironment& environment)
{
    QStringList arguments{QStringLiteral("collect"), QStringLiteral("--terminals"), list, QStringLiteral("--from"),
                          kFrom, QStringLiteral("--to"), kTo};
    if (!url.isEmpty())
        arguments << QStringLiteral("--db") << url;
    return runTermctl(arguments + more, environment);
}

void RecordStoreTest::everyPunchOnceUnderItsTerminal_data()
{
    QTest::addColumn<QString>("engine");
    for (const char* engine : {"sqlite", "postgresql", "odbc-sqlite", "odbc-postgresql"})
        QTest::newRow(engine) << QString::fromLatin1(engine);
}

void RecordStoreTest::everyPunchOnceUnderItsTerminal()
{
    QFETCH(QString, engine);
    // Hyphens are replaced, for example "odbc-sqlite" becomes "punches_odbc_sqlite", usable both
    // as a DSN and as a database name.
    const QString name = QStringLiteral("punches_%1").arg(engine).replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString url = freshDatabase(engine, name);
    const TermctlRun first = collect(m_list, url);
    QVERIFY2(first.exitCode == 0, qPrintable(first.errors));
    // The summary names the terminal by its serial number.
    QVERIFY2(terminalLine(first.errors, 1).contains(QStringLiteral(", serial TSB00000001): ")), qPrintable(first.errors));
    QCOMPARE(stored(engine, name), m_expected);

    // The same terminals at other addresses (a DHCP change, a new cable), listed in another order.
    const QString moved = writeTerminalList(m_dir.filePath(QStringLiteral("moved.csv")),
                                            {QStringLiteral("7,彩色屏,TCP/IP,,,localhost,%1,").arg(m_termsim.tcpPort(4)),
                                             QStringLiteral("1,黑白屏,TCP/IP,,,localhost,%1,").arg(m_termsim.tcpPort(1)),
                                             QStringLiteral("7,彩色屏,TCP/IP,,,localhost,%1,").arg(m_termsim.tcpPort(2))});
    // Exactly three lines with no new rows prove the records are matched by serial number, not by
    // address or list order.
    const TermctlRun again = collect(moved, url);
    QVERIFY2(again.exitCode == 0, qPrintable(again.errors));
    QCOMPARE(again.errors.count(QStringLiteral(" records, 0 new")), 3);
    QCOMPARE(stored(engine, name), m_expected);

    // 姓名 from the terminal's user list, 时间 a timestamp a date range can use.
    QCOMPARE(count(engine, name, QStringLiteral("SELECT COUNT(*) FROM \"考勤记录\" WHERE \"姓名\" IS NULL OR \"姓名\" = ''")), 0);
    // The third field of "终端,登记号,时间文本" is the time text, so this counts the records of 12 May.
    const qint64 onTheTwelfth = std::count_if(m_expected.begin(), m_expected.end(), [](const QString& r) {
        return r.section(QLatin1Char(','), 2).startsWith(QLatin1String("2024-05-12"));
    });
    QVERIFY(onTheTwelfth > 0);
    // The 时间 column must select the same records with a half-open range.
    QCOMPARE(count(engine, name, QStringLiteral("SELECT COUNT(*) FROM \"考勤记录\" WHERE \"时间\" >= '2024-05-12 00:00:00' "
                                                "AND \"时间\" < '2024-05-13 00:00:00'")),
             onTheTwelfth);
    if (engine.endsWith(QLatin1String("sqlite"))) // ODBC too: the driver told it was SQLite
        QCOMPARE(count(engine, name, QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('考勤记录') WHERE "
                                                    "name = '姓名' AND type = 'TEXT'")),
                 1);
    if (engine.endsWith(QLatin1String("postgresql"))) {
        QCOMPARE(count(engine, name, QStringLiteral("SELECT COUNT(*) FROM information_schema.columns WHERE table_name = "
                                                    "'考勤记录' AND column_name = '时间' AND data_type = "
                                                    "'timestamp without time zone'")),
                 1);
        // The index on 时间 exists under this name.
        QCOMPARE(count(engine, name, QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname = '考勤记录_时间'")), 1);
    }
}

// SQLite engines only: the trigger uses SQLite syntax (WHEN, RAISE).
void RecordStoreTest::failedInsertKeepsNothingOfThatTerminal_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("odbc-sqlite") << QStringLiteral("odbc-sqlite");
}

void RecordStoreTest::failedInsertKeepsNothingOfThatTerminal()
{
    QFETCH(QString, engine);
    const QString name = QStringLiteral("refusing_%1").arg(engine).replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString url = freshDatabase(engine, name);
    // The table must exist before the trigger can be created on it.
    QCOMPARE(makeTables(m_list, url), 0);
    // The database refuses one terminal's sixth record, after five went in.
    QVERIFY(exec(engine, name,
                 {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"考勤记录\" WHEN NEW.\"终端\" = 'TSC00000004' "
                                 "AND (SELECT COUNT(*) FROM \"考勤记录\" WHERE \"终端\" = 'TSC00000004') >= 5 "
                                 "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")}));
    // The trigger counts the rows of TSC00000004 already stored, so five go in and the sixth is
    // aborted.
    const TermctlRun run = collect(m_list, url);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.contains(QStringLiteral("FAILED: cannot add the records (nothing of this terminal was kept)")),
             qPrintable(run.errors));
    QCOMPARE(stored(engine, name, QStringLiteral("WHERE \"终端\" = 'TSC00000004'")), QStringList{});
    // The other terminals, one of them with the same 设备号, are all there.
    QStringList others;
    // TSC00000002 is kept in full although it shares 设备号 7 with the refused terminal.
    for (const QString& row : m_expected)
        if (!row.startsWith(QLatin1String("TSC00000004,")))
            others << row;
    QCOMPARE(stored(engine, name), others);
}

void RecordStoreTest::linesSayWhatTheDatabaseKept()
{
    // Terminals stored one after the other may share a transaction. Here
    // one terminal's insert rolls the whole transaction back (as a full disk
    // would): every terminal that shared it must be reported failed, and
    // every terminal reported stored must be there, whole.
    const QString name = QStringLiteral("rolled_back");
    const QString url = freshDatabase(QStringLiteral("sqlite"), name);
    QCOMPARE(makeTables(m_list, url), 0);
    // RAISE(ROLLBACK), unlike ABORT, ends the whole transaction, including the rows of any
    // terminal stored in it before.
    QVERIFY(exec(QStringLiteral("sqlite"), name,
                 {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"考勤记录\" WHEN NEW.\"终端\" = 'TSC00000004' "
                                 "BEGIN SELECT RAISE(ROLLBACK, 'rolled back by the test'); END")}));
    const TermctlRun run = collect(m_list, url);
    QCOMPARE(run.exitCode, 2);
    int failed = 0;
    for (const QString& serial : {QStringLiteral("TSB00000001"), QStringLiteral("TSC00000002"),
                                 QStringLiteral("TSC00000004")}) {
        const QString where = QStringLiteral("WHERE \"终端\" = '%1'").arg(serial);
        QStringList expected;
        for (const QString& row : m_expected)
            if (row.startsWith(serial + QLatin1Char(',')))
                expected << row;
        // The summary line of each terminal is found by "serial " and its serial number and must
        // be unique.
        const QStringList lines = run.errors.split(QLatin1Char('\n')).filter(QStringLiteral("serial ") + serial);
        QVERIFY2(lines.size() == 1, qPrintable(run.errors));
        if (lines.first().contains(QStringLiteral("FAILED: "))) {
            ++failed;
            QCOMPARE(stored(QStringLiteral("sqlite"), name, where), QStringList{});
        } else {
            // In a fresh database the records and the new rows must be equal: the terminal's whole
            // range.
            QVERIFY2(lines.first().contains(QStringLiteral(": %1 records, %1 new").arg(expected.size())),
                     qPrintable(run.errors));
            QCOMPARE(stored(QStringLiteral("sqlite"), name, where), expected);
        }
    }
    // At least TSC00000004 fails, and the rollback message appears once for each failed terminal.
    QVERIFY2(failed >= 1 && run.errors.count(QStringLiteral("rolled back by the test")) == failed,
             qPrintable(run.errors));
}

void RecordStoreTest::failureAfterChunksStoredKeepsNothing_data()
{
    QTest::addColumn<QString>("engine");
    // The statements that make the refusal; in the SQLite row an insert is refused once MAX(rowid)
    // has reached 8999, so on an empty table rowids 1 to 8999 go in and the 9000th is refused.
    QTest::addColumn<QStringList>("refusal");
    // Both refuse the terminal's 9000th record: the records go to the
    // database a few thousand at a time while the terminal is read, so by
    // then two lots have gone in.
    QTest::newRow("sqlite") << QStringLiteral("sqlite")
                            << QStringList{QStringLiteral(
                                   "CREATE TRIGGER refuse BEFORE INSERT ON \"考勤记录\" WHEN (SELECT MAX(rowid) FROM "
                                   "\"考勤记录\") >= 8999 BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")};
    // nextval runs once per insert and returns 1 first, so the 9000th insert is refused; a
    // rolled-back transaction does not take back the sequence's values.
    QTest::newRow("postgresql") << QStringLiteral("postgresql")
                                << QStringList{QStringLiteral("CREATE SEQUENCE inserted"),
                                               QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql "
                                                              "AS $$ BEGIN IF nextval('inserted') >= 9000 THEN RAISE "
                                                              "EXCEPTION 'refused by the test'; END IF; RETURN NEW; END $$"),
                                               QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"考勤记录\" FOR "
                                                              "EACH ROW EXECUTE FUNCTION refuse()")};
}

void RecordStoreTest::failureAfterChunksStoredKeepsNothing()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, refusal);
    TermSimProcess big;
    // One terminal with 30000 logs, more than a single lot.
    QVERIFY2(big.start({QStringLiteral("--terminal"),
                        QStringLiteral("machine=5,kind=color,tcp=0,users=40,logs=30000,days=30,seed=25,end=2024-05-31")}),
             qPrintable(big.errors()));
    const QString list = writeTerminalList(m_dir.filePath(QStringLiteral("big.csv")),
                                           {QStringLiteral("5,彩色屏,TCP/IP,,,127.0.0.1,%1,").arg(big.tcpPort(5))});
    const QString csv = m_dir.filePath(QStringLiteral("big.csv.out"));
    // A collection into CSV only gives the number of records in the range.
    QCOMPARE(collect(list, {}, {QStringLiteral("--out"), csv}).exitCode, 0);
    const qint64 records = csvRows(csv).size();
    // More than 10000 records, so the refusal at the 9000th is sure to be reached.
    QVERIFY2(records > 10000, qPrintable(QString::number(records)));

    const QString name = QStringLiteral("chunks_%1").arg(engine);
    const QString url = freshDatabase(engine, name);
    QCOMPARE(makeTables(list, url), 0);
    QVERIFY(exec(engine, name, refusal));
    const TermctlRun refused = collect(list, url);
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.errors.contains(QStringLiteral("refused by the test")), qPrintable(refused.errors));
    const QString all = QStringLiteral("SELECT COUNT(*) FROM \"考勤记录\"");
    // No row at all: the lots stored before the refusal were undone.
    QCOMPARE(count(engine, name, all), 0);

    // Without the refusal every record is there, each once.
    QVERIFY(exec(engine, name, {QStringLiteral("DROP TRIGGER refuse") + (engine == QLatin1String("postgresql")
                                                                             ? QStringLiteral(" ON \"考勤记录\"")
                                                                             : QString())}));
    const TermctlRun stored = collect(list, url);
    QVERIFY2(stored.exitCode == 0, qPrintable(stored.errors));
    // Into the now empty table, every record of the range is new, for example "12345 records,
    // 12345 new".
    QVERIFY2(stored.errors.contains(QStringLiteral(": %1 records, %1 new").arg(records)), qPrintable(stored.errors));
    QCOMPARE(count(engine, name, all), records);
}

void RecordStoreTest::twoCollectorsAtOnceLoseNothing_data()
{
    QTest::addColumn<QString>("engine");
    for (const char* engine : {"sqlite", "postgresql", "odbc-postgresql"})
        QTest::newRow(engine) << QString::fromLatin1(engine);
}

// Two termctl processes with the same arguments run against one database at the same time.
void RecordStoreTest::twoCollectorsAtOnceLoseNothing()
{
    QFETCH(QString, engine);
    const QString name = QStringLiteral("together_%1").arg(engine).replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString url = freshDatabase(engine, name);
    QProcess a, b;
    const QStringList arguments{QStringLiteral("collect"), QStringLiteral("--terminals"), m_list, QStringLiteral("--from"),
                                kFrom, QStringLiteral("--to"), kTo, QStringLiteral("--db"), url};
    a.start(QStringLiteral(TERMCTL_EXECUTABLE), arguments);
    b.start(QStringLiteral(TERMCTL_EXECUTABLE), arguments);
    // Both must finish within 120 s each and succeed.
    QVERIFY(a.waitForFinished(120000) && b.waitForFinished(120000));
    QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
    QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());
    // Every punch is stored once: neither lost to the other run nor stored twice.
    QCOMPARE(stored(engine, name), m_expected);
}

void RecordStoreTest::roleWithItsOwnSchemaRunsEveryNight()
{
    // payroll is an ordinary login role; through the socket it authenticates by trust.
    QVERIFY(exec(QStringLiteral("postgresql"), QStringLiteral("postgres"),
                 {QStringLiteral("CREATE DATABASE office"), QStringLiteral("CREATE ROLE payroll LOGIN")}));
    // With CREATE on public revoked, the role can create its tables only in its own schema, which
    // its search_path names.
    QVERIFY(exec(QStringLiteral("postgresql"), QStringLiteral("office"),
                 {QStringLiteral("REVOKE CREATE ON SCHEMA public FROM PUBLIC"),
                  QStringLiteral("CREATE SCHEMA payroll AUTHORIZATION payroll"),
                  QStringLiteral("ALTER ROLE payroll SET search_path = payroll")}));
    const QString url = QStringLiteral("postgresql:///office?host=%1&port=%2&user=payroll")
                            .arg(m_postgres.socketDirectory())
                            .arg(m_postgres.port());
    // The second night finds the tables made on the first one.
    for (int night = 1; night <= 2; ++night) {
        const TermctlRun run = collect(m_list, url);
        QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("night %1: %2").arg(night).arg(run.errors)));
    }
    // Counted through the superuser check connection, with the table qualified by the schema.
    QCOMPARE(count(QStringLiteral("postgresql"), QStringLiteral("office"),
                   QStringLiteral("SELECT COUNT(*) FROM payroll.\"考勤记录\"")),
             m_expected.size());
}

void RecordStoreTest::tableOfTheEarlierVersionIsTakenOver_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

void RecordStoreTest::tableOfTheEarlierVersionIsTakenOver()
{
    QFETCH(QString, engine);
    const QString name = QStringLiteral("earlier_%1").arg(engine);
    const QString url = freshDatabase(engine, name);
    // The earlier version's table, keyed by address, with the black-and-white
    // terminal's records of the first days (identical punches merged, as it did).
    const QString address = QStringLiteral("127.0.0.1:%1").arg(m_termsim.tcpPort(1));
    QStringList statements{QStringLiteral(
        "CREATE TABLE \"考勤记录\" (\"设备地址\" VARCHAR(100) NOT NULL, \"设备号\" INTEGER, \"登记号\" VARCHAR(50) NOT NULL, "
        "\"姓名\" VARCHAR(50), \"时间\" VARCHAR(20) NOT NULL, \"类型\" VARCHAR(50), CONSTRAINT \"考勤记录_唯一\" "
        "UNIQUE (\"设备地址\", \"登记号\", \"时间\"))")};
    // Rows are "登记号,时间", and section 1 is the time; the set merges identical punches before 14
    // May.
    QSet<QString> old;
    for (const QString& row : recordsOf(m_csv, 1))
        if (row.section(QLatin1Char(','), 1) < QLatin1String("2024-05-14"))
            old << row;
    // One row per distinct punch, with an empty 姓名 and 设备号 1.
    for (const QString& row : old)
        statements << QStringLiteral("INSERT INTO \"考勤记录\" VALUES ('%1', 1, '%2', '', '%3', '上班')")
                          .arg(address, row.section(QLatin1Char(','), 0, 0), row.section(QLatin1Char(','), 1));
    QVERIFY(exec(engine, name, statements));

    const TermctlRun run = collect(m_list, url);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // Each identical punch of the early days is in the old table once, so its second copy counts
    // as new: all records minus the distinct old ones.
    QCOMPARE(newRowsOf(run, 1), recordsOf(m_csv, 1).size() - old.size());
    // The old rows are now stored under the serial number, with none left under the address.
    QCOMPARE(stored(engine, name), m_expected);
    // Every terminal of 考勤终端 has 标识 equal to 序列号.
    QCOMPARE(count(engine, name, QStringLiteral("SELECT COUNT(*) FROM \"考勤终端\" WHERE \"标识\" <> '序列号'")), 0);
}

void RecordStoreTest::passwordNeverOnTheCommandLineNorShown()
{
    const QString secret = PostgresServer::kPassword;
    const QString tcp = QStringLiteral("postgresql://%1:%3@127.0.0.1:%2/postgres")
                            .arg(m_postgres.user())
                            .arg(m_postgres.tcpPort());
    const QString list = writeTerminalList(m_dir.filePath(QStringLiteral("one.csv")),
                                           {QStringLiteral("7,彩色屏,TCP/IP,,,127.0.0.1,%1,").arg(m_termsim.tcpPort(2))});
    auto writeUrl = [&](const QString& fileName, const QString& url) {
        const QString path = m_dir.filePath(fileName);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(("# the payroll database\n" + url + "\n").toUtf8());
        return path;
    };
    // Refused on the command line, in every form, without showing it.
    for (const QString& url : {tcp.arg(secret), tcp.arg(QString()) + QStringLiteral("?password=") + secret,
                               QStringLiteral("odbc:Driver=x;Server=y;Uid=u;Pwd={%1}").arg(secret),
                               QStringLiteral("mysql://u:%1@127.0.0.1/db").arg(secret)}) {
        const TermctlRun run = collect(list, url);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(QStringLiteral("--db-file")) || run.errors.contains(QStringLiteral("unknown kind")),
                 qPrintable(run.errors));
        QVERIFY2(!run.errors.contains(secret), qPrintable(run.errors));
        // No terminal line: the run stopped before any terminal was collected.
        QVERIFY(terminalLine(run.errors, 7).isEmpty());
    }
    // From a file: taken; a wrong one fails with a message that does not show it.
    TermctlRun run = collect(list, {}, {QStringLiteral("--db-file"), writeUrl(QStringLiteral("db.url"), tcp.arg(secret))});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QVERIFY(newRowsOf(run, 7) > 0);
    run = collect(list, {}, {QStringLiteral("--db-file"), writeUrl(QStringLiteral("wrong.url"), tcp.arg(QStringLiteral("Wr0ngPw-x")))});
    QCOMPARE(run.exitCode, 1);
    // The server's refusal is shown, the password given is not.
    QVERIFY2(run.errors.contains(QStringLiteral("password authentication failed")), qPrintable(run.errors));
    QVERIFY2(!run.errors.contains(QStringLiteral("Wr0ngPw-x")), qPrintable(run.errors));
    // From the environment and from PostgreSQL's password file.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), secret);
    run = collect(list, tcp.section(QLatin1Char(':'), 0, 1) + QStringLiteral("@127.0.0.1:%1/postgres").arg(m_postgres.tcpPort()),
                  {}, environment);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // Nothing is new: the --db-file run already stored terminal 7's records in the same database.
    QCOMPARE(newRowsOf(run, 7), 0);
    const QString passFile = m_dir.filePath(QStringLiteral("pgpass"));
    {
        QFile file(passFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("127.0.0.1:%1:*:%2:%3\n").arg(m_postgres.tcpPort()).arg(m_postgres.user(), secret).toUtf8());
        // Owner-only permissions: libpq ignores a password file that others can read.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // PGPASSWORD is removed, so the password can only come from the file.
    environment.remove(QStringLiteral("PGPASSWORD"));
    environment.insert(QStringLiteral("PGPASSFILE"), passFile);
    run = collect(list, QStringLiteral("postgresql://%1@127.0.0.1:%2/postgres").arg(m_postgres.user()).arg(m_postgres.tcpPort()),
                  {}, environment);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
}

void RecordStoreTest::libpqOptionsAreHonouredOrRefused()
{
    const QString list = writeTerminalList(m_dir.filePath(QStringLiteral("one.csv")),
                                           {QStringLiteral("7,彩色屏,TCP/IP,,,127.0.0.1,%1,").arg(m_termsim.tcpPort(2))});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), PostgresServer::kPassword);
    const QString base = QStringLiteral("postgresql://%1@127.0.0.1:%2/postgres").arg(m_postgres.user()).arg(m_postgres.tcpPort());
    // The test server has no TLS: a collection asked to be encrypted must not go in plain text.
    TermctlRun run = collect(list, base + QStringLiteral("?sslmode=require"), {}, environment);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("SSL")), qPrintable(run.errors));
    QVERIFY(terminalLine(run.errors, 7).isEmpty());
    // Known libpq options are taken as given.
    run = collect(list, base + QStringLiteral("?sslmode=disable&connect_timeout=5&application_name=nightly"), {}, environment);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // The misspelt "sslmod" must be refused, and the message names it.
    run = collect(list, base + QStringLiteral("?sslmod=require"), {}, environment);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("sslmod")), qPrintable(run.errors));
}

QTEST_MAIN(RecordStoreTest)
#include "RecordStoreTest.moc"
