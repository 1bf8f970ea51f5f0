#include "Platform/QtTranslations.h"
#include "Views/Common/ApplicationAppearance.h"

#include "AppCore/AppearanceMode.h"

#include "ScreenGrab.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

// Qt's own dialogs speak German like the rest of the application.
TEST(StandardDialogScreens, AQuestionBoxAndAFieldMenuAreGerman)
{
    ScreenGrab::ensureApplication();
    ASSERT_TRUE(ScreenGrab::onX11());
    ASSERT_TRUE(QtTranslations::install(*qApp));

    QStringList buttons;
    QImage shot;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            return;
        }
        shot = ScreenGrab::grab(*box);
        for (QAbstractButton* button : box->findChild<QDialogButtonBox*>()->buttons())
            buttons << button->text();
        box->reject();
    });
    QMessageBox::question(nullptr, QStringLiteral("Nevrel"), QStringLiteral("Ansage wirklich löschen?"),
                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    ScreenGrab::save(shot, QStringLiteral("question-box-german"));
    ASSERT_FALSE(shot.isNull());
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nein"), QStringLiteral("Abbrechen")}));

    QLineEdit field;
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << action->text().section(u'\t', 0, 0);
    EXPECT_TRUE(entries.contains(QStringLiteral("&Rückgängig"))) << entries.join(u'|').toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("Alles auswählen"))) << entries.join(u'|').toStdString();
}

// In the dark appearance a text field's menu draws its disabled entries
// ("Rückgängig" on an untouched field) once, dimmed: no light copy one
// pixel beside them, which made them look etched.
TEST(StandardDialogScreens, TheDarkFieldMenusDisabledEntriesAreNotEtched)
{
    ScreenGrab::ensureApplication();
    ApplicationAppearance::apply(AppearanceMode::dark);
    const auto restore = qScopeGuard([] { ApplicationAppearance::apply(AppearanceMode::system); });
    QLineEdit field;
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    menu->ensurePolished();
    menu->adjustSize();
    QImage picture(menu->size(), QImage::Format_ARGB32);
    picture.fill(Qt::black);
    menu->render(&picture);
    ScreenGrab::save(picture, QStringLiteral("field-menu-dark"));
    int checked = 0;
    for (QAction* entry : menu->actions()) {
        if (entry->isEnabled() || entry->isSeparator()) {
            continue;
        }
        SCOPED_TRACE(entry->text().toStdString());
        const QRect line = menu->actionGeometry(entry);
        int text = 0;
        int light = 0;
        for (int y = line.top(); y <= line.bottom(); ++y) {
            for (int x = line.left(); x <= line.right(); ++x) {
                const int lightness = picture.pixelColor(x, y).lightness();
                text += lightness > 90 ? 1 : 0;
                light += lightness > 200 ? 1 : 0;
            }
        }
        EXPECT_GT(text, 20) << "the entry is drawn";
        EXPECT_EQ(light, 0);
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no disabled entry";
}
