// The popup's chime recording and the desktop's reduced-motion switch.
#include "Platform/DesktopReduceMotion.h"
#include "Services/Sound/PopupChime.h"

#include "Support/FakeSoundDevices.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

// GLib names a struct member "signals", which Qt defines as a keyword.
#undef signals
#include <gio/gio.h>
#define signals Q_SIGNALS

#include <gtest/gtest.h>

TEST(PopupChime, IsAShortPcmRecordingCompiledIntoTheProgram)
{
    QFile file(PopupChime::source());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the chime is missing from the resources";
    const QByteArray wav = file.readAll();
    ASSERT_GT(wav.size(), 44);
    EXPECT_EQ(wav.mid(0, 4), "RIFF");
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    EXPECT_EQ(u16(20), 1) << "plain PCM";
    const double bytesPerSecond = u32(28);
    ASSERT_EQ(wav.mid(36, 4), "data");
    const double seconds = u32(40) / bytesPerSecond;
    EXPECT_GT(seconds, 0.2);
    EXPECT_LT(seconds, 1.5) << "a chime, not a tune";

    // What the output gets: the file's frames, as they are.
    const PcmBuffer sound = PopupChime::sound();
    EXPECT_EQ(sound.format(), (PcmFormat{double(u32(24)), u16(22), PcmFormat::SampleFormat::int16, true}));
    ASSERT_EQ(sound.planeCount(), 1);
    EXPECT_EQ(sound.plane(0), wav.mid(44, int(u32(40))));
}

TEST(PopupChime, PlaysItsRecordingThroughTheOutputItIsGiven)
{
    FakeChimeOutput output;
    PopupChime chime(output);
    chime.play();
    chime.play();
    ASSERT_GT(PopupChime::sound().frameLength(), 0);
    EXPECT_EQ(output.played, QList<PcmBuffer>({PopupChime::sound(), PopupChime::sound()}));
}

TEST(DesktopReduceMotion, FollowsTheDesktopsAnimationSwitch)
{
    // The schema compiled into a folder of the test's own, settings in memory.
    QTemporaryDir schemas;
    QFile xml(schemas.filePath(QStringLiteral("org.gnome.desktop.interface.gschema.xml")));
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.write(R"(<schemalist><schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
<key name="enable-animations" type="b"><default>true</default></key></schema></schemalist>)");
    xml.close();
    ASSERT_EQ(QProcess::execute(QStringLiteral("glib-compile-schemas"), {schemas.path()}), 0);
    qputenv("GSETTINGS_SCHEMA_DIR", schemas.path().toUtf8());
    qputenv("GSETTINGS_BACKEND", "memory");

    DesktopReduceMotion motion;
    EXPECT_FALSE(motion.isOn());
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(settings, "enable-animations", FALSE);
    EXPECT_TRUE(motion.isOn());
    g_settings_set_boolean(settings, "enable-animations", TRUE);
    EXPECT_FALSE(motion.isOn());
    g_object_unref(settings);
}
