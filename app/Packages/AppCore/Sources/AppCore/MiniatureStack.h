#pragma once

#include "AppCore/MiniaturePhase.h"
#include "AppCore/PopupAnchor.h"
#include "AppCore/PopupStackLayout.h"
#include "AppCore/Rect.h"
#include "AppCore/Size.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <optional>
#include <utility>

// The column of miniatures at a screen edge: the items with their phases
// and last frames, and where each belongs after every change. Owns no
// windows or timers; the presenter moves its windows to the frames the
// operations hand back, and every operation returns only frames that
// changed.
//
// While an item is armed or growing the layout is frozen: miniatures stay
// where they stand and only those after the growing one are packed below
// it, so nothing moves under the pointer.
template <typename ID>
class MiniatureStack {
public:
    struct Item {
        ID id;
        Size fullSize;
        MiniaturePhase phase = MiniaturePhase::mini;
        std::optional<Rect> frame;

        bool operator==(const Item&) const = default;
    };

    using Frames = QHash<ID, Rect>;

    MiniatureStack(PopupAnchor::Horizontal side, Rect visible, double margin, double miniWidth, double gap)
        : m_side(side)
        , m_visible(visible)
        , m_margin(margin)
        , m_miniWidth(miniWidth)
        , m_gap(gap)
    {
    }

    const QList<Item>& items() const { return m_items; }
    std::optional<ID> growingID() const { return m_growingID; }
    PopupAnchor::Horizontal side() const { return m_side; }
    Rect visible() const { return m_visible; }
    double margin() const { return m_margin; }
    double miniWidth() const { return m_miniWidth; }
    double gap() const { return m_gap; }

    std::optional<MiniaturePhase> phase(const ID& id) const
    {
        const Item* item = find(id);
        return item ? std::optional(item->phase) : std::nullopt;
    }

    std::optional<Rect> frame(const ID& id) const
    {
        const Item* item = find(id);
        return item ? item->frame : std::nullopt;
    }

    std::optional<ID> expandedID() const { return firstIn(MiniaturePhase::expanded); }
    std::optional<ID> armedID() const { return firstIn(MiniaturePhase::armed); }
    bool isFrozen() const { return m_growingID.has_value() || armedID().has_value(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    bool contains(const ID& id) const { return find(id) != nullptr; }

    // A change of side, screen or margin lays the column out afresh even
    // while it is frozen.
    Frames update(PopupAnchor::Horizontal side, Rect visible, double margin)
    {
        const bool changed = side != m_side || visible != m_visible || margin != m_margin;
        m_side = side;
        m_visible = visible;
        m_margin = margin;
        return relayout(changed);
    }

    Frames append(const ID& id, Size fullSize)
    {
        if (contains(id)) {
            return {};
        }
        m_items.append(Item{id, fullSize, MiniaturePhase::mini, std::nullopt});
        return relayout(false);
    }

    // Takes effect at the next layout.
    void setFullSize(Size size, const ID& id)
    {
        if (Item* item = find(id)) {
            item->fullSize = size;
        }
    }

    // Arms a collapsed miniature (any other armed one goes back to mini).
    // Never lays out; the caller freezes and relayouts.
    bool arm(const ID& id)
    {
        Item* item = find(id);
        if (!item || item->phase != MiniaturePhase::mini) {
            return false;
        }
        for (Item& other : m_items) {
            if (other.phase == MiniaturePhase::armed) {
                other.phase = MiniaturePhase::mini;
            }
        }
        item->phase = MiniaturePhase::armed;
        return true;
    }

    Frames disarm(const ID& id)
    {
        Item* item = find(id);
        if (!item || item->phase != MiniaturePhase::armed) {
            return {};
        }
        item->phase = MiniaturePhase::mini;
        return relayout(false);
    }

    // Expands a collapsed or armed miniature (collapsing any other expanded
    // one); it grows from its current top edge while the layout is frozen.
    Frames expand(const ID& id)
    {
        Item* item = find(id);
        if (!item || (item->phase != MiniaturePhase::mini && item->phase != MiniaturePhase::armed)) {
            return {};
        }
        for (Item& other : m_items) {
            if (other.phase == MiniaturePhase::expanded) {
                other.phase = MiniaturePhase::mini;
            }
        }
        item->phase = MiniaturePhase::expanded;
        m_growingID = id;
        return relayout(false);
    }

    // Takes the windows' on-screen frames as the items' frames, so that
    // miniatures caught mid-animation stay where they are seen.
    void freeze(const Frames& frames)
    {
        for (Item& item : m_items) {
            if (item.phase == MiniaturePhase::leaving) {
                continue;
            }
            const auto found = frames.constFind(item.id);
            if (found != frames.cend()) {
                item.frame = *found;
            }
        }
    }

    Frames finishGrowing(const ID& id)
    {
        if (m_growingID != id) {
            return {};
        }
        m_growingID.reset();
        return relayout(false);
    }

    Frames collapse(const ID& id)
    {
        Item* item = find(id);
        if (!item || item->phase != MiniaturePhase::expanded) {
            return {};
        }
        item->phase = MiniaturePhase::mini;
        clearGrowing(id);
        return relayout(false);
    }

    // The item keeps its frame and takes no further part in any layout.
    bool beginLeaving(const ID& id)
    {
        Item* item = find(id);
        if (!item || item->phase == MiniaturePhase::leaving) {
            return false;
        }
        clearGrowing(id);
        item->phase = MiniaturePhase::leaving;
        return true;
    }

    Frames remove(const ID& id)
    {
        const auto found =
            std::find_if(m_items.begin(), m_items.end(), [&](const Item& item) { return item.id == id; });
        if (found == m_items.end()) {
            return {};
        }
        m_items.erase(found);
        clearGrowing(id);
        return relayout(false);
    }

    // Computes the frozen layout while frozen (unless forced), else the
    // compact one, stores it and returns the frames that changed.
    Frames relayout(bool force)
    {
        const Frames computed = isFrozen() && !force ? frozenFrames() : compactFrames();
        Frames changed;
        for (Item& item : m_items) {
            const auto found = computed.constFind(item.id);
            if (found == computed.cend()) {
                continue;
            }
            if (item.frame != *found) {
                item.frame = *found;
                changed.insert(item.id, *found);
            }
        }
        return changed;
    }

    // All live miniatures packed from the top of the area down; an expanded
    // one that reaches below the area is lifted onto its bottom edge.
    Frames compactFrames() const
    {
        const QList<const Item*> live = liveItems();
        QList<Size> fullSizes;
        std::optional<int> expandedIndex;
        for (int i = 0; i < live.size(); ++i) {
            fullSizes.append(live.at(i)->fullSize);
            if (!expandedIndex && live.at(i)->phase == MiniaturePhase::expanded) {
                expandedIndex = i;
            }
        }
        const QList<Rect> frames = PopupStackLayout::miniatureFrames(fullSizes, expandedIndex, m_side, m_visible,
                                                                     m_margin, m_miniWidth, m_gap);
        return mapped(live, frames);
    }

    // Items up to the growing one stay where they stand (one without a
    // frame goes below the lowest placed before it), the growing one grows
    // down from its top edge, and the items after it are packed below it.
    Frames frozenFrames() const
    {
        const Rect area = this->area();
        const QList<const Item*> live = liveItems();
        QList<Rect> frames;
        std::optional<int> growingIndex;
        double floorTop = area.maxY();
        std::optional<double> anchorTop;
        for (int i = 0; i < live.size(); ++i) {
            const Item& item = *live.at(i);
            const bool growing = m_growingID && item.id == *m_growingID;
            if (growing) {
                growingIndex = i;
            }
            const Size size = sizeOf(item, area);
            double top = 0.0;
            if (growing || !anchorTop) {
                top = item.frame ? item.frame->maxY() : floorTop;
            } else {
                top = *anchorTop;
            }
            const Rect frame = PopupStackLayout::miniatureFrame(size, top, m_side, area);
            if (growing || anchorTop) {
                anchorTop = frame.minY() - m_gap;
            }
            floorTop = std::min(floorTop, frame.minY() - m_gap);
            frames.append(frame);
        }
        if (growingIndex) {
            frames = PopupStackLayout::liftExpanded(frames, *growingIndex, m_side, area, m_gap);
        }
        return mapped(live, frames);
    }

private:
    Rect area() const { return PopupStackLayout::miniatureArea(m_visible, m_margin); }

    const Item* find(const ID& id) const
    {
        for (const Item& item : m_items) {
            if (item.id == id) {
                return &item;
            }
        }
        return nullptr;
    }

    Item* find(const ID& id) { return const_cast<Item*>(std::as_const(*this).find(id)); }

    std::optional<ID> firstIn(MiniaturePhase phase) const
    {
        for (const Item& item : m_items) {
            if (item.phase == phase) {
                return item.id;
            }
        }
        return std::nullopt;
    }

    void clearGrowing(const ID& id)
    {
        if (m_growingID == id) {
            m_growingID.reset();
        }
    }

    QList<const Item*> liveItems() const
    {
        QList<const Item*> live;
        for (const Item& item : m_items) {
            if (item.phase != MiniaturePhase::leaving) {
                live.append(&item);
            }
        }
        return live;
    }

    Size sizeOf(const Item& item, Rect area) const
    {
        return PopupStackLayout::miniatureSize(item.fullSize, item.phase == MiniaturePhase::expanded, area,
                                               m_miniWidth);
    }

    static Frames mapped(const QList<const Item*>& live, const QList<Rect>& frames)
    {
        Frames result;
        for (int i = 0; i < live.size() && i < frames.size(); ++i) {
            result.insert(live.at(i)->id, frames.at(i));
        }
        return result;
    }

    QList<Item> m_items;
    std::optional<ID> m_growingID;
    PopupAnchor::Horizontal m_side;
    Rect m_visible;
    double m_margin;
    double m_miniWidth;
    double m_gap;
};
