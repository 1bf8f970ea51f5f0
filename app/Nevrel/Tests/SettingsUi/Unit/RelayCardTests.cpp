#include "GeneralTabPageTest.h"
#include "WidgetTestApp.h"

#include "Platform/XdgAutostartLoginItem.h"
#include "Views/Kit/DisclosureButton.h"
#include "Views/Kit/KitButton.h"
#include "Views/Settings/GeneralTab.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A folder that takes no new files for as long as this lives: read-only for
// its owner, and, where that does not stop the process (run as root),
// immutable as well.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString path)
        : m_path(std::move(path))
    {
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
        if (takesFiles()) {
            m_immutable = setImmutable(true);
        }
    }
    ~ReadOnlyFolder()
    {
        if (m_immutable) {
            setImmutable(false);
        }
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool takesFiles() const
    {
        QFile probe(m_path + QStringLiteral("/probe"));
        const bool created = probe.open(QIODevice::WriteOnly);
        if (created) {
            probe.remove();
        }
        return created;
    }

private:
    bool setImmutable(bool on) const
    {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    QString m_path;
    bool m_immutable = false;
};

// Whether a label in `root` shows exactly this text.
bool showsText(QWidget& root, const QString& text)
{
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(&root)) {
            return true;
        }
    }
    return false;
}

const QString writeFailed = QStringLiteral(
    "Der Autostart-Eintrag konnte nicht geschrieben werden. Nevrel startet bei der Anmeldung weiterhin nicht.");

using RelayCardTest = GeneralTabPageTest;

// The token comes with the rest of the relay configuration; the page shows
// it masked wherever it lies: still in the relay configuration (the
// keychain has not taken it yet) or in the keychain alone.
TEST_F(RelayCardTest, TheBearerTokenOfTheRelayConfigurationIsShownMaskedWhereverItIsKept)
{
    const QString token = QStringLiteral("k3y0123456789abcdefghijklmnopqrstuvwxyz");
    const QString shown = QString(8, QChar(0x2022)) + token.right(4);
    AppConfig::setWebhookHost(h.store.defaults, QStringLiteral("relay.example.net"));
    h.addWebhookCamera();
    for (const bool inKeychain : {false, true}) {
        SCOPED_TRACE(inKeychain ? "in the keychain" : "in the relay configuration");
        if (inKeychain) {
            h.store.defaults.remove(AppConfig::webhookTokenKey);
            ASSERT_TRUE(h.store.secrets.set(token, AppConfig::relayWebhookTokenService, AppConfig::relayTokenAccount));
        } else {
            h.store.defaults.setData(AppConfig::webhookTokenKey, token.toUtf8());
        }
        auto page = makePage();
        const auto& parts = page->parts();
        QTest::mouseClick(parts.advancedButton, Qt::LeftButton);
        QCoreApplication::processEvents();

        ASSERT_FALSE(parts.relaySection->isHidden());
        EXPECT_EQ(parts.bearerToken->accessibleDescription(), shown);
        EXPECT_TRUE(parts.copyBearerButton->isEnabled());
        EXPECT_TRUE(parts.revealBearerButton->isEnabled());
    }
}

// The desktop switched the autostart entry off; the hint's button switches
// it on again.
TEST_F(RelayCardTest, TheLoginItemButtonSwitchesTheAutostartEntryOnAgain)
{
    h.settings->setLaunchAtLogin(true);
    h.store.loginItem.current = LoginItemStatus::requiresApproval;
    const int registered = h.store.loginItem.registerCalls;
    auto page = makePage();
    QWidget* hint = page->parts().loginItemHint;
    ASSERT_FALSE(hint->isHidden());
    KitButton* open = nullptr;
    for (KitButton* button : hint->findChildren<KitButton*>()) {
        open = button->text() == QStringLiteral("Anmeldeobjekte öffnen") ? button : open;
    }
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.store.loginItem.registerCalls, registered + 1);
    EXPECT_EQ(h.store.loginItem.current, LoginItemStatus::enabled);
    EXPECT_TRUE(hint->isHidden()) << "nothing left to approve";
}

// The entry cannot be written again (its folder takes no new files): the
// hint says so, and the entry the desktop switched off stays as it was.
TEST_F(RelayCardTest, AnAutostartEntryThatCannotBeWrittenIsReportedAndTheOldOneStays)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    XdgAutostartLoginItem item(QStringLiteral("/opt/nevrel/nevrel"), QStringLiteral("com.quillory.Nevrel.desktop"));
    ASSERT_TRUE(QDir().mkpath(XdgAutostartLoginItem::autostartDirectory()));
    const QByteArray switchedOff = item.entryText().toUtf8() + "Hidden=true\n";
    {
        QFile entry(item.entryPath());
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(switchedOff);
    }
    // The store writes the login item; here it is the real autostart entry.
    SettingsStore settings({h.store.defaults, h.store.secrets, item, {}});
    settings.setLaunchAtLogin(true);
    {
        QFile entry(item.entryPath());
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(switchedOff);
    }
    GeneralTabModel::Environment environment{settings, h.store.secrets, h.store.defaults,
                                             item,     h.console,       h.relay,
                                             h.events, h.clipboard,     h.environment().actions};
    auto page = std::make_unique<GeneralTab>(environment, h.menus, &dialogs);
    page->resize(760, 480);
    page->show();
    QWidget* hint = page->parts().loginItemHint;
    ASSERT_FALSE(hint->isHidden());
    KitButton* open = nullptr;
    for (KitButton* button : hint->findChildren<KitButton*>()) {
        open = button->text() == QStringLiteral("Anmeldeobjekte öffnen") ? button : open;
    }
    ASSERT_NE(open, nullptr);

    {
        ReadOnlyFolder readOnly(XdgAutostartLoginItem::autostartDirectory());
        ASSERT_FALSE(readOnly.takesFiles()) << "the folder could not be made read-only";
        QTest::mouseClick(open, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_FALSE(hint->isHidden()) << "still switched off";
        EXPECT_TRUE(showsText(*hint, writeFailed));
        QFile entry(item.entryPath());
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        EXPECT_EQ(entry.readAll(), switchedOff);
    }

    // The folder takes files again: the next click writes the entry.
    QTest::mouseClick(open, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_TRUE(hint->isHidden());
    EXPECT_FALSE(showsText(*hint, writeFailed));
    page.reset();
    if (savedConfig.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }
}

} // namespace
