#pragma once

#include <QString>

#include <functional>

// Where the sound side writes its German diagnostic lines (the talkback
// log). Callable from the thread that owns the writer's object.
using TalkbackLogWriter = std::function<void(const QString& line)>;
