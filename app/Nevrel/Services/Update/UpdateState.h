#pragma once

#include <QString>

#include <optional>

// Where the self-update stands, as the status menu and the status panel show
// it. `installedRestartNeeded` is the Linux copy's extra case: the new
// version is in place but could not be started, so the running (old) code
// keeps going until the user restarts.
struct UpdateState {
    enum class Kind { Idle, Checking, UpToDate, Available, Downloading, Installing, Failed, InstalledRestartNeeded };

    Kind kind = Kind::Idle;
    qint64 buildNumber = 0; // Available
    std::optional<QString> shortVersion; // Available
    QString message; // Failed

    static UpdateState idle() { return {}; }
    static UpdateState checking() { return {Kind::Checking, 0, std::nullopt, {}}; }
    static UpdateState upToDate() { return {Kind::UpToDate, 0, std::nullopt, {}}; }
    static UpdateState available(qint64 build, std::optional<QString> version)
    {
        return {Kind::Available, build, std::move(version), {}};
    }
    static UpdateState downloading() { return {Kind::Downloading, 0, std::nullopt, {}}; }
    static UpdateState installing() { return {Kind::Installing, 0, std::nullopt, {}}; }
    static UpdateState failed(QString text) { return {Kind::Failed, 0, std::nullopt, std::move(text)}; }
    static UpdateState installedRestartNeeded() { return {Kind::InstalledRestartNeeded, 0, std::nullopt, {}}; }

    friend bool operator==(const UpdateState&, const UpdateState&) = default;
};
