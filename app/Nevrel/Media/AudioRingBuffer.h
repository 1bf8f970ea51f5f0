#pragma once

#include <QByteArray>
#include <QIODevice>

#include <mutex>

// The stream's decoded sound on its way to the audio output: the decode
// thread writes, the output reads. It holds at most `capacity` bytes; when
// the writer runs ahead the oldest sound is dropped, so the delay never
// grows. A reader that finds it short gets silence for the rest, so the
// output keeps running through gaps in the stream.
class AudioRingBuffer : public QIODevice {
    Q_OBJECT

public:
    // Opened for reading at once.
    explicit AudioRingBuffer(qint64 capacity, QObject* parent = nullptr);

    // Any thread.
    void append(const char* data, qint64 length);
    void clear();
    qint64 queued() const;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    const qint64 m_capacity;
    mutable std::mutex m_mutex; // guards m_storage, m_start and m_size
    QByteArray m_storage;
    qint64 m_start = 0;
    qint64 m_size = 0;
};
