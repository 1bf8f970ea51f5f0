#pragma once

#include "AppCore/Result.h"
#include "Services/Sound/SpeechFailure.h"

#include <variant>

// How one run of the speech program ended: success, a speech error, or
// cancelled by its caller (which is no error of the program).
using PiperRunResult = Result<std::monostate, SpeechFailure>;
