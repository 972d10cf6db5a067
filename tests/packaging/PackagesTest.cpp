// The Debian packages as an office gets them: built by cpack from this build
// tree, unpacked into a temporary root, and used from there: the programs
// start, the man pages and desktop files are where the system looks, the
// service units pass systemd's checks, a host program outside the tree builds
// against the installed component, and lintian finds no error.
#include "TermSimProcess.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Result of one program run. exitCode stays -1 when the program did not start, crashed or was
// killed at the timeout, so a check for 0 fails in all those cases too.
struct Run {
    int exitCode = -1;
    QString output; // stdout and stderr together
};

// Runs a program to its end (or the timeout) and keeps what it printed.
Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = {},
        int timeoutMs = 300'000) {
    QProcess process;
    // Merged channels keep stdout and stderr in the order the program wrote them, so a failure
    // message shows both in context.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // An empty environment means the test's own environment is used. Callers that need changed
    // variables pass a full copy of systemEnvironment.
    process.setProcessEnvironment(environment.isEmpty() ? QProcessEnvironment::systemEnvironment()
                                                        : environment);
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted(30'000)) {
        result.output = QStringLiteral("%1 did not start: %2").arg(program, process.errorString());
        return result;
    }
    // On timeout the process is killed and waited for. The note about the timeout comes before
    // whatever output the process had produced.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("%1 did not finish in %2 s\n").arg(program).arg(timeoutMs / 1000);
    }
    result.output += QString::fromUtf8(process.readAll());
    // Only a normal exit sets exitCode; a kill after the timeout ends as CrashExit and leaves
    // exitCode at -1.
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

QString describe(const QString& what, const Run& r) {
    return QStringLiteral("%1 exited %2:\n%3").arg(what).arg(r.exitCode).arg(r.output);
}

QString packageField(const QString& deb, const QString& field) {
    // dpkg-deb --field prints the field's value followed by a newline, and trimmed removes the
    // newline.
    return run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb, field}).output.trimmed();
}

// The package names in a Depends line ("a (>= 1), b | c" -> a, b, c).
QStringList packageNames(const QString& dependsLine) {
    QStringList names;
    // The first word of each alternative is the package name, so a version constraint such as "(>=
    // 1)" after a space is dropped. Empty pieces, such as those from joining an empty Recommends
    // to Suggests, are skipped.
    for (const QString& alternative :
         dependsLine.split(QRegularExpression(QStringLiteral("[,|]")), Qt::SkipEmptyParts))
        names << alternative.trimmed().section(QLatin1Char(' '), 0, 0);
    return names;
}

} // namespace

class PackagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void packageContents_data();
    void packageContents();
    void runtimeDependencies_data();
    void runtimeDependencies();
    void programsStart_data();
    void programsStart();
    void nightlyCollectionChecksItsSettings_data();
    void nightlyCollectionChecksItsSettings();
    void nightlyCollectionFillsTheDatabase();
    void serviceUnitsVerify();
    void hostBuildsAgainstInstalledComponent();
    void lintianFindsNoError();

private:
    // Returns an empty string for a package cpack did not produce; packageContents reports such a
    // package by name.
    QString deb(const QString& package) const { return m_debs.value(package); }
    // Paths passed in are absolute, so joining them onto the root needs no separator.
    QString installed(const QString& path) const { return m_root + path; }

    // Holds every file of the run: the built packages, the unpacked root, the host build, and the
    // collection test's list and database. QTemporaryDir removes it all when the test object is
    // destroyed.
    QTemporaryDir m_work;
    // The directory that all packages are extracted into together, laid out like the system root.
    QString m_root;
    QHash<QString, QString> m_debs; // package name -> .deb file
};

void PackagesTest::initTestCase() {
    QVERIFY(m_work.isValid());
    const QString packages = m_work.filePath(QStringLiteral("packages"));
    // cpack builds the DEB packages from the build tree's CPack configuration into the packages
    // directory. The 900 s timeout allows for a full packaging run.
    const Run cpack = run(QStringLiteral(CPACK_COMMAND),
                          {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), packages,
                           QStringLiteral("--config"), QStringLiteral(QV_BUILD_DIR "/CPackConfig.cmake")},
                          {}, 900'000);
    QVERIFY2(cpack.exitCode == 0, qPrintable(describe(QStringLiteral("cpack"), cpack)));

    m_root = m_work.filePath(QStringLiteral("root"));
    // Only the .deb files cpack left in the packages directory are taken.
    const QStringList debs = QDir(packages).entryList({QStringLiteral("*.deb")}, QDir::Files);
    for (const QString& name : debs) {
        const QString path = QDir(packages).filePath(name);
        // Packages are keyed by the Package field of their control data, not by the file name.
        m_debs.insert(packageField(path, QStringLiteral("Package")), path);
        // dpkg-deb -x only extracts files: no maintainer scripts run and nothing is registered
        // with dpkg on the machine.
        const Run unpack = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), path, m_root});
        QVERIFY2(unpack.exitCode == 0, qPrintable(describe(QStringLiteral("dpkg-deb -x ") + name, unpack)));
    }
    // Exactly five packages are expected, matching the five rows of packageContents_data. A new
    // package needs both a row there and a change to this count.
    QCOMPARE(m_debs.size(), 5);
}

void PackagesTest::packageContents_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("qv") << "qv"
                        << QStringList{"/usr/bin/QV",
                                       "/usr/share/applications/qv.desktop",
                                       "/usr/share/icons/hicolor/scalable/apps/qv.svg",
                                       "/usr/share/metainfo/qv.metainfo.xml",
                                       "/usr/share/man/man1/QV.1.gz",
                                       "/usr/share/doc/qv/copyright"};
    QTest::newRow("qv-devbench") << "qv-devbench"
                                 << QStringList{"/usr/bin/devbench",
                                                "/usr/share/applications/qv-devbench.desktop",
                                                "/usr/share/icons/hicolor/scalable/apps/qv-devbench.svg",
                                                "/usr/share/man/man1/devbench.1.gz",
                                                "/usr/share/doc/qv-devbench/copyright"};
    QTest::newRow("qv-collector") << "qv-collector"
                                  << QStringList{"/usr/bin/termctl",
                                                 "/usr/share/man/man1/termctl.1.gz",
                                                 "/lib/systemd/system/qv-collect.service",
                                                 "/lib/systemd/system/qv-collect.timer",
                                                 "/usr/libexec/qv/nightly-collect",
                                                 "/etc/qv/collector.conf"};
    QTest::newRow("qv-termsim") << "qv-termsim"
                                << QStringList{"/usr/bin/termsim", "/usr/share/man/man1/termsim.1.gz",
                                               "/usr/share/doc/qv-termsim/emulator.md"};
    // The example's CMakeLists.txt is what hostBuildsAgainstInstalledComponent builds.
    QTest::newRow("libhalvern-dev")
        << "libhalvern-dev"
        << QStringList{"/usr/lib/x86_64-linux-gnu/libhalvern.a",
                       "/usr/lib/x86_64-linux-gnu/libhalvern-formats.a",
                       "/usr/lib/x86_64-linux-gnu/libhalvern-widgets.a",
                       "/usr/include/halvern/THalvern.h",
                       "/usr/include/halvern/IniFile.h",
                       "/usr/include/halvern/UiServices.h",
                       "/usr/lib/x86_64-linux-gnu/cmake/Halvern/HalvernConfig.cmake",
                       "/usr/share/doc/libhalvern-dev/examples/standalone/CMakeLists.txt"};
}

void PackagesTest::packageContents() {
    QFETCH(QString, package);
    QFETCH(QStringList, files);
    QVERIFY2(!deb(package).isEmpty(), qPrintable(QStringLiteral("no package %1").arg(package)));
    // dpkg-deb --contents prints one tar-style line per entry, with the path written as, for
    // example, "./usr/bin/QV".
    const QString listing =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb(package)}).output;
    // The path must be followed by a newline or by a space, as before " -> " on a link, so a
    // listed path that merely starts with the expected one does not count.
    for (const QString& file : files)
        QVERIFY2(listing.contains(QLatin1Char('.') + file + QLatin1Char('\n')) ||
                     listing.contains(QLatin1Char('.') + file + QLatin1Char(' ')),
                 qPrintable(QStringLiteral("%1 lacks %2:\n%3").arg(package, file, listing)));
    // Every packaged file is owned by root: a build user's name would travel to offices.
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QVERIFY2(line.contains(QLatin1String(" root/root ")), qPrintable(line));
}

void PackagesTest::runtimeDependencies_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("alsoDepends");
    QTest::addColumn<QStringList>("suggestsOrRecommends");
    QTest::newRow("QV") << "qv"
                        << "/usr/bin/QV" << QStringList{} << QStringList{"fonts-wqy-zenhei"};
    QTest::newRow("devbench") << "qv-devbench"
                              << "/usr/bin/devbench" << QStringList{} << QStringList{};
    // SQLite, libpq and unixODBC are linked (checked above); Qt's ODBC driver is a
    // plugin that no linker sees, for those whose records go to an ODBC source.
    QTest::newRow("termctl") << "qv-collector"
                             << "/usr/bin/termctl" << QStringList{"adduser", "libsqlite3-0", "libpq5"}
                             << QStringList{"libqt6sql6-odbc"};
    QTest::newRow("termsim") << "qv-termsim"
                             << "/usr/bin/termsim" << QStringList{} << QStringList{};
}

// Each shared library a program loads comes from a package its Depends names.
void PackagesTest::runtimeDependencies() {
    QFETCH(QString, package);
    QFETCH(QString, program);
    QFETCH(QStringList, alsoDepends);
    QFETCH(QStringList, suggestsOrRecommends);
    const QStringList depends = packageNames(packageField(deb(package), QStringLiteral("Depends")));
    const QStringList weaker =
        packageNames(packageField(deb(package), QStringLiteral("Recommends")) + QLatin1Char(',') +
                     packageField(deb(package), QStringLiteral("Suggests")));

    // ldd resolves every library the program would load on this machine, and any "not found" fails
    // at once.
    const Run ldd = run(QStringLiteral("ldd"), {installed(program)});
    QVERIFY2(ldd.exitCode == 0 && !ldd.output.contains(QLatin1String("not found")),
             qPrintable(describe(QStringLiteral("ldd"), ldd)));
    // readelf -d lists only the program's direct NEEDED entries, so Depends is checked against the
    // libraries the program names itself, not against those pulled in by other libraries.
    const Run readelf = run(QStringLiteral("readelf"), {QStringLiteral("-d"), installed(program)});
    // Matches lines such as "(NEEDED) Shared library: [libQt6Core.so.6]" and captures the soname
    // inside the brackets.
    const QRegularExpression neededLine(QStringLiteral(R"(\(NEEDED\).*\[(.+)\])"));
    int checked = 0;
    for (auto it = neededLine.globalMatch(readelf.output); it.hasNext();) {
        const QString soname = it.next().captured(1);
        // "libX.so.1 => /path (0x...)", or the loader's own line "/path/ld-linux....so.2 (0x...)".
        const QString name = QRegularExpression::escape(soname);
        // The soname is escaped because its dots and plus signs, as in libstdc++.so.6, would
        // otherwise act as regex operators. The usual "soname => path" form of ldd's output then
        // gives the resolved path in captured(1).
        QString path =
            QRegularExpression(name + QStringLiteral(R"( => (\S+))")).match(ldd.output).captured(1);
        // The fallback matches the loader's own line, where the path starts the line and ends in
        // the soname; the group holds the whole path.
        if (path.isEmpty())
            path = QRegularExpression(QStringLiteral(R"(^\s*(/\S*/)") + name + QStringLiteral(R"()\s)"),
                                      QRegularExpression::MultilineOption)
                       .match(ldd.output)
                       .captured(1);
        QVERIFY2(!path.isEmpty(), qPrintable(soname));
        // Debian 12 merges /lib into /usr/lib; dpkg knows the path the package shipped.
        QString owner;
        // The candidates are tried in turn: the path ldd gave, the same path without /usr, and the
        // same path with /usr added. For example, /lib/x86_64-linux-gnu/libc.so.6 is also tried as
        // /usr/lib/x86_64-linux-gnu/libc.so.6.
        for (const QString& candidate :
             {path, QString(path).remove(QRegularExpression(QStringLiteral("^/usr"))),
              QStringLiteral("/usr") + path}) {
            const Run search = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), candidate});
            if (search.exitCode == 0) {
                // dpkg -S prints "package:arch: path", so the text before the first colon is the
                // package, for example "libc6" from "libc6:amd64: /lib/...".
                owner = search.output.section(QLatin1Char(':'), 0, 0).trimmed();
                break;
            }
        }
        QVERIFY2(!owner.isEmpty(), qPrintable(QStringLiteral("no package holds %1").arg(path)));
        QVERIFY2(depends.contains(owner),
                 qPrintable(QStringLiteral("%1 loads %2 from %3, which Depends (%4) does not name")
                                .arg(program, soname, owner, depends.join(QLatin1String(", ")))));
        ++checked;
    }
    // More than three checked libraries shows that the readelf output was actually parsed. A
    // failed readelf or a changed format would otherwise leave the loop empty and let the test
    // pass.
    QVERIFY2(checked > 3, qPrintable(readelf.output));
    // Names in alsoDepends must appear in Depends even though no NEEDED entry leads to them.
    for (const QString& name : alsoDepends)
        QVERIFY2(depends.contains(name), qPrintable(name));
    // Each weaker dependency must be in Recommends or Suggests and must not also be in Depends.
    for (const QString& name : suggestsOrRecommends)
        QVERIFY2(weaker.contains(name) && !depends.contains(name), qPrintable(name));
}

void PackagesTest::programsStart_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected"); // in the output; empty: a window program that keeps running
    QTest::newRow("termctl") << "/usr/bin/termctl" << QStringList{"--help"} << "sim-finger";
    QTest::newRow("termctl collect") << "/usr/bin/termctl" << QStringList{"collect", "--help"}
                                     << "--terminals";
    QTest::newRow("termsim") << "/usr/bin/termsim" << QStringList{"--help"} << "--terminal SPEC";
    QTest::newRow("QV") << "/usr/bin/QV" << QStringList{} << "";
    QTest::newRow("devbench") << "/usr/bin/devbench" << QStringList{} << "";
}

void PackagesTest::programsStart() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets window programs start without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A program with expected text must exit 0 within 60 s and print that text.
    if (!expected.isEmpty()) {
        const Run help = run(installed(program), arguments, environment, 60'000);
        QVERIFY2(help.exitCode == 0 && help.output.contains(expected), qPrintable(describe(program, help)));
        return;
    }
    // A window program has no command line: it counts as started when it
    // shows its window and keeps running until it is told to end.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    process.start(installed(program), arguments);
    QVERIFY2(process.waitForStarted(30'000), qPrintable(process.errorString()));
    // Still running after 3 s counts as started. An earlier end fails the row and shows the exit
    // code and output.
    const bool ended = process.waitForFinished(3000);
    const QString output = QString::fromUtf8(process.readAll());
    QVERIFY2(!ended, qPrintable(QStringLiteral("%1 ended at once (exit %2):\n%3")
                                    .arg(program)
                                    .arg(process.exitCode())
                                    .arg(output)));
    // terminate asks the program to end, and kill follows only if it has not ended within 10 s.
    process.terminate();
    if (!process.waitForFinished(10'000))
        process.kill();
}

// Each row sets one setting to a value the script must reject.
void PackagesTest::nightlyCollectionChecksItsSettings_data() {
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::newRow("days not a number") << "QV_DAYS"
                                       << "seven";
    QTest::newRow("days with a unit") << "QV_DAYS"
                                      << "7d";
    QTest::newRow("jobs negative") << "QV_JOBS"
                                   << "-2";
}

// A mistyped setting in /etc/qv/collector.conf fails the run with the setting's name.
void PackagesTest::nightlyCollectionChecksItsSettings() {
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The unpacked /usr/bin comes first in PATH, so the script finds the packaged termctl rather
    // than any copy installed on the machine.
    environment.insert(QStringLiteral("PATH"),
                       installed(QStringLiteral("/usr/bin:")) + environment.value("PATH"));
    environment.insert(variable, value);
    const Run collect = run(installed(QStringLiteral("/usr/libexec/qv/nightly-collect")), {}, environment);
    // A bad setting must give exit 1. The output must name the variable and contain no "termctl
    // collect:" line.
    QCOMPARE(collect.exitCode, 1);
    QVERIFY2(collect.output.contains(variable) && !collect.output.contains(QLatin1String("termctl collect:")),
             qPrintable(collect.output));
}

// What qv-collect.service runs, with the installed settings file, against a
// terminal on loopback and one that refuses: the answering terminal's records
// reach the database, the run fails for the other, each says so in a line.
void PackagesTest::nightlyCollectionFillsTheDatabase() {
    const Run help = run(installed(QStringLiteral("/usr/bin/termctl")),
                         {QStringLiteral("collect"), QStringLiteral("--help")});
    if (!help.output.contains(QLatin1String("--db-file")))
        QSKIP("termctl collect has no --db-file in this tree");

    TermSimProcess termsim;
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // termsim serves machine 1 over TCP with records ending today, and its port is read back
    // through tcpPort(1).
    QVERIFY2(
        termsim.start(
            {QStringLiteral("--terminal"),
             QStringLiteral("machine=1,kind=color,tcp=0,users=5,logs=300,days=5,seed=7,end=%1").arg(today)}),
        qPrintable(termsim.errors()));
    int refusingPort = 0;
    {
        QTcpServer closed; // a port nobody listens on any more: the connect is refused
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The server closes at the end of this block, so afterwards connections to the port it
        // held are refused unless another program takes the port meanwhile.
        refusingPort = closed.serverPort();
    }
    const QString list = m_work.filePath(QStringLiteral("terminals.csv"));
    QFile listFile(list);
    QVERIFY(listFile.open(QIODevice::WriteOnly));
    // Writes the terminal list as UTF-8 with a byte order mark and CRLF line ends. Terminal 7
    // points at termsim's port and terminal 9 at the refusing port, both on 127.0.0.1.
    listFile.write(QStringLiteral("\uFEFF设备号,设备类型,通讯方式,串口号,波特率,IP地址,端口号,通讯密码\r\n"
                                  "7,彩色屏,TCP/IP,,,127.0.0.1,%1,\r\n9,彩色屏,TCP/IP,,,127.0.0.1,%2,\r\n")
                       .arg(termsim.tcpPort(1))
                       .arg(refusingPort)
                       .toUtf8());
    listFile.close();
    const QString database = m_work.filePath(QStringLiteral("records.sqlite"));
    const QString urlFile = m_work.filePath(QStringLiteral("database-url"));
    QFile url(urlFile);
    QVERIFY(url.open(QIODevice::WriteOnly));
    // The database is given indirectly: QV_DATABASE_FILE names this file, whose one line is
    // "sqlite:" followed by the database path.
    url.write(QStringLiteral("sqlite:%1\n").arg(database).toUtf8());
    url.close();

    // The environment systemd makes from /etc/qv/collector.conf, with the list and URL file of this test.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QFile conf(installed(QStringLiteral("/etc/qv/collector.conf")));
    QVERIFY(conf.open(QIODevice::ReadOnly));
    // Each line that does not start with '#' and contains '=' is split at its first '='. Key and
    // value are taken as they stand, without trimming or unquoting.
    for (const QByteArray& line : conf.readAll().split('\n'))
        if (!line.startsWith('#') && line.contains('='))
            environment.insert(QString::fromUtf8(line.left(line.indexOf('='))),
                               QString::fromUtf8(line.mid(line.indexOf('=') + 1)));
    // The shipped settings file must set QV_DAYS to 7.
    QCOMPARE(environment.value(QStringLiteral("QV_DAYS")), QStringLiteral("7"));
    environment.insert(QStringLiteral("QV_TERMINALS"), list);
    environment.insert(QStringLiteral("QV_DATABASE_FILE"), urlFile);
    // The positions file lives in the work directory, so it persists from the first run to the
    // second.
    environment.insert(QStringLiteral("QV_POSITIONS_FILE"), m_work.filePath(QStringLiteral("positions.json")));
    environment.insert(QStringLiteral("PATH"),
                       installed(QStringLiteral("/usr/bin:")) + environment.value("PATH"));
    // Limits each connection attempt to 2 s, so the refused terminal cannot hold up the run for
    // long.
    environment.insert(QStringLiteral("TERMSDK_CONNECT_TIMEOUT_MS"), QStringLiteral("2000"));

    const Run first = run(installed(QStringLiteral("/usr/libexec/qv/nightly-collect")), {}, environment);
    // With one of the two terminals failed the run exits 2, which differs from the 1 given for a
    // bad setting.
    QCOMPARE(first.exitCode, 2);
    // Group 1 is the number of records read from terminal 7 and group 2 the number new to the
    // database. For example, from ": 300 records, 300 new", captured(2) is "300".
    const QRegularExpression collected(
        QStringLiteral("terminal 7 \\(127\\.0\\.0\\.1:%1.*[:,] (\\d+) records, (\\d+) new")
            .arg(termsim.tcpPort(1)));
    const QRegularExpressionMatch line = collected.match(first.output);
    QVERIFY2(line.hasMatch() &&
                 first.output.contains(QRegularExpression(QStringLiteral("terminal 9 .*FAILED"))),
             qPrintable(first.output));
    const int added = line.captured(2).toInt();
    QVERIFY2(added > 0, qPrintable(first.output));
    {
        // A named connection keeps this database apart from any default connection. The inner
        // block destroys db and the query before removeDatabase, as Qt requires for a connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("records"));
        db.setDatabaseName(database);
        QVERIFY(db.open());
        QSqlQuery count(QStringLiteral("SELECT COUNT(*) FROM 考勤记录"), db);
        QVERIFY(count.next());
        // The database file is new in the work directory, so its row count must equal the number
        // of new records from the first run.
        QCOMPARE(count.value(0).toInt(), added);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("records"));

    // The next night overlaps: nothing is stored twice, and only what is new crosses the line.
    const Run second = run(installed(QStringLiteral("/usr/libexec/qv/nightly-collect")), {}, environment);
    QCOMPARE(second.exitCode, 2);
    // Every record terminal 7 sends again is already stored, so the second run reports 0 new.
    QVERIFY2(collected.match(second.output).captured(2) == QLatin1String("0"), qPrintable(second.output));
    QVERIFY2(second.output.contains(QStringLiteral("moved 0 log records (new since the last run)")),
             qPrintable(second.output));
}

void PackagesTest::serviceUnitsVerify() {
    // systemd-analyze resolves the units' dependencies (sysinit.target, ...)
    // and ExecStart inside the root, so the root gets the machine's own units
    // beside the packaged ones. No running systemd is needed.
    const QString unitDir = installed(QStringLiteral("/lib/systemd/system"));
    // cp -n never overwrites, so a packaged unit keeps its own contents even if the machine has a
    // unit of the same name.
    const Run copy =
        run(QStringLiteral("cp"), {QStringLiteral("-rn"), QStringLiteral("/lib/systemd/system/."), unitDir});
    QVERIFY2(copy.exitCode == 0, qPrintable(describe(QStringLiteral("cp"), copy)));
    const Run verify =
        run(QStringLiteral("systemd-analyze"),
            {QStringLiteral("verify"), QStringLiteral("--man=no"), QStringLiteral("--root=") + m_root,
             QStringLiteral("/lib/systemd/system/qv-collect.service"),
             QStringLiteral("/lib/systemd/system/qv-collect.timer")});
    // The check needs both exit 0 and no output at all, so a warning also fails the test.
    QVERIFY2(verify.exitCode == 0 && verify.output.trimmed().isEmpty(),
             qPrintable(describe(QStringLiteral("systemd-analyze verify"), verify)));
}

void PackagesTest::hostBuildsAgainstInstalledComponent() {
    // The example as the package ships it, built with nothing of this tree.
    const QString source = installed(QStringLiteral("/usr/share/doc/libhalvern-dev/examples/standalone"));
    const QString build = m_work.filePath(QStringLiteral("host-build"));
    // Pointing CMAKE_PREFIX_PATH at the unpacked /usr lets find_package(Halvern) find
    // HalvernConfig.cmake under its lib directory.
    const QString prefix = installed(QStringLiteral("/usr"));
    const Run configure =
        run(QStringLiteral(CMAKE_COMMAND),
            {QStringLiteral("-S"), source, QStringLiteral("-B"), build, QStringLiteral("-G"),
             QStringLiteral("Ninja"), QStringLiteral("-DCMAKE_PREFIX_PATH=") + prefix});
    QVERIFY2(configure.exitCode == 0, qPrintable(describe(QStringLiteral("cmake configure"), configure)));
    // Reads the cache that the configure step wrote. An unreadable file gives an empty text, which
    // fails the check below.
    const QString cache = QString::fromUtf8([&] {
        QFile file(build + QStringLiteral("/CMakeCache.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    // Halvern_DIR records where find_package found the config file, and it must lie under the
    // unpacked prefix.
    QVERIFY2(cache.contains(QStringLiteral("Halvern_DIR:PATH=") + prefix + QStringLiteral("/lib/")),
             "find_package(Halvern) found another installation than the unpacked packages");
    const Run compile = run(QStringLiteral(CMAKE_COMMAND), {QStringLiteral("--build"), build}, {}, 600'000);
    QVERIFY2(compile.exitCode == 0, qPrintable(describe(QStringLiteral("cmake --build"), compile)));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString data = m_work.filePath(QStringLiteral("host-data"));
    // The host takes its data directory as its only argument. Its first run must record one run in
    // its settings file and report the expected table and column.
    const Run first = run(build + QStringLiteral("/standalonehost"), {data}, environment);
    QVERIFY2(first.exitCode == 0, qPrintable(describe(QStringLiteral("standalonehost"), first)));
    QVERIFY2(first.output.contains(QLatin1String("component: THalvern\n")) &&
                 first.output.contains(QLatin1String("runs recorded in the settings file: 1\n")) &&
                 first.output.contains(QStringLiteral("table 来访登记 with column 姓名: yes")),
             qPrintable(first.output));
    // The second run finds what the first kept in its settings file and database.
    const Run second = run(build + QStringLiteral("/standalonehost"), {data}, environment);
    QVERIFY2(second.exitCode == 0 &&
                 second.output.contains(QLatin1String("runs recorded in the settings file: 2\n")),
             qPrintable(describe(QStringLiteral("standalonehost again"), second)));
}

void PackagesTest::lintianFindsNoError() {
    QStringList arguments{QStringLiteral("--fail-on"), QStringLiteral("error"),
                          QStringLiteral("--tag-display-limit"), QStringLiteral("0")};
    // All built packages are checked in one lintian call.
    for (const QString& path : std::as_const(m_debs))
        arguments << path;
    // --fail-on error makes lintian exit nonzero for error tags only, and --tag-display-limit 0
    // lifts the limit on repeated tags so that every tag is shown.
    const Run lintian = run(QStringLiteral("lintian"), arguments, {}, 900'000);
    // The remaining warnings are shown with the test's output, for the record.
    qInfo().noquote() << "lintian:\n" << lintian.output;
    // Lines that start with "E: " are error tags. Checking for them as well as the exit code
    // catches an error that shows up in either one.
    QVERIFY2(lintian.exitCode == 0 && !lintian.output.contains(QRegularExpression(
                                          QStringLiteral("^E: "), QRegularExpression::MultilineOption)),
             qPrintable(describe(QStringLiteral("lintian"), lintian)));
}

// A QCoreApplication is enough here, because every window program runs in its own process.
QTEST_GUILESS_MAIN(PackagesTest)
#include "PackagesTest.moc"
