#pragma once

#include "App/ApplicationContext.h"
#include "Platform/ClockChangeSource.h"
#include "Platform/MemoryUserDefaults.h"
#include "Platform/SecretBackend.h"
#include "Platform/SystemWakeMonitor.h"

#include "Support/FakeAudioInput.h"
#include "Support/FakeButtonPressMonitor.h"
#include "Support/FakeDesktopWindow.h"
#include "Support/FakeKeyGrabber.h"
#include "Support/FakeLoginItem.h"
#include "Support/FakeNetworkAccess.h"
#include "Support/FakeNetworkPathMonitor.h"
#include "Support/FakeProcessLauncher.h"
#include "Support/FakeProgramRunner.h"
#include "Support/FakeReduceMotion.h"
#include "Support/FakeSoundDevices.h"
#include "Support/FakeTalkbackConnection.h"
#include "Support/FakeTimers.h"
#include "Support/FakeTunnelLibrary.h"

#include "FakeClock.h"

#include <QDir>
#include <QString>

#include <memory>

// A whole platform of fakes for a context under test: nothing of it reaches
// the desktop, a sound device, the network or the user's files (its files go
// to the folder it is given); the keyring is the test's choice. It notes
// where each fake went, for the test to drive it; the context owns them.
class FakePlatform {
public:
    explicit FakePlatform(const QString& folder)
        : m_folder(folder)
    {
    }

    ApplicationContext::Platform make(std::shared_ptr<SecretBackend> keyring)
    {
        ApplicationContext::Platform made;
        made.defaults = own(defaults);
        made.secretBackend = std::move(keyring);
        made.loginItem = own(loginItem);
        made.wakeMonitor = own(wakeMonitor);
        made.tunnelLibrary = own(tunnelLibrary);
        // Never the user's own sound library: its unreferenced files would go.
        made.soundsFolder = path(QStringLiteral("sounds"));
        made.voicesFolder = path(QStringLiteral("voices"));
        made.talkbackLogPath = path(QStringLiteral("talkback.log"));
        auto fakeTimers = std::make_unique<FakeTimers>(clock);
        timers = fakeTimers.get();
        made.timers = std::move(fakeTimers);
        // An update server on a closed port of this machine: each check
        // ends at once.
        UpdateConfiguration updates;
        updates.manifestUrl = QStringLiteral("https://127.0.0.1:9/version.json");
        updates.publicKeyBase64 = QStringLiteral("c2lnbmluZy1rZXktb2YtdGhlLXRlc3Qtc2VydmVyISE=");
        made.updateConfiguration = updates;
        made.chimeOutput = own(chimeOutput);
        made.audioInput = own(audioInput);
        made.previewOutput = own(previewOutput);
        made.updateInstallation =
            UpdateInstallation(path(QStringLiteral("installation")), path(QStringLiteral("elsewhere/nevrel")));
        made.updateStaging = UpdateStaging(path(QStringLiteral("staging")));
        made.processLauncher = own(processLauncher);
        made.pathMonitor = own(pathMonitor);
        made.desktopWindow = own(desktop);
        made.reduceMotion = own(reduceMotion);
        made.clockChanges = own(clockChanges);
        made.hotkeyGrabber = own(hotkeyGrabber);
        made.popupKeyGrabber = own(popupKeyGrabber);
        made.buttonPresses = own(buttonPresses);
        made.speechRunner = own(speechRunner);
        made.talkbackConnections = FakeTalkbackConnection::factory(talkback);
        made.network = own(network);
        return made;
    }

    // The clock of `timers`, which the test moves.
    FakeClock clock{Date::now()};
    MemoryUserDefaults* defaults = nullptr;
    FakeLoginItem* loginItem = nullptr;
    SystemWakeMonitor* wakeMonitor = nullptr;
    FakeTunnelLibrary* tunnelLibrary = nullptr;
    FakeTimers* timers = nullptr;
    FakeChimeOutput* chimeOutput = nullptr;
    FakeAudioInput* audioInput = nullptr;
    FakePreviewOutput* previewOutput = nullptr;
    FakeProcessLauncher* processLauncher = nullptr;
    FakeNetworkPathMonitor* pathMonitor = nullptr;
    FakeDesktopWindow* desktop = nullptr;
    FakeReduceMotion* reduceMotion = nullptr;
    ClockChangeSource* clockChanges = nullptr;
    FakeKeyGrabber* hotkeyGrabber = nullptr;
    FakeKeyGrabber* popupKeyGrabber = nullptr;
    FakeButtonPressMonitor* buttonPresses = nullptr;
    FakeProgramRunner* speechRunner = nullptr;
    FakeNetworkAccess* network = nullptr;
    std::shared_ptr<FakeTalkbackConnection::State> talkback = std::make_shared<FakeTalkbackConnection::State>();

private:
    template <typename Fake>
    static std::unique_ptr<Fake> own(Fake*& kept)
    {
        auto made = std::make_unique<Fake>();
        kept = made.get();
        return made;
    }
    QString path(const QString& name) const { return QDir(m_folder).filePath(name); }

    QString m_folder;
};
