#include "ScreenGrab.h"
#include "Support/ScriptedMenuRunner.h"
#include "TestEventLoop.h"
#include "WidgetTestApp.h"

#include "Views/Common/IconSet.h"
#include "Views/Kit/DisclosureButton.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitPainter.h"
#include "Views/Kit/MenuPresenter.h"
#include "Views/Kit/PopUpField.h"
#include "Views/Kit/StripePlaceholder.h"
#include "Views/Kit/TemplateIcon.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Kit/TokenSwitch.h"
#include "Views/Kit/TokenTextField.h"

#include <QAction>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class KitTest : public ::testing::Test {
protected:
    void SetUp() override { ensureWidgetApplication(); }

    ScriptedMenuRunner menus;
};

struct MenuSeen {
    QStringList titles;
    QList<bool> checked;
    QList<bool> enabled;
    std::optional<int> over;
};

// Answers the next menu with `choice` and notes what it showed.
void scriptMenu(ScriptedMenuRunner& menus, MenuSeen& seen, std::optional<int> choice)
{
    menus.script = [&seen, choice](QMenu& menu, const QPoint&, std::optional<int> over) {
        for (QAction* action : menu.actions()) {
            seen.titles.append(action->text());
            seen.checked.append(action->isChecked());
            seen.enabled.append(action->isEnabled());
        }
        seen.over = over;
        return choice;
    };
}

} // namespace

TEST_F(KitTest, TemplateIconsHaveDistinctCaseNamesAndADrawingEach)
{
    QSet<QString> raws;
    for (TemplateIcon icon : TemplateIcons::allCases) {
        const QString raw = TemplateIcons::rawValue(icon);
        raws.insert(raw);
        EXPECT_EQ(TemplateIcons::fromRawValue(raw), icon) << raw.toStdString();
        EXPECT_TRUE(IconSet::has(TemplateIcons::iconSetName(icon))) << raw.toStdString();
        const QImage drawn = TemplateIcons::pixmap(icon, 20, Qt::red).toImage();
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                inked += qAlpha(drawn.pixel(x, y)) > 128 ? 1 : 0;
            }
        }
        EXPECT_GT(inked, 10) << raw.toStdString();
    }
    EXPECT_EQ(raws.size(), 25);
    EXPECT_EQ(TemplateIcons::rawValue(TemplateIcons::allCases[13]), QStringLiteral("shieldCheck"));
    EXPECT_EQ(TemplateIcons::actionIcon(0), TemplateIcon::actionDoor);
    EXPECT_EQ(TemplateIcons::actionIcon(3), TemplateIcon::actionBolt);
    EXPECT_EQ(TemplateIcons::actionIcon(4), std::nullopt);
    // Each pixmap is its own: a second size leaves the first alone.
    const QPixmap small = TemplateIcons::pixmap(TemplateIcon::gear, 11, Qt::black);
    const QPixmap large = TemplateIcons::pixmap(TemplateIcon::gear, 16, Qt::black);
    EXPECT_EQ(small.size(), QSize(11, 11));
    EXPECT_EQ(large.size(), QSize(16, 16));
}

TEST_F(KitTest, StripesFallAtFortyFiveDegreesWithGapsOfTheirOwnWidth)
{
    const QList<QPolygonF> stripes = StripePlaceholder::stripes(200, 100, 10);
    const double s = 10 * std::sqrt(2.0);
    ASSERT_FALSE(stripes.isEmpty());
    EXPECT_NEAR(stripes[0][0].x(), 14.142, 0.001);
    EXPECT_NEAR(stripes[0][1].x(), 28.284, 0.001);
    EXPECT_NEAR(stripes[0][2].x(), 28.284 - 100, 0.001);
    EXPECT_NEAR(stripes[0][3].y(), 100, 0.001);
    for (qsizetype i = 1; i < stripes.size(); ++i) {
        EXPECT_NEAR(stripes[i][0].x() - stripes[i - 1][0].x(), 2 * s, 0.001);
    }
    EXPECT_LT(stripes.last()[0].x(), 300);
    EXPECT_GE(stripes.last()[0].x() + 2 * s, 300);
    // One stripe as wide as the canvas's width plus height: background only.
    EXPECT_TRUE(StripePlaceholder::stripes(20, 10, 31 / std::sqrt(2.0)).isEmpty());
    EXPECT_TRUE(StripePlaceholder::stripes(20, 10, 0).isEmpty());
}

TEST_F(KitTest, ButtonsFollowTheFeedbackRuleAndTheirLooksSizes)
{
    EXPECT_EQ(KitPainter::opacity(true, false), 1.0);
    EXPECT_EQ(KitPainter::opacity(true, true), 0.7);
    EXPECT_EQ(KitPainter::opacity(false, true), 0.45);
    EXPECT_EQ(KitPainter::opacity(false, false), 0.45);

    QWidget column;
    column.resize(300, 200);
    KitButton* soft = KitButton::soft(QStringLiteral("Weiter"), &column);
    KitButton* field = KitButton::field(QStringLiteral("Kopieren"), 12, 3, 10, &column);
    soft->setGeometry(0, 0, 300, soft->sizeHint().height());
    EXPECT_EQ(soft->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    const QFontMetricsF metrics(field->font());
    EXPECT_EQ(field->sizeHint().width(),
              static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("Kopieren"))) + 20));
    EXPECT_TRUE(KitButton::link(QStringLiteral("Mehr"), Tokens::accent, 12)->font().underline());

    field->setDown(true);
    EXPECT_EQ(field->drawnOpacity(), 0.7);
    field->setEnabled(false);
    EXPECT_EQ(field->drawnOpacity(), 0.45);
}

TEST_F(KitTest, SwitchWritesTheNegationAndSlidesItsKnob)
{
    bool on = false;
    TokenSwitch toggle(Binding<bool>::to(on), QStringLiteral("Bei Anmeldung starten"));
    EXPECT_EQ(toggle.accessibleValue(), QStringLiteral("Aus"));
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(on);
    EXPECT_EQ(toggle.accessibleValue(), QStringLiteral("Ein"));
    EXPECT_EQ(toggle.accessibleName(), QStringLiteral("Bei Anmeldung starten"));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return toggle.knobPosition() == 1.0; }));

    toggle.setEnabled(false);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(on);
}

TEST_F(KitTest, SegmentsShareAGivenWidthAndRewriteTheSelectedValue)
{
    QVariant selection = QStringLiteral("b");
    int writes = 0;
    Binding<QVariant> binding{[&] { return selection; },
                              [&](const QVariant& value) {
                                  selection = value;
                                  ++writes;
                              }};
    const QList<TokenSegmented::Option> options{{QStringLiteral("a"), QStringLiteral("System")},
                                                {QStringLiteral("b"), QStringLiteral("Hell")},
                                                {QStringLiteral("c"), QStringLiteral("Dunkel")}};
    TokenSegmented fixed(binding, options, 240);
    fixed.resize(fixed.sizeHint());
    EXPECT_EQ(fixed.sizeHint().width(), 244);
    const QList<QRectF> rects = fixed.segmentRects();
    ASSERT_EQ(rects.size(), 3);
    for (const QRectF& rect : rects) {
        EXPECT_DOUBLE_EQ(rect.width(), 80);
    }
    EXPECT_EQ(fixed.selectedIndex(), 1);
    fixed.choose(1);
    EXPECT_EQ(writes, 1);
    QTest::mouseClick(&fixed, Qt::LeftButton, {}, rects[2].center().toPoint());
    EXPECT_EQ(selection, QVariant(QStringLiteral("c")));

    selection = QStringLiteral("none of them");
    TokenSegmented natural(binding, options);
    EXPECT_EQ(natural.selectedIndex(), std::nullopt);
    const QFontMetricsF metrics(ThemeResolver::font(12, QFont::DemiBold));
    qreal expected = 4;
    for (const auto& option : options) {
        expected += std::ceil(metrics.horizontalAdvance(option.title)) + 24;
    }
    EXPECT_EQ(natural.sizeHint().width(), static_cast<int>(std::ceil(expected)));
}

// The keys of a segmented control, as a radio group has them: the arrows
// choose the neighbour and stop at either end, from no choice the first or
// the last; Space chooses the selected segment again (the first from none).
TEST_F(KitTest, SegmentsAreChosenWithTheArrowsAndSpace)
{
    struct Case {
        const char* name;
        QString start;
        Qt::Key key;
        QString chosen;
        int writes;
    };
    const QList<Case> cases{
        {"right", QStringLiteral("b"), Qt::Key_Right, QStringLiteral("c"), 1},
        {"down", QStringLiteral("b"), Qt::Key_Down, QStringLiteral("c"), 1},
        {"left", QStringLiteral("b"), Qt::Key_Left, QStringLiteral("a"), 1},
        {"up", QStringLiteral("b"), Qt::Key_Up, QStringLiteral("a"), 1},
        {"right at the end", QStringLiteral("c"), Qt::Key_Right, QStringLiteral("c"), 0},
        {"left at the start", QStringLiteral("a"), Qt::Key_Left, QStringLiteral("a"), 0},
        {"right from none", QStringLiteral("x"), Qt::Key_Right, QStringLiteral("a"), 1},
        {"left from none", QStringLiteral("x"), Qt::Key_Left, QStringLiteral("c"), 1},
        {"space", QStringLiteral("b"), Qt::Key_Space, QStringLiteral("b"), 1},
        {"space from none", QStringLiteral("x"), Qt::Key_Space, QStringLiteral("a"), 1},
        {"a letter", QStringLiteral("b"), Qt::Key_H, QStringLiteral("b"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVariant selection = c.start;
        int writes = 0;
        TokenSegmented segments({[&] { return selection; },
                                 [&](const QVariant& value) {
                                     selection = value;
                                     ++writes;
                                 }},
                                {{QStringLiteral("a"), QStringLiteral("System")},
                                 {QStringLiteral("b"), QStringLiteral("Hell")},
                                 {QStringLiteral("c"), QStringLiteral("Dunkel")}});
        EXPECT_EQ(segments.focusPolicy(), Qt::StrongFocus) << "a Tab stop";
        QTest::keyClick(&segments, c.key);
        EXPECT_EQ(selection, QVariant(c.chosen));
        EXPECT_EQ(writes, c.writes);
        // A screen reader hears the chosen title as the control's value.
        const QHash<QString, QString> titles{{QStringLiteral("a"), QStringLiteral("System")},
                                             {QStringLiteral("b"), QStringLiteral("Hell")},
                                             {QStringLiteral("c"), QStringLiteral("Dunkel")}};
        if (c.writes > 0) {
            EXPECT_EQ(segments.accessibleDescription(), titles.value(c.chosen));
        }
    }
}

// A binding may rebuild the page that holds its control and delete the
// control while it writes (a page built anew on a change); the control
// must not touch itself after the write, whichever way it was pressed. Run
// under AddressSanitizer this catches a use after free.
TEST_F(KitTest, AControlDeletedByItsOwnWriteIsNotTouchedAgain)
{
    struct Case {
        const char* name;
        // Makes the control with a binding whose write calls `gone`.
        std::function<QWidget*(std::function<void()> gone)> make;
        std::function<void(QWidget&)> press;
    };
    const auto segments = [](std::function<void()> gone) -> QWidget* {
        auto* control = new TokenSegmented(
            {[] { return QVariant(QStringLiteral("a")); }, [gone](const QVariant&) { gone(); }},
            {{QStringLiteral("a"), QStringLiteral("GET")}, {QStringLiteral("b"), QStringLiteral("POST")}}, 120);
        control->resize(control->sizeHint());
        return control;
    };
    const auto toggle = [](std::function<void()> gone) -> QWidget* {
        return new TokenSwitch({[] { return false; }, [gone](const bool&) { gone(); }}, QStringLiteral("Ton"));
    };
    const QList<Case> cases{
        {"segment clicked", segments,
         [](QWidget& w) {
             const QRectF second = static_cast<TokenSegmented&>(w).segmentRects().at(1);
             QTest::mouseClick(&w, Qt::LeftButton, {}, second.center().toPoint());
         }},
        {"segment chosen with an arrow", segments, [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Right); }},
        {"segment chosen with Space", segments, [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Space); }},
        {"segment chosen by the program", segments, [](QWidget& w) { static_cast<TokenSegmented&>(w).choose(1); }},
        {"switch clicked", toggle, [](QWidget& w) { QTest::mouseClick(&w, Qt::LeftButton, {}, w.rect().center()); }},
        {"switch pressed with Space", toggle, [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Space); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> control;
        int writes = 0;
        control = c.make([&control, &writes] {
            ++writes;
            delete control.data();
        });
        ASSERT_NE(control, nullptr);
        control->show();
        c.press(*control);
        EXPECT_EQ(writes, 1);
        EXPECT_TRUE(control.isNull());
        QCoreApplication::processEvents();
    }
}

TEST_F(KitTest, DisclosureFlipsBetweenItsTwoStates)
{
    bool expanded = false;
    DisclosureButton button(QStringLiteral("Erweitert"), Binding<bool>::to(expanded));
    EXPECT_EQ(button.accessibleValue(), QStringLiteral("zugeklappt"));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(expanded);
    EXPECT_EQ(button.accessibleValue(), QStringLiteral("aufgeklappt"));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(expanded);
}

TEST_F(KitTest, PopUpFieldShowsAndChecksTheFirstMatchingOption)
{
    QVariant side = QStringLiteral("right");
    PopUpField field(
        menus, Binding<QVariant>::to(side),
        {{QStringLiteral("left"), QStringLiteral("Links")}, {QStringLiteral("right"), QStringLiteral("Rechts")}});
    EXPECT_EQ(field.currentTitle(), QStringLiteral("Rechts"));

    MenuSeen seen;
    scriptMenu(menus, seen, 0);
    field.present();
    EXPECT_EQ(seen.titles, (QStringList{QStringLiteral("Links"), QStringLiteral("Rechts")}));
    EXPECT_EQ(seen.checked, (QList<bool>{false, true}));
    EXPECT_EQ(seen.enabled, (QList<bool>{true, true}));
    EXPECT_EQ(seen.over, 1);
    EXPECT_EQ(side, QVariant(QStringLiteral("left")));
    EXPECT_EQ(field.currentTitle(), QStringLiteral("Links"));

    // Equal values: the first of them names, checks and positions.
    QVariant value = 1;
    PopUpField twins(menus, Binding<QVariant>::to(value),
                     {{1, QStringLiteral("Eins")}, {1, QStringLiteral("Auch eins")}});
    MenuSeen twinSeen;
    scriptMenu(menus, twinSeen, 1);
    twins.present();
    EXPECT_EQ(twins.currentTitle(), QStringLiteral("Eins"));
    EXPECT_EQ(twinSeen.checked, (QList<bool>{true, false}));
    EXPECT_EQ(value, QVariant(1));

    // No match and no options: empty title, nothing checked, nothing to choose.
    QVariant missing = 7;
    PopUpField empty(menus, Binding<QVariant>::to(missing), {});
    MenuSeen emptySeen;
    scriptMenu(menus, emptySeen, std::nullopt);
    empty.present();
    EXPECT_TRUE(empty.currentTitle().isEmpty());
    EXPECT_TRUE(emptySeen.titles.isEmpty());
    EXPECT_EQ(emptySeen.over, std::nullopt);
    EXPECT_EQ(missing, QVariant(7));
}

TEST_F(KitTest, MenuClosedWithoutAChoiceWritesNothing)
{
    int chosen = -1;
    QWidget anchor;
    MenuSeen seen;
    scriptMenu(menus, seen, std::nullopt);
    MenuPresenter::popUp(menus, {QStringLiteral("A"), QStringLiteral("B")}, 0, &anchor,
                         [&](int index) { chosen = index; });
    EXPECT_EQ(chosen, -1);
    scriptMenu(menus, seen, 1);
    MenuPresenter::popUp(menus, {QStringLiteral("A"), QStringLiteral("B")}, 0, &anchor,
                         [&](int index) { chosen = index; });
    EXPECT_EQ(chosen, 1);
    // No view: no menu.
    MenuPresenter::popUp(menus, {QStringLiteral("A")}, std::nullopt, nullptr, [&](int index) { chosen = index + 10; });
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(menus.runs, 2);
}

TEST_F(KitTest, TextFieldWritesEveryKeystrokeAndHidesSecureInput)
{
    QString text;
    TokenTextField plain(QStringLiteral("Adresse"), Binding<QString>::to(text), {});
    QTest::keyClicks(plain.editor(), QStringLiteral("ab"));
    EXPECT_EQ(text, QStringLiteral("ab"));
    EXPECT_EQ(plain.editor()->placeholderText(), QStringLiteral("Adresse"));
    EXPECT_EQ(plain.editor()->echoMode(), QLineEdit::Normal);

    QString secret;
    TokenTextField hidden(QStringLiteral("Schlüssel"), Binding<QString>::to(secret), {.secure = true});
    QTest::keyClicks(hidden.editor(), QStringLiteral("x1"));
    EXPECT_EQ(secret, QStringLiteral("x1"));
    EXPECT_EQ(hidden.editor()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(hidden.sizeHint(), plain.sizeHint());
}
