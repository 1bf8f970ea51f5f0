#pragma once

#include <QObject>
#include <QPointer>

#include <utility>

// A callback that holds `owner` weakly: it calls `function` with the owner
// first and its own arguments after, and does nothing once the owner is gone.
template <typename Owner, typename Function>
auto weakly(Owner* owner, Function function)
{
    return [self = QPointer<Owner>(owner), function](auto&&... arguments) {
        if (Owner* target = self.data())
            function(*target, std::forward<decltype(arguments)>(arguments)...);
    };
}
