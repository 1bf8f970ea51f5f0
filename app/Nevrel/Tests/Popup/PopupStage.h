#pragma once

#include "PopupTestKit.h"

#include "Services/Console/ProtectSession.h"
#include "Services/Events/EventLog.h"
#include "Services/Popup/PopupCoordinator.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Popup/CropSelectionWindow.h"
#include "Views/Popup/PopupController.h"

#include "Support/SettingsStoreHarness.h"
#include "TestEventLoop.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The popup windows of a real coordinator with its settings store, event log
// and console session, and two camera entries with stream addresses,
// "Garten" and "Tür", which the tests complete and store.
class PopupStage : public ::testing::Test {
protected:
    PopupStage()
    {
        garden.label = QStringLiteral("Garten");
        garden.webhookId = QStringLiteral("garten");
        garden.rtspsURL = QStringLiteral("rtsp://127.0.0.1:8554/garten");
        door.label = QStringLiteral("Tür");
        door.webhookId = QStringLiteral("tuer");
        door.rtspsURL = QStringLiteral("rtsp://127.0.0.1:8554/tuer");
    }
    ~PopupStage() override
    {
        controller.reset();
        coordinator.reset();
    }

    // A coordinator over the stage's settings, log and session, and the
    // popup controller carrying out its orders; replaces the ones before.
    void build(std::function<bool()> doNotDisturb, std::function<Date()> clock, std::function<void()> chime,
               std::function<bool(const WebhookMapping&)> canTalk, std::function<bool(const QUuid&)> announcementExists,
               PopupWindow::Services services, std::function<bool()> reduceMotion)
    {
        controller.reset();
        coordinator = std::make_unique<PopupCoordinator>(
            PopupCoordinator::Environment{*settings, log, session, std::move(doNotDisturb), std::move(clock),
                                          std::move(chime), std::move(canTalk), std::move(announcementExists)});
        controller = std::make_unique<PopupController>(PopupController::Environment{
            *coordinator, *settings, std::move(services), {}, {}, std::move(reduceMotion)});
    }

    // The popup `event` opens; none when no popup opened.
    PopupWindow* openFor(const TriggerEvent& event)
    {
        const int before = controller->popupCount();
        coordinator->show(event);
        if (!TestEventLoop::waitUntil([&] { return controller->popupCount() == before + 1; })) {
            return nullptr;
        }
        return controller->windows().last();
    }

    // The views hold what the coordinator lists, and no more: each open
    // popup has its window, in the coordinator's order (the crop selection
    // its own), none of them on its way out unless it slides out of the
    // miniature column; the column holds the open miniatures in the same
    // order; and no other popup or crop selection window shows, but one
    // that is closing.
    ::testing::AssertionResult viewsAgree() const
    {
        const std::vector<PopupCoordinator::Popup>& popups = coordinator->popups();
        const QList<PopupWindow*> windows = controller->windows();
        const CropSelectionWindow* crop = controller->cropSelection();
        const qsizetype held = windows.size() + (crop != nullptr ? 1 : 0);
        if (held != qsizetype(popups.size())) {
            return ::testing::AssertionFailure() << popups.size() << " popups open, " << held << " windows held";
        }
        QList<QUuid> miniatures;
        for (const PopupCoordinator::Popup& popup : popups) {
            if (popup.isMiniature) {
                miniatures << popup.id;
            }
        }
        QList<QUuid> column;
        for (const auto& item : controller->miniatures().stack().items()) {
            column << item.id;
        }
        if (column != miniatures) {
            return ::testing::AssertionFailure()
                   << miniatures.size() << " miniatures open, " << column.size() << " in the column";
        }
        qsizetype next = 0;
        for (const PopupCoordinator::Popup& popup : popups) {
            if (popup.fixedSize) {
                if (crop == nullptr || crop->isClosing()) {
                    return ::testing::AssertionFailure() << "the crop selection is listed but has no open window";
                }
                continue;
            }
            if (next >= windows.size()) {
                return ::testing::AssertionFailure() << "a popup is listed as a crop selection's window";
            }
            const bool leaving = controller->miniatures().phase(popup.id) == MiniaturePhase::leaving;
            if (windows[next]->isClosing() && !leaving) {
                return ::testing::AssertionFailure() << "popup " << next << " is listed but closing";
            }
            ++next;
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<PopupWindow*>(widget);
            if (window != nullptr && window->isVisible() && !window->isClosing() && !windows.contains(window)) {
                return ::testing::AssertionFailure() << "a popup window shows that no open popup has";
            }
            auto* selection = qobject_cast<CropSelectionWindow*>(widget);
            if (selection != nullptr && selection->isVisible() && selection != crop) {
                return ::testing::AssertionFailure() << "a crop selection shows that no open popup has";
            }
        }
        return ::testing::AssertionSuccess();
    }

    StoreHarness harness;
    std::unique_ptr<SettingsStore> settings = harness.make();
    QByteArray stored;
    EventLog log{EventLog::Storage{[this] { return std::optional<QByteArray>(stored); },
                                   [this](const QByteArray& data) { stored = data; }},
                 {}};
    PopupTestKit kit;
    ProtectSession session{ProtectSession::Environment{*settings, kit.router, harness.clock.function()}};
    WebhookMapping garden;
    WebhookMapping door;
    std::unique_ptr<PopupCoordinator> coordinator;
    std::unique_ptr<PopupController> controller;
};
