/*
 * Builds real TriggerChips widgets for fake cameras, shows them and checks their texts and pixel
 * positions. Each widget reads and writes the chosen kinds through a pair of lambdas over a local
 * TriggerKindSet, so the effect of a click can be read from that variable. Positions are valid
 * only after the widget has a size, has been shown and the event loop has turned once, so these
 * steps come before the geometry checks.
 */
#include "Views/Kit/KitLabel.h"
#include "Views/Onboarding/TriggerChips.h"

#include "OnboardingFakes.h"
#include "ScreenGrab.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

TEST(TriggerChips, LineKindsSitUnderTheirCaptionAndAreToldApartByTheirAccessibleNames)
{
    ScreenGrab::ensureApplication();
    TriggerKindSet selection{TriggerKind::person, TriggerKind::personLine};
    const ProtectCamera camera =
        fakeCamera(QStringLiteral("c1"), QStringLiteral("Tür"), true,
                   {TriggerKind::person, TriggerKind::vehicle, TriggerKind::personLine, TriggerKind::vehicleLine});
    // Both lambdas hold a reference to the local selection, so it has to be declared before the
    // widget and outlive it.
    TriggerChips chips(camera, {[&] { return selection; }, [&](const TriggerKindSet& kinds) { selection = kinds; }});
    // A widget without a width-dependent height reports -1, and then 200 is used instead.
    chips.resize(420, chips.heightForWidth(420) > 0 ? chips.heightForWidth(420) : 200);
    chips.show();
    QApplication::processEvents();

    QAbstractButton* person = chips.chip(TriggerKind::person);
    QAbstractButton* personLine = chips.chip(TriggerKind::personLine);
    ASSERT_NE(person, nullptr);
    ASSERT_NE(personLine, nullptr);
    EXPECT_EQ(personLine->text(), person->text()) << "the line chip reads like its detection";
    EXPECT_EQ(person->accessibleName(), QStringLiteral("Person"));
    EXPECT_EQ(personLine->accessibleName(), QStringLiteral("Person überquert Linie"));

    const QList<KitLabel*> labels = chips.findChildren<KitLabel*>();
    // The two line kinds share one caption.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Linie überquert – nur wenn in Protect Linien eingerichtet sind:"));
    // QRect::bottom() is the last row inside the chip, so a strictly greater top means that the
    // two share no pixel row.
    EXPECT_GT(labels[0]->geometry().top(), chips.chip(TriggerKind::vehicle)->geometry().bottom());
    EXPECT_GT(personLine->geometry().top(), labels[0]->geometry().bottom()) << "line chips below the caption";

    // The kind was selected from the start, so the click takes it out through the setter and
    // leaves person alone.
    personLine->click();
    EXPECT_EQ(selection, (TriggerKindSet{TriggerKind::person}));

    // Without line kinds there is no caption.
    TriggerChips plain(fakeCamera(QStringLiteral("c2"), QStringLiteral("Hof")),
                       {[&] { return selection; }, [&](const TriggerKindSet& kinds) { selection = kinds; }});
    EXPECT_TRUE(plain.findChildren<KitLabel*>().isEmpty());
}

// The wizard centres its regular chips; the camera page starts its smaller,
// tighter rows at the left edge.
TEST(TriggerChips, TheSmallSizeIsTighterAndStartsAtTheLeftEdge)
{
    ScreenGrab::ensureApplication();
    TriggerKindSet selection{TriggerKind::person};
    const ProtectCamera camera = fakeCamera(QStringLiteral("c1"), QStringLiteral("Tür"), true,
                                            {TriggerKind::person, TriggerKind::vehicle, TriggerKind::personLine});
    // Both widgets share one binding, so the size argument is their only difference.
    const Binding<TriggerKindSet> binding{[&] { return selection; },
                                          [&](const TriggerKindSet& kinds) { selection = kinds; }};
    TriggerChips regular(camera, binding, TriggerChips::Size::regular);
    TriggerChips small(camera, binding, TriggerChips::Size::small);
    for (TriggerChips* chips : {&regular, &small}) {
        chips->resize(600, 200);
        chips->show();
    }
    QApplication::processEvents();

    const QRect regularPerson = regular.chip(TriggerKind::person)->geometry();
    const QRect smallPerson = small.chip(TriggerKind::person)->geometry();
    EXPECT_EQ(smallPerson.left(), 0);
    EXPECT_GT(regularPerson.left(), 100) << "regular rows are centred";
    EXPECT_LT(smallPerson.height(), regularPerson.height());
    EXPECT_LT(smallPerson.width(), regularPerson.width());
    // QRect::right() is left + width - 1, hence the extra -1. A chip covering 0 to 59 with its
    // neighbour at 66 gives 66 - 59 - 1 = 6 free pixels.
    const int smallGap = small.chip(TriggerKind::vehicle)->geometry().left() - smallPerson.right() - 1;
    const int regularGap = regular.chip(TriggerKind::vehicle)->geometry().left() - regularPerson.right() - 1;
    EXPECT_EQ(smallGap, 6);
    EXPECT_EQ(regularGap, 8);
    const KitLabel* caption = small.findChild<KitLabel*>();
    ASSERT_NE(caption, nullptr);
    // alignment() may carry a vertical flag as well, so only the left bit is tested.
    EXPECT_TRUE(caption->alignment() & Qt::AlignLeft);
}

} // namespace
