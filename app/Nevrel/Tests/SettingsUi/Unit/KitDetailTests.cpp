#include "WidgetTestApp.h"

#include "Views/Settings/HotkeyRecorder.h"
#include "Views/Settings/Kit/MenuPresenter.h"
#include "Views/Settings/Kit/ThemeResolver.h"

#include <QMenu>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A menu of actions ("Ersetzen …") draws no empty check boxes; a pop-up
// field's menu checks its current item.
TEST(KitDetailTest, OnlyMenusWithACurrentItemHaveCheckBoxes)
{
    ensureWidgetApplication();
    const QStringList titles{QStringLiteral("Datei wählen …"), QStringLiteral("Aus der Zwischenablage")};
    struct Case {
        std::optional<int> selected;
        bool checkable;
    };
    for (const Case& c : {Case{std::nullopt, false}, Case{1, true}}) {
        const auto menu = MenuPresenter::buildMenu(titles, c.selected);
        ASSERT_EQ(menu->actions().size(), titles.size());
        for (QAction* item : menu->actions()) {
            EXPECT_EQ(item->isCheckable(), c.checkable) << item->text().toStdString();
            EXPECT_EQ(item->isChecked(), c.selected == item->data().toInt());
        }
    }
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
