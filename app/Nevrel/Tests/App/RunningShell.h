#pragma once

#include "App/ApplicationContext.h"
#include "App/ApplicationShell.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class CameraDetailPage;
class QAbstractButton;
class QAction;
class QMenu;
class QWidget;
class SecretBackend;
class SettingsStore;

// The whole application over in-memory platform pieces: a context with
// memory defaults, an in-memory keyring and its files in a temporary
// folder, and the shell on top, as `main` builds them. `seed` runs on the
// settings before the shell starts, as a stored configuration would.
// A status panel shown at start (no tray on the test's display) is closed
// again unless `keepStartPanel`, as the user's first click elsewhere would.
// `keyring`, when given, keeps the secrets instead of the in-memory one.
class RunningShell {
public:
    explicit RunningShell(const std::function<void(SettingsStore&)>& seed = {}, bool keepStartPanel = false,
                          std::shared_ptr<SecretBackend> keyring = {});
    ~RunningShell();

    ApplicationContext& context() { return *m_context; }
    ApplicationShell& shell() { return *m_shell; }
    SettingsStore& settings();

    // Chooses an entry of the tray menu by its title, as a click on it does.
    void chooseMenuEntry(const QString& title);
    // Opens the settings window from the tray menu and there the cameras
    // tab with a click: its visible camera page, none when none shows.
    CameraDetailPage* openCamerasTab();

    // The visible top-level window with this title, none when none shows.
    static QWidget* window(const QString& title);
    // The visible button with this text in `root`, none when none shows.
    static QAbstractButton* button(QWidget& root, const QString& text);
    // Clicks the button with the left mouse button.
    static void click(QAbstractButton& button);
    // Chooses `title` in the next pop-up menu that opens while `open` runs.
    static void chooseInNextMenu(const QString& title, const std::function<void()>& open);

private:
    QTemporaryDir m_files;
    std::unique_ptr<ApplicationContext> m_context;
    std::unique_ptr<ApplicationShell> m_shell;
};
