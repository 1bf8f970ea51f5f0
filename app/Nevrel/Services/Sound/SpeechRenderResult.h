#pragma once

#include "AppCore/Result.h"
#include "Services/Sound/SpeechFailure.h"

#include <QString>

// A rendered speech file (the caller's to move, read or delete), or why
// there is none: a speech error, or cancelled.
using SpeechRenderResult = Result<QString, SpeechFailure>;
