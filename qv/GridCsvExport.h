#pragma once

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>

class DataGrid;

// Writes every row of a grid to a CSV file (Csv.h): the columns the grid
// shows, in their current order, under their titles as the grid shows them (a
// two-row title "upper|lower" becomes "upper lower"), and the rows in the
// grid's current sort. Hidden columns stay out.
namespace GridCsvExport {

QStringList titles(const DataGrid& grid);

// The logical columns the grid shows, in their shown order.
QList<int> shownColumns(const DataGrid& grid);

// Asked every ~30 ms with the rows written so far and the total; answering
// false cancels the export (the target file stays as it was).
using Step = std::function<bool(qsizetype done, qsizetype total)>;

enum class Outcome { Written, Cancelled, Failed };

// error names the file when the outcome is Failed.
Outcome write(DataGrid& grid, const QString& path, const Step& step, QString& error);

// Writes the model's rows, the given columns of each, through an open writer
// (CsvWriter, XlsxWriter) and commits it; asks step every ~30 ms.
template <class Writer>
Outcome writeRows(Writer& writer, const QAbstractItemModel* model, const QList<int>& columns, const Step& step,
                  QString& error)
{
    const qsizetype total = model ? model->rowCount() : 0;
    QElapsedTimer sinceStep;
    sinceStep.start();
    for (int row = 0; row < total; ++row) {
        for (const int column : columns)
            writer.addField(model->data(model->index(row, column)).toString());
        writer.endRow();
        if ((row & 0x3FF) == 0x3FF && sinceStep.elapsed() >= 30) {
            if (step && !step(row + 1, total)) {
                writer.cancel();
                return Outcome::Cancelled;
            }
            sinceStep.restart();
        }
    }
    if (!writer.commit()) {
        error = writer.errorString();
        return Outcome::Failed;
    }
    return Outcome::Written;
}

} // namespace GridCsvExport
