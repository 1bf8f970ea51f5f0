/*
 * Builds two network namespaces joined by a veth pair through shell commands, runs wireguard-go
 * inside them and takes it down again. The constructor just derives names, so create() has to
 * succeed before startWireguardGo() can enter a namespace. Children, interfaces and key files are
 * noted in lists as they are made, and the destructor works through those lists. Output of run()
 * and of the started processes is appended to one log file.
 */
#include "PeerNamespaces.h"

#include "Eventually.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
// glibc 2.36's header lacks C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wg::test {
namespace {

using namespace std::chrono_literals;

bool hasTool(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

PeerNamespaces::PeerNamespaces(Names names)
    : names_(std::move(names))
{
    // The counter keeps objects of one process apart, the process id keeps test processes apart.
    // With pid 123456, tag 't', prefix "nvt" and n = 0, id is "23456t0" and iface "nvt23456t0".
    // The modulo matters because Linux allows interface names of at most 15 characters.
    static std::atomic<int> counter{0};
    const int n = counter++;
    id = std::to_string(::getpid() % 100000) + names_.tag + std::to_string(n);
    // Stays within 1 to 250, so it is valid as the third octet: pid 1001 with n = 0 gives 1 + 7007
    // % 250 = 8.
    subnet = std::to_string(1 + (::getpid() * 7 + n) % 250);
    peerNs = names_.prefix + "p" + id;
    localNs = names_.prefix + "l" + id;
    iface = names_.prefix + id;
    logFile = std::filesystem::temp_directory_path() / (names_.prefix + "-interop-" + id + ".log");
}

PeerNamespaces::~PeerNamespaces()
{
    // Processes go before the namespaces, since a running process keeps its namespace alive even
    // after the name is deleted.
    for (const pid_t pid : processes_) {
        ::kill(pid, SIGTERM);
        // waitpid returns 0 while the child still runs; its pid or -1 ends the wait. After a
        // second SIGKILL follows, and the blocking waitpid reaps the child.
        if (!eventually([pid] { return ::waitpid(pid, nullptr, WNOHANG) != 0; }, 1s)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Results are ignored because create() may have stopped before these existed. The veth pair
    // goes with its namespaces.
    run("ip netns del " + peerNs);
    run("ip netns del " + localNs);
    std::error_code ignored;
    for (const auto& name : interfaces_)
        std::filesystem::remove("/var/run/wireguard/" + name + ".sock", ignored);
    for (const auto& key : keyFiles_)
        std::filesystem::remove(key, ignored);
    if (!::testing::Test::HasFailure())
        std::filesystem::remove(logFile, ignored);
    else
        std::fprintf(stderr, "interop log kept in %s\n", logFile.c_str());
}

int PeerNamespaces::run(const std::string& command) const
{
    // The redirection binds to the last command of a list or pipeline. The result is a wait
    // status, not an exit code (exit 1 yields 256), so compare it with 0 only.
    return std::system((command + " >>" + logFile.string() + " 2>&1").c_str());
}

std::string PeerNamespaces::wgShow(const std::string& interface, const std::string& what) const
{
    // Error text of wg lands in the result too, and its exit status is dropped; a failed popen
    // gives an empty string.
    std::string out;
    if (FILE* p = ::popen((peerExec() + "wg show " + interface + " " + what + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    return out;
}

::testing::AssertionResult PeerNamespaces::create(const std::vector<std::string>& extraTools)
{
    std::vector<std::string> tools{"ip", "wireguard-go", "wg"};
    tools.insert(tools.end(), extraTools.begin(), extraTools.end());
    for (const auto& tool : tools) {
        if (!hasTool(tool))
            return ::testing::AssertionFailure() << "missing tool: " << tool << " (scripts/deps installs it)";
    }
    if (::geteuid() != 0)
        return ::testing::AssertionFailure() << "interop tests need root (network namespaces, TUN)";

    // Both ends are created directly inside their namespaces, so these names do not show up in the
    // host's own namespace.
    const std::string vp = peerLink(), vl = names_.tag + std::string("l") + id;
    const std::string p = peerExec(), l = localExec();
    std::vector<std::string> commands = {
        "ip netns add " + peerNs,
        "ip netns add " + localNs,
        "ip link add " + vl + " netns " + localNs + " type veth peer name " + vp + " netns " + peerNs,
        p + "ip link set lo up",
        l + "ip link set lo up",
        p + "ip addr add " + peerV4() + "/24 dev " + vp,
        l + "ip addr add " + localV4() + "/24 dev " + vl,
    };
    if (names_.ipv6) {
        // Without nodad the addresses would stay tentative during duplicate address detection and
        // could not be used at once.
        commands.push_back(p + "ip -6 addr add " + peerV6() + "/64 dev " + vp + " nodad");
        commands.push_back(l + "ip -6 addr add " + localV6() + "/64 dev " + vl + " nodad");
    }
    commands.push_back(p + "ip link set " + vp + " up");
    commands.push_back(l + "ip link set " + vl + " up");
    // Stops at the first failure; what was already created is left to the destructor.
    for (const auto& c : commands) {
        if (run(c) != 0)
            return ::testing::AssertionFailure() << "failed: " << c;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PeerNamespaces::startWireguardGo(const std::string& ns, const std::string& interface,
                                                            pid_t* pid)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // dup2 clears close-on-exec on the copies, so 1 and 2 survive the exec while `out` does
        // not. `ip netns exec` replaces itself with the command and -f keeps that in the
        // foreground, so the forked pid is wireguard-go's own. _exit skips the exit handlers
        // copied from the parent.
        const int out = ::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execlp("ip", "ip", "netns", "exec", ns.c_str(), "wireguard-go", "-f", interface.c_str(), nullptr);
        ::_exit(127);
    }
    if (child < 0)
        return ::testing::AssertionFailure() << "fork failed";
    // Recorded before the wait, so that a process whose socket never appears is ended as well.
    processes_.push_back(child);
    interfaces_.push_back(interface);
    if (pid)
        *pid = child;
    const std::filesystem::path sock = "/var/run/wireguard/" + interface + ".sock";
    if (!eventually([&] { return std::filesystem::exists(sock); }, 5s))
        return ::testing::AssertionFailure() << "wireguard-go did not start (see " << logFile << ")";
    return ::testing::AssertionSuccess();
}

int PeerNamespaces::widenUdpBuffers(pid_t pid, int bytes)
{
    const int process = ::pidfd_open(pid, 0);
    if (process < 0)
        return -1;
    int changed = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const int target = std::atoi(entry.path().filename().c_str());
        // A copy of the process's descriptor: options set on it hold for the
        // process's socket too.
        const int fd = ::pidfd_getfd(process, target, 0);
        if (fd < 0)
            continue;
        int type = 0, protocol = 0;
        socklen_t size = sizeof type;
        // getsockopt writes the length back, hence the reset of `size` before the second call. The
        // FORCE options pass the system's limits but need CAP_NET_ADMIN. A socket counts once both
        // buffers are set.
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_DGRAM &&
            ::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &(size = sizeof protocol)) == 0 &&
            protocol == IPPROTO_UDP && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0 &&
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &bytes, sizeof bytes) == 0)
            ++changed;
        ::close(fd);
    }
    ::close(process);
    // An unreadable fd directory gives -1, whereas 0 means that no UDP socket was changed.
    return error ? -1 : changed;
}

std::filesystem::path PeerNamespaces::writeKey(const std::string& privateKey, const std::string& suffix)
{
    // Several keys of one object need different suffixes, or the later one overwrites the earlier.
    const auto path = std::filesystem::temp_directory_path() / (names_.prefix + "-key-" + id + suffix);
    // Readable by root only from its first byte on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string line = privateKey + "\n";
        [[maybe_unused]] const auto n = ::write(fd, line.data(), line.size());
        ::close(fd);
    }
    keyFiles_.push_back(path);
    return path;
}

} // namespace wg::test
