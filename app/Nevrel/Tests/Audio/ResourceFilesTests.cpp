/*
 * Builds a throwaway folder tree and checks that installed files are looked up first in a
 * configured data folder and then beside the program. The helpers create the files and point an
 * environment variable at the data folder. The single test then asks for the search order, for the
 * folder that holds a given name and for full paths. It ends with names that must find nothing,
 * although files they could lead to exist.
 */
#include "Platform/ResourceFiles.h"
#include "Services/Sound/SoundResources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets NEVREL_DATA_DIR for one test and restores it.
class DataDirectory {
public:
    // Both members are filled before the body runs, so they hold the state from before the
    // overwrite.
    explicit DataDirectory(const QString& path)
        : m_old(qgetenv("NEVREL_DATA_DIR"))
        , m_had(qEnvironmentVariableIsSet("NEVREL_DATA_DIR"))
    {
        qputenv("NEVREL_DATA_DIR", path.toLocal8Bit());
    }
    ~DataDirectory()
    {
        // An unset variable and an empty one both read as an empty array, so only the flag tells
        // whether to restore or to remove.
        if (m_had)
            qputenv("NEVREL_DATA_DIR", m_old);
        else
            qunsetenv("NEVREL_DATA_DIR");
    }

private:
    QByteArray m_old;
    bool m_had;
};

bool touch(const QString& path)
{
    // Opening a file for writing does not create its parent folders, so they have to be made
    // first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("{}") == 2;
}

} // namespace

TEST(ResourceFiles, oneLookupForInstalledFilesThatNeverLeavesItsFolders)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString program = root.filePath(QStringLiteral("prefix/bin"));
    const QString installed = root.filePath(QStringLiteral("prefix/share/nevrel"));
    ASSERT_TRUE(touch(installed + QStringLiteral("/piper-voices.json")));
    ASSERT_TRUE(touch(installed + QStringLiteral("/Sounds/gong.wav")));
    // Lies one level above the installed folder, so "../secret.txt" names a file that exists and a
    // miss cannot come from its absence.
    ASSERT_TRUE(touch(root.filePath(QStringLiteral("prefix/share/secret.txt"))));
    const DataDirectory data(root.filePath(QStringLiteral("data")));
    ASSERT_TRUE(touch(root.filePath(QStringLiteral("data/notice.txt"))));

    // The configured folder first, then the ones beside the program.
    const QStringList folders = ResourceFiles::searchFolders(program);
    ASSERT_GE(folders.size(), 4);
    EXPECT_EQ(folders[0], root.filePath(QStringLiteral("data")));
    EXPECT_EQ(folders[1], installed);
    EXPECT_EQ(ResourceFiles::folderHolding(QStringLiteral("Sounds/gong.wav"), program), installed);
    EXPECT_EQ(ResourceFiles::folderHolding(QStringLiteral("notice.txt"), program),
              root.filePath(QStringLiteral("data")));
    EXPECT_EQ(ResourceFiles::find(QStringLiteral("notice.txt")), root.filePath(QStringLiteral("data/notice.txt")));
    // The sound data is found where the catalog lies.
    EXPECT_EQ(SoundResources::defaultDirectory(program), installed);

    // "Sounds/../../secret.txt" would climb from the installed folder to prefix/share/secret.txt.
    // The absolute path, "./" and the double slash also point at files that exist, yet they have
    // to be refused as names.
    for (const QString& path : {QString(), QStringLiteral("../secret.txt"), QStringLiteral("Sounds/../../secret.txt"),
                                root.filePath(QStringLiteral("data/notice.txt")), QStringLiteral("./notice.txt"),
                                QStringLiteral("Sounds//gong.wav")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(ResourceFiles::folderHolding(path, program).isEmpty());
        EXPECT_TRUE(ResourceFiles::find(path).isEmpty());
    }
}
