/*
 * Sorts a probe result into one of three outcomes and names them.
 */
#include "Services/Tunnel/Policy/DirectReachability.h"

DirectReachability DirectReachabilities::from(const std::optional<QString>& presentedFingerprint,
                                              const std::optional<QString>& pinned)
{
    // Comes first: without an answer the result is unreachable, pin or no pin.
    if (!presentedFingerprint) {
        return DirectReachability::unreachable;
    }
    // With nothing pinned, whatever answered passes as the console.
    if (!pinned || pinned->isEmpty() || *pinned == *presentedFingerprint) {
        return DirectReachability::console;
    }
    return DirectReachability::otherDevice;
}

const char* DirectReachabilities::name(DirectReachability reachability)
{
    switch (reachability) {
    case DirectReachability::console:
        return "console";
    case DirectReachability::otherDevice:
        return "otherDevice";
    case DirectReachability::unreachable:
        return "unreachable";
    }
    return "unreachable";
}
