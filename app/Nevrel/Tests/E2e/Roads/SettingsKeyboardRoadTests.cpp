// The settings window of the real program worked from the keyboard with a
// screen reader listening, under a window manager: the focus stays on the
// control a person pressed while the page shows what changed (a preview
// started and stopped, or ending by itself), Return presses the focused
// button as Space does, and a menu opened from the keyboard is announced
// with its first item focused.

#include "KeyboardRoadTest.h"
#include "RoadSandbox.h"
#include "ScreenReader.h"
#include "Support/PrivateSoundServer.h"

#include <QJsonObject>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

// A WireGuard configuration the tunnel page shows; its peer answers nowhere.
QJsonObject tunnelProfile()
{
    const QString file = QStringLiteral(
        "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.7.0.2/32\n\n"
        "[Peer]\nPublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\nEndpoint = 127.0.0.1:51820\n"
        "AllowedIPs = 192.168.1.0/24\n");
    return {{QStringLiteral("tunnel"), QJsonObject{{QStringLiteral("config"), file},
                                                   {QStringLiteral("endpoint"), QStringLiteral("127.0.0.1:51820")}}}};
}

class SettingsKeyboardRoad : public KeyboardRoadTest {
public:
    void startRoad() override { startDesktop(true); }

    // Starts the program (with `more` in its profile and `environment`
    // added to its own), listens as a screen reader and opens the settings
    // on the page of `tab`.
    void reachPage(const QString& tab, const QJsonObject& more = {}, const QProcessEnvironment& environment = {})
    {
        ASSERT_NO_FATAL_FAILURE(launch(false, more, environment));
        ASSERT_NO_FATAL_FAILURE(listenAsAScreenReader());
        ASSERT_NO_FATAL_FAILURE(openSettings());
        ASSERT_NO_FATAL_FAILURE(press(tab, QStringLiteral("push button")));
    }

    // Waits until the control with the focus, as the reader reads it now,
    // is named `name`.
    bool focusComesTo(const QString& name, int timeoutMs = 10000)
    {
        return session.waitFor(
            [&] {
                const std::optional<AccessibleNode> now = road.reader().focused();
                return now && now->name == name;
            },
            timeoutMs);
    }

    std::string focusNow()
    {
        const std::optional<AccessibleNode> now = road.reader().focused();
        return now ? now->role.toStdString() + " \"" + now->name.toStdString() + "\"" : "nothing";
    }
};

// On "Ton", the play button of a row started and stopped with Space, then
// left to end by itself, and another row's pressed with the pointer: the
// focus stays on the button that was pressed, whose name says what it does
// now, and the reader hears the focus come to no other control meanwhile.
TEST_F(SettingsKeyboardRoad, APlayButtonKeepsTheKeyboardWhileItsPreviewStartsStopsAndEnds)
{
    PrivateSoundServer sound(PrivateSoundServer::Kind::pulseAudio);
    ASSERT_TRUE(sound.isRunning()) << sound.error().toStdString();
    ASSERT_TRUE(sound.addSpeaker(QStringLiteral("speaker"))) << sound.error().toStdString();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PULSE_SERVER"), qEnvironmentVariable("PULSE_SERVER"));
    ASSERT_NO_FATAL_FAILURE(reachPage(QStringLiteral("Ton"), {}, environment));

    // About four seconds long: time to stop it while it plays.
    const QString entry = QStringLiteral("Paket bitte abstellen");
    const QString play = QStringLiteral("Probehören: ") + entry;
    const QString stop = QStringLiteral("Probehören beenden: ") + entry;
    ASSERT_TRUE(road.reader().waitFor(play, QStringLiteral("push button")).has_value())
        << ScreenReader::describe(road.reader().read()).toStdString();
    ASSERT_NO_FATAL_FAILURE(tabTo(play));
    // What the reader is told of the button's new names.
    BusListener names({QStringLiteral("object:property-change:accessible-name")}, session.app().pid(), [&] {
        QProcessEnvironment reader = session.sandbox().environment();
        reader.insert(ScreenReader::environment());
        return reader;
    }());
    ASSERT_TRUE(names.listening()) << names.describe().toStdString();

    listener->forget();
    ASSERT_TRUE(session.display().keys({QStringLiteral("space")}));
    EXPECT_TRUE(focusComesTo(stop)) << "after Space the focus is on " << focusNow();
    ASSERT_TRUE(session.display().keys({QStringLiteral("space")}));
    EXPECT_TRUE(focusComesTo(play)) << "after the second Space the focus is on " << focusNow();
    // Started again and heard to its end.
    ASSERT_TRUE(session.display().keys({QStringLiteral("space")}));
    EXPECT_TRUE(focusComesTo(stop)) << "after the third Space the focus is on " << focusNow();
    EXPECT_TRUE(focusComesTo(play, 20000)) << "once the preview ended the focus is on " << focusNow();
    // Long enough for a late change of the focus.
    session.waitFor([] { return false; }, 2000);
    const auto elsewhere = [&](const QString& button) {
        const QStringList heard = focusHeard();
        return std::any_of(heard.cbegin(), heard.cend(), [&](const QString& name) { return !name.endsWith(button); });
    };
    EXPECT_FALSE(elsewhere(QStringLiteral(": ") + entry))
        << "the reader heard the focus go to other controls: " << focusHeard().join(u", ").toStdString();
    EXPECT_TRUE(focusComesTo(play)) << "the focus is on " << focusNow();
    // Each new name told once, as it changed.
    QStringList renamed;
    for (const HeardEvent& event : names.heard()) {
        if (event.name.startsWith(QStringLiteral("Probehören")))
            renamed.append(event.name);
    }
    EXPECT_EQ(renamed, (QStringList{stop, play, stop, play}))
        << "the play button's names were told as: " << names.describe().toStdString();

    // Another row's play button, pressed with the pointer.
    const QString other = QStringLiteral("Bin gleich da");
    const std::optional<AccessibleNode> button =
        road.reader().waitFor(QStringLiteral("Probehören: ") + other, QStringLiteral("push button"));
    ASSERT_TRUE(button.has_value()) << ScreenReader::describe(road.reader().read()).toStdString();
    listener->forget();
    ASSERT_TRUE(session.display().click(button->centre()));
    EXPECT_TRUE(focusComesTo(QStringLiteral("Probehören beenden: ") + other))
        << "after the click the focus is on " << focusNow();
    EXPECT_TRUE(focusComesTo(QStringLiteral("Probehören: ") + other, 20000))
        << "once the preview ended the focus is on " << focusNow();
    session.waitFor([] { return false; }, 2000);
    EXPECT_FALSE(elsewhere(QStringLiteral(": ") + other))
        << "the reader heard the focus go to other controls: " << focusHeard().join(u", ").toStdString();
    EXPECT_TRUE(session.app().isRunning()) << session.diagnostics().toStdString();
}

// On "Ton", the kind of the chosen announcement changed with the arrows:
// the editor shows the other kind's controls, and the focus stays on the
// kind's choice, with no other control heard on the way.
TEST_F(SettingsKeyboardRoad, TheKindOfAnAnnouncementChangedWithTheArrowsKeepsTheKeyboard)
{
    ASSERT_NO_FATAL_FAILURE(reachPage(QStringLiteral("Ton")));
    // A spoken announcement with its recording: both kinds are offered.
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Paket bitte abstellen"), QStringLiteral("list item")));
    ASSERT_TRUE(road.reader().waitFor(QStringLiteral("KI-Stimme")).has_value())
        << ScreenReader::describe(road.reader().read()).toStdString();
    ASSERT_NO_FATAL_FAILURE(tabTo(QStringLiteral("Art der Ansage")));
    const struct {
        const char* key;
        QString kind;
        QString shows;
    } changes[] = {{"Left", QStringLiteral("MP3-Datei"), QStringLiteral("Datei wählen …")},
                   {"Right", QStringLiteral("KI-Stimme"), QStringLiteral("Text der Ansage")}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.kind.toStdString());
        const QString& kind = change.kind;
        listener->forget();
        ASSERT_TRUE(session.display().keys({QString::fromLatin1(change.key)}));
        EXPECT_TRUE(road.reader().waitFor(change.shows).has_value())
            << "the editor does not show the controls of " << kind.toStdString();
        // Long enough for a late change of the focus.
        session.waitFor([] { return false; }, 2000);
        const QStringList heard = focusHeard();
        const bool elsewhere = std::any_of(heard.cbegin(), heard.cend(), [](const QString& name) {
            return name != QStringLiteral("Art der Ansage") && name != QStringLiteral("KI-Stimme") &&
                   name != QStringLiteral("MP3-Datei");
        });
        EXPECT_FALSE(elsewhere) << "the reader heard the focus go to other controls: "
                                << heard.join(u", ").toStdString() << "; in all:" << listener->describe().toStdString();
        const std::optional<AccessibleNode> now = road.reader().focused();
        EXPECT_TRUE(now && (now->name == QStringLiteral("Art der Ansage") || now->name == kind))
            << "the focus is on " << focusNow();
    }
}

// On "Unterwegs", "Ersetzen …" pressed with Space: its menu is told to the
// reader as the menu named by the button, with its first item focused; the
// arrows walk it, and Escape closes it with the focus back on the button.
TEST_F(SettingsKeyboardRoad, TheReplaceMenuOpenedFromTheKeyboardIsNamedAndStartsOnItsFirstItem)
{
    ASSERT_NO_FATAL_FAILURE(reachPage(QStringLiteral("Unterwegs"), tunnelProfile()));
    const QString replace = QStringLiteral("Ersetzen …");
    ASSERT_TRUE(road.reader().waitFor(replace).has_value())
        << ScreenReader::describe(road.reader().read()).toStdString();
    ASSERT_NO_FATAL_FAILURE(tabTo(replace));
    const auto itemHeard = [&](const QString& item) {
        return listener->waitFor(
            [&](const HeardEvent& event) {
                return isFocus(event) && event.name == item && event.role == QStringLiteral("menu item");
            },
            10000);
    };

    listener->forget();
    ASSERT_TRUE(session.display().keys({QStringLiteral("space")}));
    ASSERT_TRUE(itemHeard(QStringLiteral("Datei auswählen …")))
        << "the menu did not start on its first item; the reader heard:" << listener->describe().toStdString();
    const QList<HeardEvent> heard = listener->heard();
    const auto first = std::find_if(heard.cbegin(), heard.cend(), [](const HeardEvent& event) {
        return event.name == QStringLiteral("Datei auswählen …");
    });
    EXPECT_EQ(first->parentName, replace) << "the item lies in a " << first->parentRole.toStdString() << " named \""
                                          << first->parentName.toStdString() << "\"";
    EXPECT_TRUE(first->parentRole == QStringLiteral("menu") || first->parentRole == QStringLiteral("popup menu"))
        << "the item lies in a " << first->parentRole.toStdString();

    ASSERT_TRUE(session.display().keys({QStringLiteral("Down")}));
    EXPECT_TRUE(itemHeard(QStringLiteral("Aus Zwischenablage einfügen")))
        << "Down did not move to the next item; heard:" << listener->describe().toStdString();
    ASSERT_TRUE(session.display().keys({QStringLiteral("Escape")}));
    EXPECT_TRUE(focusComesTo(replace)) << "after Escape the focus is on " << focusNow();
}

// A button of the settings reached with Tab, and what shows that it was
// pressed.
struct FocusedButton {
    const char* name;
    const char* tab;
    // Opened first, when the button is in a folded section.
    const char* section;
    bool tunnel;
    const char* button;
    // True once the press shows; `before` holds the windows that showed
    // before it.
    std::function<bool(SettingsKeyboardRoad&, const QSet<std::uint32_t>& before)> pressed;
};

void PrintTo(const FocusedButton& button, std::ostream* out)
{
    *out << button.name;
}

bool windowCame(SettingsKeyboardRoad& test, const QSet<std::uint32_t>& before)
{
    return test.newWindow(before).has_value();
}

// A pop-up menu's window, which carries the program's name.
bool menuCame(SettingsKeyboardRoad& test, const QSet<std::uint32_t>& before)
{
    return !(test.mappedIds() - before).isEmpty();
}

class ReturnOnAFocusedButton
    : public SettingsKeyboardRoad
    , public ::testing::WithParamInterface<FocusedButton> { };

const FocusedButton focusedButtons[] = {
    {"HelpButton", "Allgemein", "Erweitert", false, "Hilfe öffnen", windowCame},
    {"ImportButton", "Allgemein", "Erweitert", false, "Importieren …", windowCame},
    // Its menu shows.
    {"ReplaceButton", "Unterwegs", nullptr, true, "Ersetzen …", menuCame},
    // The test begins: the button says so.
    {"TestButton", "Unterwegs", nullptr, true, "Jetzt testen",
     [](SettingsKeyboardRoad& test, const QSet<std::uint32_t>&) {
         const QList<HeardEvent> heard = test.listener->heard();
         return std::any_of(heard.cbegin(), heard.cend(),
                            [](const HeardEvent& event) { return event.name == QStringLiteral("Teste …"); });
     }},
};

// Return on a button with the focus presses it, as Space does and as a
// dialog's focused button takes it.
TEST_P(ReturnOnAFocusedButton, PressesIt)
{
    const FocusedButton& target = GetParam();
    ASSERT_NO_FATAL_FAILURE(reachPage(QString::fromUtf8(target.tab), target.tunnel ? tunnelProfile() : QJsonObject()));
    if (target.section != nullptr) {
        ASSERT_NO_FATAL_FAILURE(press(QString::fromUtf8(target.section)));
    }
    const QString name = QString::fromUtf8(target.button);
    ASSERT_TRUE(road.reader().waitFor(name).has_value()) << ScreenReader::describe(road.reader().read()).toStdString();
    ASSERT_NO_FATAL_FAILURE(tabTo(name));
    // The test's new name is heard as a change of the focused button's name.
    listener = std::make_unique<BusListener>(QStringList{QStringLiteral("object:state-changed:focused"),
                                                         QStringLiteral("object:property-change:accessible-name")},
                                             session.app().pid(), [&] {
                                                 QProcessEnvironment environment = session.sandbox().environment();
                                                 environment.insert(ScreenReader::environment());
                                                 return environment;
                                             }());
    ASSERT_TRUE(listener->listening()) << listener->describe().toStdString();
    ASSERT_TRUE(session.display().moveTo(away()));
    const QSet<std::uint32_t> before = mappedIds();
    ASSERT_TRUE(session.display().keys({QStringLiteral("Return")}));
    EXPECT_TRUE(session.waitFor([&] { return target.pressed(*this, before); }, 15000))
        << "Return on the focused \"" << target.button
        << "\" pressed nothing; heard: " << listener->describe().toStdString();
    EXPECT_TRUE(session.app().isRunning()) << session.diagnostics().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Settings, ReturnOnAFocusedButton, ::testing::ValuesIn(focusedButtons),
                         [](const ::testing::TestParamInfo<FocusedButton>& button) {
                             return std::string(button.param.name);
                         });

} // namespace
