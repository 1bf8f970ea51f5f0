#pragma once

#include "../../../tests/support/PeerNamespaces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wg::test {

// A WireGuard peer for the tests: wireguard-go in a network namespace of its
// own ("peer"), joined by a veth pair to a second namespace ("local") in
// which the test's main thread runs while the network exists, so the tunnel's
// host sockets, the forwards and the test's clients all live there.
//
// Behind the peer, in its namespace, listen real servers on 10.99.0.1:
//   TCP 80 HTTP ("GET /" gives `page`), TCP 7 echo (half-close passes),
//   TCP 9 discard (ends after the client has), TCP 19 sends `sourceBytes` and closes, UDP 7 echo,
//   UDP 53 DNS: web.test → 10.99.0.1, outside.test → 192.0.2.1.
// Everything is removed again by the destructor.
class PeerNetwork {
public:
    static constexpr int peerPort = 51820;
    static constexpr const char* page = "Hallo aus dem Tunnel\n";

    PeerNetwork();
    ~PeerNetwork();
    PeerNetwork(const PeerNetwork&) = delete;
    PeerNetwork& operator=(const PeerNetwork&) = delete;

    // Sets up both namespaces, the peer and its servers, and moves the
    // calling thread into the local namespace.
    ::testing::AssertionResult start();

    // Our client configuration for this peer (keys, 10.99.0.2/32, DNS
    // 10.99.0.1, AllowedIPs 10.99.0.0/24, the peer's endpoint).
    std::string clientConfig(const std::string& endpointHost = {}, const std::string& dns = "10.99.0.1") const;
    std::string peerV4() const { return ns_.peerV4(); }
    std::string localV4() const { return ns_.localV4(); }
    std::string peerPublicKey() const { return peerPublic_; }
    // The peer's WireGuard interface and its end of the veth pair.
    std::string iface() const { return ns_.iface; }
    // The local namespace's name (for `ip netns exec`).
    std::string localNamespace() const { return ns_.localNs; }
    std::string peerLink() const { return ns_.peerLink(); }

    // A second client of the same peer for comparison: wireguard-go with its
    // TUN device in the local namespace, tunnel address `address` (in
    // 10.99.0.0/24), so the kernel's own TCP reaches the servers through it.
    ::testing::AssertionResult addKernelClient(const std::string& address);

    // Runs `wg show <iface> <what>` in the peer's namespace.
    std::string wgShow(const std::string& what) const;
    // Runs a command in the peer's namespace (0 on success); its output
    // goes to the log file.
    int inPeer(const std::string& command) const;
    // Runs `work` on the calling thread inside the peer's namespace (so the
    // sockets it opens live there), then moves the thread back into the
    // local namespace. False when a namespace could not be entered.
    bool runInPeer(const std::function<void()>& work) const;

    std::atomic<std::int64_t> sourceBytes{1024 * 1024};
    std::atomic<std::int64_t> discarded{0};
    std::atomic<int> connections{0};
    // CPU time the servers' connection threads used, counted as each
    // connection ends (for the benchmark's CPU figures).
    std::atomic<std::int64_t> serverCpuNs{0};
    std::atomic<int> served{0}; // connections whose thread has ended

    // The process of the second client (addKernelClient), or -1.
    pid_t kernelClientPid() const { return clientPid_; }
    pid_t peerPid() const { return peerPid_; }

private:
    class Servers;

    PeerNamespaces ns_{{"nvt", 't', 30, false}};
    std::string ourPrivate_, ourPublic_, peerPrivate_, peerPublic_;
    int homeNs_ = -1;
    pid_t clientPid_ = -1;
    pid_t peerPid_ = -1;
    std::unique_ptr<Servers> servers_;
};

} // namespace wg::test
