#include "ScreenGrab.h"
#include "Support/ScriptedMenuRunner.h"
#include "WidgetTestApp.h"

#include "Views/Kit/DurationField.h"
#include "Views/Kit/VolumeSlider.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A duration binding that counts its writes.
struct BoundDuration {
    MuteDuration value{15, MuteDuration::Unit::minutes};
    int writes = 0;

    Binding<MuteDuration> binding()
    {
        return {[this] { return value; },
                [this](const MuteDuration& next) {
                    value = next;
                    ++writes;
                }};
    }
};

class ValueEditorTest : public ::testing::Test {
protected:
    void SetUp() override { ensureWidgetApplication(); }

    ScriptedMenuRunner menus;
};

void typeAndReturn(DurationField& field, const QString& text)
{
    field.numberField()->setText(text);
    QTest::keyClick(field.numberField(), Qt::Key_Return);
}

} // namespace

TEST_F(ValueEditorTest, CommittedTextIsClampedOrRefused)
{
    const MuteDuration current(15, MuteDuration::Unit::hours);
    struct Case {
        const char* typed;
        std::optional<qint64> stored;
    };
    const Case cases[] = {
        {"007", 7},  {"0", 1}, {"1500", 999}, {" 12\t", 12}, {"99999999999999999999999", 999}, {"12a", {}}, {"+5", {}},
        {"1 2", {}}, {"", {}}, {"١٢", {}},    {"12\n", {}},
    };
    for (const Case& c : cases) {
        const auto result = DurationField::committedValue(QString::fromUtf8(c.typed), current);
        if (c.stored) {
            ASSERT_TRUE(result) << c.typed;
            EXPECT_EQ(*result, MuteDuration(*c.stored, MuteDuration::Unit::hours)) << c.typed;
        } else {
            EXPECT_FALSE(result) << c.typed;
        }
    }
}

TEST_F(ValueEditorTest, DurationFieldCommitsOnReturnAndShowsTheStoredValue)
{
    BoundDuration bound;
    DurationField field(menus, bound.binding(), QStringLiteral("Kurze Dauer"));
    EXPECT_EQ(field.text(), QStringLiteral("15"));
    EXPECT_EQ(field.unitButton()->text(), QStringLiteral("Minuten"));
    EXPECT_EQ(field.unitButton()->accessibleName(), QStringLiteral("Kurze Dauer, Einheit"));

    typeAndReturn(field, QStringLiteral(" 12 "));
    EXPECT_EQ(bound.value, MuteDuration(12, MuteDuration::Unit::minutes));
    EXPECT_EQ(field.text(), QStringLiteral("12"));

    typeAndReturn(field, QStringLiteral("12a"));
    EXPECT_EQ(bound.writes, 1);
    EXPECT_EQ(field.text(), QStringLiteral("12"));

    // An unchanged number is written again.
    typeAndReturn(field, QStringLiteral("12"));
    EXPECT_EQ(bound.writes, 2);

    typeAndReturn(field, QStringLiteral("007"));
    EXPECT_EQ(bound.value.value(), 7);
    EXPECT_EQ(field.text(), QStringLiteral("7"));
}

TEST_F(ValueEditorTest, DurationFieldKeepsTypedTextWhileFocusedAndCommitsWhenHidden)
{
    BoundDuration bound;
    QWidget window;
    auto* field = new DurationField(menus, bound.binding(), QStringLiteral("Lange Dauer"), &window);
    window.show();
    window.activateWindow();
    field->numberField()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->numberField()->hasFocus(); }, 10000));

    field->numberField()->setText(QStringLiteral("40"));
    bound.value = MuteDuration(3, MuteDuration::Unit::hours);
    field->refresh();
    EXPECT_EQ(field->text(), QStringLiteral("40"));
    EXPECT_EQ(field->unitButton()->text(), QStringLiteral("Stunden"));

    // Leaving the screen commits with the binding's current unit.
    window.hide();
    EXPECT_EQ(bound.value, MuteDuration(40, MuteDuration::Unit::hours));

    // Not focused: an outside change shows at once.
    bound.value = MuteDuration(5, MuteDuration::Unit::minutes);
    field->refresh();
    EXPECT_EQ(field->text(), QStringLiteral("5"));
}

TEST_F(ValueEditorTest, UnitMenuMarksTheCurrentUnitAndKeepsTheNumber)
{
    BoundDuration bound;
    QWidget window;
    auto* field = new DurationField(menus, bound.binding(), QStringLiteral("Kurze Dauer"), &window);
    QStringList titles;
    std::optional<int> marked;
    menus.script = [&](QMenu& menu, const QPoint&, std::optional<int> over) -> std::optional<int> {
        for (QAction* action : menu.actions()) {
            titles.append(action->text());
        }
        marked = over;
        return 1;
    };
    // Not on screen yet: the menu cannot be placed.
    field->chooseUnit();
    EXPECT_TRUE(titles.isEmpty());

    window.show();
    field->numberField()->setText(QStringLiteral("99"));
    QTest::mouseClick(field->unitButton(), Qt::LeftButton);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Minuten"), QStringLiteral("Stunden")}));
    EXPECT_EQ(marked, 0);
    EXPECT_EQ(bound.value, MuteDuration(15, MuteDuration::Unit::hours));
    EXPECT_EQ(field->unitButton()->text(), QStringLiteral("Stunden"));
    // The typed digits wait for their own commit.
    EXPECT_EQ(field->text(), QStringLiteral("99"));
}

TEST_F(ValueEditorTest, SliderMapsThePointerAndPlacesTheKnobOnTheTrack)
{
    struct Case {
        qreal x;
        double value;
        qreal knob;
    };
    for (const Case& c : {Case{50, 0.25, 42}, Case{260, 1.0, 184}, Case{3, 0.015, 0}, Case{-20, 0.0, 0}}) {
        const double value = VolumeSlider::valueAt(c.x, 200);
        EXPECT_DOUBLE_EQ(value, c.value) << c.x;
        EXPECT_DOUBLE_EQ(VolumeSlider::knobOffset(value, 200), c.knob) << c.x;
    }
    EXPECT_EQ(VolumeSlider::accessibleValue(0.004), QStringLiteral("0 Prozent"));
    EXPECT_EQ(VolumeSlider::accessibleValue(0.005), QStringLiteral("1 Prozent"));
    EXPECT_EQ(VolumeSlider::accessibleValue(1.7), QStringLiteral("100 Prozent"));
    EXPECT_DOUBLE_EQ(VolumeSlider::incremented(0.98), 1.0);
    EXPECT_DOUBLE_EQ(VolumeSlider::decremented(0.02), 0.0);
    EXPECT_DOUBLE_EQ(VolumeSlider::incremented(-3), 0.05);

    double volume = 0.9;
    VolumeSlider slider(Binding<double>::to(volume), QStringLiteral("Lautstärke"), 200);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(50, 8));
    EXPECT_DOUBLE_EQ(volume, 0.25);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(50, 8));

    // A value outside 0...1 stays in the binding until the user acts.
    volume = 1.4;
    EXPECT_DOUBLE_EQ(slider.shownValue(), 1.0);
    EXPECT_DOUBLE_EQ(volume, 1.4);
}
