#include "Media/DecodeThreads.h"

#include "Media/StreamDecoder.h"

#include <QDebug>

#include <algorithm>
#include <vector>

DecodeThreads::~DecodeThreads()
{
    if (!stopAll(StreamDecoder::socketTimeout)) {
        qWarning() << "Video decode threads still running after" << StreamDecoder::socketTimeout.count()
                   << "s; waiting for them";
    }
    std::list<Thread> left;
    {
        std::lock_guard lock(m_mutex);
        left.swap(m_threads);
    }
    // Each is past its abort and ends with its current network wait; the
    // list joins them as it goes, outside the lock their ends take.
    left.clear();
}

bool DecodeThreads::start(const std::shared_ptr<StreamDecoder>& decoder)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping) {
        return false;
    }
    joinFinishedLocked();
    Thread& entry = m_threads.emplace_back();
    entry.decoder = decoder;
    Thread* slot = &entry;
    entry.thread = std::jthread([this, slot, decoder = decoder]() mutable {
        decoder->run();
        // The stream's last reference may go here, off the main thread.
        decoder.reset();
        std::lock_guard done(m_mutex);
        slot->finished = true;
        m_finished.notify_all();
    });
    return true;
}

bool DecodeThreads::stopAll(std::chrono::milliseconds limit)
{
    std::vector<std::shared_ptr<StreamDecoder>> live;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (const Thread& entry : m_threads) {
            if (std::shared_ptr<StreamDecoder> decoder = entry.decoder.lock()) {
                live.push_back(std::move(decoder));
            }
        }
    }
    for (const std::shared_ptr<StreamDecoder>& decoder : live) {
        decoder->abort();
    }
    live.clear();
    std::unique_lock lock(m_mutex);
    const bool ended = m_finished.wait_for(lock, limit, [this] {
        return std::all_of(m_threads.begin(), m_threads.end(), [](const Thread& entry) { return entry.finished; });
    });
    joinFinishedLocked();
    return ended;
}

int DecodeThreads::count() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_threads.size());
}

int DecodeThreads::running() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(
        std::count_if(m_threads.begin(), m_threads.end(), [](const Thread& entry) { return !entry.finished; }));
}

void DecodeThreads::joinFinishedLocked()
{
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->finished) {
            // Past its last use of the mutex: it only returns now, and
            // erasing its entry joins it.
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
}
