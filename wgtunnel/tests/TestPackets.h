/*
 * Builds what the device tests feed in and collects what comes out. The packet builders work from
 * the inside out: the ICMP or UDP part is filled first and then wrapped in an IPv4 header, with
 * checksums computed last over fields that are still zero. Packets coming up from a device are
 * queued under a lock until the test's thread takes them, waiting for a limited time. The
 * hand-moved clock shifts monotonic and wall time by one shared offset, so both always advance
 * together.
 */
#pragma once

// Helpers of the device tests: keys, clocks and hand-made IP packets.
#include "device/Clock.h"
#include "device/Crypto.h"
#include "wgconf/Key.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace wgtest {

struct KeyPair {
    wg::Key priv;
    wg::Key pub;
    static KeyPair make()
    {
        // Must come before the key generation, so a test can make keys without having set up the
        // library itself.
        wg::Crypto::init();
        KeyPair k;
        const wg::Bytes32 p = wg::Crypto::generatePrivateKey();
        k.priv = wg::Key(p);
        k.pub = wg::Key(wg::Crypto::publicKey(p));
        return k;
    }
};

// A clock the test moves by hand (starting from the real time).
class ManualClock final : public wg::Clock {
public:
    std::chrono::nanoseconds monotonic() const override { return std::chrono::nanoseconds(mono_.load()) + base_; }
    std::chrono::system_clock::time_point wall() const override
    {
        // The cast is needed because the system clock's tick may be coarser than a nanosecond; the
        // remainder is cut off.
        return wallBase_ +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(mono_.load()));
    }
    void advance(std::chrono::nanoseconds d) { mono_ += d.count(); }

private:
    // Holds only what advance() has added; the two bases stay fixed from construction on. Atomic,
    // so that one thread can read the time while the test moves it.
    std::atomic<std::int64_t> mono_{0};
    std::chrono::nanoseconds base_ = std::chrono::steady_clock::now().time_since_epoch();
    std::chrono::system_clock::time_point wallBase_ = std::chrono::system_clock::now();
};

// The Internet checksum over big-endian 16-bit words. It returns a plain number, which callers
// store high byte first. A start value in sum allows bytes outside the buffer to be counted in.
inline std::uint16_t checksum(const std::uint8_t* p, std::size_t n, std::uint32_t sum = 0)
{
    for (std::size_t i = 0; i + 1 < n; i += 2)
        sum += static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero.
    if (n & 1)
        sum += static_cast<std::uint32_t>(p[n - 1] << 8);
    // One fold may carry again: 0x1ffff gives 0x10000, and only the second round gives 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// An IPv4 packet of the protocol with the payload, checksummed.
inline std::vector<std::uint8_t> ipv4(const char* src, const char* dst, std::uint8_t protocol,
                                      const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> p(20 + payload.size());
    // Version 4 and a header of five 32-bit words, which are the 20 bytes reserved in front of the
    // payload.
    p[0] = 0x45;
    p[2] = static_cast<std::uint8_t>(p.size() >> 8);
    p[3] = static_cast<std::uint8_t>(p.size() & 0xff);
    p[8] = 64;
    p[9] = protocol;
    inet_pton(AF_INET, src, p.data() + 12);
    inet_pton(AF_INET, dst, p.data() + 16);
    // Covers the header only, and must follow all other header fields while bytes 10 and 11 are
    // still zero.
    const std::uint16_t c = checksum(p.data(), 20);
    p[10] = static_cast<std::uint8_t>(c >> 8);
    p[11] = static_cast<std::uint8_t>(c & 0xff);
    std::memcpy(p.data() + 20, payload.data(), payload.size());
    return p;
}

// An ICMP echo request in IPv4.
inline std::vector<std::uint8_t> icmpEcho(const char* src, const char* dst, std::uint16_t id, std::uint16_t seq,
                                          const std::string& data)
{
    std::vector<std::uint8_t> icmp(8 + data.size());
    icmp[0] = 8;
    icmp[4] = static_cast<std::uint8_t>(id >> 8);
    icmp[5] = static_cast<std::uint8_t>(id & 0xff);
    icmp[6] = static_cast<std::uint8_t>(seq >> 8);
    icmp[7] = static_cast<std::uint8_t>(seq & 0xff);
    std::memcpy(icmp.data() + 8, data.data(), data.size());
    // Unlike the IPv4 header's, this checksum covers the data too, so it comes after the copy.
    const std::uint16_t c = checksum(icmp.data(), icmp.size());
    icmp[2] = static_cast<std::uint8_t>(c >> 8);
    icmp[3] = static_cast<std::uint8_t>(c & 0xff);
    return ipv4(src, dst, 1, icmp);
}

// A UDP datagram in IPv4 (checksum 0: none).
inline std::vector<std::uint8_t> udp4(const char* src, const char* dst, std::uint16_t sport, std::uint16_t dport,
                                      const std::string& data)
{
    std::vector<std::uint8_t> u(8 + data.size());
    u[0] = static_cast<std::uint8_t>(sport >> 8);
    u[1] = static_cast<std::uint8_t>(sport & 0xff);
    u[2] = static_cast<std::uint8_t>(dport >> 8);
    u[3] = static_cast<std::uint8_t>(dport & 0xff);
    // The UDP length includes its own 8-byte header, so 6 bytes of data give 14.
    u[4] = static_cast<std::uint8_t>(u.size() >> 8);
    u[5] = static_cast<std::uint8_t>(u.size() & 0xff);
    std::memcpy(u.data() + 8, data.data(), data.size());
    return ipv4(src, dst, 17, u);
}

// Collects the packets a device hands up.
class Inbox {
public:
    void push(const std::uint8_t* p, std::size_t n)
    {
        std::lock_guard lock(mutex_);
        packets_.emplace_back(p, p + n);
        cv_.notify_all();
    }
    // The next packet within the time, or an empty one.
    std::vector<std::uint8_t> next(std::chrono::milliseconds wait = std::chrono::milliseconds(10000))
    {
        std::unique_lock lock(mutex_);
        // The condition is checked before waiting, so a packet pushed earlier is returned at once,
        // and a spurious wakeup does not end the wait.
        if (!cv_.wait_for(lock, wait, [this] { return !packets_.empty(); }))
            return {};
        auto p = std::move(packets_.front());
        packets_.pop_front();
        return p;
    }
    std::size_t size()
    {
        std::lock_guard lock(mutex_);
        return packets_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::vector<std::uint8_t>> packets_;
};

// The value of a key in configuration get lines (the first, or the one
// in the section of the given public key).
inline std::string getValue(const std::string& text, const std::string& key)
{
    const std::string needle = key + "=";
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Matches at the start of the line only, so the key's text inside another value is not
        // taken for it.
        if (line.rfind(needle, 0) == 0)
            return line.substr(needle.size());
        // The last line may lack a newline. Going on would turn npos + 1 into 0 and start over
        // from the top without end.
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return {};
}

} // namespace wgtest
