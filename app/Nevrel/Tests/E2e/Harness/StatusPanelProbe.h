#pragma once

#include "SandboxDisplay.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>

#include <optional>

// The application's status panel as a person sees it on the screen: the
// window 338 wide that is no popup, and where its entries at the foot
// ("Einrichtung …" without a tray, "Einstellungen …", "Hilfe", "Beenden")
// lie, found by their lines of text.
class StatusPanelProbe {
public:
    static constexpr int width = 338;

    explicit StatusPanelProbe(const SandboxDisplay& display)
        : m_display(display)
    {
    }

    std::optional<ScreenWindow> panel() const;

    // The points to press of the entries at the foot, top to bottom, in root
    // coordinates: the last one is "Beenden". Empty when no panel shows or
    // its lines cannot be told apart.
    QList<QPoint> footerEntries() const;

    // The tops of the lines of text in the panel's left column, in rows of
    // `shot` (a grab of the panel).
    static QList<int> lineTops(const QImage& shot);
    // The entries at the foot: the longest run of lines 34 rows apart (rows
    // 24 high, 10 between them).
    static QList<int> footerTops(const QList<int>& lineTops);

private:
    const SandboxDisplay& m_display;
};
