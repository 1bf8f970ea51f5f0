/*
 * A bounded ring of packets between producers, which block while it is full, and consumers, which
 * block while it is empty. push copies the data, while pushMany and pop swap buffers. After close,
 * push returns false, but pop still hands out what is queued and fails only when nothing is left.
 */
#include "device/SendQueue.h"

namespace wg {

SendQueue::SendQueue(std::size_t capacity)
    : ring_(capacity)
{
}

bool SendQueue::push(const IpEndpoint& to, std::span<const std::uint8_t> data, std::shared_ptr<DevicePeer> peer)
{
    std::unique_lock lock(mutex_);
    notFull_.wait(lock, [this] { return closed_ || count_ < ring_.size(); });
    if (closed_)
        return false;
    Item& item = ring_[(head_ + count_) % ring_.size()];
    item.to = to;
    item.data.assign(data.begin(), data.end());
    item.peer = std::move(peer);
    ++count_;
    lock.unlock();
    notEmpty_.notify_one();
    return true;
}

// Works in rounds when the batch exceeds the free room. On false, the items of earlier rounds are
// already queued and their buffers swapped away.
bool SendQueue::pushMany(std::span<Item> items)
{
    std::size_t i = 0;
    while (i < items.size()) {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [this] { return closed_ || count_ < ring_.size(); });
        if (closed_)
            return false;
        while (i < items.size() && count_ < ring_.size()) {
            Item& slot = ring_[(head_ + count_) % ring_.size()];
            slot.to = items[i].to;
            // The caller gets the slot's old buffer back: stale contents, but memory it can reuse.
            slot.data.swap(items[i].data);
            slot.peer = std::move(items[i].peer);
            ++count_;
            ++i;
        }
        lock.unlock();
        notEmpty_.notify_one();
    }
    return true;
}

bool SendQueue::pop(std::vector<Item>& batch, std::size_t max)
{
    std::unique_lock lock(mutex_);
    notEmpty_.wait(lock, [this] { return closed_ || count_ > 0; });
    if (count_ == 0)
        return false;
    const std::size_t n = std::min(max, count_);
    batch.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Item& item = ring_[head_];
        batch[i].to = item.to;
        batch[i].data.swap(item.data);
        batch[i].peer = std::move(item.peer);
        head_ = (head_ + 1) % ring_.size();
    }
    count_ -= n;
    lock.unlock();
    // One pop can free several slots, so every waiting producer is woken.
    notFull_.notify_all();
    return true;
}

void SendQueue::close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    notEmpty_.notify_all();
    notFull_.notify_all();
}

void SendQueue::reopen()
{
    std::lock_guard lock(mutex_);
    closed_ = false;
    head_ = 0;
    count_ = 0;
    // Items still queued are discarded, and their peer references must go too; the data buffers
    // stay for reuse.
    for (Item& item : ring_)
        item.peer.reset();
}

} // namespace wg
