#pragma once

#include "AppCore/Result.h"
#include "Media/Audio/TalkbackError.h"

// A value, or the TalkbackError that stopped the step making it.
template <typename T>
using TalkbackResult = Result<T, TalkbackError>;
