#include "RecentEvents.h"

#include "RunningShell.h"

#include "Services/Events/EventLog.h"
#include "Views/Tray/StatusPanel.h"
#include "Views/Tray/TrayController.h"

#include <QLabel>

QStringList RecentEvents::recorded(RunningShell& running)
{
    QStringList kinds;
    for (const EventRecord& record : running.context().eventLog()->history().records())
        kinds << record.kindLabel().value_or(QString());
    return kinds;
}

QStringList RecentEvents::inPanel(RunningShell& running)
{
    TrayController& tray = *running.shell().tray();
    if (tray.panel() == nullptr || !tray.panel()->isVisible())
        tray.togglePanel(false);
    QStringList texts;
    if (StatusPanel* panel = tray.panel()) {
        for (const QLabel* label : panel->findChildren<QLabel*>())
            texts << label->text() << label->toolTip();
    }
    return texts;
}
