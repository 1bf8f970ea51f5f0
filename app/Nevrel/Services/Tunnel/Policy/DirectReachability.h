#pragma once

#include <QString>

#include <optional>

// What a direct probe of the console address found.
enum class DirectReachability {
    // Something answered and, as far as the pin can tell, it is the console.
    console,
    // Something answered with a certificate other than the pinned one.
    otherDevice,
    // Nothing answered.
    unreachable,
};

class DirectReachabilities {
public:
    DirectReachabilities() = delete;

    // Classifies a probe by the fingerprint it saw (none when it failed)
    // against the pinned one (none or empty: nothing pinned). The texts are
    // compared exactly, without any normalisation.
    static DirectReachability from(const std::optional<QString>& presentedFingerprint,
                                   const std::optional<QString>& pinned);

    // "console", "otherDevice" or "unreachable", for diagnostics.
    static const char* name(DirectReachability reachability);
};
