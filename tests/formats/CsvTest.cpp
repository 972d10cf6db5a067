// CSV as written for spreadsheets and read back from terminal-list files.
#include "Csv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Covers field quoting and escaping in appendField, record splitting in parse, and the CsvWriter
// path from open through commit or cancel.
class CsvTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fieldsSurviveWriteAndRead_data();
    void fieldsSurviveWriteAndRead();
    void readsLineEndsBlankLinesAndLineNumbers();
    void fileHasByteOrderMarkAndCrLf();
    void controlCharactersAreWrittenEscaped();
    void failedWriteNamesTheFileAndKeepsTheOldOne();
};

// Each row is one record's fields, and each must come back unchanged: commas, doubled quotes,
// embedded LF and CRLF, blanks at either end, and fields that are all empty.
void CsvTest::fieldsSurviveWriteAndRead_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("plain") << QStringList{"1", "黑白屏", "TCP/IP"};
    QTest::newRow("comma and quote") << QStringList{"a,b", "say \"hi\"", ""};
    QTest::newRow("line breaks") << QStringList{"two\nlines", "cr\r\nlf", "x"};
    QTest::newRow("blanks kept") << QStringList{" lead", "trail ", "  "};
    QTest::newRow("empty fields") << QStringList{"", "", ""};
}

void CsvTest::fieldsSurviveWriteAndRead()
{
    QFETCH(QStringList, fields);
    QString text;
    // The fields are joined with bare commas, so any quoting a comma or line break needs must come
    // from appendField itself.
    for (int i = 0; i < fields.size(); ++i) {
        if (i)
            text += QLatin1Char(',');
        Csv::appendField(text, fields.at(i));
    }
    // A second record follows, so the test also checks that the first record ends exactly at its
    // CRLF, for example after an empty last field or after a quoted field that holds CRLF.
    text += QLatin1String("\r\nnext\r\n");
    const QList<Csv::Record> records = Csv::parse(text);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).fields, fields);
    QCOMPARE(records.at(1).fields, QStringList{"next"});
}

void CsvTest::readsLineEndsBlankLinesAndLineNumbers()
{
    const QString text = QStringLiteral("\uFEFFa,b\n\r\n\"x\ny\",z\rlast");
    const QList<Csv::Record> records = Csv::parse(text);
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.at(0).fields, (QStringList{"a", "b"}));
    QCOMPARE(records.at(0).line, 1);
    QCOMPARE(records.at(1).fields, (QStringList{"x\ny", "z"}));
    QCOMPARE(records.at(1).line, 3); // the blank line 2 is skipped
    QCOMPARE(records.at(2).fields, QStringList{"last"});
    QCOMPARE(records.at(2).line, 5);
}

void CsvTest::fileHasByteOrderMarkAndCrLf()
{
    QTemporaryDir dir;
    // A non-ASCII file name and header check that both the path and the contents pass through as
    // Unicode.
    const QString path = dir.filePath(QStringLiteral("考勤.csv"));
    CsvWriter writer(path);
    QVERIFY(writer.open());
    writer.addRow({QStringLiteral("设备号"), QStringLiteral("时间")});
    // addField takes an int and writes it in decimal. A row built with addField needs endRow to
    // get its CRLF, while addRow ends its row itself.
    writer.addField(7);
    writer.addField(QStringLiteral("2024-05-03 08:05"));
    writer.endRow();
    QVERIFY(writer.commit());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The expected file is the UTF-8 byte-order mark, then UTF-8 text with CRLF after every row,
    // including the last.
    QCOMPARE(file.readAll(), QByteArray("\xEF\xBB\xBF") + QStringLiteral("设备号,时间\r\n7,2024-05-03 08:05\r\n").toUtf8());
    QList<Csv::Record> records;
    QString error;
    // readFile must drop the mark again, or else the first field would begin with U+FEFF.
    QVERIFY(Csv::readFile(path, records, error));
    QCOMPARE(records.at(0).fields.first(), QStringLiteral("设备号"));
}

// Terminal texts can hold control characters and escape sequences: the file
// carries them as visible escapes, except the line breaks it quotes.
void CsvTest::controlCharactersAreWrittenEscaped()
{
    QString row;
    Csv::appendField(row, QStringLiteral("\x1b[31mred\x1b[0m"));
    row += QLatin1Char(',');
    Csv::appendField(row, QStringLiteral("bell\a tab\t del\x7f csi\u009b nul") + QChar(0));
    row += QLatin1Char(',');
    Csv::appendField(row, QStringLiteral("two\nlines\x1b"));
    // Each control character becomes \x followed by two uppercase hex digits, including ESC, DEL,
    // the C1 code U+009B and NUL. Only the field that holds LF is quoted, and it keeps LF raw
    // while its trailing ESC is still escaped.
    QCOMPARE(row, QStringLiteral("\\x1B[31mred\\x1B[0m,bell\\x07 tab\\x09 del\\x7F csi\\x9B nul\\x00,"
                                 "\"two\nlines\\x1B\""));
    // Across the whole row, no C0 character, DEL or C1 character remains except LF.
    for (const QChar c : row)
        QVERIFY(c == QLatin1Char('\n') || !(c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)));
}

void CsvTest::failedWriteNamesTheFileAndKeepsTheOldOne()
{
    QTemporaryDir dir;
    // The parent folder does not exist, so open must fail, and errorString must contain the full
    // path.
    const QString missing = dir.filePath(QStringLiteral("no-such-folder/out.csv"));
    CsvWriter writer(missing);
    QVERIFY(!writer.open());
    QVERIFY(writer.errorString().contains(missing));

    // A cancelled write leaves the file that was there before.
    const QString existing = dir.filePath(QStringLiteral("old.csv"));
    QFile old(existing);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old\r\n");
    old.close();
    // Opening a writer on an existing file must leave that file untouched until commit.
    CsvWriter replacing(existing);
    QVERIFY(replacing.open());
    replacing.addRow({QStringLiteral("new")});
    // After cancel, the directory listing shows that no temporary file from the writer is left
    // beside old.csv.
    replacing.cancel();
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.csv"});
}

QTEST_GUILESS_MAIN(CsvTest)
#include "CsvTest.moc"
