/*
 * Writes and reads the CSV files described in the header. CsvWriter escapes each field through
 * Csv::appendField and gathers rows as text. It converts them to UTF-8 in blocks and hands them to
 * a SaveFile or to a caller's device; open() must come first, and commit() or cancel() last.
 * parse() is the reverse path: one pass over the text splits quoted and bare fields and tags each
 * record with its starting line. readFile() decodes a file as UTF-8 and feeds it to parse().
 */
#include "Csv.h"

#include "TerminalText.h"

#include <QFile>
#include <QDir>
#include <QStringDecoder>

namespace Csv {

void appendField(QString& row, QStringView raw)
{
    // Line breaks are kept (quoted below); every other control character is
    // written as its visible escape, so that no file carries a raw one.
    QString escaped;
    // field stays a view of raw unless an escaped copy is needed, so most fields are appended
    // without a copy.
    QStringView field = raw;
    for (const QChar c : raw) {
        if (TerminalText::isControl(c) && c != QLatin1Char('\n') && c != QLatin1Char('\r')) {
            // The whole field is escaped once, on the first control character found.
            escaped = TerminalText::visible(raw, true);
            field = escaped;
            break;
        }
    }
    // Example: a field that starts with a blank, such as " a", is written as "" a"" inside quotes;
    // a"b holds a quote and is written as "a""b".
    bool quote = !field.isEmpty() && (field.front() == QLatin1Char(' ') || field.back() == QLatin1Char(' ') ||
                                      field.front() == QLatin1Char('\t') || field.back() == QLatin1Char('\t'));
    for (const QChar c : field) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            quote = true;
            break;
        }
    }
    if (!quote) {
        row += field;
        return;
    }
    row += QLatin1Char('"');
    for (const QChar c : field) {
        if (c == QLatin1Char('"'))
            row += QLatin1Char('"');
        row += c;
    }
    row += QLatin1Char('"');
}

QList<Record> parse(QStringView text)
{
    QList<Record> records;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // A byte-order mark is skipped only as the very first character.
    if (n > 0 && text.at(0) == QChar(0xFEFF))
        i = 1;
    int line = 1;
    Record record;
    QString field;
    bool rowHasContent = false; // a row with only an empty field is a blank line
    auto endField = [&] {
        record.fields << field;
        field.clear();
    };
    auto endRow = [&] {
        endField();
        if (rowHasContent)
            records << record;
        record = Record{};
        rowHasContent = false;
    };
    while (i < n) {
        // The line number is taken at a row's first character, so a record whose quoted field
        // spans lines still reports where it began.
        if (!rowHasContent && record.fields.isEmpty() && field.isEmpty())
            record.line = line;
        const QChar c = text.at(i);
        // Only a quote at the start of a field opens quoting. A quote later in a bare field is
        // kept as a character, and characters after a closing quote join the same field, so "ab"c
        // reads as abc.
        if (c == QLatin1Char('"') && field.isEmpty()) {
            rowHasContent = true;
            ++i;
            // Quoted field: up to the closing quote; "" is one quote.
            while (i < n) {
                const QChar q = text.at(i);
                if (q == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // Line breaks inside quotes still advance the count, with CR LF counted once at
                // its LF.
                if (q == QLatin1Char('\n') || (q == QLatin1Char('\r') && !(i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))))
                    ++line;
                field += q;
                ++i;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            rowHasContent = true;
            endField();
            ++i;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            ++i;
            endRow();
            ++line;
        } else {
            rowHasContent = true;
            field += c;
            ++i;
        }
    }
    // A last row without a line break is kept; a trailing break leaves nothing pending, so no
    // empty record follows it.
    if (rowHasContent || !field.isEmpty())
        endRow();
    return records;
}

bool readFile(const QString& path, QList<Record>& records, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("无法读取文件“%1”：%2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("无法读取文件“%1”：%2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    // Any invalid UTF-8 sequence sets hasError(), and the file is refused rather than read with
    // replacement characters.
    QStringDecoder decode(QStringConverter::Utf8);
    const QString text = decode(bytes);
    if (decode.hasError()) {
        error = QStringLiteral("文件“%1”不是UTF-8文本").arg(QDir::toNativeSeparators(path));
        return false;
    }
    records = parse(text);
    return true;
}

} // namespace Csv

// m_device points at the SaveFile's device; open(), commit() and cancel() compare against it to
// tell the file case from the given-device case.
CsvWriter::CsvWriter(const QString& path) : m_path(path), m_file(path), m_device(m_file.device()) {}

// The SaveFile with an empty path is never opened, since m_device differs from its device; "-"
// only names the target in errorString().
CsvWriter::CsvWriter(QIODevice* device) : m_path(QStringLiteral("-")), m_file(QString()), m_device(device) {}

bool CsvWriter::open()
{
    if (m_device == m_file.device() && !m_file.open()) {
        m_failed = true;
        m_reason = m_file.errorString();
        return false;
    }
    // The byte-order mark begins the buffer, so it precedes every row.
    m_buffer = QByteArrayLiteral("\xEF\xBB\xBF");
    return true;
}

void CsvWriter::addField(QStringView field)
{
    if (!m_firstField)
        m_row += QLatin1Char(',');
    m_firstField = false;
    Csv::appendField(m_row, field);
}

void CsvWriter::addField(int value)
{
    if (!m_firstField)
        m_row += QLatin1Char(',');
    m_firstField = false;
    m_row += QString::number(value);
}

void CsvWriter::endRow()
{
    m_row += QLatin1String("\r\n");
    m_firstField = true;
    // Rows stay as UTF-16 text until 32 KiB gather, then move to the byte buffer, which is written
    // once it reaches 256 KiB. A write failure here is only recorded, and commit() reports it.
    if (m_row.size() >= 32 * 1024) {
        m_buffer += m_row.toUtf8();
        m_row.clear();
        if (m_buffer.size() >= 256 * 1024)
            flushBuffer();
    }
}

void CsvWriter::addRow(const QStringList& fields)
{
    for (const QString& field : fields)
        addField(field);
    endRow();
}

bool CsvWriter::flushBuffer()
{
    if (m_failed)
        return false;
    // A short write marks the writer failed; from then on flushBuffer() writes nothing and returns
    // false.
    if (!m_buffer.isEmpty() && m_device->write(m_buffer) != m_buffer.size()) {
        m_failed = true;
        m_reason = m_device->errorString();
    }
    m_buffer.clear();
    return !m_failed;
}

bool CsvWriter::commit()
{
    // A writer whose open() failed or never ran has a closed device and reports failure.
    if (!m_device->isOpen())
        return false;
    // Any text not yet moved is flushed with the rest, including the fields of a row not ended by
    // endRow().
    m_buffer += m_row.toUtf8();
    m_row.clear();
    if (m_device != m_file.device())
        return flushBuffer();
    if (!flushBuffer()) {
        // Dropping the temporary file leaves the target with its old contents.
        m_file.cancel();
        return false;
    }
    if (!m_file.commit()) {
        m_failed = true;
        m_reason = m_file.errorString();
        return false;
    }
    return true;
}

void CsvWriter::cancel()
{
    // For a given device nothing is undone: rows already written stay there.
    if (m_device == m_file.device())
        m_file.cancel(); // the target stays as it was
}

QString CsvWriter::errorString() const
{
    return QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(m_path), m_reason);
}
