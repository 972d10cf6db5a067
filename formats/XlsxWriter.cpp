/*
 * Streams rows into an .xlsx workbook through libxlsxwriter, writing to a hidden temporary file
 * beside the target. open() creates that file, the workbook, four cell formats and the first
 * sheet. Each row is then a run of addField()/addNumber() calls in column order, ended by
 * endRow(); when the current sheet is full, endRow() starts another sheet with the same title row.
 * Column widths are gathered from every cell written and applied to all sheets only at commit(),
 * which closes the workbook and hands the file to SaveFile::replace. check() latches the first
 * library error, after which writes are skipped and commit() or cancel() removes the temporary
 * file.
 */
#include "XlsxWriter.h"

#include "SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cstdio>

namespace {
// Upper bound on a column's width, both for the measured text and for the final width with its
// padding.
constexpr int kMaxWidth = 80;
constexpr int kMaxTextLength = 32767; // characters a cell can hold

// Reads count decimal digits starting at from into value, so "0930" gives 930; it returns false at
// the first non-digit. The caller checks the text length first, so every index is in range.
bool digitsAt(QStringView text, qsizetype from, qsizetype count, int& value)
{
    value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    return true;
}

// "YYYY-MM-DD HH:NN" or "YYYY-MM-DD HH:NN:SS", the attendance time texts.
bool parseTime(QStringView text, lxw_datetime& time, bool& withSeconds)
{
    // 16 characters is the form without seconds and 19 the form with them; the separators sit at
    // index 4 and 7 (dashes), 10 (space), and 13 and 16 (colons).
    if (text.size() != 16 && text.size() != 19)
        return false;
    withSeconds = text.size() == 19;
    int year, month, day, hour, minute, second = 0;
    if (text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u' ' || text.at(13) != u':' ||
        (withSeconds && text.at(16) != u':'))
        return false;
    if (!digitsAt(text, 0, 4, year) || !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day) ||
        !digitsAt(text, 11, 2, hour) || !digitsAt(text, 14, 2, minute) || (withSeconds && !digitsAt(text, 17, 2, second)))
        return false;
    // Spreadsheet dates start in 1900; earlier ones stay text.
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return false;
    time = {year, month, day, hour, minute, double(second)};
    return true;
}
} // namespace

XlsxWriter::XlsxWriter(const QString& path) : m_path(path) {}

XlsxWriter::~XlsxWriter()
{
    // Destroying the writer without commit() discards the work: the workbook is closed and the
    // temporary file removed.
    cancel();
}

int XlsxWriter::displayWidth(QStringView text)
{
    int width = 0;
    for (const QChar c : text)
        width += (c.unicode() >= 0x1100 && !c.isLowSurrogate()) ? 2 : (c.isLowSurrogate() ? 0 : 1);
    return width;
}

bool XlsxWriter::check(int lxwError)
{
    // Only the first error is kept as the reason. Once the writer has failed, the result stays
    // false even for later calls that succeed.
    if (lxwError != LXW_NO_ERROR && !m_failed) {
        m_failed = true;
        m_reason = QString::fromUtf8(lxw_strerror(lxw_error(lxwError)));
    }
    return !m_failed;
}

bool XlsxWriter::open(const QString& sheetName, const QList<Column>& columns)
{
    m_sheetName = sheetName;
    m_columns = columns;
    m_widths.clear();
    for (const Column& column : columns)
        m_widths << std::max(displayWidth(column.title), column.kind == Kind::DateTime ? 19 : 4);
    const QFileInfo target(m_path);
    // The temporary file sits in the target's folder under a dotted name. Auto-removal is off
    // because the workbook library opens the file again by name after this QTemporaryFile is gone.
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        m_failed = true;
        m_reason = temp.errorString();
        return false;
    }
    m_tempPath = temp.fileName();
    temp.close();
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    options.use_zip64 = LXW_TRUE;        // big sheets pass the 4 GB of plain zip
    const QByteArray file = QFile::encodeName(m_tempPath);
    m_book = workbook_new_opt(file.constData(), &options);
    if (!m_book) {
        m_failed = true;
        m_reason = QStringLiteral("cannot start the workbook");
        QFile::remove(m_tempPath);
        return false;
    }
    m_titleFormat = workbook_add_format(m_book);
    format_set_bold(m_titleFormat);
    format_set_num_format(m_titleFormat, "@");
    m_textFormat = workbook_add_format(m_book);
    format_set_num_format(m_textFormat, "@"); // typed-over cells stay text too
    m_secondsFormat = workbook_add_format(m_book);
    format_set_num_format(m_secondsFormat, "yyyy-mm-dd hh:mm:ss");
    m_minutesFormat = workbook_add_format(m_book);
    format_set_num_format(m_minutesFormat, "yyyy-mm-dd hh:mm");
    return startSheet();
}

bool XlsxWriter::startSheet()
{
    ++m_sheets;
    // The first sheet takes the given name and later sheets append their number, as in "Records
    // (2)"; names are cut to the spreadsheet's 31-character limit.
    const QString name = m_sheets == 1 ? m_sheetName : QStringLiteral("%1 (%2)").arg(m_sheetName).arg(m_sheets);
    m_sheet = workbook_add_worksheet(m_book, name.left(31).toUtf8().constData());
    if (!m_sheet)
        return check(LXW_ERROR_MEMORY_MALLOC_FAILED);
    m_sheetList << m_sheet;
    // Widths are kept per column until commit; the sheet's <cols> is written at close.
    m_sheetRow = 0;
    for (int c = 0; c < m_columns.size(); ++c)
        check(worksheet_write_string(m_sheet, 0, lxw_col_t(c), m_columns.at(c).title.toUtf8().constData(),
                                     m_titleFormat));
    // Row 0 holds the titles and stays visible while scrolling; data starts at row 1.
    worksheet_freeze_panes(m_sheet, 1, 0);
    m_sheetRow = 1;
    m_column = 0;
    return !m_failed;
}

void XlsxWriter::writeText(QStringView text)
{
    // Text beyond what a cell can hold is dropped, and the width counts at most 80 cells of the
    // kept part. An empty field writes no cell, so the cell stays blank, although the caller still
    // moves to the next column.
    const QStringView kept = text.left(kMaxTextLength);
    m_widths[m_column] = std::max(m_widths.at(m_column), std::min(displayWidth(kept), kMaxWidth));
    if (!kept.isEmpty())
        check(worksheet_write_string(m_sheet, lxw_row_t(m_sheetRow), lxw_col_t(m_column),
                                     kept.toUtf8().constData(), m_textFormat));
}

void XlsxWriter::addField(QStringView field)
{
    if (m_failed || m_column >= m_columns.size())
        return;
    switch (m_columns.at(m_column).kind) {
    case Kind::Text:
        writeText(field);
        break;
    case Kind::Number: {
        bool ok = false;
        const double value = field.toDouble(&ok);
        // A blank field is not taken as a number. A parsed number goes through addNumber(), which
        // advances the column itself; that is why this case returns instead of breaking.
        if (ok && !field.trimmed().isEmpty()) {
            addNumber(value);
            return;
        }
        writeText(field);
        break;
    }
    case Kind::DateTime: {
        lxw_datetime time;
        bool withSeconds = false;
        // A time text that doesn't parse, including one with a year before 1900, is kept as a text
        // cell.
        if (parseTime(field, time, withSeconds))
            check(worksheet_write_datetime(m_sheet, lxw_row_t(m_sheetRow), lxw_col_t(m_column), &time,
                                           withSeconds ? m_secondsFormat : m_minutesFormat));
        else
            writeText(field);
        break;
    }
    }
    ++m_column;
}

void XlsxWriter::addNumber(double value)
{
    if (m_failed || m_column >= m_columns.size())
        return;
    // The width comes from the number printed with 15 significant digits, so 1234.5 gives 6.
    const int width = displayWidth(QString::number(value, 'g', 15));
    m_widths[m_column] = std::max(m_widths.at(m_column), width);
    check(worksheet_write_number(m_sheet, lxw_row_t(m_sheetRow), lxw_col_t(m_column), value, nullptr));
    ++m_column;
}

void XlsxWriter::endRow()
{
    if (m_failed)
        return;
    ++m_rows;
    ++m_sheetRow;
    m_column = 0;
    // m_rows counts data rows across all sheets. Once a sheet's row index reaches kSheetRows
    // (title row included), the next row goes to a new sheet.
    if (m_sheetRow >= kSheetRows)
        startSheet();
}

bool XlsxWriter::commit()
{
    if (!m_book)
        return false;
    if (!m_failed) {
        // Every sheet has the same columns; a little room beyond the widest text.
        for (lxw_worksheet* sheet : m_sheetList)
            for (int c = 0; c < m_columns.size(); ++c)
                check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::min(m_widths.at(c) + 2, kMaxWidth),
                                           nullptr));
    }
    // Closing writes out the workbook even after a failure. m_book is cleared so that cancel() and
    // the destructor don't close it a second time.
    const lxw_error closed = workbook_close(m_book);
    m_book = nullptr;
    check(closed);
    // The target is handed over only if every step succeeded; otherwise the temporary file is
    // removed.
    if (!m_failed && !SaveFile::replace(m_tempPath, m_path, m_reason))
        m_failed = true;
    if (m_failed)
        QFile::remove(m_tempPath);
    m_tempPath.clear();
    return !m_failed;
}

void XlsxWriter::cancel()
{
    // After commit(), both the workbook and the temporary path are already cleared, so this does
    // nothing.
    if (m_book) {
        workbook_close(m_book);
        m_book = nullptr;
    }
    if (!m_tempPath.isEmpty()) {
        QFile::remove(m_tempPath);
        m_tempPath.clear();
    }
}

QString XlsxWriter::errorString() const
{
    // Shows the path with the platform's separators, followed by the first reason recorded.
    return QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(m_path), m_reason);
}
