#include "Platform/ProgramCancellation.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

ProgramCancellation::ProgramCancellation()
    : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

ProgramCancellation::~ProgramCancellation()
{
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void ProgramCancellation::cancel()
{
    if (m_cancelled.exchange(true)) {
        return;
    }
    if (m_fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(m_fd, &one, sizeof one);
    }
}
