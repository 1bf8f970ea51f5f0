/*
 * Builds a WireGuard peer in its own network namespace, with small TCP and UDP servers behind it,
 * for tests to talk to through a tunnel. start() creates the namespaces, configures the peer,
 * starts the servers and then moves the calling thread into the local namespace. The server
 * threads count their work in the owning object, which therefore has to stop them before it goes
 * away. A second client can be added after start(), and clientConfig() gives the matching
 * configuration for the tunnel under test.
 */
#include "PeerNetwork.h"

#include "../TestDnsServer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace wg::test {
namespace {

using namespace std::chrono_literals;

std::string base64(const unsigned char* bytes)
{
    // 32 bytes give 44 characters, and the length macro includes the closing zero.
    char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(out, sizeof out, bytes, 32, sodium_base64_VARIANT_ORIGINAL);
    return out;
}

void makeKeys(std::string& privateKey, std::string& publicKey)
{
    unsigned char priv[32], pub[32];
    randombytes_buf(priv, sizeof priv);
    // The usual clamping of an X25519 key: clear the low three bits and the top bit, set the
    // second highest.
    priv[0] &= 248;
    priv[31] = static_cast<unsigned char>((priv[31] & 127) | 64);
    crypto_scalarmult_base(pub, priv);
    privateKey = base64(priv);
    publicKey = base64(pub);
}

// setns() moves only the calling thread. Threads it starts afterwards inherit the namespace, and
// sockets stay in the one they were created in, so the descriptor used for the switch can be
// closed right away.
bool enterNamespace(const std::string& name)
{
    const int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
}

int listenOn(int type, int port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    // A failed socket() needs no check of its own: bind() on -1 fails too and leads to the same
    // -1. Only stream sockets are put into the listening state.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && ::listen(fd, 64) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // Without MSG_NOSIGNAL, a client that has gone would end the whole test process with
        // SIGPIPE. send() may take only part of the data, hence the loop.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// The servers behind the peer: a thread per listener and per connection,
// all in the peer's namespace; stopping shuts their sockets down.
class PeerNetwork::Servers {
public:
    Servers(PeerNetwork& owner, const std::string& ns)
        : owner_(owner)
    {
        std::promise<bool> ready;
        auto started = ready.get_future();
        // A separate thread enters the namespace, so the constructor's caller stays where it is,
        // while all server threads inherit the peer's namespace from their starter.
        starter_ = std::thread([this, ns, &ready] {
            if (!enterNamespace(ns)) {
                ready.set_value(false);
                return;
            }
            bool ok = true;
            for (const int port : {80, 7, 9, 19}) {
                const int fd = listenOn(SOCK_STREAM, port);
                // A failure is remembered but does not stop the setup. The -1 is tracked like the
                // others, and its loop ends at the first call, which fails.
                ok = ok && fd >= 0;
                track(fd);
                spawn([this, fd, port] { acceptLoop(fd, port); });
            }
            for (const int port : {7, 53}) {
                const int fd = listenOn(SOCK_DGRAM, port);
                ok = ok && fd >= 0;
                track(fd);
                spawn([this, fd, port] { datagramLoop(fd, port); });
            }
            ready.set_value(ok);
        });
        // Blocks until the listeners are bound or have failed, so once the constructor returns,
        // clients can connect without retrying.
        ok_ = started.get();
    }

    ~Servers()
    {
        // The starter still adds descriptors and threads, so it has to finish before they are
        // collected.
        starter_.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (const int fd : fds_)
                ::shutdown(fd, SHUT_RDWR);
            // The threads are taken out under the lock but joined without it: they take the same
            // mutex in track() and spawn() and would otherwise block forever.
            threads.swap(threads_);
        }
        for (auto& t : threads)
            t.join();
        // Closed only after the joins. Earlier, the system could give the same number to a new
        // socket while a thread still used the old one.
        for (const int fd : fds_)
            ::close(fd);
    }

    bool ok() const { return ok_; }

private:
    void track(int fd)
    {
        std::lock_guard lock(mutex_);
        fds_.push_back(fd);
        // A connection accepted during the shutdown misses the destructor's loop, so it is shut
        // down here and its thread does not hang in recv().
        if (stopping_)
            ::shutdown(fd, SHUT_RDWR);
    }

    template <typename F>
    void spawn(F f)
    {
        std::lock_guard lock(mutex_);
        // Once stopping, the destructor has already taken the list. A thread added later would
        // never be joined and would terminate the program when the vector is destroyed.
        if (!stopping_)
            threads_.emplace_back(std::move(f));
    }

    void acceptLoop(int listener, int port)
    {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // A signal is no reason to stop. Other errors end the loop, and so does the
                // shutdown of the listener in the destructor.
                if (errno == EINTR)
                    continue;
                return;
            }
            ++owner_.connections;
            track(fd);
            spawn([this, fd, port] { serve(fd, port); });
        }
    }

    // The port chooses the behaviour: 80 answers one HTTP request, 7 echoes, 9 counts and drops,
    // 19 sends a set amount. Each branch ends its sending side first, and the descriptor stays
    // open until the destructor closes it.
    void serve(int fd, int port)
    {
        char buf[65536];
        if (port == 80) {
            std::string request;
            // A request may arrive in pieces, so it is collected up to the blank line. A client
            // that leaves earlier ends the function here and is not counted as served.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                request.append(buf, static_cast<std::size_t>(n));
            }
            // rfind() at position 0 tests for a prefix. The space after the slash limits it to the
            // root path: "GET /x" gets the 404.
            const std::string body = request.rfind("GET / ", 0) == 0 ? PeerNetwork::page : "nicht gefunden\n";
            const std::string status = request.rfind("GET / ", 0) == 0 ? "200 OK" : "404 Not Found";
            const std::string response = "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + body;
            writeAll(fd, response.data(), response.size());
            ::shutdown(fd, SHUT_WR);
        } else if (port == 7) {
            for (;;) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0 || !writeAll(fd, buf, static_cast<std::size_t>(n)))
                    break;
            }
            ::shutdown(fd, SHUT_WR);
        } else if (port == 9) {
            for (;;) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                owner_.discarded += n;
            }
            ::shutdown(fd, SHUT_WR);
        } else if (port == 19) {
            std::memset(buf, 'x', sizeof buf);
            std::int64_t left = owner_.sourceBytes;
            while (left > 0) {
                // The last piece is cut to what is left: 100000 bytes go out as 65536 and 34464.
                const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof buf));
                if (!writeAll(fd, buf, n))
                    break;
                left -= static_cast<std::int64_t>(n);
            }
            ::shutdown(fd, SHUT_WR);
        }
        // Wait for the client's end before closing, so nothing is reset.
        while (::recv(fd, buf, sizeof buf, 0) > 0) { }
        // The thread lives for this one connection, so its CPU time is the cost of that
        // connection. It is added before `served` goes up.
        timespec used{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        owner_.serverCpuNs += static_cast<std::int64_t>(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
        ++owner_.served;
    }

    void datagramLoop(int fd, int port)
    {
        static const TestDnsServer::Records records = {
            {"web.test", {10, 99, 0, 1}},
            {"outside.test", {192, 0, 2, 1}},
        };
        std::vector<std::uint8_t> buf(65536);
        for (;;) {
            sockaddr_storage from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            // A result of zero is a valid empty datagram, so only a negative one counts as an
            // error.
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            {
                std::lock_guard lock(mutex_);
                // After a shutdown recvfrom() can return 0 instead of failing, which looks like an
                // empty datagram. Only the flag tells them apart, and without it the loop would
                // not end.
                if (stopping_)
                    return;
            }
            if (port == 7) {
                ::sendto(fd, buf.data(), static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
            } else if (const auto r = TestDnsServer::respond({buf.begin(), buf.begin() + n}, records)) {
                ::sendto(fd, r->data(), r->size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        }
    }

    PeerNetwork& owner_;
    std::thread starter_;
    bool ok_ = false;
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<int> fds_;
    std::vector<std::thread> threads_;
};

PeerNetwork::PeerNetwork()
{
    makeKeys(ourPrivate_, ourPublic_);
    makeKeys(peerPrivate_, peerPublic_);
}

PeerNetwork::~PeerNetwork()
{
    // First of all, because the server threads still write to this object's counters.
    servers_.reset();
    // Set only when start() got as far as remembering the original namespace, to which the thread
    // now returns.
    if (homeNs_ >= 0) {
        ::setns(homeNs_, CLONE_NEWNET);
        ::close(homeNs_);
    }
    // The namespaces and processes go with ns_.
}

int PeerNetwork::inPeer(const std::string& command) const
{
    return ns_.inPeer(command);
}

// Runs the work on the calling thread, so sockets it opens belong to the peer's side even after
// the return. The way back leads to the local namespace, so start() must have run. False can also
// mean that the work was done but the return failed.
bool PeerNetwork::runInPeer(const std::function<void()>& work) const
{
    if (!enterNamespace(ns_.peerNs))
        return false;
    work();
    return enterNamespace(ns_.localNs);
}

std::string PeerNetwork::wgShow(const std::string& what) const
{
    return ns_.wgShow(ns_.iface, what);
}

::testing::AssertionResult PeerNetwork::start()
{
    if (auto created = ns_.create(); !created)
        return created;
    if (auto started = ns_.startWireguardGo(ns_.peerNs, ns_.iface, &peerPid_); !started)
        return started;
    // `wg set` reads a private key from a file, not from the command line.
    const auto key = ns_.writeKey(peerPrivate_);
    const std::string p = ns_.peerExec();
    // The allowed address is the one clientConfig() gives to the tunnel; if they differ, the peer
    // drops its packets.
    for (const auto& c : {
             p + "wg set " + ns_.iface + " private-key " + key.string() + " listen-port " + std::to_string(peerPort) +
                 " peer " + ourPublic_ + " allowed-ips 10.99.0.2/32",
             p + "ip addr add 10.99.0.1/24 dev " + ns_.iface,
             p + "ip link set " + ns_.iface + " up",
         }) {
        if (ns_.run(c) != 0)
            return ::testing::AssertionFailure() << "failed: " << c;
    }

    servers_ = std::make_unique<Servers>(*this, ns_.peerNs);
    if (!servers_->ok())
        return ::testing::AssertionFailure() << "the servers behind the peer did not start";

    // Opened before the switch, as afterwards the path would lead to the local namespace. From
    // here on, the calling thread and the threads it starts work in the local one.
    homeNs_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (homeNs_ < 0 || !enterNamespace(ns_.localNs))
        return ::testing::AssertionFailure() << "cannot enter namespace " << ns_.localNs;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PeerNetwork::addKernelClient(const std::string& address)
{
    const std::string iface = ns_.iface + "k";
    if (auto started = ns_.startWireguardGo(ns_.localNs, iface, &clientPid_); !started)
        return started;
    std::string clientPrivate, clientPublic;
    // With a key pair of its own the client becomes an additional peer, and the one set up in
    // start() stays.
    makeKeys(clientPrivate, clientPublic);
    const auto keyFile = ns_.writeKey(clientPrivate, "k");
    const std::string l = ns_.localExec();
    const bool ok =
        inPeer("wg set " + ns_.iface + " peer " + clientPublic + " allowed-ips " + address + "/32") == 0 &&
        ns_.run(l + "wg set " + iface + " private-key " + keyFile.string() + " peer " + peerPublic_ + " endpoint " +
                peerV4() + ":" + std::to_string(peerPort) + " allowed-ips 10.99.0.0/24") == 0 &&
        ns_.inLocal("ip addr add " + address + "/24 dev " + iface) == 0 &&
        ns_.inLocal("ip link set " + iface + " up") == 0;
    if (!ok)
        return ::testing::AssertionFailure() << "the kernel client did not start (see " << ns_.logFile << ")";
    return ::testing::AssertionSuccess();
}

std::string PeerNetwork::clientConfig(const std::string& endpointHost, const std::string& dns) const
{
    // Without a host the peer's own address is used; passing a name makes the tunnel resolve its
    // endpoint.
    const std::string host = endpointHost.empty() ? peerV4() : endpointHost;
    return "[Interface]\n"
           "PrivateKey = " +
           ourPrivate_ +
           "\n"
           "Address = 10.99.0.2/32\n"
           "DNS = " +
           dns +
           "\n"
           "\n"
           "[Peer]\n"
           "PublicKey = " +
           peerPublic_ +
           "\n"
           "AllowedIPs = 10.99.0.0/24\n"
           "Endpoint = " +
           host + ":" + std::to_string(peerPort) +
           "\n"
           "PersistentKeepalive = off\n";
}

} // namespace wg::test
