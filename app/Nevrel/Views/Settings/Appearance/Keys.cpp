#include "Views/Settings/Appearance/Keys.h"

namespace LayoutPreview {

namespace {

constexpr Curve ease = Curve::ease;
constexpr Curve easeIn = Curve::easeIn;
constexpr Curve easeOut = Curve::easeOut;
constexpr Curve easeInOut = Curve::easeInOut;
constexpr Curve linear = Curve::linear;

} // namespace

const Track& Keys::m1Shift()
{
    static const Track track{{{0, 135, ease}, {7, 0, easeOut}, {82, 0, ease}, {91, 135, easeIn}, {100, 135, ease}}};
    return track;
}

const Track& Keys::m2Shift()
{
    static const Track track{
        {{0, 135, ease}, {9, 135, ease}, {16, 0, easeOut}, {84, 0, ease}, {93, 135, easeIn}, {100, 135, ease}}};
    return track;
}

const Track& Keys::m2Grow()
{
    static const Track track{
        {{0, 0, ease}, {40, 0, ease}, {46, 1, easeInOut}, {64, 1, ease}, {70, 0, easeInOut}, {100, 0, ease}}};
    return track;
}

const Track& Keys::m3Shift()
{
    static const Track track{
        {{0, 135, ease}, {16, 135, ease}, {23, 0, easeOut}, {86, 0, ease}, {95, 135, easeIn}, {100, 135, ease}}};
    return track;
}

const Track& Keys::m3Top()
{
    static const Track track{
        {{0, 47, ease}, {40, 47, ease}, {46, 69.8, easeInOut}, {64, 69.8, ease}, {70, 47, easeInOut}, {100, 47, ease}}};
    return track;
}

const Track& Keys::overlays()
{
    static const Track track{
        {{0, 0, ease}, {47, 0, ease}, {51, 1, ease}, {62, 1, ease}, {64, 0, ease}, {100, 0, ease}}};
    return track;
}

const Track& Keys::cursorMove()
{
    static const Track track{
        {{0, 0, ease}, {28, 0, ease}, {34, 1, ease}, {66, 1, ease}, {74, 0, ease}, {100, 0, ease}}};
    return track;
}

const Track& Keys::cursorOpacity()
{
    static const Track track{
        {{0, 0, ease}, {24, 0, ease}, {28, 1, ease}, {74, 1, ease}, {80, 0, ease}, {100, 0, ease}}};
    return track;
}

const Track& Keys::barOpacity()
{
    static const Track track{
        {{0, 0, ease}, {33, 0, ease}, {34, 1, ease}, {40, 1, ease}, {41, 0, ease}, {100, 0, ease}}};
    return track;
}

const Track& Keys::barFill()
{
    static const Track track{{{0, 0, linear}, {34, 0, linear}, {40, 1, linear}, {100, 1, linear}}};
    return track;
}

const Track& Keys::full1()
{
    static const Track track{{{0, 0, ease}, {5, 0, ease}, {12, 1, ease}, {84, 1, ease}, {92, 0, ease}, {100, 0, ease}}};
    return track;
}

const Track& Keys::full2()
{
    static const Track track{
        {{0, 0, ease}, {28, 0, ease}, {35, 1, ease}, {84, 1, ease}, {92, 0, ease}, {100, 0, ease}}};
    return track;
}

} // namespace LayoutPreview
