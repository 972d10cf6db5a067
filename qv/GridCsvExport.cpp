/*
 * Builds the CSV export of a grid. shownColumns walks the header in visual order and keeps the
 * logical columns that are not hidden, and titles maps those to the band header's titles. write
 * flushes pending rows, opens a CsvWriter, writes the title row and hands the data rows to the
 * shared writeRows template.
 */
#include "GridCsvExport.h"

#include "BandHeaderView.h"
#include "Csv.h"
#include "DataGrid.h"
#include "WorkingTable.h"

namespace GridCsvExport {
QList<int> shownColumns(const DataGrid& grid)
{
    QList<int> columns;
    const QHeaderView* header = grid.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!grid.isColumnHidden(logical))
            columns << logical;
    }
    return columns;
}

QStringList titles(const DataGrid& grid)
{
    QStringList texts;
    for (const int column : shownColumns(grid)) {
        QString title = grid.bandHeader()->title(column);
        // A two-row title "upper|lower" becomes the single cell text "upper lower".
        title.replace(QLatin1Char('|'), QLatin1Char(' '));
        texts << title;
    }
    return texts;
}

Outcome write(DataGrid& grid, const QString& path, const Step& step, QString& error)
{
    if (WorkingTable* table = grid.table())
        table->flushPending(); // rows posted in the last moments belong to the export too
    const QAbstractItemModel* model = grid.model();
    const QList<int> columns = shownColumns(grid);
    CsvWriter writer(path);
    if (!writer.open()) {
        error = writer.errorString();
        return Outcome::Failed;
    }
    writer.addRow(titles(grid));
    return writeRows(writer, model, columns, step, error);
}

} // namespace GridCsvExport
