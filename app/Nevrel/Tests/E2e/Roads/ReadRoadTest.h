#pragma once

#include "DesktopRoad.h"
#include "RoadSandbox.h"

#include <QString>

#include <optional>

#include <gtest/gtest.h>

// A road of the real application on a desktop of its own, its windows read
// as a screen reader reads them. Skipped where no desktop can be made or
// nothing can read the screen; what the road starts with (the sandbox's
// parts, the program) is each road's own `startRoad`.
class ReadRoadTest : public ::testing::Test {
public:
    // Why no road can be read here: a program of the desktop or the screen
    // reader is missing. None where one can.
    static std::optional<QString> unavailableReason();

    void SetUp() final;

    // Clicks what the screen reader names `name` (with `role` when given).
    void press(const QString& name, const QString& role = {});

    // Open to the helpers the roads hand the fixture to.
    RoadSandbox sandbox;
    AppSession& session = sandbox.session();
    DesktopRoad road{session};

protected:
    // Starts the sandbox and, where the road begins with it, the program;
    // called once the road can be read. By default nothing: the test itself
    // starts them.
    virtual void startRoad() { }
};
