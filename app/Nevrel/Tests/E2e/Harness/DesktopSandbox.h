#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class QProcess;

// A throw-away desktop for one run of the real application: a temporary
// HOME with its XDG folders, a private X server (Xvfb), a private session
// bus and an unlocked GNOME Keyring on it. Nothing of the calling session
// reaches the programs started in it: `environment()` is built from
// scratch. Everything ends when the sandbox goes.
class DesktopSandbox {
public:
    DesktopSandbox();
    ~DesktopSandbox();
    DesktopSandbox(const DesktopSandbox&) = delete;
    DesktopSandbox& operator=(const DesktopSandbox&) = delete;

    // The X server or bus program when it is not installed: no desktop can
    // be made here at all.
    static std::optional<QString> missingProgram();

    // Starts the X server, the bus and the keyring; false with a reason in
    // `error` when one of them did not come up.
    bool start(QString* error);
    // Before `start`: the bus starts no keyring when a program asks for the
    // Secret Service (its other on-demand services it starts, as a
    // desktop's bus does); only `startKeyring` brings one up.
    void startNoKeyringOnDemand() { m_keyringOnDemand = false; }

    // Starts a window manager (openbox) on the sandbox's X server, for
    // runs that need one; false with a reason in `error`. The test waits
    // until it manages the screen (SandboxDisplay::windowManagerRunning).
    bool startWindowManager(QString* error);

    // Starts a system tray (trayer, an XEmbed tray at the screen's top
    // right edge) on the sandbox's X server, for runs that press the
    // application's tray icon; false with a reason in `error`. Start it
    // before the application, and wait until it holds the screen's tray
    // (SandboxDisplay::trayHostRunning): an application started without one
    // shows no icon.
    bool startTrayHost(QString* error);
    // Ends the system tray, as a desktop whose panel quits or restarts does.
    void stopTrayHost();

    // The login keyring's password, as a person types it into the unlock
    // prompt.
    inline static const QString keyringPassword = QStringLiteral("e2e-keyring");

    // Locks the login keyring through the Secret Service, as the desktop
    // does after a while or on a screen lock: the next read of a secret
    // brings up its unlock prompt. False with a reason in `error`.
    bool lockKeyring(QString* error);
    // Unlocks the login keyring with its password, without a prompt, as the
    // keyring's own manager (Seahorse) does. False with a reason in `error`.
    bool unlockKeyring(QString* error);
    // Whether the login keyring is unlocked now.
    bool keyringUnlocked() const;
    // Ends the keyring's daemon and waits until its name has left the bus;
    // false with a reason in `error`.
    bool stopKeyring(QString* error);
    // Starts the keyring's daemon, its login keyring unlocked with the
    // password (made with it when there is none), and waits until it
    // answers on the bus; false with a reason in `error`.
    bool startKeyring(QString* error);
    // Whether the keyring's daemon the sandbox started still answers on the
    // bus (one that ended, or is ending, would be started anew, locked, by
    // the next call).
    bool keyringDaemonAnswers() const;

    // The environment of a program in the sandbox.
    QProcessEnvironment environment() const;
    // ":<n>", the private X server.
    const QString& display() const { return m_display; }
    const QString& busAddress() const { return m_busAddress; }
    // The sandbox's HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR.
    QString home() const;
    QString configHome() const;
    QString runtimeDir() const;
    // A folder for the test's own files (certificates, seed files).
    QString scratch() const;

private:
    bool startDisplay(QString* error);
    bool startBus(QString* error);
    // The bus's configuration without the keyring's on-demand start.
    QString writeBusConfigurationWithoutKeyring() const;
    static void end(std::unique_ptr<QProcess>& process);

    QTemporaryDir m_root;
    QString m_display;
    QString m_busAddress;
    QString m_busConnectionName;
    // The keyring's daemon's unique name on the bus.
    QString m_keyringOwner;
    bool m_keyringOnDemand = true;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QProcess> m_trayHost;
};
