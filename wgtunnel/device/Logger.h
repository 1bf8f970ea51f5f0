#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace wg {

// How much the device says: nothing, its errors, or also its routine steps.
enum class LogLevel { Silent = 0, Error = 1, Verbose = 2 };

// The device's logger: every line it writes starts with "wg: ". Lines below
// the level are dropped before they are built into text by the caller's sink.
class Logger {
public:
    // Receives whole lines, prefix included, without a line feed.
    using Sink = std::function<void(std::string_view line)>;

    static constexpr std::string_view prefix = "wg: ";

    // An empty sink writes to the process's standard log (standardLog).
    explicit Logger(LogLevel level = LogLevel::Error, Sink sink = {});

    LogLevel level() const { return level_; }
    bool enabled(LogLevel level) const { return level != LogLevel::Silent && level <= level_; }

    void error(std::string_view message) const;
    void verbose(std::string_view message) const;

    // Writes one line to standard error behind the local date and time
    // ("2024/05/01 13:04:05 ").
    static void standardLog(std::string_view line);

private:
    void write(LogLevel level, std::string_view message) const;

    LogLevel level_;
    Sink sink_;
};

} // namespace wg
