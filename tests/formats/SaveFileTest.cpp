#include "Csv.h"
#include "SaveFile.h"
#include "XlsxWriter.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <functional>

// Every writer that saves "atomically" must still leave a device a device
// (`--out /dev/null` run as root must never turn /dev/null into a file) and
// a symbolic link a link, with the file it points to replaced.
class SaveFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writersKeepWhatTheTargetIs_data();
    void writersKeepWhatTheTargetIs();
};

using Writer = std::function<bool(const QString& path)>;

static Writer csvWriter()
{
    return [](const QString& path) {
        CsvWriter csv(path);
        if (!csv.open())
            return false;
        csv.addRow({QStringLiteral("登记号"), QStringLiteral("0001")});
        return csv.commit();
    };
}

static Writer xlsxWriter()
{
    return [](const QString& path) {
        XlsxWriter book(path);
        if (!book.open(QStringLiteral("记录"), {{QStringLiteral("登记号"), XlsxWriter::Kind::Text}}))
            return false;
        book.addField(u"0001");
        book.endRow();
        return book.commit();
    };
}

static Writer wholeFile()
{
    return [](const QString& path) {
        QString error;
        return saveWholeFile(path, QByteArrayView("bytes\r\n"), error);
    };
}

Q_DECLARE_METATYPE(Writer)

void SaveFileTest::writersKeepWhatTheTargetIs_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::newRow("csv") << csvWriter();
    QTest::newRow("xlsx") << xlsxWriter();
    QTest::newRow("whole file") << wholeFile();
}

void SaveFileTest::writersKeepWhatTheTargetIs()
{
    QFETCH(Writer, writer);
    QTemporaryDir dir;

    // A null device of our own, so the test never risks the system's.
    const QString device = dir.filePath(QStringLiteral("null"));
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        QSKIP("making a device node needs root");
    QVERIFY(writer(device));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(device).constData(), &st), 0);
    QVERIFY2(S_ISCHR(st.st_mode), "the device became a regular file");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0); // no temporary left

    const QString target = dir.filePath(QStringLiteral("records.out"));
    const QString link = dir.filePath(QStringLiteral("latest"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    QVERIFY(QFile::link(target, link));
    QVERIFY(writer(link));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo(target).size() > 3);
}

QTEST_GUILESS_MAIN(SaveFileTest)
#include "SaveFileTest.moc"
