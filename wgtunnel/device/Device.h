#pragma once

#include "device/Clock.h"
#include "device/Logger.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wg {

// A WireGuard device in user space. Encrypted traffic goes through host UDP
// sockets (IPv4 and IPv6, on the configured listen port or one the system
// picks); plain IP packets go to and come from the IP stack above it:
// send() takes an outbound packet, the inbound handler receives every
// decrypted packet whose source the sending peer is allowed to use.
//
// It is configured with the text lines of the cross-platform configuration
// protocol (ipcSet / ipcGet, "key=value" lines ended by line feeds, without
// the protocol's "set=1"/"get=1" framing). Secrets are never given back by
// ipcGet and never logged.
//
// All operations are safe to call from any thread. The inbound handler runs
// on the device's receive threads; it may call send(), but not down(),
// close() or the destructor, and the packet it gets is valid only during the
// call. send() waits while the device's queue of outgoing datagrams is full.
class Device {
public:
    struct Options {
        int mtu = 1420; // of the IP stack's interface
        LogLevel logLevel = LogLevel::Error;
        Logger::Sink logSink; // empty: the process's standard log
        std::shared_ptr<const Clock> clock; // empty: the host's clocks
    };

    enum class SendResult {
        Sent, // encrypted and handed to the host socket
        Queued, // held until a handshake completes (a bounded queue)
        NoPeer, // no peer's allowed IPs hold the destination
        Down, // the device is down or closed
        Dropped, // not an IP packet, too large, no endpoint, or a send error
    };

    using InboundHandler = std::function<void(std::span<const std::uint8_t> packet)>;

    Device();
    explicit Device(Options options);
    ~Device(); // closes the device
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Applies configuration lines; nothing on success, else the error text.
    // Lines before a failing one stay applied, as the protocol has it.
    std::optional<std::string> ipcSet(std::string_view text);

    // Writes the current configuration lines into text (listen_port, then
    // per peer public_key, endpoint, last_handshake_time_sec/_nsec, tx_bytes,
    // rx_bytes, persistent_keepalive_interval, allowed_ip lines).
    std::optional<std::string> ipcGet(std::string& text) const;

    // Opens the host sockets and starts the receive and timer threads.
    std::optional<std::string> up();
    // Stops traffic and closes the host sockets; keys and peers stay.
    void down();
    // Ends the device for good; further calls do nothing or fail.
    void close();
    bool isUp() const;

    // Re-opens the host UDP sockets (after a change of network), keeping the
    // listen port when it was configured.
    std::optional<std::string> bindUpdate();
    // The bound port of the host sockets (0 while down).
    std::uint16_t listenPort() const;

    int mtu() const;

    // `burstEnd`, when given, runs on the same receive thread after each
    // burst of datagrams the host socket gave at once, so the handler can
    // gather a burst's packets and pass them on together.
    void setInboundHandler(InboundHandler handler, std::function<void()> burstEnd = {});
    SendResult send(std::span<const std::uint8_t> packet);
    // Sends packets as send() does, sealing them together and handing them
    // to the writer at once.
    void sendBatch(std::span<const std::span<const std::uint8_t>> packets);

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace wg
