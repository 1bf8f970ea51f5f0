/*
 * Checks the trimmed title first, then the address, and falls back to the sound last.
 */
#include "AppCore/ActionAvailability.h"

bool ActionAvailability::isConfigured(QStringView title, QStringView address, bool hasValidURL, bool hasSound)
{
    if (title.trimmed().isEmpty()) {
        return false;
    }
    if (!address.trimmed().isEmpty()) {
        return hasValidURL;
    }
    return hasSound;
}
