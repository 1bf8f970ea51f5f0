/*
 * Draws three recorders in one window, saves the picture and checks by colour that their states
 * can be told apart: a conflict, a recording after its first step, and a sequence without
 * background access. Areas are worked out from the widgets' geometry and searched for theme
 * colours with a tolerance, so no reference picture is needed. The texts that colours can't prove
 * are read from the widgets at the end.
 */
#include "Views/Settings/HotkeyRecorder.h"

#include "Views/Common/Tokens.h"

#include "ScreenGrab.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using Step = CameraHotkey::HotkeyStep;

// Uses the light variant only. The window's palette is set from it too, so background and text
// match the colours the checks look for.
QColor light(const ThemeColor& colour)
{
    return QColor(colour.light.red, colour.light.green, colour.light.blue);
}

TEST(HotkeyRecorderScreenshot, ShowsTheStoredHotkeyTheConflictARecordingInProgressAndTheSessionHint)
{
    ScreenGrab::ensureApplication();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tastenkürzel"));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, light(Tokens::win));
    palette.setColor(QPalette::WindowText, light(Tokens::fg));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(18);

    auto* taken = new HotkeyRecorder(CameraHotkey({Step{40, CameraHotkey::commandMask | CameraHotkey::shiftMask}}),
                                     QStringLiteral("Schon bei „Garten“ vergeben."), [] { return true; });
    auto* recording = new HotkeyRecorder(std::nullopt, QString(), [] { return true; });
    // A sequence where global keys do not reach the program in the background.
    auto* sequence = new HotkeyRecorder(CameraHotkey({Step{40, CameraHotkey::commandMask}, Step{18, 0}}), QString(),
                                        [] { return false; });
    layout->addWidget(taken);
    layout->addWidget(recording);
    layout->addWidget(sequence);
    window.resize(420, 260);
    window.show();
    // Leaves this recorder waiting for its second key, so that the picture holds an active field
    // beside resting ones.
    recording->controller().click();
    recording->controller().keyPressed(Qt::Key_K, Qt::MetaModifier);

    const QImage shot = ScreenGrab::grab(window);
    ScreenGrab::save(shot, QStringLiteral("hotkey-recorder"));
    ASSERT_FALSE(shot.isNull());
    const QRect all = shot.rect();

    // The recording field's border in the accent colour, the resting field's
    // in the chip border colour, and the conflict text in orange.
    const auto fieldArea = [&](HotkeyRecorder* recorder) {
        // geometry() is relative to the parent, so adding the recorder's position gives window
        // coordinates, provided the field is a direct child of the recorder. The picture counts
        // device pixels: at a ratio of 2, a field at (16, 16) starts at (32, 32).
        const QRect field = recorder->keyField().geometry().translated(recorder->pos());
        return QRect(field.topLeft() * shot.devicePixelRatio(), field.size() * shot.devicePixelRatio());
    };
    // A border is a thin frame around the field, so a small share of the area is enough.
    EXPECT_GT(ScreenGrab::shareNear(shot, fieldArea(recording), light(Tokens::accent), 40), 0.02);
    EXPECT_GT(ScreenGrab::shareNear(shot, fieldArea(taken), light(Tokens::chipBorder), 24), 0.02);
    // The label lies one level deeper than the field, hence the additional position of its parent.
    const QRect message =
        taken->messageLabel().geometry().translated(taken->messageLabel().parentWidget()->pos() + taken->pos());
    EXPECT_GT(ScreenGrab::shareNear(shot, message, QColor(0xC4, 0x5A, 0x00), 60), 0.01);
    // Its letters themselves in orange.
    const ScreenGrab::Ink ink = ScreenGrab::ink(
        shot, QRect(message.topLeft() * shot.devicePixelRatio(), message.size() * shot.devicePixelRatio()));
    EXPECT_GT(ink.pixels, 10);
    EXPECT_TRUE(ScreenGrab::nearColour(ink.colour, QColor(0xC4, 0x5A, 0x00), 8)) << ink.colour.name().toStdString();
    // Rules out a blank or almost empty picture.
    EXPECT_GT(ScreenGrab::distinctColours(shot, all), 20);
    EXPECT_EQ(recording->controller().keyText(), QString::fromUtf8("Super+K, …"));
    EXPECT_TRUE(sequence->messageLabel().text().contains(QStringLiteral("X11-Sitzung")));
}

} // namespace
