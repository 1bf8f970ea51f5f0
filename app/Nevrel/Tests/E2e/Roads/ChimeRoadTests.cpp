// The chime of a new popup on the real application, heard as a person hears
// it: the application plays through a sound server of the test's own, whose
// speaker is recorded, and every popup an event opens for a camera that
// asks for the chime must be heard, one popup after another as well as
// popups in quick succession, on PulseAudio and on PipeWire's PulseAudio
// service.

#include "CameraEntry.h"
#include "RoadSandbox.h"
#include "Support/PrivateSoundServer.h"
#include "Support/SpeakerRecording.h"

#include "TestEventLoop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QStringList cameras{QStringLiteral("cam-door"), QStringLiteral("cam-garden"), QStringLiteral("cam-yard")};

class ChimeRoadTest : public testing::TestWithParam<PrivateSoundServer::Kind> {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> reason = RoadSandbox::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
        RoadSandbox::Options options{.liveStream = true};
        for (const QString& camera : cameras)
            options.cameras.append({camera, camera, {}});
        QString error;
        ASSERT_TRUE(sandbox.start(options, &error)) << error.toStdString();

        sound = std::make_unique<PrivateSoundServer>(GetParam());
        ASSERT_TRUE(sound->isRunning()) << sound->error().toStdString();
        ASSERT_TRUE(sound->addSpeaker(QStringLiteral("speaker"))) << sound->error().toStdString();
        speaker = std::make_unique<SpeakerRecording>(QStringLiteral("speaker.monitor"));
        ASSERT_TRUE(speaker->start(&error)) << error.toStdString();
    }

    // Every camera asks for the chime; a popup closes a second after it
    // opened, so the next event of its camera opens a new one.
    void launch()
    {
        QJsonArray mappings;
        for (const QString& camera : cameras) {
            WebhookMapping entry = CameraEntry::forCamera(camera, camera, {TriggerKind::motion});
            entry.chimeOnOpen = true;
            mappings.append(CameraEntry::stored(entry));
        }
        const QJsonObject configuration =
            sandbox.configured(mappings, {{QStringLiteral("showAllActiveCameras"), true},
                                          {QStringLiteral("popupLayoutMode"), QStringLiteral("full")},
                                          {QStringLiteral("autoCloseTimeout"), 1.0}});
        // The application finds the sound server where the desktop's would
        // be named.
        QProcessEnvironment sound;
        sound.insert(QStringLiteral("PULSE_SERVER"), qEnvironmentVariable("PULSE_SERVER"));
        QString error;
        ASSERT_TRUE(sandbox.seedAndLaunch(configuration, &error, sound)) << error.toStdString();
        ASSERT_TRUE(sandbox.eventStreamOpen()) << session.diagnostics().toStdString();
        // The pointer away from where popups open: one resting on a popup
        // would hold it open.
        ASSERT_TRUE(session.display().moveTo(QPoint(5, 1075)));
    }

    // Sends an event of the camera and waits for the popup it opens.
    void openPopup(const QString& camera)
    {
        console.sendEvent(camera, QStringLiteral("motion"));
        ASSERT_TRUE(session.waitFor([&] {
            bool opened = false;
            for (const ScreenWindow& panel : session.display().mappedPanels()) {
                opened |= !popups.contains(panel.id);
                popups.insert(panel.id);
            }
            return opened;
        })) << "no popup for "
            << camera.toStdString() << session.diagnostics().toStdString();
    }

    bool noPopupOpen() { return session.display().mappedPanels().isEmpty(); }

    QString heard()
    {
        QStringList times;
        for (double onset : speaker->onsets())
            times << QString::number(onset, 'f', 2);
        return QStringLiteral("%1 chimes heard for %2 popups, at %3 s of %4 s recorded %5")
            .arg(speaker->onsets().size())
            .arg(popups.size())
            .arg(times.join(u' '))
            .arg(speaker->seconds(), 0, 'f', 1)
            .arg(speaker->recorderEnd());
    }

    RoadSandbox sandbox;
    AppSession& session = sandbox.session();
    LoopbackConsole& console = sandbox.console();
    std::unique_ptr<PrivateSoundServer> sound;
    std::unique_ptr<SpeakerRecording> speaker;
    QSet<quint32> popups;
};

TEST_P(ChimeRoadTest, EveryPopupThatAsksForTheChimeIsHeardAndNothingPlaysOnAfterwards)
{
    ASSERT_NO_FATAL_FAILURE(launch());

    // One popup after another, each once the one before has gone. A chime
    // that does not come within ten seconds is counted as missing.
    constexpr int oneByOne = 8;
    for (int i = 0; i < oneByOne; ++i) {
        ASSERT_TRUE(session.waitFor([&] { return noPopupOpen(); })) << session.diagnostics().toStdString();
        ASSERT_NO_FATAL_FAILURE(openPopup(cameras[i % cameras.size()]));
        session.waitFor([&] { return speaker->onsets().size() > i; }, 10000);
    }
    EXPECT_EQ(speaker->onsets().size(), popups.size()) << "one by one: " << heard().toStdString();

    // Three cameras' events a third of a second apart, about as close as a
    // person still hears two chimes apart: three popups, three chimes.
    ASSERT_TRUE(session.waitFor([&] { return noPopupOpen(); })) << session.diagnostics().toStdString();
    const qsizetype before = speaker->onsets().size();
    for (const QString& camera : cameras) {
        ASSERT_NO_FATAL_FAILURE(openPopup(camera));
        TestEventLoop::spin(330);
    }
    session.waitFor([&] { return speaker->onsets().size() >= before + cameras.size(); }, 10000);
    // Two seconds more of the speaker: a chime too many would show there.
    const double until = speaker->seconds() + 2;
    ASSERT_TRUE(session.waitFor([&] { return speaker->seconds() >= until; }));
    EXPECT_EQ(speaker->onsets().size(), popups.size()) << "in quick succession: " << heard().toStdString();

    // Once the popups have gone, nothing of the application plays on: a
    // stream left open keeps the program busy while nothing happens.
    ASSERT_TRUE(session.waitFor([&] { return noPopupOpen(); })) << session.diagnostics().toStdString();
    EXPECT_TRUE(session.waitFor([&] { return sound->playbackStreams() == QStringList(); }, 15000))
        << "still playing: "
        << sound->playbackStreams().value_or(QStringList{QStringLiteral("(no answer)")}).join(u' ').toStdString();
    EXPECT_TRUE(session.app().isRunning()) << session.diagnostics().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, ChimeRoadTest,
                         testing::Values(PrivateSoundServer::Kind::pulseAudio, PrivateSoundServer::Kind::pipeWire),
                         [](const testing::TestParamInfo<PrivateSoundServer::Kind>& server) {
                             return server.param == PrivateSoundServer::Kind::pulseAudio ? "PulseAudio" : "PipeWire";
                         });

} // namespace
