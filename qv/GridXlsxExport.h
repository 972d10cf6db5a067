#pragma once

#include "GridCsvExport.h"

class DataGrid;

// Writes every row of a grid to an Excel workbook (XlsxWriter): the same
// columns, titles and order as the CSV export (GridCsvExport), with cells a
// spreadsheet keeps as they are: whole-number columns as numbers (but
// 登记号, an ID, always as text), 时间 as date-time cells, everything else as
// text cells.
namespace GridXlsxExport {

using Step = GridCsvExport::Step;
using Outcome = GridCsvExport::Outcome;

Outcome write(DataGrid& grid, const QString& path, const QString& sheetName, const Step& step, QString& error);

} // namespace GridXlsxExport
