#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace wg::test {

// The set-up the interop tests share: two network namespaces ("peer" and
// "local") joined by a veth pair, wireguard-go processes started inside
// them, and a log file for every command's output. Everything is removed
// again by the destructor, also when a test fails half-way; the log stays
// then and its path is printed.
class PeerNamespaces {
public:
    struct Names {
        std::string prefix; // of namespaces and the peer's interface, e.g. "nvt"
        char tag = 't'; // separates the process id from the counter
        int v4Second = 30; // veth addresses 172.<v4Second>.<subnet>.1 and .2
        bool ipv6 = false; // also fd7a:<subnet>::1 and ::2 on the veth pair
    };

    explicit PeerNamespaces(Names names);
    ~PeerNamespaces();
    PeerNamespaces(const PeerNamespaces&) = delete;
    PeerNamespaces& operator=(const PeerNamespaces&) = delete;

    // Checks the tools (ip, wireguard-go, wg and `extraTools`) and root,
    // then creates both namespaces and the veth pair with their addresses.
    ::testing::AssertionResult create(const std::vector<std::string>& extraTools = {});
    // Starts wireguard-go for `iface` inside namespace `ns` and waits for its
    // control socket; the process is ended by the destructor.
    ::testing::AssertionResult startWireguardGo(const std::string& ns, const std::string& iface, pid_t* pid = nullptr);
    // Gives every UDP socket of process `pid` (a wireguard-go started here)
    // send and receive buffers of `bytes`, beyond the system's default
    // limits, as a tuned WireGuard endpoint has them; the number of sockets
    // changed, or -1 when the process's sockets cannot be reached.
    static int widenUdpBuffers(pid_t pid, int bytes);
    // Writes a private key (base64) into a file only root can read, for
    // `wg set … private-key`; the destructor removes it.
    std::filesystem::path writeKey(const std::string& privateKey, const std::string& suffix = {});

    // Runs a shell command built from the test's own fixed names; its output
    // goes to the log file. 0 on success.
    int run(const std::string& command) const;
    int inPeer(const std::string& command) const { return run(peerExec() + command); }
    int inLocal(const std::string& command) const { return run(localExec() + command); }
    std::string peerExec() const { return "ip netns exec " + peerNs + " "; }
    std::string localExec() const { return "ip netns exec " + localNs + " "; }
    // Runs `wg show <interface> <what>` in the peer's namespace.
    std::string wgShow(const std::string& interface, const std::string& what) const;

    std::string peerV4() const { return "172." + std::to_string(names_.v4Second) + "." + subnet + ".1"; }
    std::string localV4() const { return "172." + std::to_string(names_.v4Second) + "." + subnet + ".2"; }
    std::string peerV6() const { return "fd7a:" + subnet + "::1"; }
    std::string localV6() const { return "fd7a:" + subnet + "::2"; }
    // The veth pair's end in the peer's namespace.
    std::string peerLink() const { return names_.tag + std::string("p") + id; }

    std::string id, subnet, peerNs, localNs;
    std::string iface; // the peer's WireGuard interface
    std::filesystem::path logFile;

private:
    Names names_;
    std::vector<pid_t> processes_;
    std::vector<std::string> interfaces_;
    std::vector<std::filesystem::path> keyFiles_;
};

} // namespace wg::test
