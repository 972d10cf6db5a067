/*
 * Implements the message box, file dialog, event pump and clock interfaces with Qt's standard
 * dialogs, its event loop and the system date. Each message box blocks until it is closed and is
 * titled with the application's display name, or with its plain name when no display name is set.
 * The event pump limits dispatching with a timer that it restarts after each dispatch.
 */
#include "StandardUiServices.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>

namespace {
QString boxTitle()
{
    const QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}
} // namespace

void StandardMessageBoxes::showError(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, boxTitle(), text, QMessageBox::Ok);
}

void StandardMessageBoxes::showInformation(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, boxTitle(), text, QMessageBox::Ok);
}

bool StandardMessageBoxes::askYesNo(QWidget* parent, const QString& text)
{
    // Only the Yes button gives true; any other result of the box counts as No.
    return QMessageBox::question(parent, boxTitle(), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void StandardMessageBoxes::showErrorCancel(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, boxTitle(), text, QMessageBox::Cancel);
}

namespace {
// Open mode accepts only an existing file, and save mode accepts any name. A non-empty fileName is
// preselected, and it changes only when the dialog is accepted with a file chosen.
bool runFileDialog(QWidget* parent, QString& fileName, QFileDialog::AcceptMode mode, const QString& defaultSuffix)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().constFirst();
    return true;
}
} // namespace

bool StandardFileDialogs::chooseOpenFile(QWidget* parent, QString& fileName)
{
    return runFileDialog(parent, fileName, QFileDialog::AcceptOpen, {});
}

bool StandardFileDialogs::chooseSaveFile(QWidget* parent, QString& fileName, const QString& defaultSuffix)
{
    return runFileDialog(parent, fileName, QFileDialog::AcceptSave, defaultSuffix);
}

void StandardEventPump::processEvents()
{
    // The first call always dispatches because the timer has not been started yet. After that,
    // calls within 10 ms of the end of the last dispatch return at once. For example, calls at 0,
    // 4 and 12 ms after a dispatch lead to a dispatch only at 12.
    if (m_sinceDispatch.isValid() && m_sinceDispatch.nsecsElapsed() < kDispatchIntervalNs)
        return;
    QCoreApplication::processEvents();
    m_sinceDispatch.start();
}

void StandardEventPump::pause(int milliseconds)
{
    // The pause blocks the user-interface thread on purpose: the walk over the
    // terminals gives each terminal this much rest after its visit.
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

QDate SystemClock::today() const
{
    return QDate::currentDate();
}
