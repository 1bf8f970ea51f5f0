#pragma once

#include <QByteArray>
#include <QString>

// Overwrites the memory of a secret text before it is released. Only a
// copy held by no one else is overwritten (writing into a shared buffer
// would first copy it); the value is empty afterwards either way.
class SecretWipe {
public:
    SecretWipe() = delete;

    static void wipe(QByteArray& bytes);
    static void wipe(QString& text);
};

// The UTF-8 bytes of a secret text for one C call, overwritten when this
// goes out of scope.
class WipedUtf8 {
public:
    explicit WipedUtf8(const QString& text)
        : m_bytes(text.toUtf8())
    {
    }
    ~WipedUtf8() { SecretWipe::wipe(m_bytes); }
    WipedUtf8(const WipedUtf8&) = delete;
    WipedUtf8& operator=(const WipedUtf8&) = delete;

    const char* data() const { return m_bytes.constData(); }

private:
    QByteArray m_bytes;
};
