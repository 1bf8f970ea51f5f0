#pragma once

#include "Views/Kit/MenuRunner.h"

// Opens the menu on the screen and waits for the user's choice.
class NativeMenuRunner final : public MenuRunner {
public:
    std::optional<int> run(QMenu& menu, const QPoint& at, std::optional<int> over) override;
};
