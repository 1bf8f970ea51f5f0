/*
 * Checks on real temporary directories that the speech folder hands out private files, refuses
 * unsuitable places and sweeps by age and name. The sound resources are then checked against the
 * recordings in the source tree. Each test makes its own runtime directory, so neither files nor
 * permissions carry over. Ages are set through file timestamps and an explicit "now", so no test
 * has to wait.
 */
#include "Services/Sound/SoundResources.h"
#include "Services/Sound/SpeechTempFolder.h"

#include "Media/Audio/WavInfo.h"
#include "Models/SoundSettings.h"

#include "SpeechTestKit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

namespace {

// Sets access and modification time alike, in whole seconds: the milliseconds of the given moment
// are dropped, which can make a file look up to a second older.
void setAge(const QString& path, const QDateTime& when)
{
    struct utimbuf times { };
    times.actime = times.modtime = static_cast<time_t>(when.toSecsSinceEpoch());
    utime(QFile::encodeName(path).constData(), &times);
}

} // namespace

TEST(SpeechTempFolder, createsPrivateFilesExclusively)
{
    QTemporaryDir runtime;
    const SpeechTempFolder folder(runtime.path());
    const auto first = folder.createOutputFile();
    const auto second = folder.createOutputFile();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(QFileInfo(*first).absolutePath(), folder.path());
    EXPECT_TRUE(QFileInfo(*first).fileName().startsWith(QStringLiteral("piper-")));
    struct stat info { };
    ASSERT_EQ(stat(QFile::encodeName(folder.path()).constData(), &info), 0);
    // The mask drops the file type bits, so only the owner, group and other permissions are
    // compared.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(QFile::encodeName(*first).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SpeechTempFolder, refusesAFolderOthersCanReachOrAPlantedLink)
{
    QTemporaryDir runtime;
    const SpeechTempFolder folder(runtime.path());
    ASSERT_TRUE(QDir().mkdir(folder.path()));
    // mkdir's mode is cut by the umask; a separate chmod opens the folder to others whatever the
    // umask is.
    ASSERT_EQ(chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
    QString error;
    EXPECT_FALSE(folder.createOutputFile(&error));
    EXPECT_FALSE(error.isEmpty());

    QTemporaryDir elsewhere;
    QTemporaryDir linked;
    // The link's target exists and is a directory, so the refusal cannot come from a dangling
    // link.
    ASSERT_TRUE(QFile::link(elsewhere.path(), linked.filePath("nevrel")));
    EXPECT_FALSE(SpeechTempFolder(linked.path()).createOutputFile());
    EXPECT_FALSE(SpeechTempFolder(QString()).ensure());
    EXPECT_FALSE(SpeechTempFolder(QStringLiteral("relative")).ensure());
}

TEST(SpeechTempFolder, sweepDeletesOnlyOldLeftoversOfOurs)
{
    QTemporaryDir runtime;
    const SpeechTempFolder folder(runtime.path());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString old = *folder.createOutputFile();
    const QString fresh = *folder.createOutputFile();
    const QString foreign = folder.path() + QStringLiteral("/notes.txt");
    QFile(foreign).open(QIODevice::WriteOnly);
    // The two ages sit on either side of the sweep's limit: 341 seconds is old enough to delete,
    // 339 is not.
    setAge(old, now.addSecs(-341));
    setAge(fresh, now.addSecs(-339));
    setAge(foreign, now.addSecs(-10000));
    // A file of the same name shape outside the folder is never touched.
    const QString outside = runtime.filePath("piper-outside.wav");
    QFile(outside).open(QIODevice::WriteOnly);
    setAge(outside, now.addSecs(-10000));

    // The result counts deletions: of the three files in the folder only the old one goes.
    EXPECT_EQ(folder.sweep(now), 1);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_TRUE(QFile::exists(outside));
}

TEST(SoundResources, builtInRecordingsResolveOnlyByTheirOwnNames)
{
    const SoundResources resources(SpeechTestKit::resourcesDir());
    for (const Announcement& entry : SoundSettings::bundled()) {
        const auto path = resources.bundledRecording(*entry.bundledResource);
        ASSERT_TRUE(path) << entry.bundledResource->toStdString();
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto info = WavInfo::parse(bytes);
        ASSERT_TRUE(info);
        EXPECT_NEAR(info->duration(), entry.duration, 0.05);
        EXPECT_TRUE(WavInfo::hasSpeech(bytes));
    }
    // Path traversal, an absolute path, the parent and an empty name must fail, and so must
    // piper-voices, the stem of a JSON file that does exist in the resources.
    for (const QString& name : {QStringLiteral("../Sounds/bin-gleich-da"), QStringLiteral("/etc/passwd"),
                                QStringLiteral(".."), QStringLiteral(""), QStringLiteral("piper-voices")}) {
        EXPECT_FALSE(resources.bundledRecording(name)) << name.toStdString();
    }
    EXPECT_FALSE(SoundResources(QStringLiteral("/nonexistent")).bundledRecording(QStringLiteral("bin-gleich-da")));
    EXPECT_TRUE(QFileInfo::exists(resources.voiceCatalogPath()));
    // With a program directory that does not exist, the default falls back to the source tree's
    // resources.
    EXPECT_EQ(SoundResources::defaultDirectory(QStringLiteral("/nonexistent/bin")), SpeechTestKit::resourcesDir());
}
