/*
 * Gives GoogleTest PrintTo overloads for Point, Size and Rect; it finds them by argument-dependent
 * lookup, so they must stay in the types' own namespace, here the global one.
 */
#pragma once

// Readable geometry values in assertion messages.
#include "AppCore/Point.h"
#include "AppCore/Rect.h"
#include "AppCore/Size.h"

#include <ostream>

inline void PrintTo(const Point& point, std::ostream* os)
{
    *os << "(" << point.x << ", " << point.y << ")";
}

inline void PrintTo(const Size& size, std::ostream* os)
{
    *os << size.width << " x " << size.height;
}

inline void PrintTo(const Rect& rect, std::ostream* os)
{
    *os << "{x " << rect.minX() << ", y " << rect.minY() << ", " << rect.width() << " x " << rect.height() << "}";
}
