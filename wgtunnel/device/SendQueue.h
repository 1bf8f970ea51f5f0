#pragma once

#include "wgconf/IpAddress.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace wg {

struct DevicePeer;

// Sealed datagrams on their way to the host socket: a bounded ring that the
// senders fill and one writer thread empties in batches. A full ring makes
// senders wait, so nothing is buffered without bound.
class SendQueue {
public:
    struct Item {
        IpEndpoint to;
        std::vector<std::uint8_t> data;
        std::shared_ptr<DevicePeer> peer; // whose byte counter grows
    };

    explicit SendQueue(std::size_t capacity = 256);

    // Copies the datagram in; waits while the ring is full. False once closed.
    bool push(const IpEndpoint& to, std::span<const std::uint8_t> data, std::shared_ptr<DevicePeer> peer);
    // Moves the items in (their buffers are swapped with free slots of the
    // ring), waiting for room as often as needed. False once closed.
    bool pushMany(std::span<Item> items);
    // Waits for datagrams and moves up to max of them into batch (whose
    // buffers are swapped, not copied). False once closed and empty.
    bool pop(std::vector<Item>& batch, std::size_t max);
    // Lets the writer finish and wakes everyone; pushes fail from now on.
    void close();
    // Accepts pushes again (after close).
    void reopen();

private:
    std::mutex mutex_; // guards the ring, head_, count_ and closed_
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::vector<Item> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    bool closed_ = false;
};

} // namespace wg
