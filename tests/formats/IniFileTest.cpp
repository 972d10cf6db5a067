/*
 * Tests IniFile, which reads INI text from bytes and edits it in place. Cases build a document
 * with fromBytes or load and look values up with find, value, sectionNames, keyNames and
 * hasSection. They change values with setValue and compare the exact bytes from toBytes, or write
 * files through writeValue. The bytes decide the encoding: GBK without a mark, UTF-16LE, or UTF-8
 * after a UTF-8 mark; big-endian UTF-16 is refused. Refusals are checked by the exact message text
 * that errorOf captures.
 */
#include "TestFiles.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace TestFiles;

namespace {

} // namespace

class IniFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void sectionAndKeyLists();
    void write_data();
    void write();
    void writesOfOneDocumentAccumulate();
    void refusedText_data();
    void refusedText();
    void tooLargeFileIsRefusedUnread();
    void refusedWrite_data();
    void refusedWrite();
    void writeValueReplacesFileAtomically();
    void writeValueCreatesMissingFile();
    void writeFailures();
    void damagedUtf16IsReadButNotWritten();
};

// Each row gives the file bytes, the names looked up, whether the key must be found and the
// expected value. For a miss, read also checks that value returns the caller's default.
void IniFileTest::read_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");

    QTest::newRow("plain") << "[s]\r\nk=v\r\n"_ba << u"s"_s << u"k"_s << true << u"v"_s;
    // Names match with ASCII case folded; the later GBK and full-width rows show that nothing else
    // is folded.
    QTest::newRow("names ignore ASCII case")
        << "[Sec]\r\nKey=v\r\n"_ba << u"sEC"_s << u"kEY"_s << true << u"v"_s;
    // Spaces, tabs, FF and VT are trimmed around section names, keys and values in the file. The
    // names looked up are trimmed too, so " s" and "k " match.
    QTest::newRow("blanks around names and value")
        << "[ s ]\n \tk \t= \f v w \v\n"_ba << u" s"_s << u"k "_s << true << u"v w"_s;
    // Inner runs of blanks are kept, so "my  sec" does not match "my sec".
    QTest::newRow("inner blanks count")
        << "[my  sec]\nk=v\n"_ba << u"my sec"_s << u"k"_s << false << QString();
    // U+3000 is not trimmed; only ASCII blanks are.
    QTest::newRow("ideographic space is text")
        << gbk(u"[s]\nk=\u3000v\u3000\n"_s) << u"s"_s << u"k"_s << true << u"\u3000v\u3000"_s;
    // Lookup stops at the first match for both keys and sections, so key b in the second,
    // case-different [S] block cannot be reached.
    QTest::newRow("first duplicate key wins") << "[s]\nk=1\nK=2\n"_ba << u"s"_s << u"k"_s << true << u"1"_s;
    QTest::newRow("first duplicate section wins")
        << "[s]\na=1\n[S]\nb=2\n"_ba << u"s"_s << u"b"_s << false << QString();
    // A value made only of blanks is found as an empty string, which differs from a missing key.
    QTest::newRow("empty value is a value") << "[s]\nk=   \n"_ba << u"s"_s << u"k"_s << true << QString();
    QTest::newRow("missing key") << "[s]\nk=v\n"_ba << u"s"_s << u"x"_s << false << QString();
    QTest::newRow("missing section") << "[s]\nk=v\n"_ba << u"t"_s << u"k"_s << false << QString();
    // The line splits at the first '='. ';' makes a comment only at the start of a line, so inside
    // a value it is plain text.
    QTest::newRow("rest after first equals") << "[s]\nk=a=b\n"_ba << u"s"_s << u"k"_s << true << u"a=b"_s;
    QTest::newRow("semicolon inside a value")
        << "[s]\nk=v ; x\n"_ba << u"s"_s << u"k"_s << true << u"v ; x"_s;
    QTest::newRow("comment line") << "[s]\n;k=v\n"_ba << u"s"_s << u";k"_s << false << QString();
    QTest::newRow("line without equals") << "[s]\nlone\n"_ba << u"s"_s << u"lone"_s << false << QString();
    // One matching pair of double or single quotes around the trimmed value is removed, and blanks
    // inside it are kept. A mismatched pair or a lone quote stays in the value.
    QTest::newRow("quotes pair off") << "[s]\nk=\" sp \"\n"_ba << u"s"_s << u"k"_s << true << u" sp "_s;
    QTest::newRow("single quotes pair off") << "[s]\nk='34'\n"_ba << u"s"_s << u"k"_s << true << u"34"_s;
    QTest::newRow("mixed quotes stay") << "[s]\nk=\"a'\n"_ba << u"s"_s << u"k"_s << true << u"\"a'"_s;
    QTest::newRow("lone quote stays") << "[s]\nk=\"\n"_ba << u"s"_s << u"k"_s << true << u"\""_s;
    // A header name runs to the last ']' on the line, and text after it is ignored. A '[' line
    // without ']' is no header, so later keys still belong to [s].
    QTest::newRow("header with trailing text") << "[a] junk\nk=v\n"_ba << u"a"_s << u"k"_s << true << u"v"_s;
    QTest::newRow("header up to last bracket") << "[d]e]\nk=v\n"_ba << u"d]e"_s << u"k"_s << true << u"v"_s;
    QTest::newRow("bracket without close is no header")
        << "[s]\n[b\nk=v\n"_ba << u"s"_s << u"k"_s << true << u"v"_s;
    // Keys before the first header belong to a section with an empty name, found here through a
    // null QString.
    QTest::newRow("keys before first header") << "k=v\n[s]\n"_ba << QString() << u"k"_s << true << u"v"_s;
    // CR, LF and LF CR each end a line, and the last line needs no end.
    QTest::newRow("CR line ends") << "[s]\rk=v\rj=w"_ba << u"s"_s << u"j"_s << true << u"w"_s;
    QTest::newRow("LF CR line ends") << "[s]\n\rk=v\n\r"_ba << u"s"_s << u"k"_s << true << u"v"_s;
    QTest::newRow("GBK names and value")
        << gbk(u"[参数]\r\n单位编号=张三\r\n"_s) << u"参数"_s << u"单位编号"_s << true << u"张三"_s;
    // 礎 is B5 41 and 礱 B5 61: their bytes differ only by ASCII case.
    QTest::newRow("GBK trail bytes never fold")
        << gbk(u"[s]\n礎=1\n"_s) << u"s"_s << u"礱"_s << false << QString();
    QTest::newRow("fullwidth letters keep case")
        << gbk(u"[Ａ]\nk=v\n"_s) << u"ａ"_s << u"k"_s << false << QString();
    // 輂 is DD 5D: its second byte is "]".
    QTest::newRow("GBK trail bracket is no syntax")
        << gbk(u"[輂x]\nk=v\n"_s) << u"輂x"_s << u"k"_s << true << u"v"_s;
    // A byte that cannot be decoded stays within its own line and does not disturb the key on the
    // next line.
    QTest::newRow("damaged bytes stay in their line")
        << "[s]\nj=\x81\nk=v\n"_ba << u"s"_s << u"k"_s << true << u"v"_s;
    // A NUL cuts off the rest of its line for reading, and the next line is read as usual. A NUL
    // before ']' means the line is no header, so the second k stays in [s] and the first k wins.
    QTest::newRow("NUL ends what is read of a line")
        << "[s]\nk=v\0w\nj=x\n"_ba << u"s"_s << u"k"_s << true << u"v"_s;
    QTest::newRow("line after a NUL read as usual")
        << "[s]\nk=v\0w\nj=x\n"_ba << u"s"_s << u"j"_s << true << u"x"_s;
    QTest::newRow("NUL-padded tail") << "[s]\r\nk=v\r\n\0\0\0\0\0\0"_ba << u"s"_s << u"k"_s << true << u"v"_s;
    QTest::newRow("NUL before the closing bracket: no header")
        << "[s]\nk=1\n[t\0]\nk=2\n"_ba << u"s"_s << u"k"_s << true << u"1"_s;
    // UTF-16LE text is split into lines by 16-bit units, not by bytes, so U+0A0D and U+010A stay
    // whole in the value.
    QTest::newRow("UTF-16LE") << utf16le(u"[参数]\r\n单位编号=张三\r\n"_s) << u"参数"_s << u"单位编号"_s << true
                              << u"张三"_s;
    QTest::newRow("UTF-16LE, a unit whose bytes hold a line end")
        << utf16le(u"[s]\nk=\u0a0d\u010a\nj=2"_s) << u"s"_s << u"k"_s << true << u"\u0a0d\u010a"_s;
    // After a UTF-8 mark the first line's header is not recognised, so k is not in [s], while
    // later lines decode as UTF-8.
    QTest::newRow("UTF-8 mark: the first line's section is lost")
        << "\xEF\xBB\xBF[s]\r\nk=v\r\n"_ba << u"s"_s << u"k"_s << false << QString();
    QTest::newRow("UTF-8 mark: later sections are read as UTF-8")
        << "\xEF\xBB\xBF[s]\r\nk=v\r\n"_ba + u"[参数]\r\n单位编号=张三\r\n"_s.toUtf8() << u"参数"_s
        << u"单位编号"_s << true << u"张三"_s;
}

void IniFileTest::read() {
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, found);
    QFETCH(QString, value);

    const IniFile ini = IniFile::fromBytes(file);
    const std::optional<QString> result = ini.find(section, key);
    QCOMPARE(result.has_value(), found);
    if (found)
        QCOMPARE(*result, value);
    else
        QCOMPARE(ini.value(section, key, u"default"_s), u"default"_s);
}

// Lists keep file order and the file's spelling, including sections that differ only in case. The
// empty [] header and the keys before the first header are not listed.
void IniFileTest::sectionAndKeyLists() {
    const IniFile ini = IniFile::fromBytes(
        "top=1\n[Users_2]\nName=b\n;c=1\nlone\nName=c\nPassword=\n[]\n[users_2]\nx=1\n[Users_10]\n"_ba);
    QCOMPARE(ini.sectionNames(), QStringList({u"Users_2"_s, u"users_2"_s, u"Users_10"_s}));
    // keyNames reads only the first section that matches ignoring case, so x from [users_2] is
    // absent. Duplicate keys and empty values are listed, but comment lines and lines without '='
    // are not.
    QCOMPARE(ini.keyNames(u"USERS_2"_s), QStringList({u"Name"_s, u"Name"_s, u"Password"_s}));
    QCOMPARE(ini.keyNames(u"Users_10"_s), QStringList());
    QCOMPARE(ini.keyNames(u"missing"_s), QStringList());
    QVERIFY(ini.hasSection(u"users_10"_s));
    QVERIFY(!ini.hasSection(u"Users_1"_s));
}

// Each row applies one setValue to the bytes in before and expects exactly the bytes in after.
void IniFileTest::write_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("empty file") << QByteArray() << u"sec"_s << u"key"_s << u"val"_s
                                << "[sec]\r\nkey=val\r\n"_ba;
    // Replacing a value keeps the key's spelling, its leading blank and the blank before '=',
    // drops the blanks after '=' and around the old value, and keeps the line's CRLF.
    QTest::newRow("replace keeps spelling and line end")
        << "[Sec]\r\n Key = old \r\nz=1\r\n"_ba << u"SEC"_s << u"KEY"_s << u"new"_s
        << "[Sec]\r\n Key =new\r\nz=1\r\n"_ba;
    QTest::newRow("replace first duplicate only")
        << "[s]\nk=1\nk=2\n[s]\nk=3\n"_ba << u"s"_s << u"k"_s << u"9"_s << "[s]\nk=9\nk=2\n[s]\nk=3\n"_ba;
    // A new key goes after the section's last non-blank line, comment lines included, and before
    // its trailing blank lines.
    QTest::newRow("new key after comments, before blank lines")
        << "[a]\r\nx=1\r\n;note\r\n\r\n[b]\r\ny=2\r\n"_ba << u"A"_s << u"n"_s << u"v"_s
        << "[a]\r\nx=1\r\n;note\r\nn=v\r\n\r\n[b]\r\ny=2\r\n"_ba;
    // When the text lacks a final line end, one is added before the new line in the text's own
    // style, LF here. The next row shows that an empty value is written as "k=".
    QTest::newRow("new key in empty last section without final newline")
        << "[a]\nx=1\n[b]"_ba << u"b"_s << u"k"_s << u"v"_s << "[a]\nx=1\n[b]\nk=v\n"_ba;
    QTest::newRow("new section at the end, final newline added, LF kept")
        << "[a]\nx=1"_ba << u"b"_s << u"k"_s << u""_s << "[a]\nx=1\n[b]\nk=\n"_ba;
    // New lines follow the file's CRLF, and an empty file gets CRLF, as the first row shows.
    QTest::newRow("new section after blank lines")
        << "[a]\r\n\r\n"_ba << u"b"_s << u"k"_s << u"1"_s << "[a]\r\n\r\n[b]\r\nk=1\r\n"_ba;
    QTest::newRow("names written trimmed")
        << QByteArray() << u" s "_s << u" k\t"_s << u"v"_s << "[s]\r\nk=v\r\n"_ba;
    QTest::newRow("GBK text") << gbk(u"[参数]\r\n"_s) << u"参数"_s << u"默认EXCEL格式"_s << u"张三"_s
                              << gbk(u"[参数]\r\n默认EXCEL格式=张三\r\n"_s);
    // Bytes that are not valid GBK are copied unchanged wherever they are; only the line edited is
    // rewritten.
    QTest::newRow("every other byte kept")
        << "j\xFF\xFEunk\n[s]\r\nk=1\n x \x81\r\nk2=\xFF\n"_ba << u"s"_s << u"k"_s << u"2"_s
        << "j\xFF\xFEunk\n[s]\r\nk=2\n x \x81\r\nk2=\xFF\n"_ba;
    QTest::newRow("UTF-16LE stays UTF-16LE")
        << utf16le(u"[参数]\r\n单位编号=张三\r\n[WIN]\r\nTOP=1"_s) << u"参数"_s << u"单位编号"_s << u"李四"_s
        << utf16le(u"[参数]\r\n单位编号=李四\r\n[WIN]\r\nTOP=1"_s);
    QTest::newRow("UTF-16LE, new section")
        << utf16le(u"[WIN]\r\nTOP=1"_s) << u"参数"_s << u"单位编号"_s << u"张三"_s
        << utf16le(u"[WIN]\r\nTOP=1\r\n[参数]\r\n单位编号=张三\r\n"_s);
    QTest::newRow("UTF-8 mark: UTF-8 written, the mark kept")
        << "\xEF\xBB\xBF;c\n[a]\nx=1\n"_ba << u"a"_s << u"键"_s << u"值"_s
        << "\xEF\xBB\xBF;c\n[a]\nx=1\n"_ba + u"键=值\n"_s.toUtf8();
    QTest::newRow("UTF-8 mark: the first line's section added again at the end")
        << "\xEF\xBB\xBF[s]\r\nk=1\r\n"_ba << u"s"_s << u"k"_s << u"2"_s
        << "\xEF\xBB\xBF[s]\r\nk=1\r\n[s]\r\nk=2\r\n"_ba;
    // A new key goes before the NUL padding that follows the last section, while a new section
    // goes after the padding, behind an added CRLF.
    QTest::newRow("NUL-padded tail kept, new key before it")
        << "[s]\r\nk=1\r\n\0\0\0\0"_ba << u"s"_s << u"n"_s << u"2"_s << "[s]\r\nk=1\r\nn=2\r\n\0\0\0\0"_ba;
    QTest::newRow("NUL-padded tail kept, new section after it")
        << "[s]\r\nk=1\r\n\0\0\0\0"_ba << u"t"_s << u"n"_s << u"2"_s
        << "[s]\r\nk=1\r\n\0\0\0\0\r\n[t]\r\nn=2\r\n"_ba;
    // Replacing a value drops the bytes that followed a NUL on that line.
    QTest::newRow("the rest after a NUL goes with the value replaced")
        << "[s]\nk=1\0junk\nj=2\n"_ba << u"s"_s << u"k"_s << u"3"_s << "[s]\nk=3\nj=2\n"_ba;
}

void IniFileTest::write() {
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    IniFile ini = IniFile::fromBytes(before);
    ini.setValue(section, key, value);
    QCOMPARE(ini.toBytes(), after);
    // The written bytes must read back to the value that was set.
    QCOMPARE(IniFile::fromBytes(after).find(section, key), std::optional<QString>(value));
}

// setValue calls on a document that starts empty create sections and keys in call order, with CRLF
// line ends. Later calls reach existing sections and keys ignoring case and keep their first
// spelling.
void IniFileTest::writesOfOneDocumentAccumulate() {
    IniFile ini;
    for (int user = 1; user <= 3; ++user) {
        const QString section = u"Users_%1"_s.arg(user);
        ini.setValue(section, u"Privilege"_s, u"0"_s);
        ini.setValue(section, u"Name"_s, u"n%1"_s.arg(user));
    }
    ini.setValue(u"users_1"_s, u"FPT_0"_s, u"AB"_s);
    ini.setValue(u"Users_2"_s, u"name"_s, u"renamed"_s);
    QCOMPARE(ini.toBytes(), "[Users_1]\r\nPrivilege=0\r\nName=n1\r\nFPT_0=AB\r\n"
                            "[Users_2]\r\nPrivilege=0\r\nName=renamed\r\n"
                            "[Users_3]\r\nPrivilege=0\r\nName=n3\r\n"_ba);
    QCOMPARE(ini.sectionNames(), QStringList({u"Users_1"_s, u"Users_2"_s, u"Users_3"_s}));
    QCOMPARE(ini.value(u"Users_3"_s, u"Name"_s), u"n3"_s);
}

void IniFileTest::refusedText_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");

    // An FE FF mark makes the text big-endian UTF-16, which is refused instead of being read as
    // GBK.
    QTest::newRow("big-endian UTF-16")
        << "\xFE\xFF\0[\0s\0]"_ba
        << u"INI text is big-endian UTF-16 text; it must be GBK text or UTF-16LE text with a byte-order mark"_s;
    // The loop writes MaxSections + 1 sections, one over the limit.
    QByteArray sections;
    for (qsizetype i = 0; i <= IniFile::MaxSections; ++i)
        sections += "[Users_" + QByteArray::number(i) + "]\n";
    QTest::newRow("too many sections") << sections << u"INI text has too many sections (at most 100000)"_s;
}

void IniFileTest::refusedText() {
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    QCOMPARE(errorOf([&] { IniFile::fromBytes(file); }), error);
}

void IniFileTest::tooLargeFileIsRefusedUnread() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"big.ini"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is one byte over MaxFileBytes. The message gives that size and the limit, so load
    // must refuse the file by its size.
    QVERIFY(file.resize(IniFile::MaxFileBytes + 1)); // sparse: nothing is really written
    file.close();
    QCOMPARE(errorOf([&] { IniFile::load(path); }),
             u"INI file %1 is too large: 134217729 bytes (at most 134217728)"_s.arg(path));
}

void IniFileTest::refusedWrite_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error");

    // Each row is a setValue that must be refused. refusedWrite then checks that the document's
    // bytes are unchanged.
    QTest::newRow("line break in value")
        << u"s"_s << u"k"_s << u"a\nb"_s
        << u"INI value \"a\nb\" contains a line break or NUL, which the file cannot hold"_s;
    QTest::newRow("blank section") << u"  "_s << u"k"_s << u"v"_s << u"INI section name \"  \" is empty"_s;
    QTest::newRow("empty key") << u"s"_s << QString() << u"v"_s
                               << u"INI key name \"\" is empty (section s)"_s;
    // A key that would parse back differently is refused: '=' would split the line, and a leading
    // ';' would make it a comment.
    QTest::newRow("equals in key")
        << u"s"_s << u"a=b"_s << u"v"_s
        << u"INI key name \"a=b\" cannot be written: it would not read back as that key"_s;
    QTest::newRow("comment key")
        << u"s"_s << u";k"_s << u"v"_s
        << u"INI key name \";k\" cannot be written: it would not read back as that key"_s;
    // The value must be encodable in the document's encoding. This document is GBK, and the emoji
    // is outside it.
    QTest::newRow("not GBK") << u"s"_s << u"k"_s << u"😀"_s
                             << u"INI value \"😀\" holds characters that GBK text cannot hold"_s;
    // MaxValueBytes + 1 ASCII characters encode to one byte each, which gives the byte count in
    // the message, one over the limit.
    QTest::newRow("value too long") << u"s"_s << u"FPT_0"_s << QString(IniFile::MaxValueBytes + 1, u'A')
                                    << u"INI value of [s] FPT_0 is too long: 32767 bytes (at most 32766)"_s;
}

void IniFileTest::refusedWrite() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, error);

    IniFile ini = IniFile::fromBytes("[s]\nk=1\n"_ba);
    QCOMPARE(errorOf([&] { ini.setValue(section, key, value); }), error);
    QCOMPARE(ini.toBytes(), "[s]\nk=1\n"_ba);
}

void IniFileTest::writeValueReplacesFileAtomically() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    writeFile(path, "[PARAM]\r\n;keep me\r\nx=1\r\n");
    // The section and key are given in a different case from the file, so writeValue edits the
    // existing x line and keeps the comment line.
    IniFile::writeValue(path, u"param"_s, u"X"_s, u"2"_s);
    QCOMPARE(readFile(path), "[PARAM]\r\n;keep me\r\nx=2\r\n"_ba);
    // The temporary file was renamed over the file, none is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({u"settings.ini"_s}));
    // A later load sees a change another program made in between.
    writeFile(path, "[PARAM]\r\nx=3\r\n");
    // load reads the file afresh, so it sees bytes written since the last writeValue.
    QCOMPARE(IniFile::load(path).value(u"PARAM"_s, u"x"_s), u"3"_s);
}

void IniFileTest::writeValueCreatesMissingFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"new.ini"_s);
    // Loading a missing file gives an empty document, not an error, and writeValue then creates
    // the file with CRLF line ends.
    QCOMPARE(IniFile::load(path).sectionNames(), QStringList());
    IniFile::writeValue(path, u"WIN"_s, u"WIDTH"_s, u"1000"_s);
    QCOMPARE(readFile(path), "[WIN]\r\nWIDTH=1000\r\n"_ba);
}

void IniFileTest::writeFailures() {
    QTemporaryDir dir;
    const QString missingFolder = dir.filePath(u"nowhere/x.ini"_s);
    // The message begins with the path; only its start is fixed.
    QVERIFY(errorOf([&] {
                IniFile::writeValue(missingFolder, u"s"_s, u"k"_s, u"v"_s);
            }).startsWith(u"cannot write INI file %1: "_s.arg(missingFolder)));

    const QString readOnly = dir.filePath(u"ro.ini"_s);
    writeFile(readOnly, "[s]\nk=1\n");
    // Write permission is removed, so the write must be refused with this message and the old
    // bytes must stay.
    QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    QCOMPARE(errorOf([&] { IniFile::writeValue(readOnly, u"s"_s, u"k"_s, u"2"_s); }),
             u"cannot write INI file %1: the file is read-only"_s.arg(readOnly));
    QCOMPARE(readFile(readOnly), "[s]\nk=1\n"_ba);

    // A folder path is refused by load with its own message.
    QCOMPARE(errorOf([&] { IniFile::load(dir.path()); }), u"INI file %1 is a folder"_s.arg(dir.path()));
}

void IniFileTest::damagedUtf16IsReadButNotWritten() {
    // A lone high surrogate (00 D8) in the last line.
    const QByteArray file = utf16le(u"[s]\r\nk=1\r\nj="_s) + "\x00\xD8"_ba;
    // The path given to fromBytes shows up in the error text below.
    IniFile ini = IniFile::fromBytes(file, u"/x/u.ini"_s);
    QCOMPARE(ini.encoding(), IniFile::Encoding::Utf16Le);
    QCOMPARE(ini.value(u"s"_s, u"k"_s), u"1"_s);
    // The lone surrogate can be read but not re-encoded unchanged, so setValue is refused and
    // toBytes still returns the original bytes.
    QCOMPARE(errorOf([&] { ini.setValue(u"s"_s, u"k"_s, u"2"_s); }),
             u"INI file /x/u.ini is UTF-16LE text with damaged characters: a write would change it beyond the "
             "line written"_s);
    QCOMPARE(ini.toBytes(), file);
}

QTEST_GUILESS_MAIN(IniFileTest)
#include "IniFileTest.moc"
