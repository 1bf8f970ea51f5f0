/*
 * Filters messages by level, prefixes them and hands each line to the sink, or to standardLog when
 * the sink is empty. Only standardLog takes a lock, so a sink shared by threads must do its own.
 */
#include "device/Logger.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace wg {

Logger::Logger(LogLevel level, Sink sink)
    : level_(level)
    , sink_(std::move(sink))
{
}

void Logger::error(std::string_view message) const
{
    write(LogLevel::Error, message);
}

void Logger::verbose(std::string_view message) const
{
    write(LogLevel::Verbose, message);
}

void Logger::write(LogLevel level, std::string_view message) const
{
    if (!enabled(level))
        return;
    std::string line;
    line.reserve(prefix.size() + message.size());
    line.append(prefix).append(message);
    if (sink_)
        sink_(line);
    else
        standardLog(line);
}

void Logger::standardLog(std::string_view line)
{
    static std::mutex mutex; // one line at a time on stderr
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    std::lock_guard lock(mutex);
    // A string_view need not end in a zero byte, so the precision bounds the read.
    std::fprintf(stderr, "%s%.*s\n", stamp, static_cast<int>(line.size()), line.data());
}

} // namespace wg
