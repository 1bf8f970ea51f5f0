#pragma once

#include "AppCore/Result.h"
#include "DurududOzo/ProtectError.h"

// The outcome of a console operation: a value or the ProtectError that
// stopped it.
template <typename T>
using ProtectResult = Result<T, ProtectError>;
