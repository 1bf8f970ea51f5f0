#include "SoundTab/SoundTabHarness.h"

#include "Views/Kit/TokenTextField.h"
#include "Views/Kit/VolumeSlider.h"
#include "Views/Settings/Sound/AnnouncementRow.h"
#include "Views/Settings/Sound/SoundTab.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace soundtab;

namespace {

// The "Ton" page as its own window, driven by mouse and keyboard the way
// the window system delivers them.
class SoundTabInteractionTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    void open()
    {
        page = std::make_unique<SoundTab>(h.services(), h.menus, &alerts, [] { return std::optional<QString>(); });
        page->resize(760, 700);
        page->show();
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        settle();
    }

    // The queued updates and deferred deletes a move of a hand leaves, done
    // before the next.
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    VolumeSlider* slider(const QString& name) const
    {
        for (VolumeSlider* candidate : page->content()->findChildren<VolumeSlider*>()) {
            if (candidate->accessibleName() == name) {
                return candidate;
            }
        }
        return nullptr;
    }

    QLineEdit* speechField() const
    {
        const auto fields = page->content()->findChildren<TokenTextField*>();
        return fields.size() == 1 ? fields.first()->editor() : nullptr;
    }

    QPoint inWindow(QWidget* widget, QPoint point) const { return widget->mapTo(page.get(), point); }

    Harness h;
    ScriptedSettingsDialogs alerts;
    std::unique_ptr<SoundTab> page;
};

TEST_F(SoundTabInteractionTest, ADraggedVolumeSliderReachesBothEnds)
{
    h.setLibrary({speech("Paket", "Hallo")});
    open();
    struct Case {
        const char* name;
        double (SoundTabModel::*value)() const;
    };
    const Case cases[] = {{"Lautstärke Sprechen", &SoundTabModel::talkVolume},
                          {"Lautstärke Ansagen", &SoundTabModel::announcementVolume}};
    for (const Case& c : cases) {
        VolumeSlider* control = slider(QString::fromUtf8(c.name));
        ASSERT_NE(control, nullptr) << c.name;
        page->ensureWidgetVisible(control);
        settle();
        QWindow* window = page->windowHandle();
        const QPoint middle = inWindow(control, control->rect().center());
        const QPoint pastRight = middle + QPoint(control->width(), 0);
        const QPoint pastLeft = middle - QPoint(control->width(), 0);
        const QPoint quarterRight = middle + QPoint(control->width() / 4, 0);

        QTest::mousePress(window, Qt::LeftButton, {}, middle);
        settle();
        EXPECT_NEAR((page->model().*c.value)(), 0.5, 0.03) << c.name;
        QTest::mouseMove(window, quarterRight);
        settle();
        QTest::mouseMove(window, pastRight);
        settle();
        EXPECT_EQ((page->model().*c.value)(), 1.0) << c.name << ": the right end";
        QTest::mouseMove(window, middle);
        settle();
        QTest::mouseMove(window, pastLeft);
        settle();
        EXPECT_EQ((page->model().*c.value)(), 0.0) << c.name << ": the left end";
        QTest::mouseRelease(window, Qt::LeftButton, {}, pastLeft);
        settle();
        EXPECT_EQ(slider(QString::fromUtf8(c.name)), control) << c.name << ": the slider was built anew";
    }
}

TEST_F(SoundTabInteractionTest, TypingKeepsItsFieldThroughAPreviewAndADownload)
{
    h.setLibrary({speech("Paket", "Hallo")});
    open();
    QLineEdit* field = speechField();
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::MouseFocusReason);
    field->end(false);
    QTest::keyClicks(field, " Welt");
    settle();

    auto stillTyping = [&](const char* after) {
        EXPECT_EQ(speechField(), field) << after << ": the text field was replaced";
        EXPECT_TRUE(field->hasFocus()) << after << ": the text field lost the focus";
        EXPECT_EQ(page->model().draftText(), "Hallo Welt") << after;
    };

    // The spoken preview is rendered, plays and ends.
    page->model().listen();
    settle();
    stillTyping("starting the preview");
    const SpeechApplyResult spoken(PcmBuffer(PcmFormat::standard(22050, 1), 2205));
    h.voices.endSpeech(spoken);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.preview.playingId().has_value(); })) << "the preview plays";
    stillTyping("the preview starting to play");
    h.preview.stop();
    settle();
    stillTyping("the preview ending");

    // The voice downloads and reports its progress.
    page->model().download();
    settle();
    h.voices.progress(standardId, 20'000'000);
    settle();
    stillTyping("a download report");
    QTest::keyClicks(field, "!");
    settle();
    EXPECT_EQ(page->model().draftText(), "Hallo Welt!");
}

TEST_F(SoundTabInteractionTest, RowsReorderOnScreenWhileARowIsDragged)
{
    const Announcement a = speech("A", "x"), b = speech("B", "y"), c = file("C");
    h.setLibrary({a, b, c});
    open();
    auto rowOrder = [&] {
        QList<QUuid> order;
        auto rows = page->content()->findChildren<AnnouncementRow*>();
        std::sort(rows.begin(), rows.end(), [](AnnouncementRow* l, AnnouncementRow* r) {
            return l->mapToGlobal(QPoint(0, 0)).y() < r->mapToGlobal(QPoint(0, 0)).y();
        });
        for (AnnouncementRow* row : rows) {
            if (row->isVisible()) {
                order.append(row->id());
            }
        }
        return order;
    };
    ASSERT_EQ(rowOrder(), (QList<QUuid>{a.id, b.id, c.id}));
    const auto before = page->content()->findChildren<AnnouncementRow*>();

    // The drag of the first row passes over the second and the third.
    page->model().beginDrag(a.id);
    QMimeData carried;
    carried.setText(a.id.toString(QUuid::WithoutBraces));
    for (const QUuid& target : {b.id, c.id}) {
        AnnouncementRow* row = nullptr;
        for (AnnouncementRow* candidate : page->content()->findChildren<AnnouncementRow*>()) {
            row = candidate->id() == target ? candidate : row;
        }
        ASSERT_NE(row, nullptr);
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &carried, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &enter);
        settle();
        page->content()->layout()->activate();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(rowOrder(), (QList<QUuid>{b.id, c.id, a.id})) << "the rows show the new order during the drag";
    EXPECT_EQ(page->content()->findChildren<AnnouncementRow*>(), before) << "the rows themselves live on";
    page->model().performDrop();
}

} // namespace
