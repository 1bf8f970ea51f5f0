#pragma once

#include "OnboardingFakes.h"
#include "TunnelFakes.h"

#include "Views/Onboarding/OnboardingWindow.h"
#include "Views/Tunnel/OnboardingTunnelStep.h"

#include "Support/ScriptedMenuRunner.h"

#include <QList>

// The wizard's real window over fakes of its console, routing, settings
// and tunnel, for screen tests that drive it as a person does. A console
// is stored (with a pinned fingerprint), so a key check goes straight to
// the camera list the test answers.
struct WizardOnFakes {
    WizardOnFakes()
    {
        settings.host = QStringLiteral("192.168.1.1");
        settings.fingerprint = QStringLiteral("AA:BB");
    }

    // Opens the window at `start`; none when it did not open.
    QWidget* open(OnboardingModel::Step start)
    {
        windows.present(start);
        return windows.window();
    }
    OnboardingModel& model() { return *windows.model(); }

    // From the key page: the key is checked and the console lists
    // `cameras`; the model moves to the cameras page.
    void listCameras(const QList<ProtectCamera>& cameras)
    {
        model().setApiKey(QStringLiteral("secret"));
        model().checkKey();
        routing.answerAll();
        console.checks.last().done(cameras);
    }

    FakeOnboardingConsole console;
    FakeOnboardingRouting routing;
    FakeOnboardingSettings settings;
    FakeTunnelSetup tunnel;
    ScriptedMenuRunner menus;
    // How often the tunnel page asked for a file (the choice is cancelled).
    int fileChoices = 0;
    OnboardingModelFactory models{console, routing, settings};
    OnboardingWindow windows{models, [this](std::function<void()> finish, QWidget* parent) {
                                 return new OnboardingTunnelStep(tunnel,
                                                                 {[this] {
                                                                      ++fileChoices;
                                                                      return std::optional<QString>();
                                                                  },
                                                                  [] { return QString(); }},
                                                                 menus, finish, finish, parent);
                             }};
};
