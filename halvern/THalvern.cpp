/*
 * Builds the framework component and shows its date-range prompt. The constructor points the host
 * system at one platform object shared by the process and fills missing message and clock services
 * with static standard ones. It gives the schema helpers a clock that asks the current host, so a
 * later setHostSystem changes the time they see. hv_SYS_GetDateArea runs the dialog modally over
 * the window that owns the component.
 */
#include "THalvern.h"

#include "PlatformHostSystem.h"
#include "StandardUiServices.h"
#include "THV.h"
#include "TfrmhvDateArea.h"

#include <QApplication>
#include <QWidget>

namespace {
IHostSystem& platformHostSystem()
{
    // A function-local static, built on first use and shared by every component.
    static PlatformHostSystem platform;
    return platform;
}
} // namespace

THalvern::THalvern(QObject* owner, const UiServices& services)
    : QObject(owner)
    , m_services(services)
    , m_schema([this] { return m_host->now(); })
{
    m_host = &platformHostSystem();
    // Static, so the pointers stored in m_services stay valid after the constructor returns.
    static StandardMessageBoxes standardMessages;
    static SystemClock systemClock;
    if (!m_services.messages)
        m_services.messages = &standardMessages;
    if (!m_services.clock)
        m_services.clock = &systemClock;

    m_dialogOwner = this;
    m_hv = new THV(this);
}

THalvern::~THalvern() = default;

void THalvern::setHostSystem(IHostSystem* host)
{
    // Passing nullptr restores the platform host.
    m_host = host ? host : &platformHostSystem();
}

QWidget* THalvern::dialogHostWindow() const
{
    // m_dialogOwner is the component, so its parent is the owner given to the constructor; when
    // that is a widget, its top-level window is used.
    if (auto* ownerWidget = qobject_cast<QWidget*>(m_dialogOwner->parent()))
        return ownerWidget->window();
    return QApplication::activeWindow();
}

void THalvern::hv_SYS_GetDateArea(QString& start, QString& end)
{
    // In Qt a window's parent must be a window, so the dialog sits on the
    // host window; it lives for this call only.
    QWidget* host = dialogHostWindow();
    TfrmhvDateArea dialog(m_services, host);
    dialog.setDateTexts(start, end);
    dialog.centreOver(host);
    dialog.exec();
}

void applyMainWindowStoredValues(THalvern& component)
{
    // The font size and page width become 0 here, unlike their construction values of 10 and 20.
    component.setPrt_PrinterIndex(0);
    component.setPrt_IsHorizontal(false);
    component.setPrt_PrinterFontSize(0);
    component.setPrt_PageWidth(0);
    component.setPrt_PageLines(0);
    component.setPrt_BlankLinesForEnter(0);
    component.setPrt_BlankLinesForEnd(0);
}
