#include "RunningShell.h"
#include "Support/TestKeychain.h"

#include "Platform/MemoryUserDefaults.h"
#include "Platform/SystemWakeMonitor.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/SettingsTabButton.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/Tray/StatusMenu.h"
#include "Views/Tray/StatusPanel.h"
#include "Views/Tray/TrayController.h"

#include "ScreenGrab.h"
#include "Support/FakeSecretBackend.h"
#include "Support/SettingsStoreHarness.h"
#include "TestEventLoop.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

RunningShell::RunningShell(const std::function<void(SettingsStore&)>& seed, bool keepStartPanel,
                           std::shared_ptr<SecretBackend> keyring)
{
    ScreenGrab::ensureApplication();
    // The update staging and installed builds of this run stay in the
    // temporary folder, not in the user's.
    qputenv("XDG_CACHE_HOME", m_files.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_DATA_HOME", m_files.filePath(QStringLiteral("data")).toUtf8());
    ApplicationContext::Platform platform;
    platform.defaults = std::make_unique<MemoryUserDefaults>();
    platform.secretBackend = keyring ? std::move(keyring) : std::make_shared<FakeSecretBackend>();
    platform.loginItem = std::make_unique<FakeLoginItem>();
    platform.wakeMonitor = std::make_unique<SystemWakeMonitor>();
    platform.soundsFolder = m_files.filePath(QStringLiteral("sounds"));
    platform.voicesFolder = m_files.filePath(QStringLiteral("voices"));
    platform.talkbackLogPath = m_files.filePath(QStringLiteral("talkback.log"));
    // The rest as the program has it: the shell's roads run on the test's X
    // server with the desktop's own timers, windows and key grabs.
    platform.completeFromDesktop();
    m_context = std::make_unique<ApplicationContext>(std::move(platform));
    EXPECT_TRUE(TestEventLoop::waitUntil([this] { return m_context->isReady(); }));
    if (seed) {
        seed(*m_context->settings());
        // As after the wizard: the console session takes the settings.
        m_context->session()->reconnect();
    }
    m_shell = std::make_unique<ApplicationShell>(*m_context);
    if (!keepStartPanel && m_shell->tray()->panel() != nullptr) {
        m_shell->tray()->panel()->hide();
    }
}

RunningShell::~RunningShell()
{
    m_shell.reset();
    m_context.reset();
    TestKeychain::restart(std::make_shared<FakeSecretBackend>());
}

SettingsStore& RunningShell::settings()
{
    return *m_context->settings();
}

void RunningShell::chooseMenuEntry(const QString& title)
{
    StatusMenu& menu = m_shell->tray()->menu();
    emit menu.aboutToShow();
    for (QAction* action : menu.actions()) {
        if (action->text() == title && action->isVisible() && action->isEnabled()) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no menu entry " << title.toStdString();
}

CameraDetailPage* RunningShell::openCamerasTab()
{
    chooseMenuEntry(QStringLiteral("Einstellungen…"));
    SettingsWindow* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* shown = qobject_cast<SettingsWindow*>(widget); shown != nullptr && shown->isVisible())
            window = shown;
    }
    if (window == nullptr)
        return nullptr;
    for (SettingsTabButton* button : window->findChildren<SettingsTabButton*>()) {
        if (button->tab() == SettingsTab::cameras)
            click(*button);
    }
    for (CameraDetailPage* page : window->findChildren<CameraDetailPage*>()) {
        if (page->isVisible())
            return page;
    }
    return nullptr;
}

QWidget* RunningShell::window(const QString& title)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == title) {
            return widget;
        }
    }
    return nullptr;
}

QAbstractButton* RunningShell::button(QWidget& root, const QString& text)
{
    for (QAbstractButton* candidate : root.findChildren<QAbstractButton*>()) {
        if (candidate->text() == text && candidate->isVisible()) {
            return candidate;
        }
    }
    return nullptr;
}

void RunningShell::click(QAbstractButton& button)
{
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
}

void RunningShell::chooseInNextMenu(const QString& title, const std::function<void()>& open)
{
    bool chosen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&poll, title, &chosen] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        for (QAction* action : menu->actions()) {
            if (action->text() == title) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                chosen = true;
                break;
            }
        }
        if (!chosen) {
            menu->close();
        }
        poll.stop();
    });
    poll.start(20);
    open();
    EXPECT_TRUE(chosen) << "no menu with " << title.toStdString();
}
