#pragma once

#include "QvTables.h"
#include "WorkingTable.h"

#include <QDate>

namespace bench {

// Fills QV's record table with n rows as a collection fills it (20 terminals,
// 500 people, a punch every 37 s), for the export benchmarks.
inline void fillRecords(WorkingTable& records, qint64 n)
{
    QvTables::rebuildRecordTable(records);
    const QString kinds[] = {QStringLiteral("上班"), QStringLiteral("下班"), QStringLiteral("外出")};
    const QDate origin(2024, 1, 1);
    for (qint64 i = 0; i < n; ++i) {
        const qint64 secs = i * 37;
        const int inDay = static_cast<int>(secs % 86400);
        records.append();
        records.setFieldValue(QvTables::kDeviceNo, 1 + static_cast<int>(i % 20));
        records.setFieldValue(QvTables::kEnrollNo, QString::number(1 + i % 500));
        records.setFieldValue(QvTables::kName, QString());
        records.setFieldValue(QvTables::kTime, origin.addDays(secs / 86400).toString(QStringLiteral("yyyy-MM-dd")) +
                                                   QString::asprintf(" %02d:%02d:%02d", inDay / 3600, inDay / 60 % 60,
                                                                     inDay % 60));
        records.setFieldValue(QvTables::kKind, kinds[i % 3]);
        records.post();
    }
    records.flushPending();
}

} // namespace bench
