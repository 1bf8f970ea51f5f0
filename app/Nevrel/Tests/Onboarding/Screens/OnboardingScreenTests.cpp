#include "OnboardingFakes.h"
#include "TunnelFakes.h"

#include "Views/Onboarding/OnboardingWindow.h"
#include "Views/Tunnel/OnboardingTunnelStep.h"

#include "ScreenGrab.h"
#include "Support/ScriptedMenuRunner.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

using Step = OnboardingModel::Step;

// Every page of the wizard on a real X server: a blank or unstyled page
// fails the probes.
TEST(OnboardingScreens, EveryPageIsDrawn)
{
    ScreenGrab::ensureApplication();
    FakeOnboardingConsole console;
    FakeOnboardingRouting routing;
    FakeOnboardingSettings settings;
    settings.host = QStringLiteral("192.168.1.1");
    settings.fingerprint = QStringLiteral("AA:BB");
    FakeTunnelSetup tunnel;
    ScriptedMenuRunner menus;
    OnboardingModelFactory models(console, routing, settings);
    OnboardingWindow windows(models, [&tunnel, &menus](std::function<void()> finish, QWidget* parent) {
        return new OnboardingTunnelStep(tunnel, {[] { return std::optional<QString>(); }, [] { return QString(); }},
                                        menus, finish, finish, parent);
    });
    windows.present(Step::welcome);
    QWidget* window = windows.window();
    ASSERT_NE(window, nullptr);
    OnboardingModel& model = *windows.model();

    auto shoot = [&](const char* name) {
        QApplication::processEvents();
        const QImage image = ScreenGrab::grab(*window);
        ScreenGrab::save(image, QString::fromLatin1(name));
        EXPECT_GT(ScreenGrab::distinctColours(image, image.rect()), 8) << name;
        // The accent step dot sits in the bottom band.
        EXPECT_GT(ScreenGrab::shareNear(image, QRect(0, image.height() - 40, image.width(), 40), QColor(0x4B3FD1), 40),
                  0.0005)
            << name;
    };

    shoot("onboarding-1-welcome");
    model.setStep(Step::console);
    model.scan();
    console.scans[0](
        {DiscoveredConsole{QStringLiteral("192.168.1.1"), std::nullopt, std::nullopt, QStringLiteral("Heimkonsole")},
         DiscoveredConsole{QStringLiteral("192.168.1.20"), std::nullopt, QStringLiteral("nvr"), std::nullopt}});
    shoot("onboarding-2-console");
    model.setStep(Step::key);
    model.setApiKey(QStringLiteral("secret"));
    model.checkKey();
    routing.answerAll();
    console.checks[0].done(ProtectError::certificateChanged());
    model.setStep(Step::cameras);
    model.setStep(Step::key);
    shoot("onboarding-3-key-error");
    model.checkKey();
    routing.answerAll();
    ProtectCamera doorbell = fakeCamera("c1", "Haustür", true,
                                        {TriggerKind::ring, TriggerKind::person, TriggerKind::package,
                                         TriggerKind::motion, TriggerKind::vehicle, TriggerKind::animal});
    doorbell.hasSpeaker = true;
    console.checks[1].done(QList<ProtectCamera>{doorbell, fakeCamera("c2", "Hof"), fakeCamera("c3", "Garage", false),
                                                fakeCamera("c4", "Garten"), fakeCamera("c5", "Einfahrt")});
    shoot("onboarding-4-cameras");
    model.goToTriggers();
    shoot("onboarding-5-triggers");
    model.setStep(Step::travel);
    shoot("onboarding-6-travel");
    window->close();
}

} // namespace

#include "Views/Kit/KitLabel.h"
#include "Views/Tunnel/WireGuardGuideView.h"

namespace {

TEST(OnboardingScreens, WireGuardGuideIsDrawn)
{
    ScreenGrab::ensureApplication();
    WireGuardGuideView guide;
    guide.show();
    const QImage image = ScreenGrab::grab(guide);
    ScreenGrab::save(image, QStringLiteral("wireguard-guide"));
    EXPECT_GT(ScreenGrab::distinctColours(image, image.rect()), 8);
    EXPECT_GT(ScreenGrab::shareNear(image, image.rect(), QColor(0x4B3FD1), 40), 0.001) << "numbers and button";
}

// Every step sits the same way: its text right under its title, each step
// the same distance below the one before, and no text in a box taller than
// its lines (which would centre it away from its title).
TEST(OnboardingScreens, WireGuardGuidesStepsAreEvenlySpaced)
{
    ScreenGrab::ensureApplication();
    WireGuardGuideView guide;
    guide.show();
    const QImage image = ScreenGrab::grab(guide);
    ScreenGrab::save(image, QStringLiteral("wireguard-guide-spacing"));
    QList<const KitLabel*> titles;
    QList<const KitLabel*> texts;
    const KitLabel* note = nullptr;
    for (const KitLabel* label : guide.findChildren<KitLabel*>()) {
        for (const WireGuardGuideView::GuideStep& step : WireGuardGuideView::steps()) {
            if (label->text() == step.title)
                titles.append(label);
            if (label->text() == step.text)
                texts.append(label);
        }
        if (label->text() == WireGuardGuideView::closingNote())
            note = label;
    }
    ASSERT_EQ(titles.size(), 5);
    ASSERT_EQ(texts.size(), 5);
    ASSERT_NE(note, nullptr);
    const auto top = [&guide](const QWidget* w) { return w->mapTo(&guide, QPoint(0, 0)).y(); };
    const auto bottom = [&top](const QWidget* w) { return top(w) + w->height(); };
    for (qsizetype i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(titles[i]->text().toStdString());
        EXPECT_EQ(titles[i]->height(), titles[i]->sizeHint().height());
        EXPECT_EQ(texts[i]->height(), texts[i]->heightForWidth(texts[i]->width()));
        EXPECT_EQ(top(texts[i]) - bottom(titles[i]), 3);
        const int next = i + 1 < titles.size() ? top(titles[i + 1]) : top(note);
        EXPECT_EQ(next - bottom(texts[i]), 14);
    }
    EXPECT_EQ(note->height(), note->heightForWidth(note->width()));

    // Scrolled to the end, the note is whole with the margin below it.
    auto* scroll = guide.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    const QImage end = ScreenGrab::grab(guide);
    ScreenGrab::save(end, QStringLiteral("wireguard-guide-spacing-end"));
    EXPECT_EQ(note->parentWidget()->height() - (note->y() + note->height()), 24);
    EXPECT_LE(bottom(note) + 24, scroll->mapTo(&guide, QPoint(0, scroll->height())).y());
}

} // namespace
