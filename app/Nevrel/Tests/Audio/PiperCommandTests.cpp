#include "Services/Sound/PiperCommand.h"

#include "SpeechTestKit.h"

#include <gtest/gtest.h>

namespace {

QString words(int count, int length)
{
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list << QString(length, QChar(u'a' + i % 26));
    }
    return list.join(u' ');
}

} // namespace

TEST(PiperCommand, inputJoinsWordsWithSingleBlanks)
{
    EXPECT_FALSE(PiperCommand::input(QString()));
    EXPECT_FALSE(PiperCommand::input(QStringLiteral(" \t\n\r\u00A0\u2028 ")));
    EXPECT_EQ(PiperCommand::input(QStringLiteral("Bin   gleich\nda\t")), QStringLiteral("Bin gleich da\n"));
    EXPECT_EQ(PiperCommand::input(QStringLiteral("a\u00A0b\u2029c\r\nd")), QStringLiteral("a b c d\n"));
}

TEST(PiperCommand, inputKeepsWholeWordsUpToTheLimit)
{
    // 100 words of 9 letters joined by blanks: exactly 999 characters.
    const QString fits = words(100, 9);
    ASSERT_EQ(fits.size(), 999);
    // One more word that makes exactly 1000 is kept; one that would make 1001 is dropped with all after it.
    EXPECT_EQ(PiperCommand::input(QString(998, u'a') + QStringLiteral(" b")),
              QString(998, u'a') + QStringLiteral(" b\n"));
    EXPECT_EQ(PiperCommand::input(fits + QStringLiteral(" bc d")), fits + QStringLiteral("\n"));

    // A first word over the limit is cut; what follows is dropped.
    const QString longWord(1500, u'x');
    EXPECT_EQ(PiperCommand::input(longWord + QStringLiteral(" und mehr")), QString(1000, u'x') + u'\n');
    // Characters are user-perceived: 1000 accented letters of two code points each fit.
    const QString accented = QStringLiteral("e\u0301").repeated(1000);
    EXPECT_EQ(PiperCommand::input(accented + QStringLiteral(" x")), accented + u'\n');
}

TEST(PiperCommand, lengthText)
{
    EXPECT_EQ(PiperCommand::characterCount(QStringLiteral("  e\u0301\n")), 1);
    EXPECT_EQ(PiperCommand::lengthText(QStringLiteral("Hallo, Welt!")),
              QStringLiteral("12 von höchstens 1000 Zeichen"));
    EXPECT_EQ(PiperCommand::lengthText(QString(1000, u'a')), QStringLiteral("1000 von höchstens 1000 Zeichen"));
    EXPECT_FALSE(PiperCommand::isTooLong(QString(1000, u'a') + QStringLiteral("\n  ")));
    EXPECT_TRUE(PiperCommand::isTooLong(QString(1001, u'a')));
    EXPECT_EQ(
        PiperCommand::lengthText(QString(1001, u'a')),
        QStringLiteral("1001 Zeichen – höchstens 1000 Zeichen. Kürze den Text oder teile ihn auf zwei Ansagen auf."));
    // Inner blanks count as typed, so the hint may say "too long" for a text
    // that is spoken whole once its blanks are reduced.
    const QString spaced = QString(500, u'a') + QString(10, u' ') + QString(495, u'b');
    EXPECT_TRUE(PiperCommand::isTooLong(spaced));
    EXPECT_EQ(PiperCommand::input(spaced)->size(), 997);
}

TEST(PiperCommand, arguments)
{
    const PiperInstallation installation = PiperInstallation::inPrefix(QStringLiteral("/opt/nevrel"));
    EXPECT_EQ(installation.executable, QStringLiteral("/opt/nevrel/lib/nevrel/piper/piper"));
    EXPECT_EQ(installation.espeakData, QStringLiteral("/opt/nevrel/lib/nevrel/piper/espeak-ng-data"));

    const PiperVoice& voice = SpeechTestKit::shippedCatalog().defaultVoice();
    const PiperVoiceFiles files = PiperVoiceFiles::of(voice, QStringLiteral("/home/a/voices/de_DE-velmar-medium"));
    EXPECT_EQ(files.model, QStringLiteral("/home/a/voices/de_DE-velmar-medium/de_DE-velmar-medium.onnx"));
    EXPECT_EQ(files.config, QStringLiteral("/home/a/voices/de_DE-velmar-medium/de_DE-velmar-medium.onnx.json"));

    const QString output = QStringLiteral("/run/user/1000/nevrel/piper-1 2%20.wav");
    const QStringList plain = PiperCommand::arguments(installation, files, std::nullopt, output);
    EXPECT_EQ(plain, (QStringList{"--quiet", "--model", files.model, "--config", files.config, "--espeak_data",
                                  installation.espeakData, "--output_file", output}));
    const QStringList withSpeaker = PiperCommand::arguments(installation, files, 4, output);
    ASSERT_EQ(withSpeaker.size(), 11);
    EXPECT_EQ(withSpeaker.mid(9), (QStringList{"--speaker", "4"}));
}

TEST(PiperCommand, installationFromSettingsOrPrefix)
{
    EXPECT_EQ(PiperInstallation::locate(QStringLiteral(" /srv/piper/piper "), QStringLiteral("/usr/bin")),
              (PiperInstallation{"/srv/piper/piper", "/srv/piper/espeak-ng-data"}));
    EXPECT_EQ(PiperInstallation::locate(QStringLiteral(""), QStringLiteral("/usr/bin")),
              PiperInstallation::inPrefix(QStringLiteral("/usr")));
    EXPECT_EQ(PiperInstallation::locate(std::nullopt, QStringLiteral("/usr/bin")).executable,
              QStringLiteral("/usr/lib/nevrel/piper/piper"));
}

TEST(PiperCommand, speakerArgument)
{
    const PiperVoiceCatalog& catalog = SpeechTestKit::shippedCatalog();
    const PiperVoice single = catalog.defaultVoice();
    for (const int speaker : {-1, 0, 1, 7}) {
        EXPECT_FALSE(PiperCommand::speakerArgument(single, speaker)) << speaker;
    }
    const PiperVoice emotional = *catalog.voice(QStringLiteral("de_DE-velmar_emotional-medium"));
    EXPECT_EQ(PiperCommand::speakerArgument(emotional, 2), 2);
    EXPECT_EQ(PiperCommand::speakerArgument(emotional, 0), 0);
    EXPECT_EQ(PiperCommand::speakerArgument(emotional, 8), 4);
    EXPECT_EQ(PiperCommand::speakerArgument(emotional, -1), 4);
}
