/*
 * Gives the main window's grids their right-click menus of export and import actions.
 * installGridMenus creates each grid's actions, and installMenu shows them on request, disabled
 * while the window reports isRunning. A chosen action asks services.files for a path, starting
 * from one in the home folder. exportGrid then runs the CSV or workbook writer behind a
 * cancellable progress dialog, or DeviceListTransfer reads or writes the device list of
 * Ado_DataSet_QVJ. Errors go to services.messages.
 */
#include "GridMenus.h"

#include "DataGrid.h"
#include "DeviceListTransfer.h"
#include "GridCsvExport.h"
#include "GridXlsxExport.h"
#include "TfrmMain.h"
#include "WorkingTable.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QProgressDialog>

namespace {
// For example, baseName 考勤数据 with the default suffix gives 考勤数据.csv in the home folder.
QString suggestedPath(const QString& baseName, const QString& suffix = QStringLiteral("csv"))
{
    return QDir::home().filePath(baseName + QLatin1Char('.') + suffix);
}

// Writes the grid with a progress dialog that keeps the window painted and
// lets the user cancel; the dialog is window-modal, so nothing can change the
// table while the rows are written.
void exportGrid(DataGrid& grid, const UiServices& services, const QString& path, const QString& sheetName = {})
{
    QProgressDialog progress(QStringLiteral("正在导出到“%1”…").arg(QDir::toNativeSeparators(path)),
                             QStringLiteral("取消"), 0, 100, grid.window());
    progress.setObjectName(QStringLiteral("ExportProgress"));
    // The sheet name alone selects the workbook writer; an empty one means CSV.
    const bool workbook = !sheetName.isEmpty();
    progress.setWindowTitle(workbook ? QStringLiteral("导出Excel文件") : QStringLiteral("导出CSV文件"));
    progress.setWindowModality(Qt::WindowModal);
    // The dialog stays hidden unless the export looks to take longer than 400 ms, so short exports
    // show nothing.
    progress.setMinimumDuration(400);
    // Keeps the dialog from resetting itself when the value reaches 100, since a step may report
    // 100 before the final commit.
    progress.setAutoReset(false);
    progress.setValue(0);
    QString error;
    const GridCsvExport::Step step = [&](qsizetype done, qsizetype total) {
        // Percent of rows written: 2048 of 10000 gives 20; a total of zero gives 100 instead of
        // dividing by zero.
        progress.setValue(total > 0 ? int(done * 100 / total) : 100);
        // Pumping events keeps the window painted and lets a click on 取消 reach the dialog before
        // wasCanceled is read.
        services.events->processEvents();
        return !progress.wasCanceled();
    };
    const auto outcome = workbook ? GridXlsxExport::write(grid, path, sheetName, step, error)
                                  : GridCsvExport::write(grid, path, step, error);
    progress.close();
    // Only Failed is reported; a cancelled export needs no message.
    if (outcome == GridCsvExport::Outcome::Failed)
        services.messages->showError(grid.window(), error);
}

QAction* addMenuAction(DataGrid* grid, const char* name, const QString& text)
{
    auto* action = new QAction(text, grid);
    action->setObjectName(QLatin1String(name));
    // The shortcut works only while focus is in this grid or its children, so Ctrl+E on one grid
    // does not trigger another grid's export.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid->addAction(action);
    return action;
}

void installMenu(DataGrid* grid, const QList<QAction*>& entries, TfrmMain* window)
{
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(grid, &QWidget::customContextMenuRequested, grid, [grid, entries, window](const QPoint& at) {
        QMenu menu(grid);
        menu.setObjectName(QStringLiteral("GridMenu"));
        for (QAction* action : entries) {
            // Enabled state is set afresh each time the menu opens, from isRunning at that moment.
            action->setEnabled(!window->isRunning());
            menu.addAction(action);
        }
        menu.exec(grid->viewport()->mapToGlobal(at));
    });
}

QAction* addCsvExport(DataGrid* grid, TfrmMain* window, const UiServices& services, const QString& baseName)
{
    QAction* action = addMenuAction(grid, "ExportCsv", QStringLiteral("导出CSV文件…"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    QObject::connect(action, &QAction::triggered, grid, [grid, window, services, baseName] {
        // Checked again here because the shortcut fires without the menu, where the disabling
        // happens.
        if (window->isRunning())
            return;
        QString path = suggestedPath(baseName);
        if (services.files->chooseSaveFile(window, path, QStringLiteral("csv")))
            exportGrid(*grid, services, path);
    });
    return action;
}

// The same rows as an Excel workbook, for people who open them in a spreadsheet.
QAction* addXlsxExport(DataGrid* grid, TfrmMain* window, const UiServices& services, const QString& baseName)
{
    QAction* action = addMenuAction(grid, "ExportXlsx", QStringLiteral("导出Excel文件…"));
    QObject::connect(action, &QAction::triggered, grid, [grid, window, services, baseName] {
        if (window->isRunning())
            return;
        QString path = suggestedPath(baseName, QStringLiteral("xlsx"));
        if (services.files->chooseSaveFile(window, path, QStringLiteral("xlsx")))
            exportGrid(*grid, services, path, baseName);
    });
    return action;
}
} // namespace

void installGridMenus(TfrmMain& window, const UiServices& services)
{
    TfrmMain* w = &window;
    DataGrid* devices = window.DBGridEh_QVJ;

    QAction* exportDevices = addCsvExport(devices, w, services, QStringLiteral("考勤机设备列表"));
    QAction* importList = addMenuAction(devices, "ImportDeviceList", QStringLiteral("导入设备列表…"));
    QObject::connect(importList, &QAction::triggered, devices, [w, services] {
        if (w->isRunning())
            return;
        QString path = suggestedPath(QStringLiteral("设备列表"));
        if (!services.files->chooseOpenFile(w, path))
            return;
        DeviceListTransfer::ImportResult result;
        QString error;
        // On false the error is shown and nothing else. Otherwise result gives the added count and
        // the rejected rows.
        if (!DeviceListTransfer::importFile(*w->Ado_DataSet_QVJ, path, result, error)) {
            services.messages->showError(w, error);
            return;
        }
        const QString file = QDir::toNativeSeparators(path);
        // Any rejected row turns the summary into an error message that lists those rows.
        if (result.rejected.isEmpty())
            services.messages->showInformation(w, QStringLiteral("从“%1”添加了%2台考勤机").arg(file).arg(result.added));
        else
            services.messages->showError(w, QStringLiteral("从“%1”添加了%2台考勤机，以下%3行未添加：\n%4")
                                                .arg(file)
                                                .arg(result.added)
                                                .arg(result.rejected.size())
                                                .arg(TerminalListFile::describe(result.rejected)));
    });
    QAction* exportList = addMenuAction(devices, "ExportDeviceList", QStringLiteral("导出设备列表…"));
    QObject::connect(exportList, &QAction::triggered, devices, [w, services] {
        if (w->isRunning())
            return;
        QString path = suggestedPath(QStringLiteral("设备列表"));
        if (!services.files->chooseSaveFile(w, path, QStringLiteral("csv")))
            return;
        QString error;
        if (!DeviceListTransfer::exportFile(*w->Ado_DataSet_QVJ, path, error))
            services.messages->showError(w, error);
    });
    QAction* workbookDevices = addXlsxExport(devices, w, services, QStringLiteral("考勤机设备列表"));
    installMenu(devices, {exportDevices, workbookDevices, importList, exportList}, w);

    // The person and attendance grids get only the two grid exports, each named after its content
    // for the suggested file and sheet.
    for (const auto& [grid, name] : {std::pair{window.DBGridEh_PE, QStringLiteral("注册人员信息")},
                                     std::pair{window.DBGridEh_QV, QStringLiteral("考勤数据")}})
        installMenu(grid, {addCsvExport(grid, w, services, name), addXlsxExport(grid, w, services, name)}, w);
}
