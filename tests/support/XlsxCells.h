#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

// A workbook as read back by openpyxl (Debian python3-openpyxl), a reader
// that is not the project's writer: {"sheets": [{"name", "widths": {"A": w},
// "rows": [[{"t": type, "v": value, "f": number format}]]}]}. Empty object
// when it could not be read; error then says why.
inline QJsonObject readXlsx(const QString& path, QString& error)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(XLSX_CELLS_SCRIPT), path});
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        error = QString::fromUtf8(python.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// One cell as "type:value" ("s:0001", "n:7", "d:2024-05-03 08:05:00", "n:null" for an empty one).
inline QString cellText(const QJsonObject& book, int sheet, int row, int column)
{
    const QJsonObject cell =
        book.value(QStringLiteral("sheets")).toArray().at(sheet).toObject().value(QStringLiteral("rows")).toArray()
            .at(row).toArray().at(column).toObject();
    const QJsonValue v = cell.value(QStringLiteral("v"));
    const QString value = v.isDouble() ? QString::number(v.toDouble(), 'g', 17) : v.isNull() ? QStringLiteral("null")
                                                                                         : v.toString();
    return cell.value(QStringLiteral("t")).toString() + QLatin1Char(':') + value;
}
