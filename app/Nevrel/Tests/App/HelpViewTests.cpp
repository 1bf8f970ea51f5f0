/*
 * Checks the help and what's-new windows by building them from fixed data and reading back the
 * texts they show. The help tests feed a `HelpView::Environment` of stub callbacks into a view,
 * select a topic and then inspect `bodyTexts()`, which has to be read again after each selection.
 * The window tests work on shown windows, covering size limits, closing and reopening.
 */
#include "Views/Help/HelpWindow.h"
#include "Views/Help/WhatsNewWindow.h"

#include "ScreenGrab.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// `sourceMirrorUrl` stays at its default, which is what makes the mirror entry absent in the first
// test. The opener returns false to play the missing notices file. `notices` is captured by value
// because the callback outlives this call.
HelpView::Environment environment(QString notices)
{
    HelpView::Environment env;
    env.shortVersion = QStringLiteral("3.1.1");
    env.licenseNotices = [notices] { return notices; };
    env.openOnnxruntimeNotices = [] { return false; };
    return env;
}

// Matches a part of an entry, whereas `QStringList::contains` with a string needs a whole entry to
// be equal.
bool containsText(const QStringList& texts, const QString& needle)
{
    for (const QString& text : texts) {
        if (text.contains(needle)) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(HelpView, ShowsEachTopicWithItsHeaderAndBody)
{
    ScreenGrab::ensureApplication();
    HelpView view(environment(QStringLiteral("MIT License …")));
    // Nothing has been selected yet, so this pins the topic a new view starts with.
    EXPECT_EQ(view.selection(), HelpTopic::setup);
    const QStringList setup = view.bodyTexts();
    EXPECT_TRUE(containsText(setup, QStringLiteral("Symbol im Infobereich")));
    EXPECT_TRUE(containsText(setup, QStringLiteral("Encoding beachten")));
    // No advice to open ports of the console to the internet.
    EXPECT_FALSE(containsText(setup, QStringLiteral("7447")));

    view.select(HelpTopic::tips);
    const QStringList tips = view.bodyTexts();
    EXPECT_TRUE(containsText(tips, QStringLiteral("Popup-Layout „Miniatur“")));
    EXPECT_TRUE(containsText(tips, QStringLiteral("gelb")));

    view.select(HelpTopic::troubleshooting);
    EXPECT_TRUE(view.bodyTexts().first().endsWith(QStringLiteral("Mögliche Ursachen:")));

    view.select(HelpTopic::about);
    const QStringList about = view.bodyTexts();
    EXPECT_EQ(about.first(), QStringLiteral("Nevrel 3.1.1"));
    EXPECT_TRUE(containsText(about, QStringLiteral("MIT License …")));
    EXPECT_TRUE(containsText(about, QStringLiteral("Hinweise zu onnxruntime öffnen …")));
    // No update server: no source mirror link.
    EXPECT_FALSE(containsText(about, QStringLiteral("Quellcode-Spiegel")));
}

TEST(HelpView, MissingNoticesAndMirrorAddress)
{
    ScreenGrab::ensureApplication();
    auto env = environment(QString());
    // The mirror address is derived from the update address: the last path part, "version.json",
    // gives way to "piper-source/2023.11.14-2/", while host and "/apps/nevrel/" stay.
    env.sourceMirrorUrl =
        HelpContent::sourceMirrorUrl(QStringLiteral("https://updates.example.test/apps/nevrel/version.json"));
    EXPECT_EQ(env.sourceMirrorUrl,
              QStringLiteral("https://updates.example.test/apps/nevrel/piper-source/2023.11.14-2/"));
    // Without a usable update address the result is empty rather than a broken link.
    EXPECT_TRUE(HelpContent::sourceMirrorUrl(QString()).isEmpty());
    EXPECT_TRUE(HelpContent::sourceMirrorUrl(QStringLiteral("not a url")).isEmpty());
    HelpView view(env);
    view.select(HelpTopic::about);
    const QStringList about = view.bodyTexts();
    // An empty notices string has to yield this message in place of the licence text. Both checks
    // here compare whole entries.
    EXPECT_TRUE(about.contains(QStringLiteral("Lizenztexte fehlen im App-Paket.")));
    EXPECT_TRUE(about.contains(QStringLiteral("Quellcode-Spiegel öffnen …")));
    // The onnxruntime button with its file missing does nothing.
    for (QPushButton* button : view.findChildren<QPushButton*>()) {
        if (button->text().startsWith(QStringLiteral("Hinweise"))) {
            button->click();
        }
    }
}

TEST(HelpWindow, ReopeningKeepsTheTopicAndTheMinimumSizeHolds)
{
    ScreenGrab::ensureApplication();
    HelpWindow window(environment(QString()));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Hilfe – Nevrel"));
    // The size is read before `present()`, so it is the window's initial size, not one set by a
    // window manager.
    EXPECT_EQ(window.size(), QSize(760, 560));
    window.present();
    window.view().select(HelpTopic::tips);
    // Closing only hides the window. The same object is presented again, so the chosen topic
    // survives.
    window.close();
    EXPECT_FALSE(window.isVisible());
    window.present();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.view().selection(), HelpTopic::tips);
    // The request is below the minimum in both directions, so Qt raises 300 x 200 to at least 640
    // x 480.
    window.resize(300, 200);
    EXPECT_GE(window.width(), 640);
    EXPECT_GE(window.height(), 480);
    const auto* sidebar = window.findChild<QListWidget*>();
    ASSERT_NE(sidebar, nullptr);
    EXPECT_GE(sidebar->width(), 160);
    EXPECT_LE(sidebar->width(), 220);
}

TEST(WhatsNewView, NamesBothVersionsAndClosesWithItsButton)
{
    ScreenGrab::ensureApplication();
    // The fields run from the previous version to the current one, then the releases with their
    // points, as the subtitle below confirms.
    const WhatsNewInfo info{QStringLiteral("3.0.1"),
                            QStringLiteral("3.1.1"),
                            {{QStringLiteral("3.1.1"), {QStringLiteral("Eins.")}},
                             {QStringLiteral("3.1.0"), {QStringLiteral("Zwei."), QStringLiteral("Drei.")}}}};
    EXPECT_EQ(WhatsNewView::subtitle(info),
              QStringLiteral("Die App wurde von Version 3.0.1 auf Version 3.1.1 aktualisiert."));
    WhatsNewWindow window(info, false);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Was ist neu – Nevrel"));
    window.present();
    // Whole label texts are compared, so each release heading and each point needs a label of its
    // own without added characters such as a bullet.
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Version 3.1.0")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Drei.")));
    EXPECT_EQ(window.view().dismissButton()->text(), QStringLiteral("Alles klar"));
    // `click()` runs the connected slots before it returns, so the window must be hidden without
    // the event loop turning.
    window.view().dismissButton()->click();
    EXPECT_FALSE(window.isVisible());
}
