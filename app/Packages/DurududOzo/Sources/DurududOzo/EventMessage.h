#pragma once

#include "DurududOzo/ProtectTrigger.h"

#include "AppCore/Date.h"
#include "AppCore/TriggerKind.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

// One text message of the console's event stream, turned into a typed
// frame. A console event arrives as an "add" followed by any number of
// "update" messages naming further detections.
class EventMessage {
public:
    using Clock = std::function<Date()>;

    // An event starts. For a line-crossing event `isLine` is set and the
    // kinds are already the line variants.
    struct Add {
        QString eventId;
        QString cameraId;
        TriggerKindSet kinds;
        Date start;
        bool isLine = false;

        bool operator==(const Add&) const = default;
    };

    // More detections for an event that started earlier.
    struct Update {
        QString eventId;
        TriggerKindSet kinds;

        bool operator==(const Update&) const = default;
    };

    using Frame = std::variant<Add, Update>;

    EventMessage() = delete;

    // Nothing for a message that is not JSON, lacks a required key, has a
    // key of the wrong type or an unknown message or event type. `clock`
    // gives the start of an "add" that carries none.
    static std::optional<Frame> frame(QByteArrayView data, const Clock& clock = Date::now);

    // A one-shot trigger: an "add" frame that names at least one kind.
    static std::optional<ProtectTrigger> parse(QByteArrayView data, const Clock& clock = Date::now);
};
