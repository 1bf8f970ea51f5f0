#include "PixelProbe.h"
#include "WidgetTestApp.h"

#include "Views/Kit/MenuPresenter.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Settings/HotkeyRecorder.h"

#include <QImage>
#include <QMenu>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A menu of actions ("Ersetzen …") draws no empty check boxes; a pop-up
// field's menu marks its current item and draws nothing beside the others.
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
