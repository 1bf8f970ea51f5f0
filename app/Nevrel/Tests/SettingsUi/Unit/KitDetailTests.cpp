#include "PixelProbe.h"
#include "WidgetTestApp.h"

#include "Views/Kit/ContentSlot.h"
#include "Views/Kit/KitAccessibility.h"
#include "Views/Kit/MenuPresenter.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Settings/HotkeyRecorder.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A part of a slot that holds the focus, built anew: the focus goes straight
// to the control of the same name in the new part (or, with none of that
// name, to its first control), never through the control that comes after
// the slot, which a screen reader would announce on the way.
TEST(KitDetailTest, APartBuiltAnewTakesTheFocusOverWithoutPassingItOn)
{
    ensureWidgetApplication();
    const struct {
        const char* name;
        const char* focusedName;
        const char* takerName;
    } cases[] = {{"same name", "apply", "apply"}, {"no control of that name", "apply", "first"}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* slot = new ContentSlot;
        layout->addWidget(slot);
        auto* after = new QPushButton(QStringLiteral("after"));
        layout->addWidget(after);
        const auto part = [](const char* second) {
            return [second] {
                auto* built = new QWidget;
                auto* buttons = new QVBoxLayout(built);
                auto* first = new QPushButton(QStringLiteral("first"));
                first->setObjectName(QStringLiteral("first"));
                auto* other = new QPushButton(QString::fromLatin1(second));
                other->setObjectName(QString::fromLatin1(second));
                buttons->addWidget(first);
                buttons->addWidget(other);
                return built;
            };
        };
        slot->show(QStringLiteral("a"), part("apply"));
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        slot->part()->findChild<QWidget*>(QString::fromLatin1(each.focusedName))->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(slot->part()->isAncestorOf(QApplication::focusWidget()));

        QList<QWidget*> taken;
        const QMetaObject::Connection watch =
            QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) { taken.append(now); });
        const bool same = QLatin1String(each.takerName) == QLatin1String(each.focusedName);
        ASSERT_TRUE(slot->show(QStringLiteral("b"), part(same ? "apply" : "other")));
        QObject::disconnect(watch);
        ASSERT_EQ(taken.size(), 1) << "the focus passed through another control on its way";
        EXPECT_EQ(taken.first(), QApplication::focusWidget());
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(each.takerName));
        EXPECT_TRUE(slot->part()->isAncestorOf(QApplication::focusWidget()));
    }
}

// A menu of actions ("Ersetzen …") draws no empty check boxes; a pop-up
// field's menu marks its current item and draws nothing beside the others.
// A screen reader asks for a scroll area's child by a number it learned a
// moment before. Its scroll bar hidden meanwhile (the page grew shorter: a
// section folded in), there is one child fewer: the number asked for names
// none, and the answer is none, not what lies past the list of children.
TEST(KitDetailTest, AScrollAreaAskedForAChildItNoLongerHasAnswersNone)
{
    ensureWidgetApplication();
    KitAccessibility::install();
    QScrollArea area;
    area.resize(300, 200);
    auto* page = new QWidget;
    page->setMinimumSize(200, 900);
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&area);
    ASSERT_NE(accessible, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.verticalScrollBar()->isVisible(); }));
    ASSERT_EQ(accessible->childCount(), 2);
    EXPECT_EQ(accessible->role(), QAccessible::Client);
    EXPECT_EQ(accessible->child(0)->object(), area.viewport());
    EXPECT_EQ(accessible->indexOfChild(accessible->child(1)), 1);

    page->setMinimumSize(200, 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !area.verticalScrollBar()->isVisible(); }));
    EXPECT_EQ(accessible->childCount(), 1);
    for (const int gone : {1, 2, 7, -1})
        EXPECT_EQ(accessible->child(gone), nullptr) << gone;
    EXPECT_EQ(accessible->child(0)->object(), area.viewport());
}

TEST(KitDetailTest, OnlyTheCurrentItemOfAMenuHasACheckMark)
{
    ensureWidgetApplication();
    const QStringList titles{QStringLiteral("Datei wählen …"), QStringLiteral("Aus der Zwischenablage")};
    for (const std::optional<int> selected : {std::optional<int>(), std::optional<int>(1)}) {
        const auto menu = MenuPresenter::buildMenu(titles, selected);
        ASSERT_EQ(menu->actions().size(), titles.size());
        for (QAction* item : menu->actions()) {
            EXPECT_EQ(item->isCheckable(), selected == item->data().toInt()) << item->text().toStdString();
            EXPECT_EQ(item->isChecked(), selected == item->data().toInt());
        }
    }

    // Drawn: the other item's check column is empty menu background.
    const auto menu = MenuPresenter::buildMenu(titles, 1);
    menu->ensurePolished();
    menu->adjustSize();
    const QImage picture = menu->grab().toImage();
    const QRect other = menu->actionGeometry(menu->actions().at(0));
    const QRect current = menu->actionGeometry(menu->actions().at(1));
    const int column = std::min(22, other.height());
    EXPECT_EQ(
        PixelProbe::distinctColours(picture, QRect(other.left() + 2, other.top() + 2, column, other.height() - 4)), 1);
    EXPECT_GT(PixelProbe::distinctColours(picture,
                                          QRect(current.left() + 2, current.top() + 2, column, current.height() - 4)),
              1);
}

// "Kein Shortcut" in the settings window's text size, not larger.
TEST(KitDetailTest, TheHotkeyFieldKeepsTheWindowsTextSize)
{
    ensureWidgetApplication();
    QWidget window;
    window.setFont(ThemeResolver::font(13));
    auto* layout = new QVBoxLayout(&window);
    auto* recorder = new HotkeyRecorder(std::nullopt, QString(), [] { return true; });
    layout->addWidget(recorder);
    ASSERT_EQ(recorder->controller().keyText(), QStringLiteral("Kein Shortcut"));
    const int windowText = QFontMetrics(window.font()).height();
    // The field's text line and its 2-pt padding and frame.
    EXPECT_LE(recorder->keyField().sizeHint().height() - 6, windowText);
}

} // namespace
