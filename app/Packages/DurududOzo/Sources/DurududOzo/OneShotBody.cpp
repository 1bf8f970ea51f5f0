/*
 * Serves a byte array as a read-only device, copying from the current position and refusing
 * writes.
 */
#include "DurududOzo/OneShotBody.h"

#include <algorithm>
#include <cstring>

OneShotBody::OneShotBody(QByteArray bytes, QObject* parent)
    : QIODevice(parent)
    , m_bytes(std::move(bytes))
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 OneShotBody::readData(char* data, qint64 maxSize)
{
    const qint64 at = pos();
    // At position 8 of 10 bytes, a request for 4 copies 2.
    const qint64 n = std::clamp<qint64>(m_bytes.size() - at, 0, maxSize);
    if (n > 0) {
        std::memcpy(data, m_bytes.constData() + at, static_cast<size_t>(n));
    }
    return n;
}

qint64 OneShotBody::writeData(const char*, qint64)
{
    return -1;
}
