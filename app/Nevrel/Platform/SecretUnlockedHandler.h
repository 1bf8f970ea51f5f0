#pragma once

#include <functional>
#include <mutex>
#include <utility>

// The function SecretBackend::setUnlockedHandler names: told, on the job
// thread, when secrets that could not be read or written may be now. Shared
// by the backend, which sets it from any thread, and its watches on the job
// thread, which may outlive the backend.
class SecretUnlockedHandler {
public:
    // An empty function stops the calls; once set returns, none is under
    // way.
    void set(std::function<void()> unlocked)
    {
        const std::lock_guard guard(m_lock);
        m_unlocked = std::move(unlocked);
    }

    void tell()
    {
        const std::lock_guard guard(m_lock);
        if (m_unlocked) {
            m_unlocked();
        }
    }

private:
    std::mutex m_lock; // guards m_unlocked, and is held while it runs
    std::function<void()> m_unlocked;
};
