#pragma once

#include <QString>
#include <QStringList>

// The collector's tables and the statements over them, in the dialect of the
// engine at hand. SQLite, PostgreSQL and SQL Server differ in their text and
// time types, in renaming a table and in making a timestamp out of text;
// everything else is written once.
//
//   考勤记录  one row per record: 终端 (the terminal's serial number, or its
//             address when it cannot tell one), 序号 (occurrence among identical
//             records of that terminal), 设备地址, 设备号, 登记号, 姓名, 时间 (a
//             timestamp), 时间文本 (the time as shown), 类型; unique on
//             (终端, 登记号, 时间, 序号); indexed on 时间.
//   考勤终端  one row per terminal identity: 标识 (how it was identified:
//             序列号, 地址, or 地址迁移 for rows taken over from the table of the
//             earlier version, keyed by address), 设备地址, 设备号, 最后采集 (the
//             host's time of the last collection that stored its records).
struct RecordSchema {
    enum class Dialect { SQLite, PostgreSQL, SqlServer, Other };
    Dialect dialect = Dialect::SQLite;

    static inline const QString kRecords = QStringLiteral("考勤记录");
    static inline const QString kTerminals = QStringLiteral("考勤终端");
    static inline const QString kIdentity = QStringLiteral("终端");
    static inline const QString kOccurrence = QStringLiteral("序号");
    static inline const QString kAddress = QStringLiteral("设备地址");
    static inline const QString kTimeText = QStringLiteral("时间文本");
    static inline const QString kSource = QStringLiteral("标识");
    static inline const QString kLastCollected = QStringLiteral("最后采集");

    static inline const QString kBySerial = QStringLiteral("序列号");
    static inline const QString kByAddress = QStringLiteral("地址");
    static inline const QString kMigrated = QStringLiteral("地址迁移");

    static QString quoted(const QString& name);

    // The record columns in the order every insert binds them:
    // 终端, 序号, 设备地址, 设备号, 登记号, 姓名, 时间, 时间文本, 类型.
    static QStringList recordColumns();
    // The same, quoted and joined by ", ".
    static QString recordColumnList();

    QString textType(int size) const;
    QString timestampType() const;

    // CREATE statements of both tables and the index; ifNotExists where the
    // engine has the clause (SQLite, PostgreSQL).
    QStringList createStatements(bool ifNotExists) const;
    QString createTerminalsTable(bool ifNotExists) const;

    // Turns a table of the earlier version (设备地址, 设备号, 登记号, 姓名, 时间
    // as text, 类型; keyed by address) into the new tables, keeping every row.
    QStringList migrateStatements() const;

    // Taking over rows stored under an address (by the earlier version) for
    // the terminal's serial number; parameters: see RecordDatabase::adopt.
    static QString migratedCountQuery();    // 1: address
    static QString adoptUpdate();           // 1: serial, 2: address, 3: serial
    static QString deleteRecordsOf();       // 1: identity
    static QString deleteTerminal();        // 1: identity

    // The terminal's row in 考勤终端; parameters 终端, 标识, 设备地址, 设备号, 最后采集.
    QString upsertTerminal() const; // SQLite and PostgreSQL
    static QString updateTerminal();   // 标识, 设备地址, 设备号, 最后采集, 终端
    static QString insertTerminal();   // 终端, 标识, 设备地址, 设备号, 最后采集
};
