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
        char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(out, sizeof out, bytes, 32, sodium_base64_VARIANT_ORIGINAL);
        return out;
    }

    void makeKeys(std::string& privateKey, std::string& publicKey)
    {
        unsigned char priv[32], pub[32];
        randombytes_buf(priv, sizeof priv);
        priv[0] &= 248;
        priv[31] = static_cast<unsigned char>((priv[31] & 127) | 64);
        crypto_scalarmult_base(pub, priv);
        privateKey = base64(priv);
        publicKey = base64(pub);
    }

    bool hasTool(const std::string& name)
    {
        return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
    }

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
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || (type == SOCK_STREAM && ::listen(fd, 64) != 0)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    bool writeAll(int fd, const char* data, std::size_t size)
    {
        while (size > 0) {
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
    Servers(PeerNetwork& owner, const std::string& ns) : owner_(owner)
    {
        std::promise<bool> ready;
        auto started = ready.get_future();
        starter_ = std::thread([this, ns, &ready] {
            if (!enterNamespace(ns)) {
                ready.set_value(false);
                return;
            }
            bool ok = true;
            for (const int port : { 80, 7, 9, 19 }) {
                const int fd = listenOn(SOCK_STREAM, port);
                ok = ok && fd >= 0;
                track(fd);
                spawn([this, fd, port] { acceptLoop(fd, port); });
            }
            for (const int port : { 7, 53 }) {
                const int fd = listenOn(SOCK_DGRAM, port);
                ok = ok && fd >= 0;
                track(fd);
                spawn([this, fd, port] { datagramLoop(fd, port); });
            }
            ready.set_value(ok);
        });
        ok_ = started.get();
    }

    ~Servers()
    {
        starter_.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (const int fd : fds_)
                ::shutdown(fd, SHUT_RDWR);
            threads.swap(threads_);
        }
        for (auto& t : threads)
            t.join();
        for (const int fd : fds_)
            ::close(fd);
    }

    bool ok() const { return ok_; }

private:
    void track(int fd)
    {
        std::lock_guard lock(mutex_);
        fds_.push_back(fd);
        if (stopping_)
            ::shutdown(fd, SHUT_RDWR);
    }

    template <typename F>
    void spawn(F f)
    {
        std::lock_guard lock(mutex_);
        if (!stopping_)
            threads_.emplace_back(std::move(f));
    }

    void acceptLoop(int listener, int port)
    {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            ++owner_.connections;
            track(fd);
            spawn([this, fd, port] { serve(fd, port); });
        }
    }

    void serve(int fd, int port)
    {
        char buf[65536];
        if (port == 80) {
            std::string request;
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                request.append(buf, static_cast<std::size_t>(n));
            }
            const std::string body = request.rfind("GET / ", 0) == 0 ? PeerNetwork::page : "nicht gefunden\n";
            const std::string status = request.rfind("GET / ", 0) == 0 ? "200 OK" : "404 Not Found";
            const std::string response = "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size())
                + "\r\nConnection: close\r\n\r\n" + body;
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
                const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof buf));
                if (!writeAll(fd, buf, n))
                    break;
                left -= static_cast<std::int64_t>(n);
            }
            ::shutdown(fd, SHUT_WR);
        }
        // Wait for the client's end before closing, so nothing is reset.
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        timespec used {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        owner_.serverCpuNs += static_cast<std::int64_t>(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
        ++owner_.served;
    }

    void datagramLoop(int fd, int port)
    {
        static const TestDnsServer::Records records = {
            { "web.test", { 10, 99, 0, 1 } },
            { "outside.test", { 192, 0, 2, 1 } },
        };
        std::vector<std::uint8_t> buf(65536);
        for (;;) {
            sockaddr_storage from {};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
            }
            if (port == 7) {
                ::sendto(fd, buf.data(), static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
            } else if (const auto r = TestDnsServer::respond({ buf.begin(), buf.begin() + n }, records)) {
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
    static std::atomic<int> counter { 0 };
    const int n = counter++;
    id_ = std::to_string(::getpid() % 100000) + "t" + std::to_string(n);
    subnet_ = std::to_string(1 + (::getpid() * 7 + n) % 250);
    peerNs_ = "nvtp" + id_;
    localNs_ = "nvtl" + id_;
    iface_ = "nvt" + id_;
    logFile = std::filesystem::temp_directory_path() / ("nvtunnel-interop-" + id_ + ".log");
    keyFile_ = std::filesystem::temp_directory_path() / ("nvtunnel-key-" + id_);
    makeKeys(ourPrivate_, ourPublic_);
    makeKeys(peerPrivate_, peerPublic_);
}

PeerNetwork::~PeerNetwork()
{
    servers_.reset();
    if (homeNs_ >= 0) {
        ::setns(homeNs_, CLONE_NEWNET);
        ::close(homeNs_);
    }
    for (const pid_t pid : { peerPid_, clientPid_ }) {
        if (pid <= 0)
            continue;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 50 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(20ms);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    run("ip netns del " + peerNs_);
    run("ip netns del " + localNs_);
    std::error_code ignored;
    std::filesystem::remove("/var/run/wireguard/" + iface_ + ".sock", ignored);
    std::filesystem::remove("/var/run/wireguard/" + iface_ + "k.sock", ignored);
    std::filesystem::remove(keyFile_, ignored);
    if (!::testing::Test::HasFailure())
        std::filesystem::remove(logFile, ignored);
    else
        std::fprintf(stderr, "interop log kept in %s\n", logFile.c_str());
}

int PeerNetwork::run(const std::string& command) const
{
    return std::system((command + " >>" + logFile.string() + " 2>&1").c_str());
}

int PeerNetwork::inPeer(const std::string& command) const { return run("ip netns exec " + peerNs_ + " " + command); }

std::string PeerNetwork::wgShow(const std::string& what) const
{
    std::string out;
    if (FILE* p = ::popen(("ip netns exec " + peerNs_ + " wg show " + iface_ + " " + what + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    return out;
}

::testing::AssertionResult PeerNetwork::start()
{
    for (const char* tool : { "ip", "wireguard-go", "wg" }) {
        if (!hasTool(tool))
            return ::testing::AssertionFailure() << "missing tool: " << tool << " (scripts/deps installs it)";
    }
    if (::geteuid() != 0)
        return ::testing::AssertionFailure() << "interop tests need root (network namespaces, TUN)";

    const std::string vp = "tp" + id_, vl = "tl" + id_;
    const std::string p = "ip netns exec " + peerNs_ + " ";
    const std::string l = "ip netns exec " + localNs_ + " ";
    for (const auto& c : {
             "ip netns add " + peerNs_,
             "ip netns add " + localNs_,
             "ip link add " + vl + " netns " + localNs_ + " type veth peer name " + vp + " netns " + peerNs_,
             p + "ip link set lo up",
             l + "ip link set lo up",
             p + "ip addr add " + peerV4() + "/24 dev " + vp,
             l + "ip addr add " + localV4() + "/24 dev " + vl,
             p + "ip link set " + vp + " up",
             l + "ip link set " + vl + " up",
         }) {
        if (run(c) != 0)
            return ::testing::AssertionFailure() << "failed: " << c;
    }

    if (auto started = startWireguardGo(peerNs_, iface_, peerPid_); !started)
        return started;
    {
        std::ofstream key(keyFile_);
        std::filesystem::permissions(keyFile_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        key << peerPrivate_ << "\n";
    }
    for (const auto& c : {
             p + "wg set " + iface_ + " private-key " + keyFile_.string() + " listen-port " + std::to_string(peerPort)
                 + " peer " + ourPublic_ + " allowed-ips 10.99.0.2/32",
             p + "ip addr add 10.99.0.1/24 dev " + iface_,
             p + "ip link set " + iface_ + " up",
         }) {
        if (run(c) != 0)
            return ::testing::AssertionFailure() << "failed: " << c;
    }

    servers_ = std::make_unique<Servers>(*this, peerNs_);
    if (!servers_->ok())
        return ::testing::AssertionFailure() << "the servers behind the peer did not start";

    homeNs_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (homeNs_ < 0 || !enterNamespace(localNs_))
        return ::testing::AssertionFailure() << "cannot enter namespace " << localNs_;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PeerNetwork::startWireguardGo(const std::string& ns, const std::string& iface, pid_t& pid)
{
    pid = ::fork();
    if (pid == 0) {
        const int out = ::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execlp("ip", "ip", "netns", "exec", ns.c_str(), "wireguard-go", "-f", iface.c_str(), nullptr);
        ::_exit(127);
    }
    const std::string sock = "/var/run/wireguard/" + iface + ".sock";
    for (int i = 0; i < 250 && !std::filesystem::exists(sock); ++i)
        std::this_thread::sleep_for(20ms);
    if (!std::filesystem::exists(sock))
        return ::testing::AssertionFailure() << "wireguard-go did not start (see " << logFile << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PeerNetwork::addKernelClient(const std::string& address)
{
    const std::string iface = iface_ + "k";
    if (auto started = startWireguardGo(localNs_, iface, clientPid_); !started)
        return started;
    std::string clientPrivate, clientPublic;
    makeKeys(clientPrivate, clientPublic);
    const auto keyFile = keyFile_.string() + "k";
    {
        std::ofstream key(keyFile);
        std::filesystem::permissions(keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        key << clientPrivate << "\n";
    }
    const std::string l = "ip netns exec " + localNs_ + " ";
    const bool ok = inPeer("wg set " + iface_ + " peer " + clientPublic + " allowed-ips " + address + "/32") == 0
        && run(l + "wg set " + iface + " private-key " + keyFile + " peer " + peerPublic_ + " endpoint " + peerV4()
               + ":" + std::to_string(peerPort) + " allowed-ips 10.99.0.0/24")
            == 0
        && run(l + "ip addr add " + address + "/24 dev " + iface) == 0 && run(l + "ip link set " + iface + " up") == 0;
    std::error_code ignored;
    std::filesystem::remove(keyFile, ignored);
    if (!ok)
        return ::testing::AssertionFailure() << "the kernel client did not start (see " << logFile << ")";
    return ::testing::AssertionSuccess();
}

std::string PeerNetwork::clientConfig(const std::string& endpointHost, const std::string& dns) const
{
    const std::string host = endpointHost.empty() ? peerV4() : endpointHost;
    return "[Interface]\n"
           "PrivateKey = " + ourPrivate_ + "\n"
           "Address = 10.99.0.2/32\n"
           "DNS = " + dns + "\n"
           "\n"
           "[Peer]\n"
           "PublicKey = " + peerPublic_ + "\n"
           "AllowedIPs = 10.99.0.0/24\n"
           "Endpoint = " + host + ":" + std::to_string(peerPort) + "\n"
           "PersistentKeepalive = off\n";
}

} // namespace wg::test
