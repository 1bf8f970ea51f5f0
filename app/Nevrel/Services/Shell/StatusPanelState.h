#pragma once

#include "Services/Shell/StatusMenuModel.h"
#include "Services/Shell/StatusPanelModel.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One snapshot of what the status panel shows; StatusPanelController makes
// a new one whenever a service it follows changes, or the panel's clock
// ticks.
struct StatusPanelState {
    struct Event {
        QString kind; // the record's kind, else "Webhook"
        QString camera;
        QString time; // relative to the panel's clock
        QImage thumbnail; // null: striped placeholder
        std::optional<QUuid> entryId; // none: the row does nothing
        friend bool operator==(const Event&, const Event&) = default;
    };
    struct Mute {
        QString title;
        QString until;
        std::optional<QUuid> entryId; // none: the global mute
        friend bool operator==(const Mute&, const Mute&) = default;
    };

    StatusPanelModel::Chip chip{QStringLiteral("Nicht eingerichtet"), StatusPanelModel::ChipTone::neutral};
    // Why the console cannot be used and how to fix it.
    std::optional<QString> connectionHint;
    QList<Event> events;
    bool showMuteSection = false;
    QList<Mute> mutes;
    QString muteShortLabel;
    QString muteLongLabel;
    QString version;
    std::optional<QString> updateTitle;
    bool updateEnabled = true;
    // Without a tray to hold the menu, the panel offers the menu's cameras
    // and its set-up entry.
    QList<StatusMenuModel::CameraEntry> cameras;
    bool showsSetup = false;
    // Without a tray icon to click, a line on how to open the panel again.
    bool showsReopenHint = false;
    // The colours the panel is drawn in; the tray sets them from the
    // appearance it applies to the whole application.
    bool dark = false;

    friend bool operator==(const StatusPanelState&, const StatusPanelState&) = default;
};
