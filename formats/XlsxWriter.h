#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// Writes an Excel workbook (.xlsx) for people who open records in a
// spreadsheet: IDs and names go in as text cells, so 0001, 1E5 or an
// 18-digit number stay as they are and a name starting with "=" is never a
// formula; times go in as date-time cells with a date-time format. Rows are
// streamed to disk (memory stays flat however many rows), a sheet that
// reaches the format's row limit continues on a new sheet under the same
// titles, column widths follow the widest text, and the file is written
// beside the target and replaces it only at commit().
class XlsxWriter {
public:
    enum class Kind { Text, Number, DateTime };
    struct Column {
        QString title;
        Kind kind = Kind::Text;
    };

    // Rows per sheet, the title row included (the format's limit).
    static constexpr int kSheetRows = 1048576;

    explicit XlsxWriter(const QString& path);
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    // Starts the workbook with one sheet named sheetName and the title row.
    bool open(const QString& sheetName, const QList<Column>& columns);

    // One cell of the current row, in column order, as the column's kind says:
    // a Number column takes a whole or decimal number (else the text is
    // kept), a DateTime column a time text "YYYY-MM-DD HH:NN[:SS]" (shown
    // with or without seconds as given; other texts are kept as text).
    void addField(QStringView field);
    void addNumber(double value);
    void endRow();

    bool commit();
    void cancel();

    // "无法写入文件“PATH”：REASON"
    QString errorString() const;

    qint64 rowsWritten() const { return m_rows; }

    // Display width of a text in character cells (a CJK character takes two).
    static int displayWidth(QStringView text);

private:
    bool startSheet();
    void writeText(QStringView text);
    bool check(int lxwError);

    QString m_path;
    QString m_tempPath;
    QByteArray m_tempDir;
    QString m_sheetName;
    QList<Column> m_columns;
    QList<int> m_widths;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    QList<lxw_worksheet*> m_sheetList;
    lxw_format* m_titleFormat = nullptr;
    lxw_format* m_textFormat = nullptr;
    lxw_format* m_secondsFormat = nullptr;
    lxw_format* m_minutesFormat = nullptr;
    int m_sheets = 0;
    int m_sheetRow = 0;
    int m_column = 0;
    qint64 m_rows = 0;
    bool m_failed = false;
    QString m_reason;
};
