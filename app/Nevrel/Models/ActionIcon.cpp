/*
 * Hashes an icon by its raw text, mixed with the seed.
 */
#include "Models/ActionIcon.h"

size_t qHash(ActionIcon icon, size_t seed) noexcept
{
    return qHash(ActionIcons::rawValue(icon), seed);
}
