/*
 * Checks that a control shows a focus ring when the keyboard brings the focus and none when a
 * click does. The fixture puts two buttons, a switch and a group of chips into an active window,
 * with the switch and chips bound to its own members. The test walks the focus forwards and back,
 * grabs the window after each step and measures the ring colour just above the controls. Space and
 * a click at the end show that the focused controls still act on the bound values.
 */
#include "ScreenGrab.h"
#include "TestEventLoop.h"
#include "WidgetTestApp.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Kit/TokenSwitch.h"
#include "Views/Onboarding/TriggerChips.h"

#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A window of the token background holding kit controls in a row.
class TokenBackground : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ThemeResolver::color(Tokens::win, this));
    }
};

class KitFocusScreenTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ensureWidgetApplication();
        owned = std::make_unique<TokenBackground>();
        auto* row = new QHBoxLayout(owned.get());
        row->setContentsMargins(20, 20, 20, 20);
        row->setSpacing(14);
        back = KitButton::field(QStringLiteral("Zurück"), 13, 7, 12);
        next = KitButton::accent(QStringLiteral("Weiter"), 13, 7, 12);
        // Bound to the fixture's member, so a click on the switch can be read back from on.
        toggle = new TokenSwitch(Binding<bool>::to(on), QStringLiteral("Ton"));
        ProtectCamera camera;
        camera.id = QStringLiteral("c1");
        camera.name = QStringLiteral("Tür");
        // The test asks for the chip of this trigger, so the camera has to offer it.
        camera.enabledTriggers = {TriggerKind::person};
        chips = new TriggerChips(camera, Binding<TriggerKindSet>::to(kinds), TriggerChips::Size::regular);
        for (QWidget* control : {static_cast<QWidget*>(back), static_cast<QWidget*>(next),
                                 static_cast<QWidget*>(toggle), static_cast<QWidget*>(chips)}) {
            // Adding a control to the layout makes the window its parent; the raw pointers in the
            // fixture do not own anything.
            row->addWidget(control);
        }
        row->addStretch();
        owned->resize(520, 90);
        ThemeResolver::setAppearance(owned.get(), GetParam());
        owned->show();
        owned->activateWindow();
        // Key events and focus changes need an active window. A failed ASSERT in SetUp() also
        // keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(owned.get()));
    }

    QColor ring() const { return ThemeResolver::toQColor(Tokens::focusRing.resolved(GetParam())); }

    // Share of the ring's colour on the line one ring width above `control`
    // (between its rounded corners), where the ring runs.
    double ringAbove(const QImage& shot, const QWidget& control) const
    {
        const QRect frame(control.mapTo(owned.get(), QPoint(0, 0)), control.size());
        // Aims at the middle of the ring's upper stroke. With a gap of 2 and a width of 2, for
        // example, a control at 20 is measured on row 20 - 2 - 1 - 1 = 16.
        const int y = frame.top() - FocusRing::gap - FocusRing::width / 2 - 1;
        const QRect line(frame.left() + frame.height() / 2, y, frame.width() - frame.height(), 1);
        return ScreenGrab::shareNear(shot, line, ring(), 40);
    }

    std::unique_ptr<TokenBackground> owned;
    bool on = false;
    TriggerKindSet kinds;
    KitButton* back = nullptr;
    KitButton* next = nullptr;
    TokenSwitch* toggle = nullptr;
    TriggerChips* chips = nullptr;
};

// Tab walks the controls and each draws its ring in turn; a click moves
// the focus without a ring, and Space still presses the control that the
// ring marks.
TEST_P(KitFocusScreenTest, TheKeyboardFocusDrawsARingAClickDoesNot)
{
    const char* appearance = GetParam() ? "dark" : "light";
    QAbstractButton* chip = chips->chip(TriggerKind::person);
    ASSERT_NE(chip, nullptr);
    // Holds the single chip and not the group around it, since the chip is what takes the focus.
    const QList<QWidget*> order{back, next, toggle, chip};
    // Passing null as the ringed widget demands that no control shows a ring. The limits 0.6 and
    // 0.05 lie far apart, so a half-drawn ring fails either way.
    const auto checkRings = [&](const QImage& shot, const QWidget* ringed, const char* step) {
        for (qsizetype j = 0; j < order.size(); ++j) {
            if (order[j] == ringed) {
                EXPECT_GT(ringAbove(shot, *order[j]), 0.6) << appearance << " " << step << ": control " << j;
            } else {
                EXPECT_LT(ringAbove(shot, *order[j]), 0.05) << appearance << " " << step << ": control " << j;
            }
        }
    };
    // The window's first control took the focus when it opened: no ring.
    checkRings(ScreenGrab::grab(*owned), nullptr, "opened");

    QSet<QWidget*> ringed;
    // Starting on the first button, the three Tabs reach next, toggle and chip, and the three
    // steps back reach toggle, next and back. The first button had the focus without a ring at the
    // start, so only the last step rings it.
    const QList<Qt::Key> keys{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Backtab, Qt::Key_Backtab};
    for (const Qt::Key key : keys) {
        QWidget* before = QApplication::focusWidget();
        QTest::keyClick(before != nullptr ? before : owned.get(), key);
        // Waits for the focus to move away from the widget noted before the key press, so the grab
        // does not catch the old state.
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return QApplication::focusWidget() != before; })) << appearance;
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(order.contains(focused)) << appearance;
        const QImage shot = ScreenGrab::grab(*owned);
        if (ringed.isEmpty()) {
            ScreenGrab::save(shot, QStringLiteral("kit-focus-") + QString::fromLatin1(appearance));
        }
        checkRings(shot, focused, key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
        ringed.insert(focused);
    }
    EXPECT_EQ(ringed.size(), order.size()) << appearance << ": every control was ringed once";
    // The condition itself presses Tab and then looks at the focus, so each evaluation moves one
    // step on and the walk ends as soon as the chip is reached.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return chip->hasFocus();
    }));
    // The bound set starts empty, so finding the trigger in it proves that this key press arrived.
    QTest::keyClick(chip, Qt::Key_Space);
    EXPECT_TRUE(kinds.contains(TriggerKind::person)) << "Space presses the ringed chip";

    // Focus from a click: no ring anywhere.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    // The same click has to move the focus and flip the bound value, which started as false.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return toggle->hasFocus(); }));
    EXPECT_TRUE(on);
    checkRings(ScreenGrab::grab(*owned), nullptr, "click");
}

INSTANTIATE_TEST_SUITE_P(Appearance, KitFocusScreenTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Dark") : std::string("Light");
                         });

} // namespace
