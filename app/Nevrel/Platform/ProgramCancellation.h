#pragma once

#include <atomic>

// A request to stop one run, settable from any thread. The run watches it
// through a file descriptor, so it wakes at once.
class ProgramCancellation {
public:
    ProgramCancellation();
    ~ProgramCancellation();
    ProgramCancellation(const ProgramCancellation&) = delete;
    ProgramCancellation& operator=(const ProgramCancellation&) = delete;

    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    // Readable once cancelled; -1 when it could not be made (the run then
    // still sees the flag at its next wake-up).
    int fd() const { return m_fd; }

private:
    std::atomic<bool> m_cancelled{false};
    int m_fd = -1;
};
