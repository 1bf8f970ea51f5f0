#include "Support/FakeLoginItem.h"
#include "Support/LogCapture.h"

#include "Platform/XdgAutostartLoginItem.h"
#include "Services/Settings/LaunchAtLoginHelper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString errorPrefix = QStringLiteral("Launch at login error: ");

} // namespace

TEST(LaunchAtLoginHelper, SynchronizeMeetsTheWishAndReportsTheOutcome)
{
    using S = LoginItemStatus;
    struct Case {
        bool desired;
        S initial;
        bool callSucceeds;
        S afterRegister;
        bool expected;
        int registers;
        int unregisters;
    };
    const Case cases[] = {
        {true, S::requiresApproval, true, S::enabled, true, 0, 0},
        {true, S::enabled, true, S::enabled, true, 0, 0},
        {true, S::notRegistered, true, S::enabled, true, 1, 0},
        {true, S::notFound, true, S::requiresApproval, true, 1, 0},
        // A refused registration: the status read afterwards decides.
        {true, S::notRegistered, false, S::enabled, false, 1, 0},
        // Accepted but not in effect: still false.
        {true, S::notFound, true, S::notRegistered, false, 1, 0},
        {false, S::notRegistered, true, S::enabled, false, 0, 0},
        {false, S::notFound, true, S::enabled, false, 0, 0},
        {false, S::enabled, true, S::enabled, false, 0, 1},
        {false, S::enabled, false, S::enabled, false, 0, 1},
        {false, S::requiresApproval, true, S::enabled, false, 0, 1},
    };
    for (const Case& c : cases) {
        FakeLoginItem item;
        item.current = c.initial;
        item.registerSucceeds = c.callSucceeds;
        item.unregisterSucceeds = c.callSucceeds;
        item.afterRegister = c.afterRegister;
        LogCapture log;
        const bool result = LaunchAtLoginHelper::synchronize(c.desired, item);
        const std::string label = "desired " + std::to_string(c.desired) + ", status " +
                                  std::to_string(static_cast<int>(c.initial)) + ", call succeeds " +
                                  std::to_string(c.callSucceeds);
        EXPECT_EQ(result, c.expected) << label;
        EXPECT_EQ(item.registerCalls, c.registers) << label;
        EXPECT_EQ(item.unregisterCalls, c.unregisters) << label;
        EXPECT_EQ(log.linesStartingWith(errorPrefix).size(), c.callSucceeds ? 0 : 1) << label;
    }
}

TEST(LaunchAtLoginHelper, SetEnabled)
{
    {
        FakeLoginItem item;
        item.current = LoginItemStatus::enabled;
        EXPECT_TRUE(LaunchAtLoginHelper::setEnabled(true, item));
        EXPECT_EQ(item.registerCalls, 0);
    }
    {
        // Awaiting approval is registered again.
        FakeLoginItem item;
        item.current = LoginItemStatus::requiresApproval;
        EXPECT_TRUE(LaunchAtLoginHelper::setEnabled(true, item));
        EXPECT_EQ(item.registerCalls, 1);
    }
    {
        // Removal is asked for even when nothing is registered.
        FakeLoginItem item;
        item.current = LoginItemStatus::notFound;
        EXPECT_TRUE(LaunchAtLoginHelper::setEnabled(false, item));
        EXPECT_EQ(item.unregisterCalls, 1);
    }
    {
        FakeLoginItem item;
        item.registerSucceeds = false;
        LogCapture log;
        EXPECT_FALSE(LaunchAtLoginHelper::setEnabled(true, item));
        EXPECT_EQ(log.lines(), QStringList{errorPrefix + QStringLiteral("Anmeldung abgelehnt")});
    }
    {
        FakeLoginItem item;
        item.current = LoginItemStatus::enabled;
        item.unregisterSucceeds = false;
        LogCapture log;
        EXPECT_FALSE(LaunchAtLoginHelper::setEnabled(false, item));
        EXPECT_EQ(log.lines(), QStringList{errorPrefix + QStringLiteral("Abmeldung abgelehnt")});
    }
}

TEST(XdgAutostartLoginItem, ExecValueQuotesThePath)
{
    const std::pair<QString, QString> cases[] = {
        {"/opt/nevrel/nevrel", R"("/opt/nevrel/nevrel")"},
        {"/home/a b/Nevrel App/nevrel", R"("/home/a b/Nevrel App/nevrel")"},
        {"/x/$HOME/n", R"("/x/\\$HOME/n")"},
        {R"(/x/a"b)", R"("/x/a\\"b")"},
        {"/x/a`b", R"("/x/a\\`b")"},
        // A literal backslash ends up as four.
        {R"(/x/a\b)", R"("/x/a\\\\b")"},
        {"/x/100%/n", R"("/x/100%%/n")"},
        {"/x/a\nb;c|d", R"("/x/a\nb;c|d")"},
        {QString::fromUtf8("/home/jörg/nevrel"), QString::fromUtf8(R"("/home/jörg/nevrel")")},
    };
    for (const auto& [path, exec] : cases) {
        EXPECT_EQ(XdgAutostartLoginItem::execValue(path), exec) << path.toStdString();
    }
}

class XdgAutostartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_dir.filePath("home")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
    }
    void TearDown() override
    {
        if (m_hadConfig) {
            qputenv("XDG_CONFIG_HOME", m_savedConfig);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
        qputenv("HOME", m_savedHome);
    }
    QString entryFile() const { return m_dir.filePath("config/autostart/com.quillory.Nevrel.desktop"); }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir m_dir;

private:
    QByteArray m_savedConfig;
    QByteArray m_savedHome;
    bool m_hadConfig = false;
};

TEST_F(XdgAutostartTest, RegisterWritesTheEntryAndUnregisterRemovesIt)
{
    XdgAutostartLoginItem item("/opt/Nevrel App/nevrel", "com.quillory.Nevrel.desktop");
    EXPECT_EQ(item.entryPath(), entryFile());
    EXPECT_EQ(item.status(), LoginItemStatus::notFound);

    QString error;
    ASSERT_TRUE(item.registerItem(error)) << error.toStdString();
    EXPECT_EQ(read(entryFile()), "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Nevrel\n"
                                 "Exec=\"/opt/Nevrel App/nevrel\"\n"
                                 "Terminal=false\n"
                                 "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    // Nothing is left behind beside the entry.
    EXPECT_EQ(QDir(m_dir.filePath("config/autostart")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"com.quillory.Nevrel.desktop"});

    ASSERT_TRUE(item.unregisterItem(error));
    EXPECT_FALSE(QFile::exists(entryFile()));
    EXPECT_EQ(item.status(), LoginItemStatus::notFound);
    // Removing what is not there is no failure.
    EXPECT_TRUE(item.unregisterItem(error));
}

TEST_F(XdgAutostartTest, OnlyAnEntryStartingThisExecutableCountsAsRegistered)
{
    XdgAutostartLoginItem item("/opt/nevrel/nevrel", "com.quillory.Nevrel.desktop");
    const QByteArray ours = "[Desktop Entry]\nType=Application\nExec=\"/opt/nevrel/nevrel\"\n";
    const std::pair<QByteArray, LoginItemStatus> cases[] = {
        {ours, LoginItemStatus::enabled},
        {"# edited\n[Desktop Entry]\n Type = Application \nExec=\"/opt/nevrel/nevrel\"\nName=X\n",
         LoginItemStatus::enabled},
        {ours + "Hidden=true\n", LoginItemStatus::requiresApproval},
        {ours + "X-GNOME-Autostart-enabled=false\n", LoginItemStatus::requiresApproval},
        {ours + "Hidden=false\nX-GNOME-Autostart-enabled=true\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nType=Application\nExec=\"/old/place/nevrel\"\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nType=Application\nExec=/opt/nevrel/nevrel\n", LoginItemStatus::notRegistered},
        {"[Other Group]\nType=Application\nExec=\"/opt/nevrel/nevrel\"\n", LoginItemStatus::notRegistered},
        {"", LoginItemStatus::notRegistered},
    };
    for (const auto& [text, expected] : cases) {
        write(entryFile(), text);
        EXPECT_EQ(item.status(), expected) << text.toStdString();
    }

    // A stale entry of a moved executable is rewritten by reconciling.
    write(entryFile(), "[Desktop Entry]\nType=Application\nExec=\"/old/place/nevrel\"\n");
    EXPECT_TRUE(LaunchAtLoginHelper::synchronize(true, item));
    EXPECT_EQ(read(entryFile()), item.entryText().toUtf8());

    // Switched off by the user: reconciling leaves it, turning it on here
    // writes it afresh, turning it off removes it.
    const QByteArray switchedOff = item.entryText().toUtf8() + "Hidden=true\n";
    write(entryFile(), switchedOff);
    EXPECT_TRUE(LaunchAtLoginHelper::synchronize(true, item));
    EXPECT_EQ(read(entryFile()), switchedOff);
    EXPECT_TRUE(LaunchAtLoginHelper::setEnabled(true, item));
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    write(entryFile(), switchedOff);
    EXPECT_FALSE(LaunchAtLoginHelper::synchronize(false, item));
    EXPECT_FALSE(QFile::exists(entryFile()));
}

TEST_F(XdgAutostartTest, DirectoryFollowsTheEnvironment)
{
    EXPECT_EQ(XdgAutostartLoginItem::autostartDirectory(), m_dir.filePath("config/autostart"));
    // Unset, empty or relative: the default under the home folder.
    for (const QByteArray& value : {QByteArray(), QByteArray("relative/config")}) {
        qputenv("XDG_CONFIG_HOME", value);
        EXPECT_EQ(XdgAutostartLoginItem::autostartDirectory(), m_dir.filePath("home/.config/autostart"));
    }
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(XdgAutostartLoginItem::autostartDirectory(), m_dir.filePath("home/.config/autostart"));
}

TEST_F(XdgAutostartTest, RefusedWritesAndRemovalsAreReported)
{
    XdgAutostartLoginItem item("/opt/nevrel/nevrel", "com.quillory.Nevrel.desktop");
    QString error;

    // The autostart folder cannot be made: a file is in its way.
    write(m_dir.filePath("config/autostart"), "not a folder");
    {
        LogCapture log;
        EXPECT_FALSE(LaunchAtLoginHelper::setEnabled(true, item));
        EXPECT_FALSE(LaunchAtLoginHelper::synchronize(true, item));
        EXPECT_EQ(log.linesStartingWith(errorPrefix).size(), 2);
    }
    EXPECT_EQ(read(m_dir.filePath("config/autostart")), "not a folder");

    // The entry cannot be removed: a non-empty folder has its name.
    QFile::remove(m_dir.filePath("config/autostart"));
    QDir().mkpath(entryFile());
    write(entryFile() + "/keep", "x");
    EXPECT_FALSE(item.unregisterItem(error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFile::exists(entryFile() + "/keep"));

    // A relative executable path is never written.
    XdgAutostartLoginItem relative("nevrel", "other.desktop");
    EXPECT_FALSE(relative.registerItem(error));
    EXPECT_FALSE(QFile::exists(m_dir.filePath("config/autostart/other.desktop")));
}

TEST_F(XdgAutostartTest, DefaultItemStartsTheRunningExecutable)
{
    XdgAutostartLoginItem item;
    EXPECT_TRUE(LaunchAtLoginHelper::synchronize(true, item));
    const QByteArray text = read(entryFile());
    EXPECT_TRUE(text.contains("Exec=\"/")) << text.toStdString();
    EXPECT_TRUE(LaunchAtLoginHelper::synchronize(true, item));
    EXPECT_FALSE(LaunchAtLoginHelper::synchronize(false, item));
    EXPECT_FALSE(QFile::exists(entryFile()));
}
