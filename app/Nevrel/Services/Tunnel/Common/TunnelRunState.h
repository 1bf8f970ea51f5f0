#pragma once

#include <QString>

// The tunnel controller's run state. `message` is set for failed only.
struct TunnelRunState {
    enum class Kind {
        stopped, // no tunnel runs
        starting, // a start is under way
        up, // runs and carries traffic
        down, // runs but carries no traffic any more
        failed, // the last start failed
    };
    Kind kind = Kind::stopped;
    QString message;

    static TunnelRunState stopped() { return {Kind::stopped, {}}; }
    static TunnelRunState starting() { return {Kind::starting, {}}; }
    static TunnelRunState up() { return {Kind::up, {}}; }
    static TunnelRunState down() { return {Kind::down, {}}; }
    static TunnelRunState failed(QString message) { return {Kind::failed, std::move(message)}; }

    bool operator==(const TunnelRunState&) const = default;
};
