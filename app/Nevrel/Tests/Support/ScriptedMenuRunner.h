#pragma once

#include "Views/Kit/MenuRunner.h"

#include <QEventLoop>
#include <QMenu>
#include <QTimer>

#include <functional>

// Answers every menu with the test's script instead of showing it; without
// a script each menu closes without a choice. Like a shown menu it waits in
// a nested event loop of its own until answered, and the answer comes from
// that loop (a queued call), so timers, queued calls and replies run while
// the menu is open, as they do under QMenu::exec.
class ScriptedMenuRunner final : public MenuRunner {
public:
    using Script = std::function<std::optional<int>(QMenu& menu, const QPoint& at, std::optional<int> over)>;

    std::optional<int> run(QMenu& menu, const QPoint& at, std::optional<int> over) override
    {
        ++runs;
        std::optional<int> answer;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            answer = script ? script(menu, at, over) : std::nullopt;
            loop.quit();
        });
        loop.exec();
        return answer;
    }

    Script script;
    // How many menus were asked for.
    int runs = 0;
};
