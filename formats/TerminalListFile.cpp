/*
 * Reads and writes the terminal-list CSV. read() refuses a non-regular path, bounds the bytes
 * read, requires strict UTF-8, maps header titles to known columns, and sorts each further record
 * into accepted rows or rejected ones with their line. write() puts out the header from
 * TerminalEntry::columns() and one row per terminal through CsvWriter.
 */
#include "TerminalListFile.h"

#include "Csv.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <sys/stat.h>

namespace TerminalListFile {

bool read(const QString& path, Contents& contents, QString& error)
{
    // contents is cleared first, so after any failure the caller sees no rows left over from an
    // earlier read.
    contents = {};
    const QString shown = QDir::toNativeSeparators(path);
    struct stat status = {};
    // A failed stat() is not reported here: the open below reports a missing or unreadable file
    // with its own message.
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error = QStringLiteral("“%1”不是普通文件（设备列表须是CSV文件）").arg(shown);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("无法读取文件“%1”：%2").arg(shown, file.errorString());
        return false;
    }
    // Read at most one byte past the limit: a file that grows while it is read stays bounded too.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("无法读取文件“%1”：%2").arg(shown, file.errorString());
        return false;
    }
    if (bytes.size() > kMaxFileBytes) {
        error = QStringLiteral("文件“%1”超过设备列表的大小上限（%2字节）").arg(shown).arg(kMaxFileBytes);
        return false;
    }
    QStringDecoder decode(QStringConverter::Utf8);
    const QString text = decode(bytes);
    if (decode.hasError()) {
        error = QStringLiteral("文件“%1”不是UTF-8文本").arg(shown);
        return false;
    }
    const QList<Csv::Record> records = Csv::parse(text);
    // The first record is the header. With no records at all, size() - 1 is -1 and passes, and the
    // missing device-number column fails below.
    if (records.size() - 1 > kMaxTerminals) {
        error = QStringLiteral("文件“%1”有%2行，超过设备列表的上限（%3台考勤机）")
                    .arg(shown)
                    .arg(records.size() - 1)
                    .arg(kMaxTerminals);
        return false;
    }
    const QStringList known = TerminalEntry::columns();
    QList<QString> columnOf; // header position -> column name (empty: ignored)
    if (!records.isEmpty())
        for (const QString& title : records.first().fields)
            columnOf << (known.contains(title.trimmed()) ? title.trimmed() : QString());
    if (!columnOf.contains(TerminalEntry::kDeviceNo)) {
        error = QStringLiteral("文件“%1”不是设备列表：第一行应为列名（%2）")
                    .arg(QDir::toNativeSeparators(path), known.join(QLatin1Char(',')));
        return false;
    }
    for (qsizetype r = 1; r < records.size(); ++r) {
        const Csv::Record& record = records.at(r);
        TerminalEntry entry;
        for (qsizetype i = 0; i < columnOf.size(); ++i)
            if (!columnOf.at(i).isEmpty())
                entry.setValue(columnOf.at(i), i < record.fields.size() ? record.fields.at(i) : QString());
        if (const auto problem = entry.checkStored())
            contents.rejected << Rejected{record.line, problem->message};
        else
            contents.terminals << Row{record.line, entry};
    }
    return true;
}

bool write(const QString& path, const QList<TerminalEntry>& terminals, QString& error)
{
    CsvWriter writer(path);
    if (writer.open()) {
        const QStringList columns = TerminalEntry::columns();
        writer.addRow(columns);
        for (const TerminalEntry& terminal : terminals) {
            for (const QString& column : columns)
                writer.addField(terminal.value(column));
            writer.endRow();
        }
        if (writer.commit())
            return true;
    }
    error = writer.errorString();
    return false;
}

QString describe(const QList<Rejected>& rejected)
{
    QStringList lines;
    for (const Rejected& r : rejected)
        lines << QStringLiteral("第%1行：%2").arg(r.line).arg(r.reason);
    return lines.join(QLatin1Char('\n'));
}

} // namespace TerminalListFile
