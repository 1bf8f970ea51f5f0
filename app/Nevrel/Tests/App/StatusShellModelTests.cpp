/*
 * Checks the functions that turn connection states, mute schedules, errors and update states into
 * the texts, rows and rectangles of the tray menu and the panel. They work on plain values and are
 * handed the time, so no widget, timer or running service takes part. Many tests are tables whose
 * rows are filled by position, which makes the order of the fields in each Case part of its
 * meaning. The German texts are compared in full, so a change of wording has to be made here too.
 */
#include "Services/Shell/StatusMenuModel.h"
#include "Services/Shell/StatusPanelModel.h"
#include "Services/Shell/StatusSummary.h"

#include "DurududOzo/ProtectError.h"

#include <gtest/gtest.h>

namespace {

using CS = ConnectionStatus;

// Builds an entry with no more than the named parts. Whether it has a stream address or a camera
// id decides if the menu enables it, so both are left empty unless a test asks for them.
WebhookMapping mapping(QString label, QString webhookId, QString rtsp = {},
                       std::optional<QString> camera = std::nullopt)
{
    WebhookMapping m;
    m.label = std::move(label);
    m.webhookId = std::move(webhookId);
    m.rtspsURL = std::move(rtsp);
    m.protectCameraId = std::move(camera);
    return m;
}

// A fixed instant. Later moments are made by adding seconds to it, so no result depends on when or
// how fast the tests run.
const Date now = Date::fromSecondsSinceReference(800000000);

} // namespace

TEST(StatusSummary, StatusLineAndIconColourState)
{
    // The summary's values are, in order: the state of the status connection and whether it is set
    // up, the same pair for the console, whether the way leads through the tunnel, a locked
    // keyring and a missing keyring service. The last two may be left out.
    struct Case {
        StatusSummary summary;
        const char* line;
        CS icon;
    };
    // A source that is not set up counts neither for the line nor for the icon: an outdated
    // console that is not set up leaves the icon connected. With both set up the worse state wins,
    // so connected and connecting give connecting. A locked keyring turns the icon to disconnected
    // even beside a connected status. A missing service without a locked keyring, as in the last
    // row, changes nothing.
    const Case cases[] = {
        {{CS::disconnected, false, CS::disconnected, false, false}, "Nicht eingerichtet", CS::disconnected},
        {{CS::connecting, true, CS::connected, true, false}, "Protect: verbunden · Status: Verbinde…", CS::connecting},
        {{CS::outdated, true, CS::connected, true, false},
         "Protect: verbunden · Status: Veraltete App-Version",
         CS::outdated},
        {{CS::disconnected, true, CS::connecting, true, false},
         "Protect: verbinde … · Status: Getrennt",
         CS::disconnected},
        {{CS::connected, false, CS::connected, true, true}, "Protect: verbunden · unterwegs", CS::connected},
        {{CS::connected, true, CS::outdated, false, false}, "Status: Verbunden", CS::connected},
        {{CS::connected, false, CS::outdated, true, false}, "Protect: getrennt", CS::outdated},
        // A console set up whose key lies in a locked keyring is no console
        // missing: it says so, in red.
        {{CS::disconnected, false, CS::disconnected, false, false, true},
         "Protect: Schlüsselbund gesperrt",
         CS::disconnected},
        {{CS::connected, true, CS::disconnected, false, false, true},
         "Protect: Schlüsselbund gesperrt · Status: Verbunden",
         CS::disconnected},
        // No keyring service to unlock: said so, in red all the same.
        {{CS::disconnected, false, CS::disconnected, false, false, true, true},
         "Protect: kein Schlüsselbund-Dienst",
         CS::disconnected},
        {{CS::connected, false, CS::connected, true, false, false, true}, "Protect: verbunden", CS::connected},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.summary.statusLine(), QString::fromUtf8(c.line));
        EXPECT_EQ(c.summary.iconStatus(), c.icon) << c.line;
    }
}

// A global mute is shown by its remaining time, single mutes by their number.
TEST(StatusMenuModel, UnmuteTitleCountsMinutesUpAndCameras)
{
    MuteSchedule schedule;
    EXPECT_FALSE(StatusMenuModel::unmuteTitle(schedule, now));
    // Minutes are rounded up, so a mute that still runs is not shown with 0: 30 s give 1 minute,
    // and 61 s give 2. The second call replaces the first end.
    schedule.muteAll(30, now);
    EXPECT_EQ(StatusMenuModel::unmuteTitle(schedule, now), QStringLiteral("Stummschaltung aufheben (noch 1 Min.)"));
    schedule.muteAll(61, now);
    EXPECT_EQ(StatusMenuModel::unmuteTitle(schedule, now), QStringLiteral("Stummschaltung aufheben (noch 2 Min.)"));
    // The global mute has to go first, as the title would otherwise go on showing its minutes
    // instead of the cameras.
    schedule.clearGlobal();
    schedule.mute(QStringLiteral("A"), 600, now);
    EXPECT_EQ(StatusMenuModel::unmuteTitle(schedule, now), QStringLiteral("Stummschaltung aufheben (1 Kamera)"));
    schedule.mute(QStringLiteral("B"), 600, now);
    EXPECT_EQ(StatusMenuModel::unmuteTitle(schedule, now), QStringLiteral("Stummschaltung aufheben (2 Kameras)"));
    // Both mutes end at 600 s and are still in the schedule. One second later they no longer
    // count, so the title goes away without anyone clearing them.
    EXPECT_FALSE(StatusMenuModel::unmuteTitle(schedule, now.addingSeconds(601)));
}

TEST(StatusMenuModel, CameraEntriesAndMuteExpiryDelay)
{
    // The title is the trimmed label, then the trimmed webhook id, then "Kamera". The first entry
    // has nothing but a webhook, so there is no picture to open and it stays disabled; a camera id
    // or a stream address alone is enough to enable the others.
    const auto entries = StatusMenuModel::cameraEntries(
        {mapping(QStringLiteral("  Haustür "), QStringLiteral("x")),
         mapping(QStringLiteral(" "), QStringLiteral(" garten "), {}, QStringLiteral("cam")),
         mapping({}, {}, QStringLiteral("rtsps://h/s"))});
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].title, QStringLiteral("Haustür"));
    EXPECT_FALSE(entries[0].enabled);
    EXPECT_EQ(entries[1].title, QStringLiteral("garten"));
    EXPECT_TRUE(entries[1].enabled);
    EXPECT_EQ(entries[2].title, QStringLiteral("Kamera"));
    EXPECT_TRUE(entries[2].enabled);

    MuteSchedule schedule;
    EXPECT_FALSE(StatusMenuModel::muteExpiryDelay(schedule, now));
    // The end is 0.2 s away, but the delay has a floor of 0.5 s, which keeps the timer from firing
    // in a rapid row around the end.
    schedule.muteAll(0.2, now);
    EXPECT_DOUBLE_EQ(*StatusMenuModel::muteExpiryDelay(schedule, now), 0.5);
    // One second on, the global mute is over and the camera's end is the next one: 90 - 1 = 89 s.
    schedule.mute(QStringLiteral("A"), 90, now);
    EXPECT_DOUBLE_EQ(*StatusMenuModel::muteExpiryDelay(schedule, now.addingSeconds(1)), 89);
    // Ends in the past are not considered.
    EXPECT_FALSE(StatusMenuModel::muteExpiryDelay(schedule, now.addingSeconds(100)));
}

TEST(StatusPanelModel, ChipFollowsTheSourceInUse)
{
    using Tone = StatusPanelModel::ChipTone;
    // The first pair of values is the console, whether it is in use and its state; the second is
    // the same for the relay. The keyring flags stand last with defaults, so rows that do not
    // concern them can leave them out.
    struct Case {
        bool client;
        CS protect;
        bool webhook;
        CS relay;
        bool tunnel;
        const char* text;
        Tone tone;
        bool keyringLocked = false;
        bool serviceMissing = false;
    };
    // With the console in use, its state alone decides, and the tunnel turns "Zu Hause" into
    // "Unterwegs"; a disconnected relay beside it does not matter. Without it a locked keyring
    // comes before the relay, even a connected one. After that the relay speaks, and an outdated
    // one reads "Getrennt". A state whose source is not in use is ignored, as the first row shows
    // with two connected ones.
    const Case cases[] = {
        {false, CS::connected, false, CS::connected, false, "Nicht eingerichtet", Tone::neutral},
        {false, CS::disconnected, false, CS::connected, false, "Schlüsselbund gesperrt", Tone::neutral, true},
        {false, CS::disconnected, true, CS::connected, false, "Schlüsselbund gesperrt", Tone::neutral, true},
        {false, CS::disconnected, true, CS::connected, false, "Kein Schlüsselbund-Dienst", Tone::neutral, true, true},
        {true, CS::connected, false, CS::disconnected, false, "Zu Hause", Tone::connected, false, true},
        {true, CS::connecting, false, CS::disconnected, false, "Verbinde …", Tone::connecting},
        {true, CS::connected, false, CS::disconnected, true, "Unterwegs", Tone::connected},
        {true, CS::connected, true, CS::disconnected, false, "Zu Hause", Tone::connected},
        {false, CS::connected, true, CS::outdated, false, "Getrennt", Tone::neutral},
        {false, CS::disconnected, true, CS::connected, false, "Zu Hause", Tone::connected},
    };
    for (const Case& c : cases) {
        const StatusPanelModel::Chip chip = StatusPanelModel::chip(c.client, c.protect, c.webhook, c.relay, c.tunnel,
                                                                   c.keyringLocked, c.serviceMissing);
        EXPECT_EQ(chip.text, QString::fromUtf8(c.text));
        EXPECT_EQ(chip.tone, c.tone) << c.text;
    }
}

// The panel and the tool tip say why the console cannot be used, and how
// to fix it where the settings have the way.
TEST(StatusPanelModel, ConnectionHintGivesTheReasonAndTheFix)
{
    // The function gets just the text of an error, so it has to know the cases by their wording.
    // The errors are therefore taken from ProtectError here instead of being spelled out. A
    // rejected key and a changed certificate gain a way to fix them; an unreachable console has
    // none in the settings and keeps its plain sentence.
    const struct {
        std::optional<QString> error;
        std::optional<QString> hint;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {StatusPanelModel::confirmCertificateText, StatusPanelModel::confirmCertificateText},
        {ProtectError::unauthorized().errorDescription(),
         QStringLiteral("Der API-Schlüssel wurde abgelehnt. Abhilfe: Einstellungen › Allgemein › API-Schlüssel › "
                        "Ersetzen …")},
        {ProtectError::certificateChanged().errorDescription(),
         QStringLiteral("Das Zertifikat der Konsole hat sich geändert. Bitte die Verbindung neu bestätigen. Abhilfe: "
                        "Einstellungen › Allgemein › Neuem Zertifikat vertrauen")},
        {ProtectError::unreachable(QStringLiteral("Zeitüberschreitung")).errorDescription(),
         QStringLiteral("Die Konsole ist nicht erreichbar (Zeitüberschreitung).")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusPanelModel::connectionHint(c.error), c.hint) << c.error.value_or(QString()).toStdString();
    }
    // Neither path reaches the console: the router's reason, before
    // whatever the session then says.
    const QString problem =
        QStringLiteral("Konsole weder direkt noch über den Tunnel erreichbar (ungültige Konsolenadresse).");
    // The router's reason is enough by itself, even while the session reports no error.
    EXPECT_EQ(StatusPanelModel::connectionHint(std::nullopt, problem), problem);
    EXPECT_EQ(StatusPanelModel::connectionHint(
                  ProtectError::unreachable(QStringLiteral("Zeitüberschreitung")).errorDescription(), problem),
              problem);
    // An empty reason counts as none and does not give an empty hint.
    EXPECT_EQ(StatusPanelModel::connectionHint(std::nullopt, QString()), std::nullopt);
    // The reason goes on a line of its own; without one there is no trailing line break.
    EXPECT_EQ(StatusPanelModel::trayToolTip(QStringLiteral("Protect: getrennt"), QStringLiteral("Grund.")),
              QStringLiteral("Nevrel – Protect: getrennt\nGrund."));
    EXPECT_EQ(StatusPanelModel::trayToolTip(QStringLiteral("Nicht eingerichtet"), std::nullopt),
              QStringLiteral("Nevrel – Nicht eingerichtet"));
}

TEST(StatusPanelModel, MuteRowsOnlyForExistingEntries)
{
    const WebhookMapping door = mapping(QStringLiteral("Haustür"), QStringLiteral("door"));
    MuteSchedule schedule;
    EXPECT_FALSE(StatusPanelModel::showsMuteSection(schedule, now));
    // A random id stands for a camera deleted while its mute was still running.
    schedule.mute(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), 300, now); // entry gone
    // The section goes by the schedule alone, which knows nothing of the cameras, so it shows
    // although no row can be made for this mute.
    EXPECT_TRUE(StatusPanelModel::showsMuteSection(schedule, now));
    EXPECT_TRUE(StatusPanelModel::muteRows(schedule, {door}, now).isEmpty());
    // The key is the entry id in upper case without braces; the row has to find its way back from
    // that spelling to the camera.
    schedule.mute(door.entryId.toString(QUuid::WithoutBraces).toUpper(), 120, now);
    // Ends at 600 s, long after the door's 120 s, yet it comes first: the global row leads
    // whatever its end.
    schedule.muteAll(600, now);
    const auto rows = StatusPanelModel::muteRows(schedule, {door}, now);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title, QStringLiteral("Alle Kameras"));
    // The missing id marks the row as the global one, and lifting a mute uses the same sign.
    EXPECT_FALSE(rows[0].entryId);
    EXPECT_EQ(rows[1].title, QStringLiteral("Haustür"));
    EXPECT_EQ(rows[1].entryId, door.entryId);
    // Past the end, nothing is left.
    EXPECT_FALSE(StatusPanelModel::showsMuteSection(schedule, now.addingSeconds(601)));
}

TEST(StatusPanelModel, UpdateButtonPlacementAndToggleTiming)
{
    // A running download or installation has a title of its own and needs no version on offer.
    // Idle with nothing on offer gives no title at all, which hides the button.
    EXPECT_EQ(
        StatusPanelModel::updateButtonTitle(UpdateState::downloading(), true, std::nullopt, QStringLiteral("3.1.1")),
        QStringLiteral("Lade neue Version …"));
    EXPECT_EQ(
        StatusPanelModel::updateButtonTitle(UpdateState::installing(), true, std::nullopt, QStringLiteral("3.1.1")),
        QStringLiteral("Installiere …"));
    EXPECT_FALSE(
        StatusPanelModel::updateButtonTitle(UpdateState::idle(), false, std::nullopt, QStringLiteral("3.1.1")));
    EXPECT_TRUE(StatusPanelModel::updateButtonTitle(UpdateState::available(46, QStringLiteral("3.2.0")), true,
                                                    QStringLiteral("3.2.0"), QStringLiteral("3.1.1")));

    // In the first placement the icon's right edge is 1800 + 24 = 1824, so the left one is 1824 -
    // 338 = 1486, and the top is 24 + 8 = 32. QRectF::right() and bottom() are position plus size,
    // without the offset of one that QRect has, so the edges can be compared directly.
    const QSizeF size(338, 300);
    const QRectF screen(0, 0, 1920, 1080);
    // Under a tray icon at the top right: right edges aligned, 8 below.
    EXPECT_EQ(StatusPanelModel::placement(QRectF(1800, 0, 24, 24), size, screen), QRectF(1486, 32, 338, 300));
    // Near the right edge the margin of 8 holds.
    EXPECT_EQ(StatusPanelModel::placement(QRectF(1900, 0, 24, 24), size, screen).right(), 1912);
    // Near the left edge too.
    EXPECT_EQ(StatusPanelModel::placement(QRectF(0, 0, 24, 24), size, screen).left(), 8);
    // Too narrow: the right margin wins.
    EXPECT_EQ(StatusPanelModel::placement(QRectF(100, 0, 24, 24), size, QRectF(0, 0, 300, 800)).left(), 300 - 338 - 8);
    // A tray at the bottom: the panel opens above the icon.
    EXPECT_EQ(StatusPanelModel::placement(QRectF(1800, 1056, 24, 24), size, screen).bottom(), 1056 - 8);

    // The gap has to be longer than 0.3 s, not equal to it, so a click that closes the panel does
    // not open it again at once.
    EXPECT_FALSE(StatusPanelModel::opensAfter(0.3));
    EXPECT_TRUE(StatusPanelModel::opensAfter(0.31));
}

// A panel taller than the room on either side of its anchor stays whole on
// the screen; one without a tray icon keeps clear of where popups stack.
TEST(StatusPanelModel, ThePanelStaysOnTheScreenAndClearOfThePopups)
{
    const QRectF screen(0, 0, 1920, 1080);
    const QSizeF tall(338, 600);
    struct Case {
        const char* name;
        QRectF anchor;
        QSizeF size;
        QRectF expected;
    };
    // The anchor is one pixel wide, so the right edges meet at 961. At mid-screen the place above
    // would start at 540 - 8 - 600 = -68, so the panel moves to the bottom margin instead, with
    // its top at 472. With a height of 1200 no place fits; the top is held at 8 and the lower end
    // runs off the screen.
    const Case cases[] = {
        // The pointer at mid-screen: neither below (548 + 600) nor above fits.
        {"pointer at mid-screen", QRectF(960, 540, 1, 1), tall, QRectF(961 - 338, 1080 - 8 - 600, 338, 600)},
        // The pointer near the top: below it, as under a tray.
        {"pointer near the top", QRectF(960, 100, 1, 1), tall, QRectF(961 - 338, 109, 338, 600)},
        // Taller than the screen: the header stays in sight.
        {"taller than the screen", QRectF(960, 540, 1, 1), QSizeF(338, 1200), QRectF(961 - 338, 8, 338, 1200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusPanelModel::placement(c.anchor, c.size, screen), c.expected);
    }

    // Popups stack from the top at their side; the panel takes the bottom
    // corner of the other side, on a screen with a bottom bar and one to the
    // right of the first.
    const QRectF beside(1920, 0, 1280, 1024 - 40);
    // The panel goes to the left for popups on the right, and the other way round: 1920 - 8 - 338
    // = 1574 is then its left edge. On the second screen the margins count from that screen's own
    // edges, giving 1920 + 8 across and 984 - 8 - 600 = 376 down.
    EXPECT_EQ(StatusPanelModel::placementAwayFromPopups(tall, screen, PopupPosition::right),
              QRectF(8, 1080 - 8 - 600, 338, 600));
    EXPECT_EQ(StatusPanelModel::placementAwayFromPopups(tall, screen, PopupPosition::left),
              QRectF(1920 - 8 - 338, 1080 - 8 - 600, 338, 600));
    EXPECT_EQ(StatusPanelModel::placementAwayFromPopups(tall, beside, PopupPosition::right),
              QRectF(1928, 984 - 8 - 600, 338, 600));
    // Held at the bottom, this height would put the top at 1080 - 8 - 1200 = -128; the top margin
    // wins.
    EXPECT_EQ(StatusPanelModel::placementAwayFromPopups(QSizeF(338, 1200), screen, PopupPosition::right).top(), 8);
}
