#pragma once

#include "RoadSandbox.h"

#include <gtest/gtest.h>

// A road of the real application on a desktop of its own (X server, bus,
// keyring, HOME) with nothing else set up: no console, no camera stream.
// Skipped where no desktop can be made.
class BareSandboxTest : public ::testing::Test {
protected:
    void SetUp() override;

    RoadSandbox sandbox;
    AppSession& session = sandbox.session();
};
