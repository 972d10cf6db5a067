/*
 * Builds the SQL text of the collector's two tables and of the statements over them. Every name is
 * double-quoted, since the names are Chinese identifiers. The parts that depend on the dialect are
 * the text and timestamp types, the rename and the text-to-timestamp conversion used in migration.
 * Everything else is one string whose column names are filled in by QString::arg. Statements with
 * '?' are bound by the engines in the order given by the trailing comments of RecordSchema.h.
 */
#include "RecordSchema.h"

#include "AttendanceText.h"

using namespace AttendanceText;

QString RecordSchema::quoted(const QString& name)
{
    // Standard SQL identifier quoting; the name goes inside as it is.
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QStringList RecordSchema::recordColumns()
{
    // This order is the bind order: the SQLite insert binds parameters 1 to 9 in it, and the
    // migration's SELECT lists its values in the same order.
    return {kIdentity, kOccurrence, kAddress, kDeviceNo, kEnrollNo, kName, kTime, kTimeText, kKind};
}

QString RecordSchema::recordColumnList()
{
    QStringList names;
    for (const QString& column : recordColumns())
        names << quoted(column);
    return names.join(QStringLiteral(", "));
}

// size is the declared length. SQLite does not enforce lengths, so plain TEXT serves there.
QString RecordSchema::textType(int size) const
{
    switch (dialect) {
    case Dialect::SqlServer:
        return QStringLiteral("NVARCHAR(%1)").arg(size); // Chinese text needs the national types there
    case Dialect::SQLite:
        return QStringLiteral("TEXT");
    default:
        return QStringLiteral("VARCHAR(%1)").arg(size);
    }
}

QString RecordSchema::timestampType() const
{
    // DATETIME2(0) holds whole seconds, matching the 19-byte times the chunks carry.
    return dialect == Dialect::SqlServer ? QStringLiteral("DATETIME2(0)") : QStringLiteral("TIMESTAMP");
}

QString RecordSchema::createTerminalsTable(bool ifNotExists) const
{
    // The first arg fills %1 to %9. The second fills the lowest placeholders left, %10 and %11
    // (最后采集 and its timestamp type).
    return QStringLiteral("CREATE TABLE %1%2 (%3 %4 NOT NULL PRIMARY KEY, %5 %6 NOT NULL, %7 %8, %9 INTEGER, %10 %11)")
        .arg(ifNotExists ? QStringLiteral("IF NOT EXISTS ") : QString(), quoted(kTerminals), quoted(kIdentity),
             textType(64), quoted(kSource), textType(10), quoted(kAddress), textType(100), quoted(kDeviceNo))
        .arg(quoted(kLastCollected), timestampType());
}

QStringList RecordSchema::createStatements(bool ifNotExists) const
{
    const QString maybe = ifNotExists ? QStringLiteral("IF NOT EXISTS ") : QString();
    // Lengths are 64 for 终端, 100 for 设备地址, 50 for 登记号, 姓名 and 类型, and 20 for 时间文本, which holds the
    // 19-character time with seconds. The closing unique constraint is what lets a record
    // collected twice be ignored on insert, while 序号 keeps identical records of one terminal
    // apart.
    const QString records =
        QStringLiteral("CREATE TABLE %1%2 (%3 %4 NOT NULL, %5 INTEGER NOT NULL, %6 %7, %8 INTEGER, %9 %10 NOT NULL, "
                       "%11 %12, %13 %14 NOT NULL, %15 %16, %17 %18, ")
            .arg(maybe, quoted(kRecords), quoted(kIdentity), textType(64), quoted(kOccurrence), quoted(kAddress),
                 textType(100), quoted(kDeviceNo), quoted(kEnrollNo))
            .arg(textType(50), quoted(kName), textType(50), quoted(kTime), timestampType(), quoted(kTimeText),
                 textType(20), quoted(kKind), textType(50)) +
        QStringLiteral("CONSTRAINT %1 UNIQUE (%2, %3, %4, %5))")
            .arg(quoted(QStringLiteral("考勤记录_键")), quoted(kIdentity), quoted(kEnrollNo), quoted(kTime),
                 quoted(kOccurrence));
    // The index takes the same IF NOT EXISTS as the tables, so running createStatements(true) on a
    // database that already has it changes nothing.
    const QString index = QStringLiteral("CREATE INDEX %1%2 ON %3 (%4)")
                              .arg(maybe, quoted(QStringLiteral("考勤记录_时间")), quoted(kRecords), quoted(kTime));
    // The order matters: the index needs 考勤记录 to exist first.
    return {records, index, createTerminalsTable(ifNotExists)};
}

QStringList RecordSchema::migrateStatements() const
{
    const QString old = QStringLiteral("考勤记录_旧版");
    QString rename, timestamp;
    switch (dialect) {
    case Dialect::SqlServer:
        // sp_rename takes the names as N'' string literals, not as quoted identifiers.
        rename = QStringLiteral("EXEC sp_rename N'%1', N'%2'").arg(kRecords, old);
        timestamp = QStringLiteral("CAST(%1 AS DATETIME2(0))").arg(quoted(kTime));
        break;
    // A 16-character old time "YYYY-MM-DD HH:NN" becomes "YYYY-MM-DD HH:NN:00". A 19-character one
    // is kept as it is.
    case Dialect::SQLite:
        rename = QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quoted(kRecords), quoted(old));
        // SQLite keeps timestamps as text; its date functions read "YYYY-MM-DD HH:NN:SS".
        timestamp = QStringLiteral("CASE WHEN length(%1) = 16 THEN %1 || ':00' ELSE %1 END").arg(quoted(kTime));
        break;
    default:
        rename = QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quoted(kRecords), quoted(old));
        timestamp = QStringLiteral("CAST(%1 AS TIMESTAMP)").arg(quoted(kTime));
        break;
    }
    // The rename comes first, which frees the name so that createStatements(false) can make the
    // new 考勤记录.
    QStringList statements{rename};
    statements << createStatements(false);
    // Each old row becomes one new row. 终端 takes the old 设备地址, since old rows were keyed by
    // address, and 序号 is 1. 时间 is the converted timestamp, and 时间文本 keeps the old text exactly.
    statements << QStringLiteral("INSERT INTO %1 (%2) SELECT %3, 1, %3, %4, %5, %6, %7, %8, %9 FROM %10")
                      .arg(quoted(kRecords), recordColumnList(), quoted(kAddress), quoted(kDeviceNo), quoted(kEnrollNo),
                           quoted(kName), timestamp, quoted(kTime), quoted(kKind))
                      .arg(quoted(old));
    // This makes one 考勤终端 row per old address, marked 地址迁移, with the highest 设备号 seen for it; 最后采集
    // is left NULL.
    statements << QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) SELECT %4, '%6', %4, MAX(%5) FROM %7 GROUP BY %4")
                      .arg(quoted(kTerminals), quoted(kIdentity), quoted(kSource), quoted(kAddress), quoted(kDeviceNo),
                           kMigrated, quoted(old));
    // The old table is dropped only after both copies have run.
    statements << QStringLiteral("DROP TABLE %1").arg(quoted(old));
    return statements;
}

QString RecordSchema::migratedCountQuery()
{
    // Counts the 考勤终端 rows of an address that came from migration. A count above zero tells the
    // caller there are old rows to take over.
    return QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ? AND %3 = '%4'")
        .arg(quoted(kTerminals), quoted(kIdentity), quoted(kSource), kMigrated);
}

// With serial S and address A, a row under A moves to S unless S already has one with the same
// 登记号, 时间 and 序号. The rows left under A are what deleteRecordsOf(A) then removes.
QString RecordSchema::adoptUpdate()
{
    // Rows the serial number has already (collected since) stay; the address's copies are deleted after.
    return QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ? AND NOT EXISTS (SELECT 1 FROM %1 AS d WHERE d.%2 = ? "
                          "AND d.%3 = %1.%3 AND d.%4 = %1.%4 AND d.%5 = %1.%5)")
        .arg(quoted(kRecords), quoted(kIdentity), quoted(kEnrollNo), quoted(kTime), quoted(kOccurrence));
}

QString RecordSchema::deleteRecordsOf()
{
    return QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoted(kRecords), quoted(kIdentity));
}

QString RecordSchema::deleteTerminal()
{
    return QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoted(kTerminals), quoted(kIdentity));
}

QString RecordSchema::upsertTerminal() const
{
    // excluded is the row the INSERT tried to add. A known terminal therefore has its 标识, address,
    // number and time replaced, while 终端 stays.
    return QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6) VALUES (?, ?, ?, ?, ?) ON CONFLICT (%2) DO UPDATE SET "
                          "%3 = excluded.%3, %4 = excluded.%4, %5 = excluded.%5, %6 = excluded.%6")
        .arg(quoted(kTerminals), quoted(kIdentity), quoted(kSource), quoted(kAddress), quoted(kDeviceNo),
             quoted(kLastCollected));
}

QString RecordSchema::updateTerminal()
{
    // The placeholders are filled out of order: %2 (终端) sits in the WHERE, so the bound values end
    // with 终端.
    return QStringLiteral("UPDATE %1 SET %3 = ?, %4 = ?, %5 = ?, %6 = ? WHERE %2 = ?")
        .arg(quoted(kTerminals), quoted(kIdentity), quoted(kSource), quoted(kAddress), quoted(kDeviceNo),
             quoted(kLastCollected));
}

QString RecordSchema::insertTerminal()
{
    return QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6) VALUES (?, ?, ?, ?, ?)")
        .arg(quoted(kTerminals), quoted(kIdentity), quoted(kSource), quoted(kAddress), quoted(kDeviceNo),
             quoted(kLastCollected));
}
