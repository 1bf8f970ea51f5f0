#pragma once

#include "Views/Settings/Kit/MenuRunner.h"

#include <functional>

// Answers every menu with the test's script instead of opening it; without
// a script each menu closes without a choice.
class ScriptedMenuRunner final : public MenuRunner {
public:
    using Script = std::function<std::optional<int>(QMenu& menu, const QPoint& at, std::optional<int> over)>;

    std::optional<int> run(QMenu& menu, const QPoint& at, std::optional<int> over) override
    {
        ++runs;
        return script ? script(menu, at, over) : std::nullopt;
    }

    Script script;
    // How many menus were asked for.
    int runs = 0;
};
