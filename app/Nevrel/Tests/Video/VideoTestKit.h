#pragma once

#include "Support/LogCapture.h"

#include "TestEventLoop.h"

// The video tests wait with TestEventLoop and read logs with LogCapture;
// this binary also makes the QApplication their widgets need.
