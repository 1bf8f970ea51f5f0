#pragma once

#include <QString>

// Where the settings pages copy texts to. A secret copy is marked so that
// clipboard managers keep no history of it, and it is removed again after
// a while if the clipboard still holds it.
class SecretClipboard {
public:
    virtual ~SecretClipboard() = default;

    virtual void copy(const QString& text, bool secret) = 0;
};
