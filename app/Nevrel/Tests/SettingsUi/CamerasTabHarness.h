#pragma once

#include "Support/ScriptedMenuRunner.h"
#include "Support/ScriptedSettingsDialogs.h"
#include "Support/SettingsStoreHarness.h"

#include "Views/Settings/Cameras/CamerasTab.h"
#include "Views/Settings/Controllers/CamerasTabModel.h"
#include "Views/Settings/Controllers/SettingsDialogs.h"
#include "Views/Settings/SettingsNavigation.h"

#include <QPointer>

#include <deque>

inline ProtectCamera testCamera(const QString& id, const QString& name, TriggerKindSet enabled,
                                std::optional<QString> model = std::nullopt, bool speaker = false)
{
    ProtectCamera camera;
    camera.id = id;
    camera.name = name;
    camera.modelName = std::move(model);
    camera.hasSpeaker = speaker;
    camera.supportedTriggers = enabled;
    camera.enabledTriggers = std::move(enabled);
    return camera;
}

// A settings store, a navigation model, a console camera list and the
// wizard starts the cameras page asked for.
struct CamerasTabHarness {
    StoreHarness store;
    std::unique_ptr<SettingsStore> settings = store.make();
    SettingsNavigation navigation;
    QList<ProtectCamera> cameras;
    std::optional<QString> cameraError;
    int refreshes = 0;
    // Told when the console's camera list changes (see cameraListChanged).
    QList<std::pair<QPointer<QObject>, std::function<void()>>> cameraFollowers;
    QList<CamerasTabModel::WizardStart> wizardStarts;
    QStringList copies;
    QList<QUuid> testPopups;
    QList<QUuid> cropSelections;
    // The desktop's wish for less motion.
    bool reduceMotion = false;
    ScriptedSettingsDialogs alerts;
    ScriptedMenuRunner menus;

    CamerasTabModel::Environment modelEnvironment()
    {
        return {*settings,
                navigation,
                {[this] { return cameras; }, [this] { return cameraError; }, [this] { ++refreshes; },
                 [this](QObject* context, std::function<void()> changed) {
                     cameraFollowers.append({context, std::move(changed)});
                 }},
                store.clock.function(),
                [this](CamerasTabModel::WizardStart start) { wizardStarts.append(start); }};
    }

    CamerasTab::Environment tabEnvironment()
    {
        CameraPageServices services;
        services.showCropSelection = [this](const WebhookMapping& e) { cropSelections.append(e.entryId); };
        services.showManualPopup = [this](const WebhookMapping& e) { testPopups.append(e.entryId); };
        services.removeCrop = [this](const QUuid& id) { settings->removeCrop(id); };
        services.copyText = [this](const QString& text) { copies.append(text); };
        services.hotkeyAccess = [] { return true; };
        services.lastTriggered = [](const QUuid&) { return std::optional<Date>(); };
        services.visibleScreenSize = [] { return Size{1920, 1050}; };
        services.edgeMargin = [this] { return settings->edgeMargin(); };
        services.installationId = [this] { return settings->installationId(); };
        services.webhookHost = [] { return QStringLiteral("relay.example"); };
        services.reduceMotion = [this] { return reduceMotion; };
        return {modelEnvironment(), services};
    }

    // The console session published a new camera list or error.
    void cameraListChanged()
    {
        for (const auto& [context, changed] : cameraFollowers) {
            if (context) {
                changed();
            }
        }
    }

    void configureConsole()
    {
        settings->setProtectHost(QStringLiteral("192.168.1.1"));
        settings->setProtectAPIKey(QStringLiteral("api-key-123"));
    }

    QUuid addEntry(const std::function<void(WebhookMapping&)>& change = {})
    {
        WebhookMapping entry;
        if (change) {
            change(entry);
        }
        auto all = settings->mappings();
        all.append(entry);
        settings->setMappings(all);
        return entry.entryId;
    }
};
