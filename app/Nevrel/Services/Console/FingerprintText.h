#pragma once

#include <QString>

// A certificate fingerprint ("AB:CD:…", 32 pairs) as alerts show it: eight
// pairs to a line, so that no line breaks inside the fingerprint where the
// alert would choose to.
class FingerprintText {
public:
    FingerprintText() = delete;

    static constexpr int pairsPerLine = 8;

    // Any other text comes back unchanged.
    static QString lines(const QString& fingerprint);
};
