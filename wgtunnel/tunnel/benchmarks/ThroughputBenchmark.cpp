// TCP throughput through one of our forwards, against the same transfer
// through a second WireGuard client (wireguard-go with the kernel's TCP over
// its TUN device) to the same peer, in one run. Needs root, ip, wireguard-go
// and wg, like the interop tests. Prints the ratio of the two at the end.
#include "../tests/LocalSockets.h"
#include "../tests/interop/PeerNetwork.h"

#include "tunnel/Tunnel.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>

namespace {

using namespace std::chrono_literals;
using wg::test::LocalSockets;
using wg::test::PeerNetwork;

constexpr std::int64_t transferBytes = 256ll * 1024 * 1024;

struct Setup {
    std::unique_ptr<PeerNetwork> net;
    std::shared_ptr<wg::Tunnel> tunnel;
    int downloadPort = 0; // our forwards to the source and the sink
    int uploadPort = 0;
    std::string error;
};

Setup& setup()
{
    static Setup s;
    return s;
}

// Measured rates (bytes per second) by benchmark name.
std::map<std::string, double>& rates()
{
    static std::map<std::string, double> r;
    return r;
}

int connectTo(const std::string& address, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::int64_t download(int fd)
{
    std::vector<char> buf(256 * 1024);
    std::int64_t total = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    return total;
}

std::int64_t upload(int fd)
{
    std::vector<char> buf(256 * 1024, 'u');
    std::int64_t total = 0;
    while (total < transferBytes) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(buf.size(), transferBytes - total));
        const ssize_t n = ::send(fd, buf.data(), chunk, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        total += n;
    }
    ::shutdown(fd, SHUT_WR);
    char c;
    while (::recv(fd, &c, 1, 0) > 0) {
    } // the sink closes once it has read everything
    ::close(fd);
    return total;
}

void transfer(benchmark::State& state, bool viaForward, bool down)
{
    Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    std::int64_t bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const int fd = viaForward ? LocalSockets::connectTcp(down ? s.downloadPort : s.uploadPort)
                                  : connectTo("10.99.0.1", down ? 19 : 9);
        if (fd < 0) {
            state.SkipWithError("no connection");
            return;
        }
        const std::int64_t n = down ? download(fd) : upload(fd);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (n != transferBytes) {
            state.SkipWithError("transfer incomplete");
            return;
        }
        bytes += n;
    }
    state.SetBytesProcessed(bytes);
    state.counters["Gbit/s"] = static_cast<double>(bytes) * 8 / seconds / 1e9;
    rates()[std::string(down ? "download" : "upload") + (viaForward ? "/forward" : "/wireguard-go")]
        = static_cast<double>(bytes) / seconds;
}

void prepare()
{
    Setup& s = setup();
    s.net = std::make_unique<PeerNetwork>();
    s.net->sourceBytes = transferBytes;
    if (auto r = s.net->start(); !r) {
        s.error = r.message();
        return;
    }
    if (auto r = s.net->addKernelClient("10.99.0.3"); !r) {
        s.error = r.message();
        return;
    }
    auto started = wg::Tunnel::Start(s.net->clientConfig(), wg::LogLevel::Error);
    if (!started.tunnel) {
        s.error = started.error;
        return;
    }
    s.tunnel = started.tunnel;
    s.downloadPort = s.tunnel->AddForward(0, "10.99.0.1", 19).port;
    s.uploadPort = s.tunnel->AddForward(0, "10.99.0.1", 9).port;
    // Both paths shake hands before anything is measured.
    const int a = LocalSockets::connectTcp(s.uploadPort);
    const int b = connectTo("10.99.0.1", 9);
    if (a < 0 || b < 0)
        s.error = "the servers behind the peer cannot be reached";
    ::close(a);
    ::close(b);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    prepare();
    for (const bool down : { true, false }) {
        for (const bool forward : { true, false }) {
            const std::string name = std::string(down ? "Download" : "Upload") + (forward ? "/Forward" : "/WireguardGo");
            benchmark::RegisterBenchmark(name.c_str(), [forward, down](benchmark::State& st) { transfer(st, forward, down); })
                ->Iterations(3)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    for (const char* direction : { "download", "upload" }) {
        const auto f = rates().find(std::string(direction) + "/forward");
        const auto k = rates().find(std::string(direction) + "/wireguard-go");
        if (f != rates().end() && k != rates().end()) {
            std::printf("%s: forward %.2f Gbit/s, wireguard-go %.2f Gbit/s, ratio %.2f\n", direction,
                        f->second * 8 / 1e9, k->second * 8 / 1e9, f->second / k->second);
        }
    }
    setup().tunnel.reset();
    setup().net.reset();
    benchmark::Shutdown();
    return 0;
}
