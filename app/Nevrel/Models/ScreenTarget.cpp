/*
 * Hashes a screen target through its raw text, for hashed containers.
 */
#include "Models/ScreenTarget.h"

size_t qHash(ScreenTarget target, size_t seed) noexcept
{
    return qHash(ScreenTargets::rawValue(target), seed);
}
