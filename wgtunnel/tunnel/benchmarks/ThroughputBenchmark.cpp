// TCP throughput through one of our forwards, against the same transfer
// through a second WireGuard client (wireguard-go with the kernel's TCP over
// its TUN device) to the same peer, in one run. Needs root, ip, wireguard-go
// and wg, like the interop tests. The two paths take turns in each of three
// rounds (which goes first alternates), so both see the same load; the end
// prints each round's ratio with the load average it ran at, the median
// ratio, the CPU seconds each path spent per GiB moved, and, with --iperf3=SECONDS
// (iperf3 installed), an iperf3 run through both paths as a cross-check of
// the harness's own servers. With --stack-profile, each upload through the
// forward also reports what held the stack's sending side back (see
// StackSendProfile; the sampling takes the core lock once a millisecond).
#include "../../tests/support/PeerNamespaces.h"
#include "../tests/LocalSockets.h"
#include "../tests/interop/PeerNetwork.h"
#include "StackSendProfile.h"

#include "tunnel/Tunnel.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using wg::test::LocalSockets;
using wg::test::PeerNetwork;

constexpr std::int64_t transferBytes = 256ll * 1024 * 1024;
constexpr int rounds = 3;
bool stackProfile = false;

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

// One transfer's figures.
struct Measured {
    double rate = 0; // bytes per second
    double cpu = 0; // client CPU seconds
    double gib = 0;
    double load = 0; // one-minute load average when it ended
    std::string profile; // StackSendProfile::text, when asked for
};

// By round, then by path ("download/forward" …).
std::map<int, std::map<std::string, Measured>>& results()
{
    static std::map<int, std::map<std::string, Measured>> r;
    return r;
}

double loadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : 0;
}

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// CPU seconds of this process (user and system, all threads).
double processCpu()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// CPU seconds of another process from /proc (0 when it is gone).
double otherCpu(pid_t pid)
{
    if (pid <= 0)
        return 0;
    char text[1024] = {};
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return 0;
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    const char* p = std::strrchr(text, ')');
    if (!p)
        return 0;
    // Fields after the name: state is field 3; utime and stime are 14 and 15.
    double ticks = 0;
    for (int i = 3; i <= 15 && p; ++i) {
        p = std::strchr(p + 1, ' ');
        if (p && i >= 14)
            ticks += std::strtod(p + 1, nullptr);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU spent on the client side of a path: this process without the
// servers behind the peer (which do the same work for both paths), plus the
// wireguard-go client process. The peer's own wireguard-go is left out.
double clientCpu()
{
    const Setup& s = setup();
    return processCpu() - static_cast<double>(s.net->serverCpuNs.load()) / 1e9 + otherCpu(s.net->kernelClientPid());
}

int connectTo(const std::string& address, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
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
    while (::recv(fd, &c, 1, 0) > 0) { } // the sink closes once it has read everything
    ::close(fd);
    return total;
}

void transfer(benchmark::State& state, int round, bool viaForward, bool down)
{
    Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    std::int64_t bytes = 0;
    double seconds = 0;
    const double cpuBefore = clientCpu();
    std::optional<wg::bench::StackSendProfile> profile;
    if (stackProfile && viaForward && !down)
        profile.emplace(9);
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
    // The servers count a connection's CPU when it ends: wait for the last.
    for (int i = 0; i < 200 && s.net->served.load() < s.net->connections.load(); ++i)
        std::this_thread::sleep_for(10ms);
    const std::string profileText = profile ? wg::bench::StackSendProfile::text(profile->stop()) : std::string();
    const double cpu = clientCpu() - cpuBefore;
    const double gib = static_cast<double>(bytes) / (1024.0 * 1024 * 1024);
    state.SetBytesProcessed(bytes);
    state.counters["Gbit/s"] = static_cast<double>(bytes) * 8 / seconds / 1e9;
    state.counters["CPU s/GiB"] = cpu / gib;
    const std::string path = std::string(down ? "download" : "upload") + (viaForward ? "/forward" : "/wireguard-go");
    results()[round][path] = {static_cast<double>(bytes) / seconds, cpu, gib, loadAverage(), profileText};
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
    // Both wireguard-go processes get the socket buffers of a tuned
    // endpoint: with the system's default of 208 KiB the peer drops bursts
    // of either client, and its losses, not the clients, would set the pace.
    for (const pid_t pid : {s.net->peerPid(), s.net->kernelClientPid()}) {
        if (wg::test::PeerNamespaces::widenUdpBuffers(pid, 4 << 20) < 1) {
            s.error = "cannot widen the socket buffers of wireguard-go";
            return;
        }
    }
    auto started = wg::Tunnel::start(s.net->clientConfig(), wg::LogLevel::Error);
    if (!started.tunnel) {
        s.error = started.error;
        return;
    }
    s.tunnel = started.tunnel;
    s.downloadPort = s.tunnel->addForward(0, "10.99.0.1", 19).port;
    s.uploadPort = s.tunnel->addForward(0, "10.99.0.1", 9).port;
    // Both paths shake hands before anything is measured.
    const int a = LocalSockets::connectTcp(s.uploadPort);
    const int b = connectTo("10.99.0.1", 9);
    if (a < 0 || b < 0)
        s.error = "the servers behind the peer cannot be reached";
    ::close(a);
    ::close(b);
}

// iperf3 from this namespace to a server behind the peer, directly (the
// wireguard-go client) and through a forward to the server's port; its
// summary lines go to the output.
void crossCheck(int secondsEach)
{
    Setup& s = setup();
    if (!s.error.empty() || std::system("command -v iperf3 >/dev/null 2>&1") != 0) {
        std::printf("iperf3: not run (%s)\n", s.error.empty() ? "not installed" : s.error.c_str());
        return;
    }
    if (s.net->inPeer("iperf3 -s -D -B 10.99.0.1 -p 5201") != 0) {
        std::printf("iperf3: the server did not start\n");
        return;
    }
    const int forward = s.tunnel->addForward(0, "10.99.0.1", 5201).port;
    const std::string time = " -t " + std::to_string(secondsEach);
    for (const bool down : {true, false}) {
        for (const bool viaForward : {true, false}) {
            const std::string target = viaForward ? "127.0.0.1 -p " + std::to_string(forward) : "10.99.0.1 -p 5201";
            const std::string name =
                std::string(down ? "download" : "upload") + (viaForward ? "/forward" : "/wireguard-go");
            std::printf("iperf3 %s:\n", name.c_str());
            std::fflush(stdout);
            // Connection retries: the one server takes one test at a time.
            const std::string command = "for i in 1 2 3 4 5; do iperf3 -c " + target + time + (down ? " -R" : "") +
                                        " -f g 2>&1 | grep -E 'sender|receiver' && break; sleep 1; done";
            [[maybe_unused]] const int rc = std::system(command.c_str());
        }
    }
    s.net->inPeer("pkill -x iperf3");
}

} // namespace

int main(int argc, char** argv)
{
    int iperfSeconds = 0;
    for (int i = 1; i < argc;) {
        if (std::strncmp(argv[i], "--iperf3=", 9) == 0)
            iperfSeconds = std::atoi(argv[i] + 9);
        else if (std::strcmp(argv[i], "--stack-profile") == 0)
            stackProfile = true;
        else {
            ++i;
            continue;
        }
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
    }
    benchmark::Initialize(&argc, argv);
    prepare();
    for (int round = 1; round <= rounds; ++round) {
        for (const bool down : {true, false}) {
            // Odd rounds start with the forward, even ones with wireguard-go.
            for (const bool forward : {round % 2 == 1, round % 2 == 0}) {
                const std::string name = "Round" + std::to_string(round) + (down ? "/Download" : "/Upload") +
                                         (forward ? "/Forward" : "/WireguardGo");
                benchmark::RegisterBenchmark(
                    name.c_str(), [round, forward, down](benchmark::State& st) { transfer(st, round, forward, down); })
                    ->Iterations(1)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    for (const std::string direction : {"download", "upload"}) {
        std::vector<double> ratios;
        double cpu[2] = {0, 0};
        double gib[2] = {0, 0};
        for (const auto& [round, paths] : results()) {
            const auto f = paths.find(direction + "/forward");
            const auto k = paths.find(direction + "/wireguard-go");
            if (f == paths.end() || k == paths.end())
                continue;
            ratios.push_back(f->second.rate / k->second.rate);
            cpu[0] += f->second.cpu;
            gib[0] += f->second.gib;
            cpu[1] += k->second.cpu;
            gib[1] += k->second.gib;
            std::printf("%s round %d: forward %.2f Gbit/s, wireguard-go %.2f Gbit/s, ratio %.2f (load %.1f / %.1f)\n",
                        direction.c_str(), round, f->second.rate * 8 / 1e9, k->second.rate * 8 / 1e9, ratios.back(),
                        f->second.load, k->second.load);
            if (!f->second.profile.empty())
                std::printf("  forward's sending side: %s\n", f->second.profile.c_str());
        }
        if (ratios.empty())
            continue;
        std::sort(ratios.begin(), ratios.end());
        std::printf("%s: median ratio %.2f (%.2f–%.2f); CPU s/GiB forward %.2f, wireguard-go %.2f\n", direction.c_str(),
                    ratios[ratios.size() / 2], ratios.front(), ratios.back(), cpu[0] / gib[0], cpu[1] / gib[1]);
    }
    if (iperfSeconds > 0)
        crossCheck(iperfSeconds);
    setup().tunnel.reset();
    setup().net.reset();
    benchmark::Shutdown();
    return 0;
}
