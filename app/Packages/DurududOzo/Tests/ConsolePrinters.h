#pragma once

// Readable trigger kinds, frames and reports in assertion messages.
#include "DurududOzo/EventMessage.h"
#include "DurududOzo/TrackedTrigger.h"

#include <ostream>

inline void PrintTo(TriggerKind kind, std::ostream* os)
{
    *os << TriggerKinds::rawValue(kind).toStdString();
}

inline void PrintTo(const TriggerKindSet& kinds, std::ostream* os)
{
    *os << '{' << TriggerKinds::orderedRawValues(kinds).join(u',').toStdString() << '}';
}

inline void PrintTo(const ProtectTrigger& trigger, std::ostream* os)
{
    *os << "trigger " << trigger.eventId.toStdString() << " camera " << trigger.cameraId.toStdString() << " kinds ";
    PrintTo(trigger.kinds, os);
    *os << " start " << trigger.start.toIsoString().toStdString();
}

inline void PrintTo(const TrackedTrigger& tracked, std::ostream* os)
{
    PrintTo(tracked.trigger, os);
    *os << " previous ";
    PrintTo(tracked.previousKinds, os);
}

inline void PrintTo(const EventMessage::Frame& frame, std::ostream* os)
{
    if (const auto* add = std::get_if<EventMessage::Add>(&frame)) {
        *os << "add " << add->eventId.toStdString() << " camera " << add->cameraId.toStdString() << " kinds ";
        PrintTo(add->kinds, os);
        *os << " start " << add->start.toIsoString().toStdString() << (add->isLine ? " line" : "");
    } else {
        const auto& update = std::get<EventMessage::Update>(frame);
        *os << "update " << update.eventId.toStdString() << " kinds ";
        PrintTo(update.kinds, os);
    }
}
