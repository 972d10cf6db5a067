// Exports a record grid of n rows (filled as a collection fills it) to a CSV
// file, the way the grid's "导出CSV文件…" writes it.
#include "BenchSupport.h"
#include "DataGrid.h"
#include "ExportBenchRecords.h"
#include "GridCsvExport.h"
#include "QvTables.h"
#include "WorkingTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
// Fills a record table with n rows, shows five of its columns in a grid at the given widths, and
// times only the CSV write; the file's size in MB and the number of progress calls go onto the
// result line.
void runOne(qint64 n)
{
    WorkingTable records(QStringLiteral("records"));
    bench::fillRecords(records, n);
    DataGrid grid;
    grid.setTable(&records, {{QvTables::kDeviceNo, 60},
                             {QvTables::kEnrollNo, 60},
                             {QvTables::kName, 80},
                             {QvTables::kTime, 140},
                             {QvTables::kKind, 70}});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.csv"));
    int steps = 0;
    QElapsedTimer clock;
    clock.start();
    QString error;
    const auto outcome = GridCsvExport::write(
        grid, path,
        [&steps](qsizetype, qsizetype) {
            ++steps;
            QCoreApplication::processEvents();
            return true;
        },
        error);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (outcome != GridCsvExport::Outcome::Written)
        qFatal("export failed: %s", qPrintable(error));
    bench::printResult("export_csv", n, seconds,
                       QStringLiteral("mb=%1 progress_steps=%2")
                           .arg(QFileInfo(path).size() / 1e6, 0, 'f', 1)
                           .arg(steps));
}
} // namespace

int main(int argc, char* argv[])
{
    // With no display, the offscreen platform lets QApplication start; a platform already set in
    // the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // runSizes starts each size in its own process, so the rss_mb on each line is that size's own.
    return bench::runSizes(argc, argv, {100'000, 1'000'000, 4'000'000}, runOne);
}
