#pragma once

#include "Models/WebhookMapping.h"

#include "AppCore/Date.h"
#include "DurududOzo/ProtectCamera.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>

class SettingsNavigation;
class SettingsStore;

// Everything the cameras page decides, without widgets: the sidebar rows
// and their state lines, which entry is selected, the add menu and the
// empty state, and the one way an entry is written back (replace by id,
// persist at once). `changed()` tells the page to show again; it also
// fires when the earliest per-camera mute runs out, so a "stumm bis …"
// line never outlives its mute. Main thread only.
class CamerasTabModel : public QObject {
    Q_OBJECT
public:
    enum class WizardStart { welcome = 0, cameras = 3 };

    // The console's camera list as the console session publishes it.
    struct CameraSource {
        std::function<QList<ProtectCamera>()> cameras;
        std::function<std::optional<QString>()> lastError;
        // Reloads the list; the page calls it once each time it is shown.
        std::function<void()> refresh;
        // Calls `changed`, while `context` exists, whenever the list or the
        // error changes.
        std::function<void(QObject* context, std::function<void()> changed)> follow;
    };

    struct Environment {
        SettingsStore& settings;
        SettingsNavigation& navigation;
        CameraSource cameras;
        std::function<Date()> clock;
        std::function<void(WizardStart)> openWizard;
    };

    inline static const QString fromConsoleTitle = QStringLiteral("Aus Protect wählen …");
    inline static const QString webhookOnlyTitle = QStringLiteral("Nur per Webhook");
    inline static const QString emptyText = QStringLiteral("Noch keine Kamera eingerichtet.");

    explicit CamerasTabModel(Environment environment, QObject* parent = nullptr);

    // The kept trigger labels of the row's state line: the entry's kinds in
    // display order, limited to the kinds the console enables when the
    // camera is listed; line kinds folded into one "Linie".
    static QStringList triggerLabels(const WebhookMapping& entry, const QList<ProtectCamera>& cameras);

    const QList<WebhookMapping>& entries() const;
    QList<ProtectCamera> cameras() const
    {
        return m_env.cameras.cameras ? m_env.cameras.cameras() : QList<ProtectCamera>{};
    }
    std::optional<QString> lastError() const
    {
        return m_env.cameras.lastError ? m_env.cameras.lastError() : std::nullopt;
    }
    QString stateText(const WebhookMapping& entry) const;
    // The console is configured and the entry's camera, as listed, has a
    // speaker.
    bool canTalk(const WebhookMapping& entry) const;
    std::optional<QUuid> selectedEntry() const;
    void select(const QUuid& entryId);
    // Keeps the selection on an existing entry (the first one), or none.
    void ensureSelection();

    std::optional<WebhookMapping> entry(const QUuid& entryId) const;
    // Whether the keychain refused the token of this button or rule.
    bool tokenRefused(const QUuid& id) const;
    // Replaces the entry with the record's id in one assignment and writes
    // the settings; false (nothing written) when the entry is gone.
    bool write(const WebhookMapping& entry);
    void remove(const QUuid& entryId);

    QStringList addMenuTitles() const;
    // Told apart by title, not by position.
    void chooseAddMenuItem(const QString& title);
    QString emptyStateButtonTitle() const;
    void pressEmptyStateButton();

    // The earliest per-camera mute end after now, if any.
    std::optional<Date> nextMuteEnd() const;
    // The page is shown: selection checked, camera list reloaded.
    void appeared();

signals:
    void changed();

private:
    void onMappingsChanged();
    void scheduleMuteRefresh();

    Environment m_env;
    QList<QUuid> m_lastIds;
    QTimer m_muteTimer;
};
