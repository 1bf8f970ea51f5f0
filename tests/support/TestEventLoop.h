#pragma once

#include <functional>

// Event-loop helpers for tests of sockets and replies, which run under
// GoogleTest's own main(): one QCoreApplication for the process, and a wait
// that keeps the loop turning until a condition holds.
class TestEventLoop {
public:
    // Creates the process's QCoreApplication once; later calls do nothing.
    static void ensureApplication();
    // Processes events until `done` returns true or the time runs out;
    // returns whether `done` became true.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
    // Processes events for the given time.
    static void spin(int ms);
};
