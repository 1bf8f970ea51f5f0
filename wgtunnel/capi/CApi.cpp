// The twelve C entry points over the configuration parser and the tunnel.
#include "capi/wgtunnel.h"

#include "capi/Documents.h"
#include "tunnel/Tunnel.h"
#include "wgconf/ConfigParser.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

using wg::Tunnel;

// Process-wide state: the library's lock, the running tunnel and the text of
// the last error. Never destroyed, so a call during process exit finds it.
struct State {
    std::mutex mu; // guards cur and lastErr
    std::shared_ptr<Tunnel> cur;
    std::string lastErr;
};

State& state()
{
    static State* s = new State;
    return *s;
}

constexpr const char* notStarted = "Tunnel nicht gestartet";
constexpr const char* alreadyRunning = "Tunnel läuft bereits";
constexpr const char* internalError = "interner Fehler der Tunnel-Bibliothek";

// A copy in the C allocator for the caller. Out of memory ends the process:
// a result is never partial or missing for that reason.
char* copyOut(std::string_view text)
{
    auto* p = static_cast<char*>(std::malloc(text.size() + 1));
    if (!p)
        std::abort();
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return p;
}

std::string_view input(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}

// Runs one entry point so that no exception leaves the library: running out
// of memory ends the process, anything else gives the fallback's result.
template <typename F, typename G>
auto guarded(F&& body, G&& fallback) noexcept -> decltype(body())
{
    try {
        try {
            return body();
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            return fallback();
        }
    } catch (...) {
        std::abort();
    }
}

// Closes the running tunnel, if any, and forgets it. The last reference
// (unless a concurrent WgRebind or WgReresolve still holds one) goes outside
// the lock: that joins the tunnel's threads.
void stopCurrent()
{
    std::shared_ptr<Tunnel> stopped;
    State& s = state();
    std::lock_guard lock(s.mu);
    if (!s.cur)
        return;
    s.cur->close();
    stopped = std::move(s.cur);
}

// Ends the tunnel still running when the process ends, so its threads (the
// event loop's, the stack's and the device's) are joined before the
// process's static objects go. A name lookup still running is not waited
// for (its owner stays to the end, see LookupThreads::process).
struct EndAtExit {
    EndAtExit() = default;
    EndAtExit(const EndAtExit&) = delete;
    EndAtExit& operator=(const EndAtExit&) = delete;
    ~EndAtExit() { stopCurrent(); }
};

void endAtExit()
{
    static EndAtExit end;
}

std::shared_ptr<Tunnel> current()
{
    std::lock_guard lock(state().mu);
    return state().cur;
}

// Runs a forward operation on the running tunnel under the library's lock.
int withTunnel(const std::function<Tunnel::PortResult(Tunnel&)>& operation)
{
    State& s = state();
    std::lock_guard lock(s.mu);
    if (!s.cur) {
        s.lastErr = notStarted;
        return -1;
    }
    Tunnel::PortResult r;
    try {
        r = operation(*s.cur);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        r.error = internalError;
    }
    if (!r.error.empty()) {
        s.lastErr = r.error;
        return -1;
    }
    s.lastErr.clear();
    return r.port;
}

} // namespace

extern "C" {

char* WgParse(const char* conf)
{
    return guarded([&] { return copyOut(wg::Documents::parse(wg::parseConfig(input(conf)))); },
                   [] {
                       return copyOut(wg::Documents::parse(wg::ParseError{0, internalError}));
                   });
}

char* WgStart(const char* conf)
{
    return guarded(
        [&]() -> char* {
            State& s = state();
            std::lock_guard lock(s.mu);
            if (s.cur)
                return copyOut(alreadyRunning);
            auto started = Tunnel::start(input(conf), wg::LogLevel::Error);
            if (!started.tunnel) {
                s.lastErr = started.error;
                return copyOut(started.error);
            }
            s.lastErr.clear();
            s.cur = std::move(started.tunnel);
            endAtExit();
            return nullptr;
        },
        []() -> char* { return copyOut(internalError); });
}

void WgStop(void)
{
    guarded(
        [] {
            stopCurrent();
            return 0;
        },
        []() -> int { return 0; });
}

int WgAddForward(int localPort, const char* host, int remotePort)
{
    return guarded(
        [&] {
            const std::string h(input(host));
            return withTunnel([&](Tunnel& t) { return t.addForward(localPort, h, remotePort); });
        },
        []() -> int { return -1; });
}

int WgAddUDPForward(int localPort, const char* ip, int remotePort)
{
    return guarded(
        [&] {
            const std::string address(input(ip));
            return withTunnel([&](Tunnel& t) { return t.addUdpForward(localPort, address, remotePort); });
        },
        []() -> int { return -1; });
}

int WgReleaseUDPForward(int localPort)
{
    return guarded(
        [&] {
            return withTunnel([&](Tunnel& t) {
                const auto error = t.releaseUdpForward(localPort);
                return Tunnel::PortResult{0, error.value_or(std::string())};
            });
        },
        []() -> int { return -1; });
}

int WgResetConnections(void)
{
    return guarded(
        [] {
            State& s = state();
            std::lock_guard lock(s.mu);
            return s.cur ? s.cur->resetConnections() : 0;
        },
        []() -> int { return 0; });
}

char* WgRebind(void)
{
    return guarded(
        []() -> char* {
            const auto tunnel = current();
            if (!tunnel)
                return copyOut(notStarted);
            const auto error = tunnel->rebind();
            return error ? copyOut(*error) : nullptr;
        },
        []() -> char* { return copyOut(internalError); });
}

char* WgReresolve(void)
{
    return guarded(
        [] {
            const auto tunnel = current();
            if (!tunnel)
                return copyOut(wg::Documents::reresolve({}, notStarted));
            const auto r = tunnel->reresolve();
            return copyOut(wg::Documents::reresolve(r.updates, r.error));
        },
        []() -> char* { return copyOut(wg::Documents::reresolve({}, internalError)); });
}

char* WgStatus(void)
{
    return guarded(
        [] {
            State& s = state();
            std::lock_guard lock(s.mu);
            if (!s.cur)
                return copyOut(wg::Documents::down);
            const auto r = s.cur->status();
            if (!r.error.empty())
                return copyOut(wg::Documents::statusError(r.error));
            return copyOut(wg::Documents::status(r.status));
        },
        []() -> char* { return copyOut(wg::Documents::statusError(internalError)); });
}

char* WgLastError(void)
{
    return guarded(
        []() -> char* {
            State& s = state();
            std::lock_guard lock(s.mu);
            return s.lastErr.empty() ? nullptr : copyOut(s.lastErr);
        },
        []() -> char* { return nullptr; });
}

void WgFree(char* p)
{
    std::free(p);
}

} // extern "C"
