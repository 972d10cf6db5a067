/*
 * Tests WorkingTable, a Qt table model driven through a cursor: append or edit, set fields, then
 * post or cancel. Rows are kept in each table's sort order, and columns are typed, so text is
 * checked in integer columns and text is cut to a byte limit. New rows become model rows only
 * after flushPending or a later event-loop tick. Each test builds its table with a QvTables
 * rebuild function, fills it by cursor calls or appendPosted, and checks what the cursor, the
 * model indexes and the emitted signals report.
 */
#include "QvTables.h"
#include "WorkingTable.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

using namespace QvTables;

namespace {
// Stores one record through the full cursor cycle. The name is left empty and the kind is fixed,
// so only device, enroll number and time vary between rows.
void addRecord(WorkingTable& t, int device, const QString& enroll, const QString& time)
{
    t.append();
    t.setFieldValue(kDeviceNo, device);
    t.setFieldValue(kEnrollNo, enroll);
    t.setFieldValue(kName, QString());
    t.setFieldValue(kTime, time);
    t.setFieldValue(kKind, QStringLiteral("上班"));
    t.post();
}

QStringList column(WorkingTable& t, const QString& field)
{
    // Posted rows can still be pending and absent from rowCount and index, so they are flushed
    // before the column is read through the model.
    t.flushPending();
    QStringList values;
    // Maps a field name to the model column that index() takes.
    const int c = t.fieldIndex(field);
    for (int row = 0; row < t.rowCount(); ++row)
        values << t.index(row, c).data().toString();
    return values;
}
} // namespace

class WorkingTableTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sortOrders_data();
    void sortOrders();
    void cursorWalksInSortOrder();
    void appendCancelLeavesTableAsBefore();
    void editThatChangesTheKeyMovesTheRow();
    void integerColumnRefusesText();
    void missingIntegerIsAConversionError();
    void textIsCutAtCharacterBoundary_data();
    void textIsCutAtCharacterBoundary();
    void emptyTableRunsDeleteOnce();
    void modelStaysConsistentUnderScatteredPosts();
    void viewIsNotifiedInBatches();
    void appendPostedStoresWhatAppendAndPostStore_data();
    void appendPostedStoresWhatAppendAndPostStore();
    void manyRowsReadBackInOrder();
};

void WorkingTableTest::sortOrders_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QList<QStringList>>("rows"); // device, enroll, time
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("expected");

    // Rows sort by device first, then by enroll number as text. Device 1 gives "10", "9" ('1'
    // sorts before '9'), and device 2 gives "1", "9". The result is 10, 9, 1, 9.
    QTest::newRow("enroll numbers sort as text: 10 before 9")
        << "person"
        << QList<QStringList>{{"2", "9", ""}, {"1", "9", ""}, {"1", "10", ""}, {"2", "1", ""}}
        << kEnrollNo << QStringList{"10", "9", "1", "9"};
    // Times sort newest first as text. "08:05:09" extends "08:05", so it sorts greater and comes
    // first. The previous day's time comes last.
    QTest::newRow("a time with seconds comes before the same minute without")
        << "record"
        << QList<QStringList>{{"1", "7", "2024-05-03 08:05"}, {"2", "7", "2024-05-03 08:05:09"}, {"1", "8", "2024-05-02 23:59:59"}}
        << kTime << QStringList{"2024-05-03 08:05:09", "2024-05-03 08:05", "2024-05-02 23:59:59"};
    // All times are equal, so the order falls back to device number ascending.
    QTest::newRow("same time: device number ascending")
        << "record"
        << QList<QStringList>{{"3", "1", "2024-05-03 08:05:09"}, {"1", "2", "2024-05-03 08:05:09"}, {"2", "3", "2024-05-03 08:05:09"}}
        << kDeviceNo << QStringList{"1", "2", "3"};
}

void WorkingTableTest::sortOrders()
{
    QFETCH(QString, table);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, field);
    QFETCH(QStringList, expected);

    WorkingTable t(table);
    // The person rows set only device and enroll number. Record rows go through addRecord with
    // their times.
    if (table == QLatin1String("person")) {
        rebuildPersonTable(t);
        for (const QStringList& r : rows) {
            t.append();
            t.setFieldValue(kDeviceNo, r.at(0));
            t.setFieldValue(kEnrollNo, r.at(1));
            t.post();
        }
    } else {
        rebuildRecordTable(t);
        for (const QStringList& r : rows)
            addRecord(t, r.at(0).toInt(), r.at(1), r.at(2));
    }
    QCOMPARE(column(t, field), expected);
}

void WorkingTableTest::cursorWalksInSortOrder()
{
    WorkingTable t(QStringLiteral("devices"));
    rebuildDeviceTable(t);
    // A freshly rebuilt table has no rows, so the cursor starts at eof.
    QVERIFY(t.eof());
    for (int device : {3, 1, 2, 1}) {
        t.append();
        QvTables::setNewDeviceDefaults(t);
        t.setFieldValue(kDeviceNo, device);
        // recordCount does not yet count the row being appended, so the IP text records its
        // posting order. Device 3 is posted first and gets 30+0; the second device 1 is posted
        // fourth and gets 10+3=13.
        t.setFieldValue(kIpAddress, QString::number(device * 10 + t.recordCount()));
        t.post();
    }
    QStringList walked;
    // first/next visit rows in sort order until eof.
    for (t.first(); !t.eof(); t.next())
        walked << t.fieldText(kDeviceNo) + QLatin1Char('/') + t.fieldText(kIpAddress);
    // Equal keys keep the order in which they were posted.
    QCOMPARE(walked, (QStringList{"1/11", "1/13", "2/22", "3/30"}));
    QCOMPARE(t.fieldText(kDeviceNo), QStringLiteral("3")); // past the end, the last row stays current
}

void WorkingTableTest::appendCancelLeavesTableAsBefore()
{
    WorkingTable t(QStringLiteral("devices"));
    rebuildDeviceTable(t);
    t.append();
    setNewDeviceDefaults(t);
    t.post();
    t.first();
    // The spy starts after the first row is stored, so only the cancelled append could add to it.
    QSignalSpy inserted(&t, &QAbstractItemModel::rowsInserted);

    t.append();
    setNewDeviceDefaults(t);
    t.setFieldValue(kDeviceNo, 9);
    QCOMPARE(t.fieldText(kDeviceNo), QStringLiteral("9")); // the pending row is what the cursor reads
    // Cancel drops the pending row. flushPending then ensures that any insert which had been
    // queued would reach the spy.
    t.cancel();
    t.flushPending();

    QCOMPARE(t.recordCount(), 1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(t.state(), WorkingTable::State::Browse);
    // The cursor returns to the only stored row, which carries the default device number.
    QCOMPARE(t.fieldText(kDeviceNo), QStringLiteral("1"));
}

void WorkingTableTest::editThatChangesTheKeyMovesTheRow()
{
    WorkingTable t(QStringLiteral("devices"));
    // The tester checks every model signal while the key change moves a row.
    QAbstractItemModelTester tester(&t, QAbstractItemModelTester::FailureReportingMode::QtTest);
    rebuildDeviceTable(t);
    for (int device : {1, 2, 3}) {
        t.append();
        setNewDeviceDefaults(t);
        t.setFieldValue(kDeviceNo, device);
        t.post();
    }
    t.first();
    // Device 1 is edited to 5. Post re-sorts it to the end, and the cursor follows it to row 2.
    t.edit();
    t.setFieldValue(kDeviceNo, 5);
    t.post();
    QCOMPARE(column(t, kDeviceNo), (QStringList{"2", "3", "5"}));
    QCOMPARE(t.currentRow(), 2);
    QCOMPARE(t.fieldText(kDeviceNo), QStringLiteral("5"));
}

void WorkingTableTest::integerColumnRefusesText()
{
    WorkingTable t(QStringLiteral("devices"));
    rebuildDeviceTable(t);
    t.append();
    setNewDeviceDefaults(t);
    // The bad value is thrown as WorkingTable::Error, with the value and the field name in its
    // message. The pending row stays in Insert state.
    try {
        t.setFieldValue(kBaudRate, QStringLiteral("96OO"));
        QFAIL("letters were taken by an integer column");
    } catch (const WorkingTable::Error& error) {
        QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("96OO")));
        QVERIFY(QString::fromUtf8(error.what()).contains(kBaudRate));
    }
    QCOMPARE(t.fieldInteger(kBaudRate), 19200); // the previous value stays
    QCOMPARE(t.state(), WorkingTable::State::Insert);
}

void WorkingTableTest::missingIntegerIsAConversionError()
{
    WorkingTable t(QStringLiteral("devices"));
    rebuildDeviceTable(t);
    t.append();
    // Only the comm mode is set, without defaults, so the serial port column stays null.
    t.setFieldValue(kCommMode, kSerialMode);
    t.post();
    t.first();
    QVERIFY(t.fieldIsNull(kSerialPort));
    // Reading a null integer throws instead of returning a default.
    QVERIFY_THROWS_EXCEPTION(WorkingTable::Error, t.fieldInteger(kSerialPort));
    QCOMPARE(t.fieldText(kCommPassword), QString()); // a missing text reads as empty
}

void WorkingTableTest::textIsCutAtCharacterBoundary_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString chinese30 = QString(30, QChar(0x4E2D)); // 中 x 30: 60 bytes
    // 25 of these characters take exactly the 50-byte limit.
    QTest::newRow("25 Chinese characters fit exactly") << chinese30.left(25) << chinese30.left(25);
    QTest::newRow("30 Chinese characters keep 25") << chinese30 << chinese30.left(25);
    // "a" plus 25 characters would need 51 bytes. The 25th character cannot be split, so 24 are
    // kept, using 49 bytes.
    QTest::newRow("a half character is never kept") << (QStringLiteral("a") + chinese30) << (QStringLiteral("a") + chinese30.left(24));
    // One byte per ASCII character, so 50 characters fill the limit.
    QTest::newRow("ASCII keeps 50") << QString(60, QLatin1Char('x')) << QString(50, QLatin1Char('x'));
    QTest::newRow("mixed under the limit") << QStringLiteral("张三abc") << QStringLiteral("张三abc");
}

void WorkingTableTest::textIsCutAtCharacterBoundary()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    WorkingTable t(QStringLiteral("persons"));
    rebuildPersonTable(t);
    t.append();
    t.setFieldValue(kName, text);
    t.post();
    t.first();
    QCOMPARE(t.fieldText(kName), expected);
}

void WorkingTableTest::emptyTableRunsDeleteOnce()
{
    WorkingTable t(QStringLiteral("records"));
    rebuildRecordTable(t);
    for (int i = 0; i < 100; ++i)
        addRecord(t, 1, QString::number(i), QStringLiteral("2024-01-01 08:00"));
    // Emptying a table emits afterDelete once for all 100 rows, not once per row.
    QSignalSpy deleted(&t, &WorkingTable::afterDelete);
    t.emptyTable();
    QVERIFY(t.isEmpty());
    QCOMPARE(t.rowCount(), 0);
    QCOMPARE(deleted.count(), 1);
    t.emptyTable(); // already empty: nothing runs
    QCOMPARE(deleted.count(), 1);
}

void WorkingTableTest::modelStaysConsistentUnderScatteredPosts()
{
    WorkingTable t(QStringLiteral("records"));
    QAbstractItemModelTester tester(&t, QAbstractItemModelTester::FailureReportingMode::QtTest);
    rebuildRecordTable(t);
    QTableView view;
    view.setModel(&t);
    // A selection is made while the table is still empty, so the view holds state as rows arrive.
    view.selectRow(0);
    // Two terminals' logs interleave in the newest-first order, so a batch lands in many places.
    for (int batch = 0; batch < 5; ++batch) {
        // The day is 1+i%28 and the minute is batch*10+i%7. For example, batch 2 with i=5 gives
        // "2024-01-06 08:25". Each batch therefore falls between the rows of earlier batches.
        for (int i = 0; i < 40; ++i)
            addRecord(t, 1 + i % 2, QString::number(i), QStringLiteral("2024-01-%1 08:%2").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(batch * 10 + i % 7, 2, 10, QLatin1Char('0')));
        t.flushPending();
    }
    const QStringList times = column(t, kTime);
    QCOMPARE(times.size(), 200);
    QStringList sorted = times;
    // Newest first means the time column is descending as text.
    std::sort(sorted.begin(), sorted.end(), std::greater<QString>());
    QCOMPARE(times, sorted);
    // Deleting the current row keeps the cursor on the row that followed it.
    t.first();
    // The cursor is on row 1, so after the delete the row that was at index 2 must be current.
    t.next();
    const QString third = t.index(2, t.fieldIndex(kTime)).data().toString();
    t.deleteCurrent();
    QCOMPARE(t.fieldText(kTime), third);
}

void WorkingTableTest::viewIsNotifiedInBatches()
{
    WorkingTable t(QStringLiteral("records"));
    rebuildRecordTable(t);
    QSignalSpy inserted(&t, &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 1000; ++i)
        addRecord(t, 1, QString::number(i), QStringLiteral("2024-01-01 08:00:%1").arg(i % 60, 2, 10, QLatin1Char('0')));
    QCOMPARE(t.recordCount(), 1000);
    QCOMPARE(inserted.count(), 0); // nothing announced row by row
    // QTRY_COMPARE runs the event loop until the pending rows are announced.
    QTRY_COMPARE(t.rowCount(), 1000); // the next tick announces them
    // 1000 posts must produce at most two insert signals.
    QVERIFY(inserted.count() <= 2);
}

namespace {
using Cells = QList<QVariant>; // null, int, bool or QString, one per column of the person table

// Every value of the table's only row, as the table reads it back (missing values marked).
QStringList onlyRow(WorkingTable& t)
{
    // The cursor reads the row field by field. The null marker keeps a missing value apart from
    // empty text.
    QStringList values;
    t.first();
    for (const auto& field : t.fields())
        values << (t.fieldIsNull(field.name) ? QStringLiteral("<null>") : t.fieldText(field.name));
    return values;
}

// Turns the test's QVariant into a WorkingTable::Cell. An invalid QVariant, or any type other than
// int, bool or QString, becomes a default Cell, which is the null value.
WorkingTable::Cell cellOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::Int)
        return value.toInt();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return {};
}
} // namespace

void WorkingTableTest::appendPostedStoresWhatAppendAndPostStore_data()
{
    QTest::addColumn<Cells>("cells");
    const QString longName = QStringLiteral("张").repeated(30) + QStringLiteral("abc");
    QTest::newRow("as they are") << Cells{7, QStringLiteral("A7"), QStringLiteral("王五"), QString(), 3, true};
    QTest::newRow("missing values, empty texts") << Cells{QVariant(), QStringLiteral(""), QVariant(), QStringLiteral(""), QVariant(), false};
    QTest::newRow("text cut to 50 bytes of GBK") << Cells{1, QStringLiteral("1"), longName, QStringLiteral("\u00e9x"), 0, false};
    // Text goes into integer columns and an integer into a text column, so both paths must convert
    // in the same way.
    QTest::newRow("number text into an integer column") << Cells{QStringLiteral(" 12 "), 5, QStringLiteral("𠀀x"), QString(), QStringLiteral("4"), true};
    // "x1" cannot be converted to an integer, so both paths must fail with the same message and
    // store nothing.
    QTest::newRow("text that is no number") << Cells{QStringLiteral("x1"), QStringLiteral("1"), QString(), QString(), 0, false};
}

void WorkingTableTest::appendPostedStoresWhatAppendAndPostStore()
{
    QFETCH(Cells, cells);
    // One table is filled by append, setFieldValue and post, the other by appendPosted. Their
    // results, errors included, must be identical.
    WorkingTable ordinary(QStringLiteral("ordinary")), direct(QStringLiteral("direct"));
    rebuildPersonTable(ordinary);
    rebuildPersonTable(direct);
    QString ordinaryError, directError;
    try {
        ordinary.append();
        for (int i = 0; i < cells.size(); ++i)
            ordinary.setFieldValue(ordinary.fields().at(i).name, cells.at(i));
        ordinary.post();
    } catch (const WorkingTable::Error& error) {
        ordinaryError = QString::fromUtf8(error.what());
        // After a failed setFieldValue the row is still pending, so cancel returns the table to
        // Browse with nothing stored.
        ordinary.cancel();
    }
    QSignalSpy posted(&direct, &WorkingTable::afterPost);
    try {
        direct.appendPosted({cellOf(cells.at(0)), cellOf(cells.at(1)), cellOf(cells.at(2)), cellOf(cells.at(3)),
                             cellOf(cells.at(4)), cellOf(cells.at(5))});
    } catch (const WorkingTable::Error& error) {
        directError = QString::fromUtf8(error.what());
    }
    QCOMPARE(directError, ordinaryError);
    QCOMPARE(direct.recordCount(), ordinary.recordCount());
    QCOMPARE(direct.state(), WorkingTable::State::Browse);
    // afterPost fires once per row that appendPosted stores, and not at all when it throws.
    QCOMPARE(posted.size(), direct.recordCount());
    // Values are compared only when both tables stored the row.
    if (direct.recordCount() == 1)
        QCOMPARE(onlyRow(direct), onlyRow(ordinary));
}

void WorkingTableTest::manyRowsReadBackInOrder()
{
    // Enough rows and text to fill several blocks of every kind of storage.
    constexpr int kRows = 40000;
    WorkingTable t(QStringLiteral("records"));
    rebuildRecordTable(t);
    for (int i = 0; i < kRows; ++i) {
        // The index is zero-padded to 8 digits, so text order matches numeric order. Newest first
        // then puts i = kRows-1 at row 0.
        const QString time = QStringLiteral("2024-01-01 %1").arg(i, 8, 10, QLatin1Char('0'));
        const QString enroll = QStringLiteral("用户%1").arg(i % 7000);
        // Every third row gets a null device and every even row an empty kind. Enroll numbers
        // repeat every 7000 rows.
        t.appendPosted({i % 3 ? WorkingTable::Cell(i) : WorkingTable::Cell(), enroll, QString(), time,
                        QStringView(i % 2 ? u"上班" : u"")});
    }
    t.flushPending();
    QCOMPARE(t.rowCount(), kRows);
    // The rows checked include both ends and both sides of 16384.
    for (int row : {0, 1, 16383, 16384, 20000, kRows - 1}) {
        const int i = kRows - 1 - row; // newest first
        QCOMPARE(t.index(row, t.fieldIndex(kTime)).data().toString(), QStringLiteral("2024-01-01 %1").arg(i, 8, 10, QLatin1Char('0')));
        QCOMPARE(t.index(row, t.fieldIndex(kEnrollNo)).data().toString(), QStringLiteral("用户%1").arg(i % 7000));
        QCOMPARE(t.index(row, t.fieldIndex(kDeviceNo)).data(), i % 3 ? QVariant(i) : QVariant());
        QCOMPARE(t.index(row, t.fieldIndex(kKind)).data().toString(), i % 2 ? QStringLiteral("上班") : QString());
        // The name was stored as an empty QString, and it must read back as a value rather than
        // null.
        QVERIFY(!t.index(row, t.fieldIndex(kName)).data().isNull());
    }
}

QTEST_MAIN(WorkingTableTest)
#include "WorkingTableTest.moc"
