#include "Platform/QtTranslations.h"

#include "ScreenGrab.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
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
