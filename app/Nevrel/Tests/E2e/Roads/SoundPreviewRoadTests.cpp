// An announcement listened to on the "Ton" page of the real application's
// settings, through a sound server of the test's own: the preview plays, and
// once it has been heard to its end the program holds no stream open on
// the server, on PulseAudio and on PipeWire's PulseAudio service. A stream
// left open keeps the computer's sound busy while nothing plays.

#include "DesktopRoad.h"
#include "ReadRoadTest.h"
#include "RoadSandbox.h"
#include "Support/PrivateSoundServer.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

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

    std::unique_ptr<PrivateSoundServer> sound;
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

INSTANTIATE_TEST_SUITE_P(Servers, SoundPreviewRoadTest,
                         testing::Values(PrivateSoundServer::Kind::pulseAudio, PrivateSoundServer::Kind::pipeWire),
                         [](const testing::TestParamInfo<PrivateSoundServer::Kind>& server) {
                             return server.param == PrivateSoundServer::Kind::pulseAudio ? "PulseAudio" : "PipeWire";
                         });

} // namespace
