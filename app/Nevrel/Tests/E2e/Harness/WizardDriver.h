#pragma once

#include "SandboxDisplay.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>

#include <optional>
#include <utility>

class AppSession;

// Drives the set-up wizard of the running application the way a person
// does: it reads the window's pixels (which step the dots mark, where the
// accent button, the camera tiles and the switched-on chips are) and
// clicks and types through the X server.
class WizardDriver {
public:
    inline static const QString title = QStringLiteral("Nevrel einrichten");
    inline static const QString trustTitle = QStringLiteral("Neuem Zertifikat vertrauen?");

    WizardDriver(AppSession& session, ScreenWindow window);

    bool isOpen() const;
    QImage picture() const;

    // The step the dots mark (0 = welcome), or nothing when no dots are seen.
    static std::optional<int> step(const QImage& picture);
    // Waits until the dots mark `step`; saves a screenshot under `name`.
    bool waitForStep(int step, const QString& name, int timeoutMs = 30000);

    // Horizontal runs (x from, x to) of pixels that `match` on row `y`,
    // at least `minLength` long.
    template <typename Match>
    static QList<std::pair<int, int>> runs(const QImage& picture, int y, int minLength, Match match);
    // The accent-filled button of the bottom button row, if one is shown.
    static std::optional<QPoint> primaryButton(const QImage& picture);
    // The centres of the buttons of the bottom row (outlined or filled),
    // left to right, on the primary button's line; empty without one.
    static QList<QPoint> bottomButtons(const QImage& picture);
    // The centres of the camera tiles (dark pictures), left to right.
    static QList<QPoint> cameraTiles(const QImage& picture);
    // The centres of the switched-on detection chips, in reading order.
    static QList<QPoint> onChips(const QImage& picture);

    // Clicks at a point of the window.
    bool click(QPoint inWindow) const;
    bool clickPrimary() const;
    // Leaves a page after the detections: its accent button, or, when that
    // opens a window of its own (a file dialog), that window closed with
    // Escape and the button beside the accent one (skip, later). True once
    // the wizard has moved on or closed.
    bool leavePage();
    bool press(const QStringList& keys) const;
    bool type(const QString& text) const;

private:
    AppSession& m_session;
    ScreenWindow m_window;
};
