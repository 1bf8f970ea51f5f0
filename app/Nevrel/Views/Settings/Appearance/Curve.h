#pragma once

// The easing curves of the layout preview's keyframes: linear, and the
// cubic Bézier timing curves ease, ease-in, ease-out and ease-in-out from
// (0, 0) to (1, 1).
namespace LayoutPreview {

enum class Curve { linear, ease, easeIn, easeOut, easeInOut };

// The eased fraction for the linear fraction `t` (meant for 0...1). The
// Bézier curves are solved by 24 bisection steps, so their results stay
// just inside 0...1, also for a `t` outside that range.
double eased(Curve curve, double t);

} // namespace LayoutPreview
