#include "Media/AudioRingBuffer.h"

#include <algorithm>
#include <cstring>

AudioRingBuffer::AudioRingBuffer(qint64 capacity, QObject* parent)
    : QIODevice(parent)
    , m_capacity(std::max<qint64>(capacity, 1))
{
    m_storage.resize(m_capacity);
    // Unbuffered: a read must not pull silence ahead into QIODevice's own
    // buffer, where newer sound would queue behind it.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void AudioRingBuffer::append(const char* data, qint64 length)
{
    if (length <= 0)
        return;
    std::lock_guard lock(m_mutex);
    if (length >= m_capacity) {
        // Only the newest part fits.
        data += length - m_capacity;
        length = m_capacity;
    }
    const qint64 overflow = m_size + length - m_capacity;
    if (overflow > 0) {
        m_start = (m_start + overflow) % m_capacity;
        m_size -= overflow;
    }
    qint64 end = (m_start + m_size) % m_capacity;
    qint64 remaining = length;
    while (remaining > 0) {
        const qint64 chunk = std::min(remaining, m_capacity - end);
        std::memcpy(m_storage.data() + end, data, size_t(chunk));
        data += chunk;
        remaining -= chunk;
        end = (end + chunk) % m_capacity;
    }
    m_size += length;
}

void AudioRingBuffer::clear()
{
    std::lock_guard lock(m_mutex);
    m_start = 0;
    m_size = 0;
}

qint64 AudioRingBuffer::queued() const
{
    std::lock_guard lock(m_mutex);
    return m_size;
}

qint64 AudioRingBuffer::bytesAvailable() const
{
    return queued() + QIODevice::bytesAvailable();
}

qint64 AudioRingBuffer::readData(char* data, qint64 maxSize)
{
    if (maxSize <= 0)
        return 0;
    std::lock_guard lock(m_mutex);
    const qint64 length = std::min(maxSize, m_size);
    qint64 copied = 0;
    while (copied < length) {
        const qint64 chunk = std::min(length - copied, m_capacity - m_start);
        std::memcpy(data + copied, m_storage.constData() + m_start, size_t(chunk));
        copied += chunk;
        m_start = (m_start + chunk) % m_capacity;
    }
    m_size -= length;
    if (length < maxSize)
        std::memset(data + length, 0, size_t(maxSize - length));
    return maxSize;
}

qint64 AudioRingBuffer::writeData(const char* data, qint64 length)
{
    append(data, length);
    return length;
}
