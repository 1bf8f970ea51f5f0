#pragma once

#include "DesktopSandbox.h"
#include "RunningApp.h"
#include "SandboxDisplay.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

// One run of the real application in a sandbox of its own: prepares the
// sandbox (X server, bus, keyring, HOME), writes a configuration into it the
// way the application stores it, starts the executable and gives the test
// the screen, the log and the waits it needs.
class AppSession {
public:
    AppSession();
    ~AppSession();

    // Why the session cannot run on this machine (a program is missing),
    // if it cannot.
    static std::optional<QString> unavailableReason();

    // Starts the sandbox; false with a reason in `error`.
    bool prepare(QString* error);
    // Starts a window manager (openbox) and waits until it manages the
    // screen; false with a reason in `error`.
    bool startWindowManager(QString* error);
    // Stores a configuration (see nevrel-e2e-seed) before the start.
    bool seed(const QJsonObject& configuration, QString* error);
    // Starts the application; `extra` adds to the sandbox's environment.
    bool launch(QString* error, const QProcessEnvironment& extra = {});
    // Ends the application (its log stays readable).
    void quit();
    // Starts the application once more, as a person does to reach the copy
    // that runs: true when the new copy handed over to it and ended.
    bool startAgain(QString* error);

    DesktopSandbox& sandbox() { return m_sandbox; }
    SandboxDisplay& display() { return *m_display; }
    RunningApp& app() { return m_app; }

    // Keeps the test's event loop (its loopback servers) turning until
    // `condition` holds; false when the time ran out.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000);
    // Waits until the window with this title is mapped.
    std::optional<ScreenWindow> waitForWindow(const QString& title, int timeoutMs = 30000);
    // The screen's pixels of a window.
    QImage grab(const ScreenWindow& window) const;
    // Saves a picture under the test's screenshot folder; returns its path.
    static QString saveScreenshot(const QImage& image, const QString& name);
    // The log and the sandbox's windows, for failure messages.
    QString diagnostics() const;

private:
    DesktopSandbox m_sandbox;
    std::unique_ptr<SandboxDisplay> m_display;
    RunningApp m_app;
};
