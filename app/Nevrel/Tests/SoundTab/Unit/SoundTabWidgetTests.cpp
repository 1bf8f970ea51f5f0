#include "SoundTab/SoundTabHarness.h"

#include "TestEventLoop.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/PopUpField.h"
#include "Views/Kit/TokenTextField.h"
#include "Views/Settings/Sound/AnnouncementRow.h"
#include "Views/Settings/Sound/SoundTab.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace soundtab;

namespace {

template <typename T>
QList<T*> all(const SoundTab& page)
{
    return page.content()->findChildren<T*>();
}

KitButton* button(const SoundTab& page, const QString& title)
{
    for (KitButton* candidate : all<KitButton>(page)) {
        if (candidate->text() == title) {
            return candidate;
        }
    }
    return nullptr;
}

bool showsText(const SoundTab& page, const QString& text)
{
    for (QLabel* label : all<QLabel>(page)) {
        if (label->text() == text) {
            return true;
        }
    }
    return false;
}

class SoundTabWidgetTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    std::unique_ptr<SoundTab> show()
    {
        auto page = std::make_unique<SoundTab>(h.services(), h.menus, &alerts, [] { return std::optional<QString>(); });
        page->resize(760, 700);
        page->show();
        settle();
        return page;
    }

    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    Harness h;
    ScriptedSettingsDialogs alerts;
};

TEST_F(SoundTabWidgetTest, showingThePageListsTheLibraryAndOpensTheFirstEntry)
{
    h.setLibrary({speech("Paket", "Bitte vor die Tür legen"), file("Gong")});
    auto page = show();
    EXPECT_EQ(all<AnnouncementRow>(*page).size(), 2);
    EXPECT_TRUE(showsText(*page, "„Paket“"));
    EXPECT_TRUE(showsText(*page, "Ansagen für „Ansage abspielen“"));
    EXPECT_NE(button(*page, "Übernehmen"), nullptr);
    EXPECT_FALSE(button(*page, "Übernehmen")->isEnabled()) << "nothing changed yet";
    EXPECT_FALSE(showsText(*page, "Geladene Stimmen")) << "no voice installed";
    bool noMicrophone = false;
    for (PopUpField* field : all<PopUpField>(*page)) {
        noMicrophone = noMicrophone || field->currentTitle() == "Kein Mikrofon";
    }
    EXPECT_TRUE(noMicrophone);
}

TEST_F(SoundTabWidgetTest, typingKeepsTheFieldAndUpdatesLengthAndButtons)
{
    h.setLibrary({speech("Paket", "Hallo")});
    auto page = show();
    auto fields = all<TokenTextField>(*page);
    ASSERT_EQ(fields.size(), 1);
    QLineEdit* editor = fields.first()->editor();
    editor->setFocus();
    QTest::keyClicks(editor, "!");
    settle();
    ASSERT_EQ(all<TokenTextField>(*page).size(), 1);
    EXPECT_EQ(all<TokenTextField>(*page).first()->editor(), editor) << "the field survives typing";
    EXPECT_EQ(h.model.draftText(), QString()) << "the page owns its own model";
    EXPECT_EQ(page->model().draftText(), "Hallo!");
    EXPECT_TRUE(button(*page, "Übernehmen")->isEnabled());
    EXPECT_TRUE(showsText(*page, "6 von höchstens 1000 Zeichen"));
}

TEST_F(SoundTabWidgetTest, deletingAsksFirstAndRemovesOnlyOnTheFirstButton)
{
    const Announcement a = speech("Paket", "x"), b = file("Gong");
    h.setLibrary({a, b});
    auto page = show();
    auto rows = all<AnnouncementRow>(*page);
    ASSERT_EQ(rows.size(), 2);
    alerts.answers = {1};
    emit rows.first()->deleteRequested();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().title, "„Paket“ löschen?");
    EXPECT_EQ(alerts.shown.first().message, "Die Ansage verschwindet aus allen Popups.");
    EXPECT_EQ(h.store.settings().announcements.size(), 2);
    alerts.answers = {0};
    emit rows.first()->deleteRequested();
    settle();
    EXPECT_EQ(h.store.settings().announcements.size(), 1);
    EXPECT_EQ(page->model().selectedId(), b.id);
    EXPECT_EQ(all<AnnouncementRow>(*page).size(), 1);
}

TEST_F(SoundTabWidgetTest, renamingAsksInAPromptWithItsOwnButtons)
{
    const Announcement a = speech("Paket", "x");
    h.setLibrary({a});
    auto page = show();
    auto rows = all<AnnouncementRow>(*page);
    ASSERT_EQ(rows.size(), 1);
    for (const bool accept : {false, true}) {
        QStringList buttons;
        QSize fieldSize;
        QString shownName;
        QTimer::singleShot(0, [&] {
            auto* prompt = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(prompt, nullptr);
            for (QAbstractButton* b : prompt->findChild<QDialogButtonBox*>()->buttons())
                buttons << b->text();
            auto* field = prompt->findChild<QLineEdit*>();
            ASSERT_NE(field, nullptr);
            fieldSize = field->size();
            shownName = field->text();
            field->selectAll();
            QTest::keyClicks(field, "Klingel");
            accept ? prompt->accept() : prompt->reject();
        });
        emit rows.first()->renameRequested();
        settle();
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Abbrechen", "Umbenennen"}));
        EXPECT_EQ(fieldSize, QSize(240, 24));
        EXPECT_EQ(shownName, "Paket");
        EXPECT_EQ(h.store.settings().announcements.first().name, accept ? "Klingel" : "Paket");
    }
}

TEST_F(SoundTabWidgetTest, removingTheLastVoiceHidesTheCardAndABusyVoiceCannotBeRemoved)
{
    h.setLibrary({speech("Paket", "x")});
    h.voices.install(standardId);
    h.voices.setRendering(standardId, true);
    auto page = show();
    EXPECT_TRUE(showsText(*page, "Geladene Stimmen"));
    KitButton* remove = button(*page, "Entfernen");
    ASSERT_NE(remove, nullptr);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(remove->toolTip(), "Die Stimme spricht gerade – gleich wieder möglich.");

    h.voices.setRendering(standardId, false);
    settle();
    remove = button(*page, "Entfernen");
    ASSERT_TRUE(remove->isEnabled());
    alerts.answers = {0};
    remove->click();
    settle();
    EXPECT_EQ(alerts.shown.last().title, "„Velmar · mittel“ entfernen?");
    EXPECT_FALSE(showsText(*page, "Geladene Stimmen"));
}

TEST_F(SoundTabWidgetTest, theDownloadFlowSwapsHintProgressAndHint)
{
    h.setLibrary({speech("Paket", "x")});
    auto page = show();
    KitButton* load = button(*page, "Jetzt laden");
    ASSERT_NE(load, nullptr);
    load->click();
    settle();
    EXPECT_EQ(button(*page, "Jetzt laden"), nullptr);
    EXPECT_TRUE(showsText(*page, "Lade „Velmar · mittel“ … 0 von 63 MB"));
    button(*page, "Abbrechen")->click();
    settle();
    settle();
    EXPECT_NE(button(*page, "Jetzt laden"), nullptr);
    EXPECT_FALSE(page->model().errorText());
}

TEST_F(SoundTabWidgetTest, aForeignTextDropAfterAnAbandonedDragMovesNothing)
{
    const Announcement a = speech("A", "x"), b = speech("B", "y");
    h.setLibrary({a, b});
    auto page = show();
    auto rows = all<AnnouncementRow>(*page);
    ASSERT_EQ(rows.size(), 2);
    page->model().beginDrag(a.id);
    page->model().endDrag(); // released outside the rows

    QMimeData foreign;
    foreign.setText("irgendein Text");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rows.last(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(h.store.settings().announcements.first().id, a.id);

    // A drag of our own moves live as it enters a row.
    page->model().beginDrag(a.id);
    QMimeData own;
    own.setText(a.id.toString(QUuid::WithoutBraces));
    QDragEnterEvent ownEnter(QPoint(5, 5), Qt::MoveAction, &own, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rows.last(), &ownEnter);
    EXPECT_TRUE(ownEnter.isAccepted());
    EXPECT_EQ(h.store.settings().announcements.last().id, a.id);
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &own, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rows.last(), &drop);
    EXPECT_FALSE(page->model().draggingId());
}

} // namespace

// Without the speech program each state says what it is and why: a
// built-in recording is a spoken announcement with its text, the reason the
// text cannot be spoken anew, and an "Anhören" that plays the recording;
// "Ansage aus Text …" is greyed with its reason beside it.
TEST_F(SoundTabWidgetTest, withoutTheSpeechProgramTheBuiltInRecordingsSayWhatTheyAreAndStillPlay)
{
    h.voices.programInstalled = false;
    ASSERT_TRUE(h.installBundledRecordings());
    const Announcement builtIn = SoundSettings::bundledBinGleichDa();
    h.setLibrary({builtIn, file("Gong")});
    auto page = show();
    ASSERT_EQ(page->model().selectedId(), builtIn.id);

    EXPECT_EQ(page->model().draftKind(), Announcement::Kind::speech);
    EXPECT_FALSE(showsText(*page, SoundTabModel::noFileText));
    auto fields = all<TokenTextField>(*page);
    ASSERT_EQ(fields.size(), 1);
    EXPECT_EQ(fields.first()->editor()->text(), builtIn.text);
    const auto* why = page->content()->findChild<KitLabel*>(QStringLiteral("speechUnavailable"));
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(why->isVisible());
    EXPECT_TRUE(why->text().contains(QStringLiteral("Piper"))) << why->text().toStdString();

    KitButton* listen = button(*page, "Anhören");
    ASSERT_NE(listen, nullptr);
    ASSERT_TRUE(listen->isEnabled());
    QTest::mouseClick(listen, Qt::LeftButton);
    EXPECT_EQ(h.preview.playingId(), builtIn.id);

    KitButton* addText = button(*page, "Ansage aus Text …");
    ASSERT_NE(addText, nullptr);
    EXPECT_FALSE(addText->isEnabled());
    const auto* reason = page->content()->findChild<KitLabel*>(QStringLiteral("textAnnouncementUnavailable"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->text(),
              QStringLiteral("Ansagen aus Text brauchen die Sprachausgabe Piper; sie ist nicht installiert."));
    EXPECT_EQ(addText->toolTip(), reason->text());
}

// ▶ on a computer without a sound output says why nothing is heard.
TEST(SoundTabWidget, playingWithoutASoundOutputSaysWhyNothingIsHeard)
{
    ensureApplication();
    Harness h(catalogJson(), FakePreviewOutput::missing());
    ScriptedSettingsDialogs alerts;
    ASSERT_TRUE(h.installBundledRecordings());
    h.setLibrary({SoundSettings::bundledPaket()});
    SoundTab page(h.services(), h.menus, &alerts, [] { return std::optional<QString>(); });
    page.resize(760, 700);
    page.show();
    QCoreApplication::processEvents();
    QAbstractButton* play = nullptr;
    for (QAbstractButton* candidate : all<QAbstractButton>(page)) {
        if (candidate->accessibleName() == QStringLiteral("Probehören: ") + SoundSettings::bundledPaket().name) {
            play = candidate;
        }
    }
    ASSERT_NE(play, nullptr);
    QTest::mouseClick(play, Qt::LeftButton);
    const QString message = QStringLiteral("Probehören nicht möglich: Kein Audioausgang gefunden.");
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return showsText(page, message); }));
    EXPECT_FALSE(h.preview.playingId().has_value());
}
