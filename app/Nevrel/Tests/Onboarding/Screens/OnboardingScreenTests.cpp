#include "WizardOnFakes.h"

#include "ScreenGrab.h"
#include "Views/Common/Tokens.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/ThemeResolver.h"

#include <QAbstractButton>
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
    WizardOnFakes wizard;
    FakeOnboardingConsole& console = wizard.console;
    FakeOnboardingRouting& routing = wizard.routing;
    QWidget* window = wizard.open(Step::welcome);
    ASSERT_NE(window, nullptr);
    OnboardingModel& model = wizard.model();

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

// The cameras page: without cameras its text and "Erneut laden" stand
// together in the middle between the title and the bottom buttons; tiles
// that fit show no scroll bar beside them.
TEST(OnboardingScreens, TheCamerasPageKeepsItsEmptyStateTogetherAndNoScrollBarBesideTilesThatFit)
{
    ScreenGrab::ensureApplication();
    WizardOnFakes wizard;
    QWidget* window = wizard.open(Step::key);
    ASSERT_NE(window, nullptr);
    OnboardingModel& model = wizard.model();
    wizard.listCameras({});
    ASSERT_EQ(model.step(), Step::cameras);
    // The key page goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();

    const auto frame = [window](const QWidget* widget) {
        return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    };
    const QColor background = ThemeResolver::color(Tokens::win, window);
    auto* reload = window->findChild<QAbstractButton*>(QStringLiteral("reload"));
    ASSERT_NE(reload, nullptr);
    const KitLabel* title = nullptr;
    for (const KitLabel* label : window->findChildren<KitLabel*>()) {
        if (label->isVisible() && label->text() == QStringLiteral("Welche Kameras sollen sich melden?"))
            title = label;
    }
    ASSERT_NE(title, nullptr);
    const QAbstractButton* back = nullptr;
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>(QStringLiteral("back"))) {
        if (button->isVisible())
            back = button;
    }
    ASSERT_NE(back, nullptr);
    const QImage empty = ScreenGrab::grab(*window);
    ScreenGrab::save(empty, QStringLiteral("onboarding-4-cameras-empty"));
    // The runs of rows with anything but background between the title's
    // top and the bottom buttons: the title, the text's lines, the button.
    const QRect buttonFrame = frame(reload);
    const int top = frame(title).top();
    const int end = frame(back).top();
    QList<std::pair<int, int>> runs;
    for (int y = top; y < end; ++y) {
        const bool inked = ScreenGrab::shareNear(empty, QRect(0, y, empty.width(), 1), background, 6) < 1.0;
        if (inked && (runs.isEmpty() || runs.last().second != y - 1))
            runs.append({y, y});
        else if (inked)
            runs.last().second = y;
    }
    ASSERT_GE(runs.size(), 3) << "title, text and button";
    EXPECT_EQ(runs.last().first, buttonFrame.top()) << "the button is the last thing drawn above the buttons";
    const std::pair<int, int> titleRows = runs.first();
    const std::pair<int, int> textRows{runs[1].first, runs[runs.size() - 2].second};
    const std::pair<int, int> buttonRows = runs.last();
    // Together: the button right under the text.
    EXPECT_LE(buttonRows.first - textRows.second, 24)
        << "text ends at " << textRows.second << ", button starts at " << buttonRows.first;
    // In the middle of the room the page gives it between the title and
    // the bottom buttons: as much of it above the pair as below.
    const QRect room = frame(reload->parentWidget());
    EXPECT_GT(room.top(), titleRows.second);
    EXPECT_LT(room.bottom(), end);
    const int above = textRows.first - room.top();
    const int below = room.bottom() - buttonRows.second;
    EXPECT_LE(std::abs(above - below), 24) << "above " << above << ", below " << below;

    // Three cameras fit in one row: nothing but background where a scroll
    // bar would stand.
    wizard.listCameras({fakeCamera("c1", "Haustür"), fakeCamera("c2", "Hof"), fakeCamera("c3", "Garten")});
    QApplication::processEvents();
    auto* scroll = window->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(scroll->isVisible());
    const QImage tiles = ScreenGrab::grab(*window);
    ScreenGrab::save(tiles, QStringLiteral("onboarding-4-cameras-fit"));
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    const QRect area = frame(scroll);
    const QRect edge(area.right() - 11, area.top(), 12, area.height());
    EXPECT_GT(ScreenGrab::shareNear(tiles, edge, background, 6), 0.98);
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
