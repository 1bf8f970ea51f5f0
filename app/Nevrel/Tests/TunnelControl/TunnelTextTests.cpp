#include "Services/Tunnel/Common/TunnelPhase.h"
#include "Services/Tunnel/Policy/TunnelRouteError.h"
#include "Services/Tunnel/Policy/TunnelText.h"
#include "Services/Tunnel/Router/TunnelTestOutcome.h"

#include <gtest/gtest.h>

namespace {

using Phase = TunnelPhase;
using State = TunnelRunState;

// The code points of a text, for comparisons that must not depend on how
// the source file was encoded.
std::vector<char32_t> codePoints(const QString& text)
{
    std::vector<char32_t> points;
    for (const char32_t c : text.toUcs4()) {
        points.push_back(c);
    }
    return points;
}

std::vector<char32_t> codePoints(std::u32string_view text)
{
    return {text.begin(), text.end()};
}

TEST(TunnelPhaseTest, RulesInOrder)
{
    const struct {
        TunnelMode mode;
        ProtectRoute route;
        State state;
        Phase expected;
    } rows[] = {
        {TunnelMode::off, ProtectRoute::tunnel, State::up(), Phase::off()},
        {TunnelMode::off, ProtectRoute::direct, State::failed("x"), Phase::off()},
        {TunnelMode::always, ProtectRoute::direct, State::stopped(), Phase::home()},
        {TunnelMode::automatic, ProtectRoute::direct, State::up(), Phase::home()},
        {TunnelMode::automatic, ProtectRoute::direct, State::failed("Tunnel läuft bereits"),
         Phase::failed("Tunnel läuft bereits")},
        {TunnelMode::always, ProtectRoute::tunnel, State::failed(""), Phase::failed("")},
        {TunnelMode::automatic, ProtectRoute::tunnel, State::stopped(), Phase::connecting()},
        {TunnelMode::always, ProtectRoute::tunnel, State::starting(), Phase::connecting()},
        {TunnelMode::automatic, ProtectRoute::tunnel, State::up(), Phase::connected()},
        {TunnelMode::always, ProtectRoute::tunnel, State::down(), Phase::down()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Phase::from(row.mode, row.route, row.state), row.expected)
            << TunnelModes::rawValue(row.mode).toStdString() << " " << protectRouteName(row.route) << " "
            << int(row.state.kind);
    }
    EXPECT_NE(Phase::failed("a"), Phase::failed("b"));
    EXPECT_NE(State::failed("a"), State::failed("b"));
    EXPECT_EQ(Phase::from(TunnelMode::always, ProtectRoute::tunnel, State::stopped()),
              Phase::from(TunnelMode::automatic, ProtectRoute::tunnel, State::starting()));
}

TEST(TunnelTextTest, StatusTextsByCodePoint)
{
    const struct {
        Phase phase;
        std::u32string_view title;
        std::u32string_view subtitle;
    } rows[] = {
        {Phase::off(), U"Aus", U"Die App verbindet sich nur direkt mit der Konsole."},
        {Phase::home(), U"Bereit \u00b7 gerade zu Hause",
         U"Der Tunnel springt an, sobald die Konsole nicht direkt erreichbar ist."},
        {Phase::connecting(), U"Verbinde \u00b7 unterwegs", U"Der Tunnel wird aufgebaut \u2026"},
        {Phase::connected(), U"Verbunden \u00b7 unterwegs", U"Die App erreicht deine Konsole \u00fcber den Tunnel."},
        {Phase::down(), U"Keine Verbindung \u00b7 unterwegs",
         U"Die Gegenstelle antwortet nicht. Pr\u00fcfe Internet und Port-Weiterleitung."},
        {Phase::failed(QString::fromUtf8("Tunnel l\u00e4uft bereits")), U"Tunnel startet nicht",
         U"Tunnel l\u00e4uft bereits"},
        {Phase::failed(""), U"Tunnel startet nicht", U""},
    };
    for (const auto& row : rows) {
        const TunnelText::Status status = TunnelText::status(row.phase);
        EXPECT_EQ(codePoints(status.title), codePoints(row.title));
        EXPECT_EQ(codePoints(status.subtitle), codePoints(row.subtitle));
    }
}

TEST(TunnelTextTest, OutcomeAndOtherTextsByCodePoint)
{
    const struct {
        QString text;
        std::u32string_view expected;
    } rows[] = {
        {TunnelTestOutcome::startFailed("").message(), U"Der Tunnel startet nicht: "},
        {TunnelTestOutcome::startFailed("kaputt").message(), U"Der Tunnel startet nicht: kaputt"},
        {TunnelTestOutcome::noHandshake("203.0.113.7:51820").message(),
         U"Keine Antwort von 203.0.113.7:51820. Pr\u00fcfe Adresse und Port-Weiterleitung."},
        {TunnelTestOutcome::consoleSilent("192.168.1.1").message(),
         U"Der Tunnel steht, aber die Konsole (192.168.1.1) antwortet nicht. Liegt sie in \u201eAllowedIPs\u201c?"},
        {TunnelTestOutcome::ok().message(), U"Tunnel funktioniert \u2013 deine Konsole antwortet."},
        {TunnelTestOutcome::otherDevice().message(),
         U"Hinter dem Tunnel antwortet ein anderes Ger\u00e4t als deine Konsole."},
        {TunnelTestOutcome::noConsole().message(), U"Es ist noch keine Konsole eingerichtet."},
        {TunnelText::lastConnection("gestern, 21:40", NetworkKind::cellular),
         U"gestern, 21:40 \u00b7 \u00fcber Mobilfunk"},
        {TunnelText::lastConnection("heute, 08:05", NetworkKind::wifi), U"heute, 08:05 \u00b7 \u00fcber WLAN"},
        {TunnelText::connectedChip(true), U"Unterwegs"},
        {TunnelText::connectedChip(false), U"Zu Hause"},
        {TunnelText::consoleNotRouted("192.168.1.1"),
         U"Achtung: Konsole 192.168.1.1 liegt nicht in \u201eAllowedIPs\u201c."},
        {TunnelText::talkbackNotRouted, U"Sprechen unterwegs nicht m\u00f6glich (Kamera nicht im Tunnel)."},
        {TunnelText::webhookNotRouted, U"Button unterwegs nicht erreichbar."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(codePoints(row.text), codePoints(row.expected)) << row.text.toStdString();
    }
    EXPECT_NE(TunnelTestOutcome::noHandshake("a"), TunnelTestOutcome::consoleSilent("a"));
}

} // namespace

namespace {

TEST(TunnelRouteErrorTest, DescriptionsByCodePoint)
{
    using Kind = TunnelRouteError::Kind;
    const struct {
        Kind kind;
        std::u32string_view text;
    } rows[] = {
        {Kind::talkbackNotRouted, U"Sprechen unterwegs nicht m\u00f6glich (Kamera nicht im Tunnel)."},
        {Kind::apiUnreachable, U"Die Konsole ist \u00fcber den Tunnel gerade nicht erreichbar."},
        {Kind::streamUnreachable, U"Livebild unterwegs nicht erreichbar."},
        {Kind::webhookUnreachable, U"Button unterwegs nicht erreichbar."},
        {Kind::pinRequired,
         U"Unterwegs verbindet sich die App erst, wenn das Zertifikat deiner Konsole best\u00e4tigt ist."},
        {Kind::certificateUnconfirmed, U"Best\u00e4tige das Zertifikat deiner Konsole: Einstellungen \u203a Allgemein "
                                       U"\u203a Konsole \u203a \u00c4ndern \u2026"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(codePoints(TunnelRouteError{row.kind}.errorDescription()), codePoints(row.text));
    }
}

} // namespace
