/*
 * Keeps a login item's status in memory, where registering and unregistering change it only when
 * the test lets them succeed.
 */
#pragma once

#include "Platform/LoginItemService.h"

#include <QString>

// A login item service whose answers the test sets, counting every call.
class FakeLoginItem : public LoginItemService {
public:
    LoginItemStatus current = LoginItemStatus::notRegistered;
    bool registerSucceeds = true;
    bool unregisterSucceeds = true;
    // What the status becomes after a successful registration.
    LoginItemStatus afterRegister = LoginItemStatus::enabled;
    // Mutable because `status` is const and still counts its calls.
    mutable int statusCalls = 0;
    int registerCalls = 0;
    int unregisterCalls = 0;

    LoginItemStatus status() const override
    {
        ++statusCalls;
        return current;
    }
    bool registerItem(QString& error) override
    {
        ++registerCalls;
        // A refusal fills `error` and leaves `current` as it was; a success does not touch
        // `error`.
        if (!registerSucceeds) {
            error = QStringLiteral("Anmeldung abgelehnt");
            return false;
        }
        // With `afterRegister` set to another status, a registration can succeed without ending as
        // enabled.
        current = afterRegister;
        return true;
    }
    bool unregisterItem(QString& error) override
    {
        ++unregisterCalls;
        if (!unregisterSucceeds) {
            error = QStringLiteral("Abmeldung abgelehnt");
            return false;
        }
        current = LoginItemStatus::notRegistered;
        return true;
    }
};
