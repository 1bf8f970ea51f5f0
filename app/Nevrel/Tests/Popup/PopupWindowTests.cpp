#include "PopupTestKit.h"

#include "Views/Popup/ActionPillView.h"
#include "Views/Popup/CircleIconButton.h"
#include "Views/Popup/ClickCatchingView.h"
#include "Views/Popup/CropActionBarView.h"
#include "Views/Popup/CropSelectionView.h"
#include "Views/Popup/CropSelectionWindow.h"
#include "Views/Popup/FirstMouseButton.h"
#include "Views/Popup/MiniatureCard.h"
#include "Views/Popup/MuteMenuRow.h"
#include "Views/Popup/OverlayChipView.h"
#include "Views/Popup/PassthroughView.h"
#include "Views/Popup/PopupColors.h"
#include "Views/Popup/PopupMuteMenuView.h"
#include "Views/Popup/PopupNoticeView.h"
#include "Views/Popup/SpinnerView.h"
#include "Views/Popup/StillPictureView.h"

#include "Views/Common/Tokens.h"

#include "ScreenGrab.h"
#include "Support/CropParts.h"
#include "Support/FakeTimers.h"
#include "Support/PopupParts.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

class PopupWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ScreenGrab::ensureApplication(); }
    PopupTestKit kit;
};

QString pngDataURI(QSize size = QSize(16, 9))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The right edge of a widget in its parent's coordinates.
int rightEdge(const QWidget* widget)
{
    return widget->x() + widget->width();
}

} // namespace

TEST_F(PopupWindowTest, AFullPopupShowsItsButtonsChipPillAndAHiddenMuteMenu)
{
    auto popup = kit.make(PopupTestKit::full());
    EXPECT_FALSE(popup->isMiniature());
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(popup->testAttribute(Qt::WA_ShowWithoutActivating));

    ASSERT_NE(PopupParts::closeButton(*popup), nullptr);
    const int width = PopupParts::chromeLayer(*popup)->width();
    // Close, mute, settings: 10, 40 and 70 in from the right, 10 from the top.
    EXPECT_EQ(width - rightEdge(PopupParts::closeButton(*popup)), 10);
    EXPECT_EQ(width - rightEdge(PopupParts::muteButton(*popup)), 40);
    EXPECT_EQ(width - rightEdge(PopupParts::settingsButton(*popup)), 70);
    EXPECT_EQ(PopupParts::closeButton(*popup)->y(), 10);
    EXPECT_EQ(PopupParts::closeButton(*popup)->toolTip(), QStringLiteral("Schließen"));
    EXPECT_EQ(PopupParts::muteButton(*popup)->toolTip(), QStringLiteral("Diese Kamera stummschalten"));
    EXPECT_EQ(PopupParts::settingsButton(*popup)->toolTip(), QStringLiteral("Einstellungen dieser Kamera"));

    ASSERT_NE(PopupParts::chip(*popup), nullptr);
    EXPECT_EQ(PopupParts::chip(*popup)->text(), QStringLiteral("Person · Haustür · 14:03:27"));
    EXPECT_NEAR(QRectF(PopupParts::chip(*popup)->geometry()).center().y(),
                QRectF(PopupParts::closeButton(*popup)->geometry()).center().y(), 0.5);
    EXPECT_LE(rightEdge(PopupParts::chip(*popup)), PopupParts::settingsButton(*popup)->x() - 8);
    EXPECT_GE(PopupParts::chip(*popup)->x(), 10);

    ASSERT_NE(PopupParts::actionPill(*popup), nullptr);
    EXPECT_EQ(PopupParts::actionPill(*popup)->buttons().size(), 2);
    const QRect pill = PopupParts::actionPill(*popup)->geometry().adjusted(
        ActionPillView::shadowMargin, ActionPillView::shadowMargin, -ActionPillView::shadowMargin,
        -ActionPillView::shadowMargin);
    EXPECT_EQ(PopupParts::chromeLayer(*popup)->height() - (pill.y() + pill.height()), 12);
    EXPECT_LE(std::abs(pill.center().x() - width / 2), 1);

    ASSERT_NE(PopupParts::muteMenu(*popup), nullptr);
    EXPECT_TRUE(PopupParts::muteMenu(*popup)->isHidden());
    EXPECT_EQ(PopupParts::muteMenu(*popup)->headerText(), QStringLiteral("Haustür stummschalten"));
    ASSERT_EQ(PopupParts::muteMenu(*popup)->rows().size(), 2);
    EXPECT_EQ(PopupParts::muteMenu(*popup)->rows()[0]->title(), QStringLiteral("für 15 Minuten"));
    EXPECT_EQ(PopupParts::muteMenu(*popup)->rows()[1]->title(), QStringLiteral("für 1 Stunde"));

    // The crop editor is the crop selection window's alone.
    EXPECT_EQ(popup->findChild<CropSelectionView*>(), nullptr);
    EXPECT_EQ(popup->findChild<CropActionBarView*>(), nullptr);
    EXPECT_TRUE(PopupParts::loadingLabel(*popup)->isVisibleTo(popup.get()));
    EXPECT_EQ(PopupParts::loadingLabel(*popup)->text(), QStringLiteral("Stream wird geladen …"));
}

TEST_F(PopupWindowTest, WithoutOverlayThereAreNoControls)
{
    PopupWindow::Config config = PopupTestKit::full();
    config.showsOverlay = false;
    auto popup = kit.make(config);
    EXPECT_EQ(PopupParts::closeButton(*popup), nullptr);
    EXPECT_EQ(PopupParts::chip(*popup), nullptr);
    EXPECT_EQ(PopupParts::actionPill(*popup), nullptr);
    EXPECT_EQ(PopupParts::muteMenu(*popup), nullptr);
    EXPECT_TRUE(PopupParts::chromeLayer(*popup)->findChildren<QWidget*>().isEmpty());
}

TEST_F(PopupWindowTest, OverlayPartsFollowTheContent)
{
    struct Row {
        const char* name;
        bool chip;
        int actions;
        bool talk;
        bool sound;
        int pillButtons; // action buttons
        int pillViews; // leading views
        bool pill;
    };
    const Row rows[] = {
        {"no chip, no actions, nothing else", false, 0, false, false, 0, 0, false},
        {"five actions show three", true, 5, false, false, 3, 0, true},
        {"talk and sound only still make a pill", true, 0, true, true, 0, 3, true},
        {"sound only", true, 1, false, true, 1, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PopupWindow::Config config = PopupTestKit::full();
        config.order.overlay = PopupTestKit::overlay(row.talk, row.sound);
        if (!row.chip)
            config.order.overlay.chip = nullptr;
        config.order.actions.clear();
        for (int i = 0; i < row.actions; ++i)
            config.order.actions << PopupTestKit::action(QStringLiteral("A%1").arg(i));
        kit.talk = nullptr;
        auto popup = kit.make(config);
        EXPECT_EQ(PopupParts::chip(*popup) != nullptr, row.chip);
        EXPECT_EQ(PopupParts::actionPill(*popup) != nullptr, row.pill);
        if (PopupParts::actionPill(*popup) != nullptr) {
            EXPECT_EQ(PopupParts::actionPill(*popup)->buttons().size(), row.pillButtons);
            const auto children = PopupParts::actionPill(*popup)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            EXPECT_EQ(children.size(), row.pillButtons + row.pillViews);
        }
        EXPECT_EQ(kit.talk != nullptr, row.talk);
        if (row.talk) {
            EXPECT_EQ(kit.talk->installedIn, PopupParts::chromeLayer(*popup));
            EXPECT_EQ(kit.talk->installedAbove, PopupParts::actionPill(*popup));
        }
    }
}

TEST_F(PopupWindowTest, ActionButtonsShowTheTrimmedTitleAndTheActionsIcon)
{
    PopupWindow::Config config = PopupTestKit::full();
    config.order.actions = {PopupTestKit::action(QStringLiteral("  Garage\n"), ActionIcon::house)};
    auto popup = kit.make(config);
    const auto& entries = PopupParts::actionPill(*popup)->buttons();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].button->toolTip(), QStringLiteral("Garage"));
    EXPECT_EQ(entries[0].button->iconName(), QStringLiteral("house"));
    EXPECT_EQ(entries[0].button->width(), 34);
}

TEST_F(PopupWindowTest, TheTalkButtonGoesCompactWhenThePillRowDoesNotFit)
{
    // The row holds round buttons of 42 with 12 spacing and the talk
    // button's 96: the actions the pill shows (three at most), the camera's
    // sound button and talk's own sound button. Five circles fit from
    // 20 + 210 + 12 + 96.
    const auto fitsFrom = [](int circles) { return 20 + circles * 42 + 12 + 96; };
    const int fits = fitsFrom(5);
    struct Row {
        const char* name;
        int actions;
        bool sound;
        int width;
        bool compact;
    };
    const Row rows[] = {
        {"four actions, three shown, and sound: five circles", 4, true, fits, false},
        {"five circles, a point too narrow", 4, true, fits - 1, true},
        {"five circles, wide", 4, true, fits + 200, false},
        {"one action without sound: two circles", 1, false, fitsFrom(2), false},
        {"two circles, a point too narrow", 1, false, fitsFrom(2) - 1, true},
        {"no action and sound: two circles", 0, true, fitsFrom(2), false},
        {"two circles with sound, a point too narrow", 0, true, fitsFrom(2) - 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PopupWindow::Config config = PopupTestKit::full(QSize(row.width, 300));
        config.order.overlay = PopupTestKit::overlay(true, row.sound);
        config.order.actions.clear();
        for (int i = 0; i < row.actions; ++i)
            config.order.actions << PopupTestKit::action(QStringLiteral("A%1").arg(i));
        auto popup = kit.make(config);
        EXPECT_EQ(kit.talk->isRequestedCompact(), row.compact);
    }
    // A resize refits.
    PopupWindow::Config config = PopupTestKit::full(QSize(fits, 300));
    config.order.overlay = PopupTestKit::overlay(true, true);
    config.order.actions = {PopupTestKit::action("a"), PopupTestKit::action("b"), PopupTestKit::action("c")};
    auto popup = kit.make(config);
    EXPECT_FALSE(kit.talk->isRequestedCompact());
    popup->show();
    popup->resize(fits - 50, 300);
    EXPECT_TRUE(kit.talk->isRequestedCompact());
}

TEST_F(PopupWindowTest, TheCropSelectionWindowLeavesThePointerToItsEditorAndItsBar)
{
    auto window = std::make_unique<CropSelectionWindow>(PopupTestKit::crop(QSize(400, 300)), kit.cropServices());
    window->show();
    CropSelectionView* editor = CropParts::editor(*window);
    CropActionBarView* bar = CropParts::actionBar(*window);
    EXPECT_EQ(editor->geometry(), window->rect());
    EXPECT_EQ(bar->cancelButton()->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(bar->saveButton()->text(), QStringLiteral("Speichern"));
    EXPECT_EQ(window->width() - rightEdge(bar), 8);
    EXPECT_EQ(bar->y(), 8);
    EXPECT_FALSE(bar->saveButton()->isEnabled());
    // What shows over the picture at times lets the pointer through.
    CropParts::streamNotice(*window)->show(QStringLiteral("Livebild unterwegs nicht erreichbar."), true);
    CropParts::pictureNotice(*window)->show(PopupWindow::stillsText, true);

    // Wherever the pointer goes on the picture it reaches the editor; only
    // the bar's buttons take it first.
    const QPoint centre = window->rect().center();
    const struct {
        const char* where;
        QPoint at;
        QWidget* hit;
    } points[] = {
        {"top left", QPoint(2, 2), editor},
        {"bottom right", QPoint(397, 297), editor},
        {"the middle, under the loading label and a notice", centre, editor},
        {"under the picture notice", QPoint(centre.x(), CropParts::pictureNotice(*window)->geometry().center().y()),
         editor},
        {"beside the bar", QPoint(bar->x() - 4, bar->geometry().center().y()), editor},
        {"Abbrechen", bar->cancelButton()->mapTo(window.get(), bar->cancelButton()->rect().center()),
         bar->cancelButton()},
        {"Speichern", bar->saveButton()->mapTo(window.get(), bar->saveButton()->rect().center()), bar->saveButton()},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.where);
        EXPECT_EQ(window->childAt(point.at), point.hit);
    }

    // A drag enables "Speichern" once the selection is 40 points each way.
    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseMove(editor, QPoint(89, 150));
    EXPECT_FALSE(bar->saveButton()->isEnabled());
    QTest::mouseMove(editor, QPoint(90, 150));
    EXPECT_TRUE(bar->saveButton()->isEnabled());
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, QPoint(90, 150));
    EXPECT_TRUE(bar->saveButton()->isEnabled());
}

TEST_F(PopupWindowTest, AMiniatureIsBuiltCompactAndExpandsItsControls)
{
    PopupWindow::Config config = PopupTestKit::full(QSize(240, 135));
    config.order.miniature = true;
    auto popup = kit.make(config);
    EXPECT_TRUE(popup->isMiniature());
    ASSERT_NE(PopupParts::card(*popup), nullptr);
    EXPECT_EQ(PopupParts::chromeLayer(*popup)->parentWidget(), PopupParts::card(*popup));
    EXPECT_TRUE(PopupParts::chromeLayer(*popup)->isHidden());
    EXPECT_TRUE(PopupParts::hintLayer(*popup)->isHidden());
    EXPECT_TRUE(popup->videoView()->keepsViewportOnResize());
    EXPECT_TRUE(PopupParts::loadingSpinner(*popup)->isVisibleTo(popup.get()));
    EXPECT_EQ(PopupParts::loadingLabel(*popup)->parentWidget(), PopupParts::hintLayer(*popup));
    ASSERT_TRUE(popup->miniatureClock().has_value());
    EXPECT_FALSE(popup->miniatureClock()->isEnabled());

    popup->miniatureCard()->setCompact(false, false);
    EXPECT_FALSE(PopupParts::chromeLayer(*popup)->isHidden());
    EXPECT_FALSE(PopupParts::hintLayer(*popup)->isHidden());
    EXPECT_FALSE(PopupParts::loadingSpinner(*popup)->isVisibleTo(popup.get()));

    PopupParts::muteButton(*popup)->click();
    EXPECT_FALSE(PopupParts::muteMenu(*popup)->isHidden());
    popup->miniatureCard()->setCompact(true, true);
    EXPECT_TRUE(PopupParts::muteMenu(*popup)->isHidden());
    EXPECT_TRUE(PopupParts::chromeLayer(*popup)->isHidden());

    // A full popup has no card to fold.
    auto full = kit.make(PopupTestKit::full());
    EXPECT_EQ(full->miniatureCard(), nullptr);
    EXPECT_FALSE(PopupParts::chromeLayer(*full)->isHidden());
}

TEST_F(PopupWindowTest, ThumbnailDataURIs)
{
    const QString good = pngDataURI();
    const QString payload = good.mid(good.indexOf(',') + 1);
    struct Row {
        const char* name;
        QString uri;
        bool picture;
    };
    const Row rows[] = {
        {"a PNG data URI", good, true},
        {"ends with its comma", QStringLiteral("data:image/png;base64,"), false},
        {"no comma", payload, false},
        {"starts with the comma", QStringLiteral(",") + payload, false},
        {"a second comma stays in the data", good + QStringLiteral(",AAAA"), false},
        {"not Base64", QStringLiteral("data:image/png;base64,@@@@"), false},
        {"Base64 of no picture", QStringLiteral("data:image/png;base64,aGVsbG8="), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PopupWindow::Config config = PopupTestKit::full();
        config.order.thumbnailDataURI = row.uri;
        auto popup = kit.make(config);
        EXPECT_EQ(PopupParts::showsPicture(*popup), row.picture);
        EXPECT_EQ(!PopupParts::stillView(*popup)->image().isNull(), row.picture);
    }
}

TEST_F(PopupWindowTest, ClicksOnTheEmptyChromeReachThePictureButButtonsStillWork)
{
    auto popup = kit.make(PopupTestKit::full());
    QSignalSpy popupClosed(popup.get(), &PopupWindow::closed);
    int muteRows = 0;
    popup->show();
    // The mute button opens its menu; the click does not fall through.
    QTest::mouseClick(PopupParts::muteButton(*popup), Qt::LeftButton);
    EXPECT_FALSE(PopupParts::muteMenu(*popup)->isHidden());
    EXPECT_TRUE(popupClosed.isEmpty());
    // A click on an empty part of the chrome is a click on the picture:
    // it first closes the open menu, the next one closes the popup.
    const QPoint empty(40, 120);
    ASSERT_EQ(PopupParts::chromeLayer(*popup)->childAt(empty), nullptr);
    QTest::mouseClick(PopupParts::chromeLayer(*popup), Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_TRUE(PopupParts::muteMenu(*popup)->isHidden());
    EXPECT_TRUE(popupClosed.isEmpty());
    QTest::mouseClick(PopupParts::chromeLayer(*popup), Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_EQ(popupClosed.count(), 1);
    (void)muteRows;
}

// The stack shrinks every popup by one factor when they do not fit (beside
// one whose camera asks for a size larger than the screen): the pill, as
// tall as ever, then reaches over the buttons at the top, which still take
// the pointer where they show.
TEST_F(PopupWindowTest, InAPopupShrunkBelowItsPillTheButtonsAtTheTopTakeThePointer)
{
    for (const QSize size : {QSize(63, 35), QSize(120, 68), QSize(480, 270)}) {
        SCOPED_TRACE(QStringLiteral("%1×%2").arg(size.width()).arg(size.height()).toStdString());
        PopupWindow::Config config = PopupTestKit::full(size);
        config.order.overlay = PopupTestKit::overlay(false, true);
        auto popup = kit.make(std::move(config));
        popup->show();
        ASSERT_EQ(popup->size(), size);
        QWidget* chrome = PopupParts::chromeLayer(*popup);
        CircleIconButton* close = PopupParts::closeButton(*popup);
        const QPoint centre = close->geometry().center();
        ASSERT_TRUE(chrome->rect().contains(centre));
        EXPECT_EQ(chrome->childAt(centre), close);
        // A click there is the close button's (a click on the picture
        // would close the popup too).
        QSignalSpy clicked(close, &QAbstractButton::clicked);
        QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, Qt::NoModifier, chrome->mapTo(popup.get(), centre));
        EXPECT_EQ(clicked.count(), 1);
    }
}

TEST_F(PopupWindowTest, AMutePickMutesAndCloses)
{
    PopupWindow::Config config = PopupTestKit::full();
    std::optional<MuteDuration> muted;
    config.order.overlay.onMute = [&](const MuteDuration& duration) { muted = duration; };
    int closes = 0;
    auto popup = kit.make(config);
    QObject::connect(popup.get(), &PopupWindow::closed, [&] { ++closes; });
    popup->show();
    PopupParts::muteButton(*popup)->click();
    MuteMenuRow* row = PopupParts::muteMenu(*popup)->rows()[1];
    // Released outside the row: nothing.
    QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, QPoint(5, row->height() + 20));
    EXPECT_FALSE(muted.has_value());
    // A right click on the row: nothing either.
    QTest::mouseClick(row, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(muted.has_value());
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(muted.has_value());
    EXPECT_EQ(*muted, MuteDuration::defaultLong());
    EXPECT_EQ(closes, 1);
}

TEST(ClickCatchingView, ADragOfMoreThanThreePointsIsNeverAClick)
{
    ScreenGrab::ensureApplication();
    struct Row {
        QPoint to;
        bool click;
    };
    for (const Row row : {Row{{103, 103}, true}, Row{{100, 97}, true}, Row{{104, 100}, false}, Row{{100, 96}, false}}) {
        SCOPED_TRACE(row.to.x() * 1000 + row.to.y());
        ClickCatchingView view;
        view.resize(300, 200);
        int clicks = 0;
        QList<QPointF> drags;
        view.onClick = [&] { ++clicks; };
        view.onDrag = [&](QPointF delta) { drags << delta; };
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QTest::mouseMove(&view, row.to);
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, row.to);
        EXPECT_EQ(clicks, row.click ? 1 : 0);
        EXPECT_EQ(drags.isEmpty(), row.click);
        if (!row.click) {
            EXPECT_EQ(drags.first(), QPointF(row.to - QPoint(100, 100)));
        }
    }
}

TEST_F(PopupWindowTest, PassthroughLayersLetEverythingThroughOrOnlyTheirEmptyParts)
{
    PassthroughView all(true);
    EXPECT_TRUE(all.testAttribute(Qt::WA_TransparentForMouseEvents));
    PassthroughView chrome(false);
    EXPECT_FALSE(chrome.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(OverlayChipView, RefreshesAtTheNextWholeSecond)
{
    EXPECT_EQ(OverlayChipView::msToNextSecond(Date::fromSecondsSinceReference(100.25)), 750);
    EXPECT_EQ(OverlayChipView::msToNextSecond(Date::fromSecondsSinceReference(100.0)), 1000);
    EXPECT_EQ(OverlayChipView::msToNextSecond(Date::fromSecondsSinceReference(100.9999)), 1);
}

TEST(OverlayChipView, TicksOnlyWhileShown)
{
    ScreenGrab::ensureApplication();
    Date now = Date::fromSecondsSinceReference(1000.5);
    QWidget parent;
    auto* chip = new OverlayChipView([](Date date) { return QString::number(date.secondsSinceReference()); },
                                     [&] { return now; }, &parent);
    EXPECT_FALSE(chip->isTicking());
    parent.show();
    EXPECT_TRUE(chip->isTicking());
    now = Date::fromSecondsSinceReference(1001.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chip->text() == QStringLiteral("1001"); }, 10000));
    parent.hide();
    EXPECT_FALSE(chip->isTicking());
}

namespace {

// A desktop font whose figures are not all of one width: the system's
// DejaVu Sans with a "1" of half the width of the other digits, under a
// family name of its own. Empty when the font file is not there.
QString proportionalFiguresFamily()
{
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray font = file.readAll();
    auto u16 = [&font](qsizetype at) { return qFromBigEndian<quint16>(font.constData() + at); };
    auto u32 = [&font](qsizetype at) { return qFromBigEndian<quint32>(font.constData() + at); };
    auto table = [&](const char* tag) -> std::pair<qsizetype, qsizetype> {
        for (int i = 0; i < u16(4); ++i) {
            const qsizetype entry = 12 + 16 * i;
            if (font.mid(entry, 4) == tag)
                return {qsizetype(u32(entry + 8)), qsizetype(u32(entry + 12))};
        }
        return {0, 0};
    };
    const quint32 one = QRawFont(font, 11).glyphIndexesForString(QStringLiteral("1")).value(0);
    const auto [hhea, hheaLength] = table("hhea");
    const auto [hmtx, hmtxLength] = table("hmtx");
    const auto [names, namesLength] = table("name");
    if (one == 0 || hheaLength == 0 || hmtxLength == 0 || namesLength == 0 || one >= u16(hhea + 34))
        return {};
    const qsizetype advance = hmtx + 4 * qsizetype(one);
    qToBigEndian<quint16>(quint16(u16(advance) / 2), font.data() + advance);
    // The family's name, in the name table's one-byte and two-byte forms.
    const QString family = QStringLiteral("DejaVu Sans");
    const QString renamed = QStringLiteral("FigTest Ans");
    auto utf16 = [](const QString& text) {
        QByteArray bytes;
        for (const QChar c : text)
            bytes.append('\0').append(char(c.unicode()));
        return bytes;
    };
    QByteArray nameTable = font.mid(names, namesLength);
    nameTable.replace(family.toLatin1(), renamed.toLatin1()).replace(utf16(family), utf16(renamed));
    font.replace(names, namesLength, nameTable);
    const QStringList families =
        QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFontFromData(font));
    return families.contains(renamed) ? renamed : QString();
}

} // namespace

// The chip counts the seconds: on a desktop whose font has figures of
// different widths, it keeps its width.
TEST(OverlayChipView, KeepsItsWidthWhileItsSecondsCountInAFontOfProportionalFigures)
{
    ScreenGrab::ensureApplication();
    const QString family = proportionalFiguresFamily();
    ASSERT_FALSE(family.isEmpty()) << "no font with proportional figures could be made";
    QWidget parent;
    parent.setFont(QFont(family));
    Date now = Date::fromSecondsSinceReference(11);
    auto* chip = new OverlayChipView(
        [](Date date) {
            return QStringLiteral("Garten · 14:03:%1").arg(int(date.secondsSinceReference()), 2, 10, QLatin1Char('0'));
        },
        [&] { return now; }, &parent);
    ASSERT_EQ(QFontInfo(chip->font()).family(), family);
    const QFontMetricsF metrics(chip->font());
    ASSERT_LT(metrics.horizontalAdvance(QLatin1Char('1')), metrics.horizontalAdvance(QLatin1Char('0')))
        << "the font's figures are all of one width";

    parent.show();
    ASSERT_EQ(chip->text(), QStringLiteral("Garten · 14:03:11"));
    const int eleven = chip->sizeHint().width();
    for (const QString& seconds : {QStringLiteral("08"), QStringLiteral("10"), QStringLiteral("18")}) {
        now = Date::fromSecondsSinceReference(seconds.toDouble());
        const QString shown = QStringLiteral("Garten · 14:03:") + seconds;
        ASSERT_TRUE(QTest::qWaitFor([&] { return chip->text() == shown; }, 10000)) << chip->text().toStdString();
        EXPECT_EQ(chip->sizeHint().width(), eleven) << shown.toStdString();
    }
}

TEST(PopupNoticeView, HidesAfterItsTimeUnlessPersistent)
{
    ScreenGrab::ensureApplication();
    QWidget parent;
    auto* notice = new PopupNoticeView(&parent);
    parent.show();
    EXPECT_TRUE(notice->isHidden());
    notice->show(QStringLiteral("Livebild unterwegs nicht erreichbar."), false);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_TRUE(notice->hasPendingHide());
    notice->show(QStringLiteral("Standbilder"), true);
    EXPECT_FALSE(notice->hasPendingHide());
    EXPECT_EQ(notice->text(), QStringLiteral("Standbilder"));
    notice->hide();
    EXPECT_TRUE(notice->isHidden());
}

TEST(PopupNoticeView, ItsToolTipShowsOutsideTextAsPlainText)
{
    ScreenGrab::ensureApplication();
    QWidget parent;
    auto* notice = new PopupNoticeView(&parent);
    parent.show();
    // A console may name its codec anything.
    const QString text = QStringLiteral("Codec <b>h265</b> & <img src=\"x\"> wird nicht unterstützt");
    notice->show(text, true);
    QTextDocument shown;
    shown.setHtml(notice->toolTip());
    EXPECT_EQ(shown.toPlainText(), text) << notice->toolTip().toStdString();
}

TEST(CircleIconButton, AResultFlashEndsAfterOneAndAHalfSeconds)
{
    ScreenGrab::ensureApplication();
    CircleIconButton button(QStringLiteral("door"), 16, 34, Tokens::pillBtn, Tokens::pillFg, QStringLiteral("Tür"));
    button.showRunning();
    EXPECT_FALSE(button.isEnabled());
    EXPECT_DOUBLE_EQ(button.drawnOpacity(), 0.5);
    button.showResult(QStringLiteral("HTTP 500"));
    EXPECT_FALSE(button.isEnabled());
    EXPECT_DOUBLE_EQ(button.drawnOpacity(), 1.0);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Tür: HTTP 500"));
    EXPECT_EQ(button.currentTint(), QColor(0xFF, 0x95, 0x00));
    EXPECT_TRUE(QTest::qWaitFor([&] { return button.isEnabled(); }, 3000));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Tür"));
    EXPECT_EQ(button.currentTint(), PopupColors::light(Tokens::pillFg));
}

TEST(CircleIconButton, RecoloursWithTheAppearanceWithoutRebuilding)
{
    ScreenGrab::ensureApplication();
    CircleIconButton button(QStringLiteral("door"), 16, 34, Tokens::pillBtn, Tokens::pillFg, QStringLiteral("Tür"));
    QPalette dark = button.palette();
    dark.setColor(QPalette::Window, QColor(0x26, 0x26, 0x2C));
    button.setPalette(dark);
    EXPECT_EQ(button.currentTint(), PopupColors::toQColor(Tokens::pillFg.dark));
    QPalette light = button.palette();
    light.setColor(QPalette::Window, QColor(0xFB, 0xFB, 0xFD));
    button.setPalette(light);
    EXPECT_EQ(button.currentTint(), PopupColors::toQColor(Tokens::pillFg.light));
    button.setAccented(true);
    EXPECT_EQ(button.currentTint(), QColor(Qt::white));
}

TEST_F(PopupWindowTest, WithACompositorTheCornersAreSeeThroughElseTheWindowIsAnOpaqueSquare)
{
    for (const bool compositor : {true, false}) {
        SCOPED_TRACE(compositor);
        TestDesktopWindow desktop(compositor);
        PopupWindow::Services services = kit.services();
        services.desktop = &desktop;
        PopupWindow popup(PopupTestKit::full(QSize(320, 180)), services);
        EXPECT_EQ(PopupParts::hasRoundedCorners(popup), compositor);
        popup.show();
        QImage image(popup.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        popup.render(&image);
        // The very corner pixel, a pixel inside the rounding, the middle.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), compositor ? 0 : 255);
        EXPECT_EQ(image.pixelColor(2, 2).alpha(), compositor ? 0 : 255);
        EXPECT_EQ(image.pixelColor(319, 179).alpha(), compositor ? 0 : 255);
        EXPECT_EQ(image.pixelColor(160, 90).alpha(), 255);
        EXPECT_EQ(image.pixelColor(12, 1).alpha(), 255);
    }
}

namespace {

// What a person can see of a popup, widget by widget: kind, place, whether
// it shows, and its texts; of the window its size and the name a screen
// reader says.
QStringList visibleParts(const QWidget& window)
{
    QStringList parts{
        QStringLiteral("window %1x%2 „%3“").arg(window.width()).arg(window.height()).arg(window.accessibleName())};
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        const QRect place(widget->mapTo(&window, QPoint()), widget->size());
        QString part = QStringLiteral("%1 %2,%3 %4x%5 %6 %7")
                           .arg(QString::fromLatin1(widget->metaObject()->className()))
                           .arg(place.x())
                           .arg(place.y())
                           .arg(place.width())
                           .arg(place.height())
                           .arg(widget->isVisibleTo(&window) ? QStringLiteral("shown") : QStringLiteral("hidden"))
                           .arg(widget->toolTip());
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            part += QStringLiteral(" „%1“").arg(label->text());
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            part += QStringLiteral(" „%1“").arg(button->text());
        parts << part;
    }
    return parts;
}

} // namespace

TEST_F(PopupWindowTest, AWindowMadeAheadAndFilledLaterShowsWhatANewOneShows)
{
    PopupWindow::Config fullPopup = PopupTestKit::full(QSize(560, 315));
    fullPopup.order.overlay = PopupTestKit::overlay(true, true);
    fullPopup.order.thumbnailDataURI = pngDataURI();
    fullPopup.order.autoCloseSeconds = 30;
    PopupWindow::Config bare = PopupTestKit::full(QSize(400, 225));
    bare.showsOverlay = false;
    bare.order.actions.clear();
    PopupWindow::Config miniature = PopupTestKit::full(QSize(480, 270));
    miniature.order.miniature = true;
    const struct {
        const char* name;
        PopupWindow::Config config;
    } rows[] = {{"full popup with talk, sound, actions and thumbnail", fullPopup},
                {"full popup without overlay", bare},
                {"miniature", miniature}};
    // Virtual timers, whose pending ones show what each window started.
    FakeTimers timers;
    kit.timers = &timers;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto ahead = std::make_unique<PopupWindow>(kit.services(), row.config.order.miniature);
        EXPECT_TRUE(ahead->isHidden());
        const QStringList empty = visibleParts(*ahead);
        // Made well before its event.
        QTest::qWait(20);
        const qsizetype idle = timers.pendingCount();
        ahead->fill(row.config);
        const qsizetype aheadTimers = timers.pendingCount() - idle;
        auto fresh = kit.make(row.config);
        ASSERT_NE(visibleParts(*ahead), empty) << "the window made ahead showed a popup before it was filled";
        EXPECT_EQ(ahead->isMiniature(), fresh->isMiniature());
        EXPECT_EQ(timers.pendingCount() - idle - aheadTimers, aheadTimers)
            << "the auto-close runs in one and not the other";
        EXPECT_EQ(PopupParts::showsPicture(*ahead), PopupParts::showsPicture(*fresh));
        // Before it shows (the presenter and the layout read it then) and
        // on screen.
        EXPECT_EQ(visibleParts(*ahead), visibleParts(*fresh));
        const QRect place(QPoint(40, 40), row.config.order.size);
        for (PopupWindow* window : {ahead.get(), fresh.get()}) {
            window->setGeometry(place);
            window->show();
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ahead.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(fresh.get()));
        EXPECT_EQ(visibleParts(*ahead), visibleParts(*fresh));
        // A loading spinner steps on a timer of its own, started when its
        // window showed, so two windows' arcs may stand a step apart: the
        // spinners are compared by state, everything else pixel for pixel.
        const QList<SpinnerView*> aheadSpinners = ahead->findChildren<SpinnerView*>();
        const QList<SpinnerView*> freshSpinners = fresh->findChildren<SpinnerView*>();
        ASSERT_EQ(aheadSpinners.size(), freshSpinners.size());
        for (qsizetype i = 0; i < aheadSpinners.size(); ++i) {
            EXPECT_EQ(aheadSpinners[i]->isSpinning(), freshSpinners[i]->isSpinning());
            aheadSpinners[i]->hide();
            freshSpinners[i]->hide();
        }
        EXPECT_EQ(ahead->grab().toImage(), fresh->grab().toImage());
    }
}

TEST_F(PopupWindowTest, AWindowMadeAheadTakesOnlyOnePopupOfItsOwnKind)
{
    auto ahead = std::make_unique<PopupWindow>(kit.services(), false);
    PopupWindow::Config miniature = PopupTestKit::full();
    miniature.order.miniature = true;
    ahead->fill(miniature);
    // Still empty: no controls, its first size, named no camera.
    EXPECT_EQ(PopupParts::closeButton(*ahead), nullptr) << "a full popup's window is no miniature";
    EXPECT_EQ(ahead->size(), QSize(320, 180));
    EXPECT_EQ(ahead->accessibleName(), QStringLiteral("Kamera"));
    ahead->fill(PopupTestKit::full());
    ASSERT_NE(PopupParts::closeButton(*ahead), nullptr);
    EXPECT_EQ(ahead->accessibleName(), QStringLiteral("Haustür"));
    PopupWindow::Config other = PopupTestKit::full(QSize(300, 169));
    other.order.overlay.cameraName = QStringLiteral("Garten");
    ahead->fill(other);
    EXPECT_EQ(ahead->width(), 480) << "filled once";
    EXPECT_EQ(PopupParts::muteMenu(*ahead)->headerText(), QStringLiteral("Haustür stummschalten"));
}
