#include "tunnel/LoopSocket.h"

#include <unistd.h>

namespace wg {

LoopSocket::~LoopSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void LoopSocket::watch(std::uint32_t events, EventLoop::Handler handler)
{
    if (closed_ || watch_)
        return;
    watch_ = loop_.watch(fd_, events, std::move(handler));
}

void LoopSocket::unwatch()
{
    if (watch_)
        loop_.unwatch(watch_);
    watch_ = 0;
}

void LoopSocket::close(const std::function<void()>& last)
{
    loop_.runSync([this, &last] {
        if (closed_)
            return;
        closed_ = true;
        unwatch();
        if (last)
            last();
        ::close(fd_);
        fd_ = -1;
    });
}

} // namespace wg
