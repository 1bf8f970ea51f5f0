#pragma once

#include <QString>

// What the desktop reports about the application's login item. Only
// `enabled` and `requiresApproval` count as registered.
enum class LoginItemStatus {
    notRegistered = 0,
    enabled = 1,
    requiresApproval = 2,
    notFound = 3,
};

inline bool isRegistered(LoginItemStatus status)
{
    return status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval;
}

// The desktop's registry of programs started at login, for this application.
// Every call asks the desktop afresh; nothing is cached.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    virtual LoginItemStatus status() const = 0;
    // Both return false and fill `error` with a readable description when the
    // desktop refuses.
    virtual bool registerItem(QString& error) = 0;
    virtual bool unregisterItem(QString& error) = 0;
};
