#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class StreamDecoder;

// The threads the live streams are decoded on, and their owner: each
// stream runs on a std::jthread of its own that this object joins, either
// once the stream has ended (at the next start) or at shutdown.
//
// A decode thread only blocks where FFmpeg waits for the network. Those
// waits poll the decoder's abort flag about ten times a second and never
// last longer than the decoder's socket time-out, so `stopAll` and the
// destructor end in bounded time. Any thread may start a stream; `stopAll`
// and the destructor belong to the owner's thread.
class DecodeThreads {
public:
    DecodeThreads() = default;
    // Aborts and joins every thread still running.
    ~DecodeThreads();
    DecodeThreads(const DecodeThreads&) = delete;
    DecodeThreads& operator=(const DecodeThreads&) = delete;

    // Runs the decoder's stream on a new thread. Refused (false) once
    // `stopAll` has begun: the application is ending.
    bool start(const std::shared_ptr<StreamDecoder>& decoder);

    // Aborts every stream, waits up to `limit` for their threads to end and
    // joins those that did; true when none is left running. Later starts
    // are refused.
    bool stopAll(std::chrono::milliseconds limit);

    // Threads not yet joined, whether still decoding or ended.
    int count() const;
    int running() const;

private:
    struct Thread {
        // Joined when the entry goes.
        std::jthread thread;
        std::weak_ptr<StreamDecoder> decoder;
        bool finished = false;
    };

    // Joins the threads whose stream has ended; the mutex is held.
    void joinFinishedLocked();

    mutable std::mutex m_mutex; // guards m_threads (and each one's finished) and m_stopping
    std::condition_variable m_finished;
    std::list<Thread> m_threads;
    bool m_stopping = false;
};
