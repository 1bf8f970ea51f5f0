// An announcement listened to on the "Ton" page of the real application's
// settings, through a sound server of the test's own: the preview plays, and
// once it has been heard to its end the program holds no stream open on
// the server, on PulseAudio and on PipeWire's PulseAudio service. A stream
// left open keeps the computer's sound busy while nothing plays. A preview
// stopped and started again at once is heard and ends by itself, again and
// again, and so is the next one in the same format.

#include "DesktopRoad.h"
#include "ReadRoadTest.h"
#include "RoadSandbox.h"
#include "Support/PrivateSoundServer.h"
#include "Support/SpeakerRecording.h"

#include "TestEventLoop.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

class SoundPreviewRoadTest
    : public ReadRoadTest
    , public testing::WithParamInterface<PrivateSoundServer::Kind> {
protected:
    void startRoad() override
    {
        QString error;
        ASSERT_TRUE(sandbox.start({.windowManager = true, .trayHost = true}, &error)) << error.toStdString();
        sound = std::make_unique<PrivateSoundServer>(GetParam());
        ASSERT_TRUE(sound->isRunning()) << sound->error().toStdString();
        ASSERT_TRUE(sound->addSpeaker(QStringLiteral("speaker"))) << sound->error().toStdString();
        // The application finds the sound server where the desktop's would
        // be named.
        QProcessEnvironment environment = ScreenReader::environment();
        environment.insert(QStringLiteral("PULSE_SERVER"), qEnvironmentVariable("PULSE_SERVER"));
        ASSERT_TRUE(sandbox.seedAndLaunch(sandbox.configured({}), &error, environment)) << error.toStdString();
    }

    QString streams()
    {
        return sound->playbackStreams().value_or(QStringList{QStringLiteral("(no answer)")}).join(u", ");
    }

    // Presses "Anhören", sees the preview's stream come, and then go once
    // the preview has ended; for some seconds after that no stream of the
    // program comes back.
    void listen(const char* which)
    {
        SCOPED_TRACE(which);
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Anhören"), QStringLiteral("push button")));
        ASSERT_TRUE(session.waitFor([&] { return !sound->playbackStreams().value_or(QStringList()).isEmpty(); }))
            << "the preview did not play" << session.diagnostics().toStdString();
        // The built-in chime lasts about two seconds.
        EXPECT_TRUE(session.waitFor([&] { return sound->playbackStreams() == QStringList(); }, 15000))
            << "still open on the sound server after the preview ended: " << streams().toStdString();
        const bool cameBack = session.waitFor([&] { return sound->playbackStreams() != QStringList(); }, 8000);
        EXPECT_FALSE(cameBack) << "a stream came back after the preview ended: " << streams().toStdString();
    }

    // The play control on the library's row of `entry`, as the screen
    // reader names it now ("Probehören: <entry>" or "Probehören beenden:
    // <entry>").
    std::optional<AccessibleNode> previewControl(const QString& entry)
    {
        const QList<AccessibleNode> nodes = road.reader().read();
        for (const AccessibleNode& row : nodes) {
            if (row.name != entry)
                continue;
            for (const AccessibleNode& control : nodes) {
                const int y = control.centre().y();
                if (control.role == u"push button" && control.name.startsWith(u"Probehören") &&
                    y >= row.extents.top() && y <= row.extents.bottom())
                    return control;
            }
        }
        return std::nullopt;
    }

    bool rowSays(const QString& entry, const QString& name, int timeoutMs = 30000)
    {
        return session.waitFor(
            [&] {
                const std::optional<AccessibleNode> control = previewControl(entry);
                return control && control->name == name + QStringLiteral(": ") + entry;
            },
            timeoutMs);
    }

    // Clicks the row's play control once it says `name` (and the entry).
    void pressPreview(const QString& entry, const QString& name)
    {
        std::optional<AccessibleNode> control;
        ASSERT_TRUE(session.waitFor([&] {
            control = previewControl(entry);
            return control && control->name == name + QStringLiteral(": ") + entry;
        })) << "the row of "
            << entry.toStdString() << " offers no \"" << name.toStdString()
            << "\":" << ScreenReader::describe(road.reader().read()).toStdString();
        ASSERT_TRUE(session.display().click(control->centre()));
    }

    bool heardAfter(double from)
    {
        return session.waitFor([&] { return speaker->soundBeganAfter(from); }, 10000);
    }

    std::string heard() { return (speaker->heard() + QStringLiteral("; streams: ") + streams()).toStdString(); }

    std::unique_ptr<PrivateSoundServer> sound;
    std::unique_ptr<SpeakerRecording> speaker;
};

TEST_P(SoundPreviewRoadTest, AnAnnouncementHeardToItsEndLeavesNoStreamOnTheSoundServer)
{
    QString error;
    ASSERT_TRUE(road.openPanel(&error)) << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Einstellungen …")));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Ton")));
    // The library's first entry, the chime "Gong" every library starts with,
    // is chosen: its editor offers "Anhören".
    ASSERT_TRUE(road.reader().waitFor(QStringLiteral("Gong")).has_value())
        << ScreenReader::describe(road.reader().read()).toStdString();

    ASSERT_NO_FATAL_FAILURE(listen("first preview"));
    // Listened to again, it plays again, and again leaves nothing open.
    ASSERT_NO_FATAL_FAILURE(listen("second preview"));
    EXPECT_TRUE(session.app().isRunning()) << session.diagnostics().toStdString();
}

TEST_P(SoundPreviewRoadTest, APreviewStartedAgainRightAfterItsStopIsHeardToItsEnd)
{
    speaker = std::make_unique<SpeakerRecording>(QStringLiteral("speaker.monitor"));
    QString error;
    ASSERT_TRUE(speaker->start(&error)) << error.toStdString();
    ASSERT_TRUE(road.openPanel(&error)) << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Einstellungen …")));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Ton")));
    // Four seconds long: time enough to stop it while it plays.
    const QString entry = QStringLiteral("Paket bitte abstellen");
    ASSERT_TRUE(rowSays(entry, QStringLiteral("Probehören")))
        << ScreenReader::describe(road.reader().read()).toStdString();

    // ▶, ▶ to stop it, and ▶ again a moment later; each preview opens a new
    // stream on the server, in the same format.
    constexpr int tries = 4;
    for (int i = 1; i <= tries; ++i) {
        SCOPED_TRACE(testing::Message() << "try " << i);
        double from = speaker->seconds();
        ASSERT_NO_FATAL_FAILURE(pressPreview(entry, QStringLiteral("Probehören")));
        ASSERT_TRUE(heardAfter(from)) << "the preview was not heard: " << heard();
        ASSERT_NO_FATAL_FAILURE(pressPreview(entry, QStringLiteral("Probehören beenden")));
        ASSERT_TRUE(rowSays(entry, QStringLiteral("Probehören"))) << "the preview did not stop";
        TestEventLoop::spin(1500);

        from = speaker->seconds();
        ASSERT_NO_FATAL_FAILURE(pressPreview(entry, QStringLiteral("Probehören")));
        ASSERT_TRUE(rowSays(entry, QStringLiteral("Probehören beenden"))) << "the replay did not start";
        EXPECT_TRUE(heardAfter(from)) << "the replay was not heard: " << heard();
        ASSERT_TRUE(rowSays(entry, QStringLiteral("Probehören"), 20000))
            << "the replay did not end by itself: " << heard();
    }

    // The next announcement of the same sample rate is heard, to its end.
    const QString next = QStringLiteral("Bin gleich da");
    const double from = speaker->seconds();
    ASSERT_NO_FATAL_FAILURE(pressPreview(next, QStringLiteral("Probehören")));
    ASSERT_TRUE(rowSays(next, QStringLiteral("Probehören beenden"))) << "the next preview did not start";
    EXPECT_TRUE(heardAfter(from)) << "the next preview was not heard: " << heard();
    EXPECT_TRUE(rowSays(next, QStringLiteral("Probehören"), 20000)) << "the next preview did not end: " << heard();
    EXPECT_TRUE(session.waitFor([&] { return sound->playbackStreams() == QStringList(); }, 15000))
        << "still open on the sound server after the previews ended: " << streams().toStdString();
    EXPECT_TRUE(session.app().isRunning()) << session.diagnostics().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundPreviewRoadTest,
                         testing::Values(PrivateSoundServer::Kind::pulseAudio, PrivateSoundServer::Kind::pipeWire),
                         [](const testing::TestParamInfo<PrivateSoundServer::Kind>& server) {
                             return server.param == PrivateSoundServer::Kind::pulseAudio ? "PulseAudio" : "PipeWire";
                         });

} // namespace
