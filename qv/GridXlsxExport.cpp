/*
 * Builds the workbook export on the CSV export's choice of columns and titles, adding a cell kind
 * for each column from the working table's field list. It flushes pending rows, decides each shown
 * column's kind, opens the XlsxWriter with the sheet name and those columns, and reuses writeRows
 * for the data.
 */
#include "GridXlsxExport.h"

#include "AttendanceText.h"
#include "DataGrid.h"
#include "WorkingTable.h"
#include "XlsxWriter.h"

namespace GridXlsxExport {

Outcome write(DataGrid& grid, const QString& path, const QString& sheetName, const Step& step, QString& error)
{
    WorkingTable* table = grid.table();
    if (table)
        table->flushPending(); // rows posted in the last moments belong to the export too
    const QAbstractItemModel* model = grid.model();
    const QList<int> columns = GridCsvExport::shownColumns(grid);
    const QStringList titles = GridCsvExport::titles(grid);
    QList<XlsxWriter::Column> kinds;
    const auto fields = table ? table->fields() : QList<WorkingTable::FieldDef>{};
    for (qsizetype i = 0; i < columns.size(); ++i) {
        XlsxWriter::Kind kind = XlsxWriter::Kind::Text;
        // Shown columns are matched to fields by logical index. A column past the field list, or a
        // grid without a table, stays text.
        if (columns.at(i) < fields.size()) {
            const WorkingTable::FieldDef& field = fields.at(columns.at(i));
            if (field.name == AttendanceText::kTime)
                kind = XlsxWriter::Kind::DateTime;
            else if (field.type == WorkingTable::FieldType::Integer && field.name != AttendanceText::kEnrollNo)
                kind = XlsxWriter::Kind::Number;
        }
        kinds << XlsxWriter::Column{titles.at(i), kind};
    }
    XlsxWriter writer(path);
    if (!writer.open(sheetName, kinds)) {
        error = writer.errorString();
        return Outcome::Failed;
    }
    return GridCsvExport::writeRows(writer, model, columns, step, error);
}

} // namespace GridXlsxExport
