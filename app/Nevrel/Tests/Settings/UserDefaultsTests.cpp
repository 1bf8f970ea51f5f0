#include "Platform/IniUserDefaults.h"
#include "Platform/MemoryUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file's mode bits as the system sees them (0 when it has none).
unsigned modeOf(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return 0;
    }
    return info.st_mode & 07777U;
}

// Bytes a stored record may hold: quotes, backslashes, line breaks, an
// umlaut, an INI comment character and a NUL.
QByteArray awkwardRecord()
{
    QByteArray bytes = QByteArrayLiteral("{\"label\":\"Garten \\\"S\xc3\xbc"
                                         "d\\\"\",\"n\":1.5}\n;#=[x]\\");
    bytes.append('\0');
    bytes.append("@ByteArray(end)");
    return bytes;
}

} // namespace

TEST(IniUserDefaults, KeepsBytesAndFlagsAcrossInstances)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nevrel/defaults.ini"));
    {
        IniUserDefaults defaults(path);
        EXPECT_FALSE(defaults.contains(QStringLiteral("nevrel.settings")));
        EXPECT_FALSE(defaults.data(QStringLiteral("nevrel.settings")).has_value());
        EXPECT_FALSE(defaults.boolean(QStringLiteral("chipOnByDefault-2.1.0")));

        EXPECT_TRUE(defaults.setData(QStringLiteral("nevrel.settings"), awkwardRecord()));
        EXPECT_TRUE(defaults.setData(QStringLiteral("settingsExtensionsV2"), QByteArray()));
        EXPECT_TRUE(defaults.setBoolean(QStringLiteral("chipOnByDefault-2.1.0"), true));
        EXPECT_TRUE(defaults.setBoolean(QStringLiteral("lineTriggers-2.3.0"), false));
    }
    IniUserDefaults reread(path);
    EXPECT_EQ(reread.data(QStringLiteral("nevrel.settings")), awkwardRecord());
    EXPECT_EQ(reread.data(QStringLiteral("settingsExtensionsV2")), QByteArray());
    EXPECT_TRUE(reread.boolean(QStringLiteral("chipOnByDefault-2.1.0")));
    EXPECT_FALSE(reread.boolean(QStringLiteral("lineTriggers-2.3.0")));
    EXPECT_TRUE(reread.contains(QStringLiteral("lineTriggers-2.3.0")));
    EXPECT_EQ(reread.keys(), QStringList({QStringLiteral("chipOnByDefault-2.1.0"), QStringLiteral("lineTriggers-2.3.0"),
                                          QStringLiteral("nevrel.settings"), QStringLiteral("settingsExtensionsV2")}));

    reread.remove(QStringLiteral("nevrel.settings"));
    EXPECT_FALSE(IniUserDefaults(path).contains(QStringLiteral("nevrel.settings")));
}

TEST(IniUserDefaults, FileIsReadableByItsOwnerOnly)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("config/nevrel"));
    const QString path = folder + QStringLiteral("/defaults.ini");
    IniUserDefaults defaults(path);
    ASSERT_TRUE(defaults.setData(QStringLiteral("nevrel.settings"), QByteArrayLiteral("{}")));
    EXPECT_EQ(modeOf(path), 0600U);
    EXPECT_EQ(modeOf(folder), 0700U);

    // A file left readable by others is narrowed at the next write.
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ASSERT_TRUE(defaults.setBoolean(QStringLiteral("lineTriggers-2.3.0"), true));
    EXPECT_EQ(modeOf(path), 0600U);
}

TEST(IniUserDefaults, ReportsAWriteThatCannotReachTheDisk)
{
    QTemporaryDir dir;
    // The folder the file should live in is a plain file.
    QFile blocker(dir.filePath(QStringLiteral("nevrel")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    IniUserDefaults defaults(dir.filePath(QStringLiteral("nevrel/defaults.ini")));
    EXPECT_FALSE(defaults.setData(QStringLiteral("nevrel.settings"), QByteArrayLiteral("{}")));
}

TEST(IniUserDefaults, DamagedFileIsKeptAsideOnceAndLaterWritesReportTheirOwnResult)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nevrel/defaults.ini"));
    {
        IniUserDefaults defaults(path);
        ASSERT_TRUE(defaults.setData(QStringLiteral("nevrel.settings"), QByteArrayLiteral("{\"a\":1}")));
    }
    const auto readAll = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QByteArray damaged = readAll(path);
    damaged.append("a line without an equals sign\n");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
    }

    IniUserDefaults defaults(path);
    EXPECT_EQ(defaults.data(QStringLiteral("nevrel.settings")), QByteArrayLiteral("{\"a\":1}"));
    EXPECT_TRUE(defaults.setBoolean(QStringLiteral("lineTriggers-2.3.0"), true));
    EXPECT_TRUE(defaults.setData(QStringLiteral("nevrel.settings"), QByteArrayLiteral("{\"a\":2}")));
    EXPECT_EQ(readAll(path + QStringLiteral(".damaged")), damaged);
    EXPECT_EQ(modeOf(path + QStringLiteral(".damaged")), 0600U);

    IniUserDefaults reread(path);
    EXPECT_EQ(reread.data(QStringLiteral("nevrel.settings")), QByteArrayLiteral("{\"a\":2}"));
    EXPECT_TRUE(reread.boolean(QStringLiteral("lineTriggers-2.3.0")));

    // A second damage later does not replace the copy kept first.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("[a section never closed\n");
    }
    IniUserDefaults again(path);
    EXPECT_TRUE(again.setBoolean(QStringLiteral("lineTriggers-2.3.0"), false));
    EXPECT_EQ(readAll(path + QStringLiteral(".damaged")), damaged);

    // A write that cannot reach the disk still says so.
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0500), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0400), 0);
    const bool modesCount = ::access(QFile::encodeName(path).constData(), W_OK) != 0;
    const bool written = again.setBoolean(QStringLiteral("lineTriggers-2.3.0"), true);
    ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0700);
    if (modesCount) {
        EXPECT_FALSE(written);
    }
}

TEST(IniUserDefaults, NeverWritesThroughASymbolicLink)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("nevrel"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/defaults.ini");

    // A link that points nowhere: its target is not made.
    const QString missingTarget = dir.filePath(QStringLiteral("elsewhere.ini"));
    ASSERT_TRUE(QFile::link(missingTarget, path));
    {
        IniUserDefaults defaults(path);
        EXPECT_FALSE(defaults.setData(QStringLiteral("nevrel.settings"), QByteArrayLiteral("{}")));
    }
    EXPECT_FALSE(QFileInfo::exists(missingTarget));

    // A link to another file: that file keeps its bytes and its mode.
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me\n");
    }
    ::chmod(QFile::encodeName(other).constData(), 0644);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(other, path));
    {
        IniUserDefaults defaults(path);
        EXPECT_FALSE(defaults.setBoolean(QStringLiteral("lineTriggers-2.3.0"), true));
    }
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArrayLiteral("keep me\n"));
    EXPECT_EQ(modeOf(other), 0644U);
}

TEST(IniUserDefaults, FolderOthersCanWriteIsNarrowedToTheOwner)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("nevrel"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    IniUserDefaults defaults(folder + QStringLiteral("/defaults.ini"));
    EXPECT_EQ(modeOf(folder), 0700U);
    EXPECT_TRUE(defaults.setData(QStringLiteral("nevrel.settings"), QByteArrayLiteral("{}")));

    // Widened again while running: the next write narrows it once more.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0775), 0);
    EXPECT_TRUE(defaults.setData(QStringLiteral("nevrel.settings"), QByteArrayLiteral("{}")));
    EXPECT_EQ(modeOf(folder), 0700U);
}

TEST(MemoryUserDefaults, CountsWritesAndCanRefuseThem)
{
    MemoryUserDefaults defaults;
    EXPECT_FALSE(defaults.boolean(QStringLiteral("flag")));
    defaults.setData(QStringLiteral("a"), QByteArrayLiteral("1"));
    defaults.setData(QStringLiteral("a"), QByteArrayLiteral("1"));
    defaults.setBoolean(QStringLiteral("flag"), true);
    EXPECT_EQ(defaults.writeCount(QStringLiteral("a")), 2);
    EXPECT_EQ(defaults.totalWrites(), 3);
    EXPECT_TRUE(defaults.boolean(QStringLiteral("flag")));

    defaults.resetWriteCounts();
    defaults.refuseWrites = true;
    EXPECT_FALSE(defaults.setData(QStringLiteral("a"), QByteArrayLiteral("2")));
    EXPECT_EQ(defaults.data(QStringLiteral("a")), QByteArrayLiteral("1"));
    EXPECT_EQ(defaults.totalWrites(), 0);
}
