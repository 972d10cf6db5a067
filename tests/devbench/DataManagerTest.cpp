// The "Data Manager" commands against the recording fake: their calls and
// lines, the users backup file and the log exports byte for byte, the
// automatic test loop, and restores of damaged or hostile files.
#include "BenchWindowFixture.h"
#include "TaggedButton.h"
#include "IniFile.h"
#include "UsersBackupFile.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// m_dir lives as long as the test object, so files of every slot share one temporary folder. Each
// test therefore names its own file. f is rebuilt by init, so fakes and window start fresh.
class DataManagerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void commands_data();
    void commands();
    void backupWritesTheFileByteForByte();
    void backupOfNoUsersLeavesNoFile();
    void backupNamesTheUsersItCannotKeep();
    void restoreWritesUsersAndTemplates();
    void restoreGoesOnPastACutTemplate();
    void hostileRestore_data();
    void hostileRestore();
    void logExports_data();
    void logExports();
    void saveDialogIsSharedAndOpensInHome();
    void autoTestStopsOnNestedClickAfterItsPass();
    void autoTestEndsAtOnce_data();
    void autoTestEndsAtOnce();
    void closingTheWindowEndsTheAutoTestAndTheProgram_data();
    void closingTheWindowEndsTheAutoTestAndTheProgram();
    void profileIntegers_data();
    void profileIntegers();

private:
    // Gives a path inside the shared temporary folder.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    static QByteArray fixture(const QString& name);
    static QStringList linesAfter(const QStringList& all, int from) { return all.mid(from); }

    QTemporaryDir m_dir;
    std::unique_ptr<BenchWindowFixture> f;
};

// Reads an expected file from FIXTURES_DIR, a string literal joined to "/" at compile time. An
// unreadable fixture yields an empty array, so it shows up as a failed comparison.
QByteArray DataManagerTest::fixture(const QString& name)
{
    QFile file(QStringLiteral(FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QtTest calls init before each test function and before each data row, so rows of one test never
// see each other's queued answers or calls.
void DataManagerTest::init()
{
    f = std::make_unique<BenchWindowFixture>();
}

// Each row gives a button's object name and the full trace its click must make. The machine number
// is 0 because no connect happened. The two bottom rows expect no call at all.
void DataManagerTest::commands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("trace");
    QTest::newRow("Clear Data") << "btnClearData" << QStringList{"ClearAllData(0)"};
    QTest::newRow("Clear Att Log") << "Button5" << QStringList{"ClearAttendanceLogs(0)"};
    QTest::newRow("Clear Admin") << "Button6" << QStringList{"ClearAdministrators(0)"};
    QTest::newRow("Delete Users") << "btnDeleteUser"
                                  << QStringList{"DeleteEnrollData(0,69,0,0)", "DeleteEnrollData(0,69,0,1)"};
    QTest::newRow("ACUnlock") << "btnACUnlock" << QStringList{"ACUnlock(0,200)"};
    QTest::newRow("Delete FP does nothing") << "Button10" << QStringList{};
    QTest::newRow("Set SMS does nothing") << "btnSMS" << QStringList{};
}

// ClearAllData is set to fail with code 5 for every row, but only the Clear Data row reaches it.
// Even that failure must yield no line and no box.
void DataManagerTest::commands()
{
    QFETCH(QString, button);
    QFETCH(QStringList, trace);
    // Failing results are not reported either.
    f->failAlways(QStringLiteral("ClearAllData"), 5);
    f->click(f->window->findChild<QPushButton*>(button));
    QCOMPARE(f->sdk->callTrace(), trace);
    QCOMPARE(f->lines(), QStringList());
    QCOMPARE(f->fakes.messages.shown.size(), 0);
}

namespace {
// Queues two user records in the field order enroll number, name, password, privilege, enabled. It
// then queues 20 ReadFingerTemplate answers, which are used in call order as fingers 0 to 9 of the
// first user and then of the second. Only three reads succeed.
void queueTwoUsers(FakeTermSdk& sdk)
{
    const QString next = QStringLiteral("NextUserRecordStr");
    sdk.pushRecord(next, {"1", QStringLiteral("张三"), QStringLiteral("123"), 0, true});
    sdk.pushRecord(next, {"23", QStringLiteral("李四"), QString(), 3, false});
    const QString read = QStringLiteral("ReadFingerTemplate");
    for (int user = 0; user < 2; ++user) {
        for (int k = 0; k < 10; ++k) {
            if (user == 0 && k == 0)
                sdk.push(read, {true, {QByteArray::fromHex("0AFF10").leftJustified(2048, '\0'), 3}});
            else if (user == 1 && k == 1)
                sdk.push(read, {true, {QByteArray::fromHex("ABCD"), 2}});
            else if (user == 1 && k == 9)
                sdk.push(read, {true, {QByteArray(1, '\0'), 1}});
            else
                sdk.push(read, {false});
        }
    }
}
} // namespace

void DataManagerTest::backupWritesTheFileByteForByte()
{
    const QString file = path(QStringLiteral("backup.dat"));
    queueTwoUsers(*f->sdk);
    f->fakes.files.answers << file;
    f->click(f->window->btnBackupUser);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), fixture(QStringLiteral("users_backup.ini")));
    QCOMPARE(f->lines(), QStringList());
    QCOMPARE(f->sdk->callNames().first(), QStringLiteral("LoadAllUserIds"));
}

// A file already at the chosen path must be gone afterwards in both passes: when LoadAllUserIds
// fails, and when it succeeds with no user record queued. Both passes share one fixture, because
// init runs only once per test.
void DataManagerTest::backupOfNoUsersLeavesNoFile()
{
    const QString file = path(QStringLiteral("old.dat"));
    for (bool loadFails : {true, false}) {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("[Users_9]\r\n");
        old.close();
        f->sdk->setDefault(QStringLiteral("LoadAllUserIds"), {!loadFails});
        f->fakes.files.answers << file;
        f->click(f->window->btnBackupUser);
        QVERIFY2(!QFile::exists(file), loadFails ? "LoadAllUserIds failed" : "no users");
    }
}

// Only enroll numbers written as whole numbers are kept. "0012" is lost as well, though it reads
// as 12. 70000 is kept with a warning line, since a restore takes only 1 to 65534. Sections keep
// the order the records came in.
void DataManagerTest::backupNamesTheUsersItCannotKeep()
{
    // A colour terminal's enroll numbers are texts; the numeric walk gave 0
    // for every one that is no number, and they overwrote each other.
    const QString file = path(QStringLiteral("colour.dat"));
    const QString next = QStringLiteral("NextUserRecordStr");
    f->sdk->pushRecord(next, {"1001", QStringLiteral("王伟"), QString(), 0, true});
    f->sdk->pushRecord(next, {"A-17", QStringLiteral("李娜"), QString(), 0, true});
    f->sdk->pushRecord(next, {"0012", QStringLiteral("张敏"), QString(), 0, true});
    f->sdk->pushRecord(next, {"B-3", QStringLiteral("刘洋"), QString(), 0, true});
    f->sdk->pushRecord(next, {"70000", QStringLiteral("陈静"), QString(), 2, true});
    f->sdk->pushRecord(next, {"1002", QStringLiteral("杨帆"), QStringLiteral("9"), 0, false});
    f->sdk->setDefault(QStringLiteral("ReadFingerTemplate"), {false});
    f->fakes.files.answers << file;
    f->click(f->window->btnBackupUser);

    const IniFile ini = IniFile::load(file);
    QCOMPARE(ini.sectionNames(), (QStringList{"Users_1001", "Users_70000", "Users_1002"}));
    QCOMPARE(ini.find(QStringLiteral("Users_1002"), QStringLiteral("Name")), QStringLiteral("杨帆"));
    QCOMPARE(ini.find(QStringLiteral("Users_70000"), QStringLiteral("Privilege")), QStringLiteral("2"));
    const QString lost = QStringLiteral("! Backup Users: user \"%1\" (%2) not backed up: the file keeps a user "
                                        "under a whole enroll number, and \"%1\" is none");
    QCOMPARE(f->lines(), (QStringList{lost.arg(QStringLiteral("A-17"), QStringLiteral("李娜")),
                                      lost.arg(QStringLiteral("0012"), QStringLiteral("张敏")),
                                      lost.arg(QStringLiteral("B-3"), QStringLiteral("刘洋")),
                                      "! Backup Users: user 70000 (陈静) backed up, but a restore takes only users "
                                      "1 to 65534"}));
    // Templates are read only under the numbers the file keeps.
    QSet<int> readFor;
    // The second argument of each template read is the enroll number it was read for.
    for (const FakeTermSdk::Call& call : f->sdk->calls)
        if (call.name == QLatin1String("ReadFingerTemplate"))
            readFor << call.args[1].toInt();
    QCOMPARE(readFor, (QSet<int>{1001, 70000, 1002}));
    QCOMPARE(f->fakes.messages.shown.size(), 0);
}

// Extra sections are appended to the fixture. Users_0 and Users_65535 lie outside 1 to 65534, and
// [Other] is no users section; none of them is written. [users_7] in lower case is still restored,
// with its Password of -1 written as empty. Missing keys give privilege 0 and enabled true. Writes
// come in rising enroll number: 1, 7, 23, 65534.
void DataManagerTest::restoreWritesUsersAndTemplates()
{
    const QString file = path(QStringLiteral("restore.ini"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The fixture, plus what the restore must skip or default.
    out.write(fixture(QStringLiteral("users_backup.ini")));
    out.write("[Users_0]\r\nName=zero\r\n[Users_65535]\r\nName=big\r\n[Other]\r\nName=x\r\n"
              "[users_7]\r\nPassword=-1\r\n[Users_65534]\r\nName=last\r\n");
    out.close();
    f->sdk->setDefault(QStringLiteral("SetUserTmp"), {true});
    // Template writes answer OK, then fail, then take the default OK, so the second of the three
    // templates gets the "Fail" line with error 11.
    f->sdk->push(QStringLiteral("SetUserTmp"), {true});
    f->sdk->push(QStringLiteral("SetUserTmp"), {false});
    f->sdk->setDefault(QStringLiteral("GetLastErrorCode"), {true, {11}});
    f->fakes.files.answers << file;
    f->click(f->window->btnRestore);
    QStringList writes;
    QList<QByteArray> templates;
    for (const FakeTermSdk::Call& call : f->sdk->calls) {
        if (call.name == QLatin1String("WriteUserInfo"))
            writes << QStringLiteral("%1,%2,%3,%4,%5")
                          .arg(call.args[1].toInt())
                          .arg(call.args[2].toString(), call.args[3].toString())
                          .arg(call.args[4].toInt())
                          .arg(call.args[5].toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        if (call.name == QLatin1String("SetUserTmp"))
            templates << call.args[3].toByteArray();
    }
    QCOMPARE(writes, (QStringList{"1,张三,123,0,true", "7,,,0,true", "23,李四,,3,false", "65534,last,,0,true"}));
    QCOMPARE(templates, (QList<QByteArray>{QByteArray::fromHex("0AFF10"), QByteArray::fromHex("ABCD"),
                                           QByteArray(1, '\0')}));
    QCOMPARE(f->lines(), (QStringList{"SetEnrollData OK: User=1,FP=0", "SetEnrollData Fail: User=23,FP=1, Error=11",
                                      "SetEnrollData OK: User=23,FP=9"}));
    // Pending messages run once per restored user: four users give four runs.
    QCOMPARE(f->fakes.events.pumps, 4);
}

// An odd count of hexadecimal digits skips only that template. The user and its other templates
// are still written: users 1, 2 and 3 are all written, while templates go only to user 1 fingers 0
// and 2 and user 3 finger 9. The last placeholder is the digit count.
void DataManagerTest::restoreGoesOnPastACutTemplate()
{
    const QString file = path(QStringLiteral("cut.ini"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("[Users_1]\r\nFPT_0=0AFF\r\nFPT_1=0AF\r\nFPT_2=ABCD\r\n"
              "[Users_2]\r\nName=b\r\nFPT_0=12345\r\n"
              "[Users_3]\r\nFPT_9=1234\r\n");
    out.close();
    f->fakes.files.answers << file;
    f->click(f->window->btnRestore);
    const QString skipped = QStringLiteral("! SetEnrollData skipped: User=%1,FP=%2: FPT_%2 of [Users_%1] has an odd "
                                           "number of hexadecimal digits (%3), the template is cut short or damaged");
    QCOMPARE(f->lines(), (QStringList{"SetEnrollData OK: User=1,FP=0", skipped.arg(1).arg(1).arg(3),
                                      "SetEnrollData OK: User=1,FP=2", skipped.arg(2).arg(0).arg(5),
                                      "SetEnrollData OK: User=3,FP=9"}));
    QCOMPARE(f->sdk->callNames().count(QStringLiteral("WriteUserInfo")), 3);
    QCOMPARE(f->sdk->callNames().count(QStringLiteral("SetUserTmp")), 3);
    QCOMPARE(f->fakes.messages.shown.size(), 0);
}

// Each row gives the file content, the expected lines and box text with %1 for the path, and how
// many users get WriteUserInfo before the restore stops.
void DataManagerTest::hostileRestore_data()
{
    QTest::addColumn<QByteArray>("content"); // "@dir" for a folder in place of the file
    QTest::addColumn<QStringList>("lines");  // %1: the file
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("usersWritten");
    const QByteArray good = "[Users_1]\r\nFPT_0=0AFF\r\n";
    const QString stop = QStringLiteral("! Restore Users stopped at user 2: ");
    // A template value over the 4096 limit still lets user 2 be written, with no template, before
    // the stop. A name over the limit stops before anything of user 2 is written. Bad hexadecimal
    // stops after user 2's good template, and user 3 is never reached.
    QTest::newRow("value over the limit")
        << good + "[Users_2]\r\nName=n\r\nFPT_0=" + QByteArray(4098, 'A') + "\r\n"
        << QStringList{"SetEnrollData OK: User=1,FP=0",
                       stop + "FPT_0 of [Users_2] is 4098 characters long, more than the 4096 a backup holds; "
                              "1 user(s) restored before it; user 2 written with 0 template(s)"}
        << "FPT_0 of [Users_2] is 4098 characters long, more than the 4096 a backup holds" << 2;
    QTest::newRow("name over the limit")
        << good + "[Users_2]\r\nName=" + QByteArray(5000, 'n') + "\r\n"
        << QStringList{"SetEnrollData OK: User=1,FP=0",
                       stop + "Name of [Users_2] is 5000 characters long, more than the 4096 a backup holds; "
                              "1 user(s) restored before it; nothing of user 2 written"}
        << "Name of [Users_2] is 5000 characters long, more than the 4096 a backup holds" << 1;
    QTest::newRow("invalid hexadecimal")
        << good + "[Users_2]\r\nFPT_0=0AFF\r\nFPT_1=G0\r\n[Users_3]\r\nName=never\r\n"
        << QStringList{"SetEnrollData OK: User=1,FP=0", "SetEnrollData OK: User=2,FP=0",
                       stop + "Error of Integer: G; 1 user(s) restored before it; user 2 written with 1 template(s)"}
        << "Error of Integer: G" << 2;
    // Builds 70000 section headers in memory, over the 65536 limit, so the restore refuses the
    // whole file.
    QByteArray many;
    for (int n = 1; n <= 70000; ++n)
        many += "[Users_" + QByteArray::number(n) + "]\r\n";
    QTest::newRow("70000 sections")
        << many
        << QStringList{"! Restore Users: %1 has 70000 sections, more than the 65536 a users backup holds; "
                       "nothing restored"}
        << "%1 has 70000 sections, more than the 65536 a users backup holds" << 0;
    // The explicit length of 20 keeps the embedded zero bytes, which would otherwise end the
    // literal. "\0001" is the octal escape \000 followed by the digit '1'.
    QTest::newRow("big-endian UTF-16 file")
        << QByteArray("\xFE\xFF\0[\0U\0s\0e\0r\0s\0_\0001\0]", 20)
        << QStringList{"! Restore Users: INI file %1 is big-endian UTF-16 text; it must be GBK text or UTF-16LE "
                       "text with a byte-order mark; nothing restored"}
        << "INI file %1 is big-endian UTF-16 text; it must be GBK text or UTF-16LE text with a byte-order mark"
        << 0;
    // "@dir" makes the test create a folder at the path, so the restore meets something that
    // cannot be read as a file.
    QTest::newRow("a folder, no file")
        << QByteArray("@dir")
        << QStringList{"! Restore Users: %1 is no file that can be read; nothing restored"}
        << "%1 is no file that can be read" << 0;
}

void DataManagerTest::hostileRestore()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);
    QFETCH(QString, box);
    QFETCH(int, usersWritten);
    // The file name comes from the row's data tag with spaces turned into hyphens, so each row
    // uses its own path.
    const QString file = path(QStringLiteral("hostile-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    if (content == "@dir") {
        QVERIFY(QDir().mkpath(file));
    } else {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    f->fakes.files.answers << file;
    f->click(f->window->btnRestore);
    for (QString& line : lines)
        line = line.arg(file);
    QCOMPARE(f->lines(), lines);
    // errors() holds the texts of error boxes; exactly one must be shown, naming the file.
    QCOMPARE(f->fakes.messages.errors(), QStringList{box.arg(file)});
    QCOMPARE(f->sdk->callNames().count(QStringLiteral("WriteUserInfo")), usersWritten);
}

void DataManagerTest::logExports_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("fixtureName");
    QTest::newRow("Read Att Log") << "Button9" << "att_log.txt";
    QTest::newRow("Read Manage Log") << "btnReadManageLog" << "manage_log.txt";
}

// Both kinds of log record are queued, but each button reads only its own kind, so one queue goes
// unused per row. The export is compared byte for byte with its fixture.
void DataManagerTest::logExports()
{
    QFETCH(QString, button);
    QFETCH(QString, fixtureName);
    f->sdk->pushRecord(QStringLiteral("NextLogRecord"), {1, 1, 1, 1, 0, 2024, 1, 5, 8, 3});
    f->sdk->pushRecord(QStringLiteral("NextLogRecord"), {1, 12345, 1, 15, 1, 2024, 12, 31, 17, 45});
    f->sdk->pushRecord(QStringLiteral("NextSuperLogRecord"), {1, 0, 1, 23, 2, 1, 0, 2024, 3, 7, 9, 5});
    const QString file = path(fixtureName);
    f->fakes.files.answers << file;
    f->click(f->window->findChild<QPushButton*>(button));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), fixture(fixtureName));
    QCOMPARE(f->lines(), QStringList());

    // A failing load leaves the file there, empty.
    f->sdk->setDefault(button == QLatin1String("Button9") ? QStringLiteral("LoadLogs") : QStringLiteral("LoadSuperLogs"),
                       {false});
    // The second export goes to the same path, so the earlier content must be gone even though the
    // load fails.
    f->fakes.files.answers << file;
    f->click(f->window->findChild<QPushButton*>(button));
    QCOMPARE(QFileInfo(file).size(), 0);
}

// The first backup dialog is cancelled because no answer is queued, and it offers backup11b.dat in
// the home folder. The path chosen in the log export is then offered to the next backup, so the
// save dialogs share one path. The restore's open dialog keeps its own home-folder default. Only
// the export's calls reach the SDK, so cancelled dialogs end their commands before any SDK call.
void DataManagerTest::saveDialogIsSharedAndOpensInHome()
{
    f->click(f->window->btnBackupUser); // cancelled
    QCOMPARE(f->fakes.files.shown.last().offered, QDir::home().filePath(QStringLiteral("backup11b.dat")));
    f->fakes.files.answers << path(QStringLiteral("chosen.txt"));
    f->click(f->window->Button9);
    f->click(f->window->btnBackupUser);
    QCOMPARE(f->fakes.files.shown.last().offered, path(QStringLiteral("chosen.txt")));
    f->click(f->window->btnRestore);
    QCOMPARE(f->fakes.files.shown.last().offered, QDir::home().filePath(QStringLiteral("backup148.dat")));
    QCOMPARE(f->sdk->callNames(), (QStringList{"LoadLogs", "NextLogRecord"}));
}

void DataManagerTest::autoTestStopsOnNestedClickAfterItsPass()
{
    const QString file = path(QStringLiteral("auto.ini"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("[Users_5]\r\nFPT_0=0AFF\r\n");
    out.close();
    // Setting the open dialog's file name lets the auto test's restores read this file without a
    // dialog answer.
    f->window->OpenDialog1.FileName = file;
    // The first time pending messages run (inside the first restore), the
    // button is clicked again.
    int clicks = 0;
    // The counter makes the nested click happen only on the first run of pending messages, which
    // falls inside the first restore.
    f->fakes.events.onPump = [&] {
        if (clicks++ == 0)
            f->click(f->window->btnAutoTest);
    };
    // A stop asked for during pass 0 lets that pass finish, with two restores, two clears and one
    // 2000 pause, and then ends with the disconnect. Pass 1 never starts, and the window is left
    // idle and disconnected.
    f->click(f->window->btnAutoTest);
    QCOMPARE(f->window->Testing, false);
    QCOMPARE(f->window->btnAutoTest->text(), QStringLiteral("Start Test"));
    QCOMPARE(f->window->btnConnect->Tag, 0);
    const QStringList lines = f->lines();
    QCOMPARE(lines.count(QStringLiteral("-----------Testing 0--------")), 1);
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QLatin1String("Testing 1")));
    QCOMPARE(lines.count(QStringLiteral("SetEnrollData OK: User=5,FP=0")), 2);
    QCOMPARE(lines.count(QStringLiteral("Clear Data...")), 2);
    QCOMPARE(lines.last(), QStringLiteral("Disconnect..."));
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("Clear Data..."));
    QCOMPARE(f->fakes.events.pauses, QList<int>{2000});
    QCOMPARE(f->sdk->callNames().count(QStringLiteral("ClearAllData")), 2);
    QCOMPARE(f->sdk->callNames().count(QStringLiteral("DeleteEnrollData")), 2);
    QCOMPARE(f->sdk->callNames().last(), QStringLiteral("Disconnect"));
}

void DataManagerTest::autoTestEndsAtOnce_data()
{
    QTest::addColumn<bool>("connectedBefore");
    QTest::addColumn<QStringList>("lines");
    // When the window is already connected, the auto test's first click disconnects and ends it
    // after the header. When the connect fails with code 3, the test ends with that error and the
    // " " line.
    QTest::newRow("started while connected: the first click disconnects")
        << true << QStringList{"-----------Testing 0--------"};
    QTest::newRow("no terminal answers")
        << false << QStringList{"-----------Testing 0--------", "! ConnectDevice ErrorNo.=3", " "};
}

void DataManagerTest::autoTestEndsAtOnce()
{
    QFETCH(bool, connectedBefore);
    QFETCH(QStringList, lines);
    if (connectedBefore)
        f->click(f->window->btnConnect);
    else
        f->failAlways(QStringLiteral("ConnectSerial"), 3);
    const int before = f->lines().size();
    f->click(f->window->btnAutoTest);
    // Only the lines the auto-test click wrote are compared.
    QCOMPARE(linesAfter(f->lines(), before), lines);
    QCOMPARE(f->window->Testing, false);
    QCOMPARE(f->window->btnAutoTest->text(), QStringLiteral("Start Test"));
    QCOMPARE(f->window->btnConnect->Tag, 0);
}

void DataManagerTest::closingTheWindowEndsTheAutoTestAndTheProgram_data()
{
    // Pending messages run once per restored user, after the first restore,
    // after the status report and after the disconnect; the window is closed
    // on one of these runs.
    QTest::addColumn<int>("closedAtPump");
    // Each row gives the run of pending messages at which the window closes, and how many users
    // were written and how many clears ran by then.
    QTest::addColumn<int>("usersWritten");
    QTest::addColumn<int>("clears");
    QTest::newRow("inside the first restore") << 1 << 0 << 1;
    QTest::newRow("after the first restore") << 2 << 1 << 1;
    QTest::newRow("after the status report") << 3 << 1 << 1;
    QTest::newRow("inside the second restore") << 4 << 1 << 1;
    QTest::newRow("after the disconnect") << 5 << 2 << 2;
}

// The auto test runs from the real event loop, which exec leaves when the last window closes. Run
// 100 clicks the button as a fallback, so a loop that ignores the close still ends and the checks
// below fail.
void DataManagerTest::closingTheWindowEndsTheAutoTestAndTheProgram()
{
    QFETCH(int, closedAtPump);
    QFETCH(int, usersWritten);
    QFETCH(int, clears);
    const QString file = path(QStringLiteral("auto.ini"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("[Users_5]\r\nFPT_0=0AFF\r\n");
    out.close();
    f->window->OpenDialog1.FileName = file;
    // The close only ends exec if closing the last window quits the application.
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
    int pumps = 0;
    f->fakes.events.onPump = [&] {
        ++pumps;
        if (pumps == closedAtPump)
            f->window->close();
        else if (pumps == 100)
            f->window->btnAutoTest->click(); // a loop that ignores the close: end it, so the test can fail
    };
    // Started from the program's event loop, which must end when the window
    // closes: that is the program ending.
    QTimer::singleShot(0, f->window.get(), [this] { f->click(f->window->btnAutoTest); });
    QCoreApplication::exec();

    // Fewer than 100 runs means the close, not the fallback click, ended the loop.
    QVERIFY(pumps < 100);
    QCOMPARE(f->lines().count(QStringLiteral("-----------Testing 0--------")), 1);
    QVERIFY(!f->lines().join(QLatin1Char('\n')).contains(QLatin1String("Testing 1")));
    QCOMPARE(f->sdk->callNames().count(QStringLiteral("WriteUserInfo")), usersWritten);
    QCOMPARE(f->sdk->callNames().count(QStringLiteral("ClearAllData")), clears);
    // The terminal is given back once: refreshed, enabled, disconnected.
    QCOMPARE(f->sdk->callNames().count(QStringLiteral("Disconnect")), 1);
    // The last three calls are the give-back sequence for machine 1, the machine a serial connect
    // on the default device ID uses.
    QCOMPARE(f->sdk->callTrace().mid(f->sdk->calls.size() - 3),
             (QStringList{"RefreshDeviceData(1)", "SetDeviceEnabled(1,true)", "Disconnect()"}));
    QCOMPARE(f->window->btnConnect->Tag, 0);
    QCOMPARE(f->window->Testing, false);
    QCOMPARE(f->window->btnAutoTest->text(), QStringLiteral("Start Test"));
}

// A missing key or an empty value gives the default 77, while text with no digits gives 0.
// Surrounding spaces and trailing junk are ignored, a lower-case "0x" marks hexadecimal, and "0X"
// does not. 4294967296 is 2^32, which wraps to 0.
void DataManagerTest::profileIntegers_data()
{
    QTest::addColumn<QString>("value"); // "<missing>" for no key
    QTest::addColumn<int>("result");
    QTest::newRow("missing") << "<missing>" << 77;
    QTest::newRow("empty") << "" << 77;
    QTest::newRow("plain") << " 12 " << 12;
    QTest::newRow("digits then junk") << "12abc" << 12;
    QTest::newRow("no digits") << "abc" << 0;
    QTest::newRow("negative") << "-5" << -5;
    QTest::newRow("hexadecimal prefix") << "0x10" << 16;
    QTest::newRow("upper-case prefix is no prefix") << "0X1f" << 0;
    QTest::newRow("wraps") << "4294967296" << 0;
}

void DataManagerTest::profileIntegers()
{
    QFETCH(QString, value);
    QFETCH(int, result);
    // "<missing>" becomes nullopt, meaning no key; any other text is passed as the key's value.
    const std::optional<QString> v = value == QLatin1String("<missing>") ? std::nullopt : std::optional(value);
    QCOMPARE(UsersBackupFile::profileInteger(v, 77), result);
}

QTEST_MAIN(DataManagerTest)
#include "DataManagerTest.moc"
