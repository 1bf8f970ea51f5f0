/*
 * Reads the horizontal side from a stored position text by exact match, otherwise trailing.
 */
#include "AppCore/PopupAnchor.h"

PopupAnchor::Horizontal PopupAnchor::sideFromPositionRawValue(QStringView rawValue)
{
    if (rawValue == u"left" || rawValue == u"topLeft" || rawValue == u"middleLeft" || rawValue == u"bottomLeft") {
        return Horizontal::leading;
    }
    return Horizontal::trailing;
}
