// The settings' confirmations in the running application, answered from the
// keyboard as a person does: Return takes the safe answer, Escape cancels,
// and an import that takes the API key away says so before and after.

#include "RunningShell.h"

#include "Services/Settings/SettingsStore.h"
#include "Views/Kit/KitButton.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/SettingsTabButton.h"
#include "Views/Settings/SettingsWindow.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString storedConsole = QStringLiteral("192.168.1.20");
const QString otherConsole = QStringLiteral("10.9.9.9");

SettingsWindow* shownSettings()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<SettingsWindow*>(widget); window != nullptr && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

SettingsWindow* openSettingsAt(RunningShell& running, SettingsTab tab)
{
    running.chooseMenuEntry(QStringLiteral("Einstellungen…"));
    SettingsWindow* window = shownSettings();
    if (window != nullptr) {
        for (SettingsTabButton* button : window->findChildren<SettingsTabButton*>()) {
            if (button->tab() == tab) {
                RunningShell::click(*button);
            }
        }
    }
    return window;
}

// One answer to a modal window: what it showed, and the answer given.
using ModalAnswer = std::function<void(QWidget&)>;

// Runs `act`, then answers each modal window that opens, in order, with
// the next of `answers`, until all are given and no modal window is left.
void answerModals(const QList<ModalAnswer>& answers, const std::function<void()>& act)
{
    qsizetype next = 0;
    QPointer<QWidget> answered;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == answered || !modal->isVisible() || next >= answers.size()) {
            return;
        }
        answered = modal;
        answers[next++](*modal);
    });
    poll.start(20);
    act();
    EXPECT_TRUE(TestEventLoop::waitUntil(
        [&] { return next == answers.size() && QApplication::activeModalWidget() == nullptr; }, 20000))
        << next << " of " << answers.size() << " answers given";
}

// A key pressed where the keyboard focus is, as on the keyboard.
void pressInModal(QWidget& modal, Qt::Key key)
{
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr && modal.isAncestorOf(focus) ? focus : &modal, key);
}

// Reads a message box's title and text into `seen`, then presses `key`
// (or clicks the button titled `button` when `key` is 0).
ModalAnswer answerBox(QString* seen, Qt::Key key, const QString& button = {})
{
    return [seen, key, button](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        ASSERT_NE(box, nullptr) << "a message box";
        if (seen != nullptr) {
            *seen = box->text() + QStringLiteral("\n") + box->informativeText();
        }
        if (key != Qt::Key_unknown) {
            pressInModal(modal, key);
            return;
        }
        for (QAbstractButton* candidate : box->buttons()) {
            if (candidate->text() == button) {
                RunningShell::click(*candidate);
                return;
            }
        }
        ADD_FAILURE() << "no button " << button.toStdString();
        box->reject();
    };
}

ModalAnswer chooseFile(const QString& path)
{
    return [path](QWidget& modal) {
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        ASSERT_NE(dialog, nullptr) << "a file dialog";
        // The path typed into the name field and confirmed with Return.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    };
}

void seedOneCamera(SettingsStore& settings)
{
    settings.setProtectHost(storedConsole);
    EXPECT_TRUE(settings.setProtectAPIKey(QStringLiteral("gespeicherter-schluessel")));
    WebhookMapping entry;
    entry.label = QStringLiteral("Haustür");
    entry.webhookId = QStringLiteral("haustuer");
    settings.setMappings({entry});
}

TEST(SettingsAlertShell, ReturnAndEscapeKeepTheCameraOnlyTheButtonRemovesIt)
{
    ScreenGrab::ensureApplication();
    RunningShell running(seedOneCamera);
    SettingsWindow* window = openSettingsAt(running, SettingsTab::cameras);
    ASSERT_NE(window, nullptr);
    CameraDetailPage* page = window->findChild<CameraDetailPage*>();
    ASSERT_NE(page, nullptr);
    KitButton* remove = page->parts().removeButton;

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        QString seen;
        answerModals({answerBox(&seen, key)}, [remove] { RunningShell::click(*remove); });
        EXPECT_TRUE(seen.startsWith(QStringLiteral("Kamera entfernen?"))) << seen.toStdString();
        EXPECT_EQ(running.settings().mappings().size(), 1) << "the camera stays";
    }
    answerModals({answerBox(nullptr, Qt::Key_unknown, QStringLiteral("Entfernen"))},
                 [remove] { RunningShell::click(*remove); });
    EXPECT_TRUE(running.settings().mappings().isEmpty());
}

// A file exported on a machine set up for another console: Return and
// Escape keep the configuration; the confirmation and the result say that
// the stored API key goes with the import.
TEST(SettingsAlertShell, AnImportForAnotherConsoleSaysTheKeyGoesAndReturnKeepsTheConfiguration)
{
    ScreenGrab::ensureApplication();
    RunningShell running(seedOneCamera);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("andere-konsole.json"));
    {
        const auto exported = running.settings().exportedConfigurationData();
        ASSERT_TRUE(exported.has_value());
        QJsonObject envelope = QJsonDocument::fromJson(*exported).object();
        QJsonObject settings = envelope.value(u"settings").toObject();
        settings.insert(QStringLiteral("protectHost"), otherConsole);
        settings.insert(QStringLiteral("mappings"), QJsonArray());
        envelope.insert(QStringLiteral("settings"), settings);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(envelope).toJson());
    }
    SettingsWindow* window = openSettingsAt(running, SettingsTab::general);
    ASSERT_NE(window, nullptr);
    QAbstractButton* importButton = RunningShell::button(*window, QStringLiteral("Importieren …"));
    ASSERT_NE(importButton, nullptr);

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        QString confirmation;
        answerModals({chooseFile(path), answerBox(&confirmation, key)},
                     [importButton] { RunningShell::click(*importButton); });
        EXPECT_TRUE(confirmation.startsWith(QStringLiteral("Konfiguration importieren?")))
            << confirmation.toStdString();
        EXPECT_TRUE(confirmation.contains(QStringLiteral("anderen Konsole (\u201E10.9.9.9\u201C)")))
            << confirmation.toStdString();
        EXPECT_TRUE(confirmation.contains(QStringLiteral("API-Schl\u00FCssel"))) << confirmation.toStdString();
        EXPECT_EQ(running.settings().protectHost(), storedConsole) << "nothing imported";
        EXPECT_EQ(running.settings().mappings().size(), 1);
        EXPECT_EQ(running.settings().protectAPIKey(), QStringLiteral("gespeicherter-schluessel"));
    }

    QString result;
    answerModals({chooseFile(path), answerBox(nullptr, Qt::Key_unknown, QStringLiteral("Importieren")),
                  answerBox(&result, Qt::Key_Return)},
                 [importButton] { RunningShell::click(*importButton); });
    EXPECT_EQ(running.settings().protectHost(), otherConsole);
    EXPECT_TRUE(running.settings().protectAPIKey().isEmpty());
    EXPECT_TRUE(result.startsWith(QStringLiteral("Konfiguration importiert"))) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("API-Schl\u00FCssel"))) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("entfernt"))) << result.toStdString();
}

} // namespace
