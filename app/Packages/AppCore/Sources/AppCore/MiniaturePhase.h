#pragma once

#include <QHashFunctions>

// Where a miniature is in its life: collapsed, armed by a resting pointer,
// expanded to full size, or sliding out.
enum class MiniaturePhase { mini, armed, expanded, leaving };

inline size_t qHash(MiniaturePhase phase, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(phase), seed);
}

class MiniaturePhases {
public:
    MiniaturePhases() = delete;

    // A click on a collapsed or armed miniature closes it.
    static constexpr bool closesOnClick(MiniaturePhase phase)
    {
        return phase == MiniaturePhase::mini || phase == MiniaturePhase::armed;
    }
};
