#pragma once

#include <QImage>
#include <QRect>

// Tells live video on screen from a blank, still or placeholder picture:
// the loopback RTSP source sends moving colour bars.
namespace VideoProbe {

// The part of a popup's picture that shows video (the middle, away from
// its rounded corners and overlays).
QRect videoArea(const QImage& window);

// Whether the picture shows the colour bars: many colours, and at least a
// third of vivid ones (a loading screen or still is grey or dark).
bool showsColourBars(const QImage& window);

// Whether any video shows (also under a fade-in): a quarter of the video
// area in colour rather than the black or grey of an empty or loading view.
bool showsPicture(const QImage& window);

// Whether two pictures of the same window differ in their video area.
bool differs(const QImage& before, const QImage& after);

} // namespace VideoProbe
