#include "KeyboardWalk.h"

#include "Views/Kit/DurationField.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Kit/RovingFocus.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Kit/TokenTextField.h"
#include "Views/Settings/Sound/AnnouncementRow.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"
#include "Views/Common/Tokens.h"
#include "XTestKeyboard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHash>
#include <QLineEdit>
#include <QScrollBar>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>

namespace {

// A change a person sees: one channel differs by more than this.
constexpr int visibleChange = 40;

bool isControl(const QWidget* widget)
{
    if (!widget->isVisible() || !widget->isEnabled() || widget->objectName() == QStringLiteral("focusRing")) {
        return false;
    }
    if (qobject_cast<const QScrollBar*>(widget) != nullptr) {
        return false;
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return !edit->isReadOnly();
    }
    if (qobject_cast<const QAbstractItemView*>(widget) != nullptr) {
        return true;
    }
    if (qobject_cast<const QAbstractScrollArea*>(widget) != nullptr) {
        // A page that scrolls is no control; an area the keys scroll is.
        return (widget->focusPolicy() & Qt::TabFocus) != 0;
    }
    if (qobject_cast<const QAbstractButton*>(widget) != nullptr ||
        qobject_cast<const QAbstractSlider*>(widget) != nullptr || qobject_cast<const QComboBox*>(widget) != nullptr ||
        qobject_cast<const QAbstractSpinBox*>(widget) != nullptr) {
        return true;
    }
    // Our own painted controls that a click chooses with, whatever focus
    // they take.
    if (qobject_cast<const TokenSegmented*>(widget) != nullptr ||
        qobject_cast<const AnnouncementRow*>(widget) != nullptr) {
        return true;
    }
    // Others take the focus a click or Tab gives.
    return (widget->focusPolicy() & (Qt::ClickFocus | Qt::TabFocus)) != 0;
}

// The part of the window the widget can be seen in: the window, cut by
// every scroll area it lies in.
QRect viewOf(const QWidget* widget, QWidget& window)
{
    QRect view = window.rect();
    for (const QWidget* up = widget->parentWidget(); up != nullptr && up != &window; up = up->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up)) {
            const QWidget* port = area->viewport();
            view &= QRect(port->mapTo(&window, QPoint(0, 0)), port->size());
        }
    }
    return view;
}

// The lines along each side of a frame where a focus mark is drawn: the
// four outside it (a ring around the control) and the four just inside it
// (a field's own border, or a ring that came closer at the edge of the
// window), each cut short of the corners. Top, bottom, left, right.
QList<QList<QRect>> markLines(const QRect& frame)
{
    const int outset = FocusRing::gap + FocusRing::width;
    const int across = std::max(2, std::min(frame.height() / 2, frame.width() / 4));
    const int down = std::max(2, std::min(frame.width() / 2, frame.height() / 4));
    const int width = std::max(1, frame.width() - 2 * across);
    const int height = std::max(1, frame.height() - 2 * down);
    QList<QList<QRect>> sides(4);
    for (int step = 0; step < 2 * outset; ++step) {
        sides[0].append(QRect(frame.left() + across, frame.top() - outset + step, width, 1));
        sides[1].append(QRect(frame.left() + across, frame.bottom() + outset - step, width, 1));
        sides[2].append(QRect(frame.left() - outset + step, frame.top() + down, 1, height));
        sides[3].append(QRect(frame.right() + outset - step, frame.top() + down, 1, height));
    }
    return sides;
}

double changedShare(const QImage& a, const QRect& inA, const QImage& b, const QRect& inB)
{
    if (inA.size() != inB.size() || !a.rect().contains(inA) || !b.rect().contains(inB)) {
        return 0.0;
    }
    qint64 changed = 0;
    for (int y = 0; y < inA.height(); ++y) {
        for (int x = 0; x < inA.width(); ++x) {
            const QColor p = a.pixelColor(inA.left() + x, inA.top() + y);
            const QColor q = b.pixelColor(inB.left() + x, inB.top() + y);
            if (std::abs(p.red() - q.red()) > visibleChange || std::abs(p.green() - q.green()) > visibleChange ||
                std::abs(p.blue() - q.blue()) > visibleChange) {
                ++changed;
            }
        }
    }
    return double(changed) / double(qint64(inA.width()) * inA.height());
}

} // namespace

KeyboardWalk::KeyboardWalk(XTestKeyboard& person, QWidget& window)
    : m_person(person)
    , m_window(window)
{
}

QList<QWidget*> KeyboardWalk::controls(QWidget& window)
{
    QList<QWidget*> found;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->window() == &window && isControl(widget)) {
            found.append(widget);
        }
    }
    return found;
}

QString KeyboardWalk::nameOf(const QWidget* control)
{
    if (control == nullptr) {
        return QStringLiteral("(gone)");
    }
    if (!control->accessibleName().isEmpty()) {
        return control->accessibleName();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control);
        button != nullptr && !button->text().isEmpty()) {
        return button->text();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(control);
        edit != nullptr && !edit->placeholderText().isEmpty()) {
        return edit->placeholderText();
    }
    return QString::fromLatin1(control->metaObject()->className()) + QLatin1Char('#') + control->objectName();
}

QWidget* KeyboardWalk::shownBy(QWidget* stop)
{
    // The kit's fields draw the border of their text's focus around the
    // whole field.
    if (stop != nullptr && qobject_cast<QLineEdit*>(stop) != nullptr &&
        (qobject_cast<TokenTextField*>(stop->parentWidget()) != nullptr ||
         qobject_cast<DurationField*>(stop->parentWidget()) != nullptr)) {
        return stop->parentWidget();
    }
    return stop;
}

QWidget* KeyboardWalk::pressAndFollow(XTestKeyboard& person, unsigned int key, bool shift)
{
    QWidget* before = QApplication::focusWidget();
    if (shift) {
        person.type({XK_Shift_L, key});
    } else {
        person.type({key});
    }
    if (!TestEventLoop::waitUntil([before] { return QApplication::focusWidget() != before; }, 3000)) {
        return nullptr;
    }
    // Where the focus went on from there at once (into a page at its top).
    QCoreApplication::processEvents();
    return QApplication::focusWidget();
}

KeyboardWalk::Stop KeyboardWalk::capture(QWidget* focused) const
{
    // A ring that follows the focus is drawn once its control has it.
    if (focused != nullptr) {
        TestEventLoop::waitUntil([focused] { return FocusRing::shows(focused); }, 2000);
    }
    Stop stop;
    stop.widget = focused;
    // Where the controls lie, read before and after the picture: a page
    // that still scrolls to the focus (slowly, on a busy machine) gives a
    // picture that fits no reading, and is taken again once it holds still.
    const auto places = [this] {
        QHash<QWidget*, std::pair<QRect, QRect>> read;
        for (QWidget* control : controls(m_window)) {
            QWidget* shown = shownBy(control);
            read.insert(shown, {QRect(shown->mapTo(&m_window, QPoint(0, 0)), shown->size()), viewOf(shown, m_window)});
        }
        return read;
    };
    QHash<QWidget*, std::pair<QRect, QRect>> before = places();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        stop.shot = ScreenGrab::grab(m_window, 60);
        const QHash<QWidget*, std::pair<QRect, QRect>> after = places();
        if (after == before || waited.elapsed() > 3000) {
            break;
        }
        before = after;
    }
    for (auto place = before.cbegin(); place != before.cend(); ++place) {
        stop.frames.insert(place.key(), place.value().first);
        stop.views.insert(place.key(), place.value().second);
    }
    if (focused != nullptr) {
        // The page is the scroll area's content: the child of its viewport.
        QWidget* shown = shownBy(focused);
        for (QWidget* up = shown->parentWidget(); up != nullptr && up != &m_window; up = up->parentWidget()) {
            QWidget* port = up->parentWidget();
            auto* area = port != nullptr ? qobject_cast<QAbstractScrollArea*>(port->parentWidget()) : nullptr;
            if (area != nullptr && area->viewport() == port) {
                stop.page = up;
                stop.onPage = QRect(shown->mapTo(up, QPoint(0, 0)), shown->size());
                break;
            }
        }
    }
    return stop;
}

bool KeyboardWalk::walk(int maxStops)
{
    m_stops.clear();
    m_before = capture(nullptr);
    for (int i = 0; i < maxStops; ++i) {
        QWidget* focused = pressAndFollow(m_person, XK_Tab);
        if (focused == nullptr) {
            // One stop only: the focus stays where it is.
            return !m_stops.isEmpty();
        }
        if (!m_stops.isEmpty() && focused == m_stops.first().widget) {
            return true;
        }
        m_stops.append(capture(focused));
    }
    return false;
}

QStringList KeyboardWalk::unreached(const QList<QPointer<QWidget>>& wanted) const
{
    QList<const QWidget*> reached;
    for (const Stop& stop : m_stops) {
        reached.append(stop.widget.data());
    }
    // A row that is one Tab stop is reached with any of its buttons.
    for (const RovingFocus* row : m_window.findChildren<RovingFocus*>()) {
        bool rowReached = false;
        for (const QPointer<QAbstractButton>& button : row->buttons()) {
            rowReached = rowReached || reached.contains(button.data());
        }
        if (rowReached) {
            for (const QPointer<QAbstractButton>& button : row->buttons()) {
                reached.append(button.data());
            }
        }
    }
    QStringList missing;
    for (const QPointer<QWidget>& control : wanted) {
        if (control != nullptr && !reached.contains(control.data())) {
            missing.append(nameOf(control));
        }
    }
    return missing;
}

const KeyboardWalk::Stop* KeyboardWalk::reference(qsizetype at, const QWidget* control) const
{
    // Another moment at which the control stood whole in view without the
    // focus, best one where the focus was well away from it: the nearest
    // such stop before or after, else the window before the walk.
    const auto usable = [this, control](const Stop& other, bool apart) {
        const QWidget* focused = other.widget != nullptr ? shownBy(other.widget) : nullptr;
        if (focused == control) {
            return false;
        }
        const QRect frame = other.frames.value(control);
        if (frame.isEmpty() || !other.views.value(control).contains(frame)) {
            return false;
        }
        if (apart && focused != nullptr) {
            const QRect near = other.frames.value(focused).adjusted(-8, -8, 8, 8);
            return !near.intersects(frame.adjusted(-4, -4, 4, 4));
        }
        return true;
    };
    for (const bool apart : {true, false}) {
        for (qsizetype distance = 1; distance < m_stops.size(); ++distance) {
            for (const qsizetype other : {at - distance, at + distance}) {
                if (other >= 0 && other < m_stops.size() && usable(m_stops[other], apart)) {
                    return &m_stops[other];
                }
            }
        }
        if (usable(m_before, apart)) {
            return &m_before;
        }
    }
    return nullptr;
}

QStringList KeyboardWalk::unmarked(bool dark) const
{
    const QColor ring = ThemeResolver::toQColor(Tokens::focusRing.resolved(dark));
    QStringList unmarked;
    for (qsizetype i = 0; i < m_stops.size(); ++i) {
        const Stop& stop = m_stops[i];
        QWidget* control = shownBy(stop.widget.data());
        if (control == nullptr) {
            continue;
        }
        const QRect frame = stop.frames.value(control);
        const Stop* other = reference(i, control);
        if (frame.isEmpty() || other == nullptr) {
            unmarked.append(nameOf(control) + QStringLiteral(" (never seen whole without the focus)"));
            continue;
        }
        const QRect otherFrame = other->frames.value(control);
        const QList<QList<QRect>> here = markLines(frame);
        const QList<QList<QRect>> there = markLines(otherFrame);
        // A kit control's ring is drawn in the design token's colour: the
        // line that changed must be in that colour too.
        const bool tracked =
            control->findChild<QObject*>(QStringLiteral("focusRingTracker"), Qt::FindDirectChildrenOnly) != nullptr;
        // Every side of the control shows it: a mark cut on one side (by a
        // scroll area) is found.
        static const char* const sideNames[] = {"top", "bottom", "left", "right"};
        QStringList unmarkedSides;
        for (qsizetype side = 0; side < here.size(); ++side) {
            double change = 0.0;
            double marked = 0.0;
            for (qsizetype line = 0; line < here[side].size(); ++line) {
                const QRect& a = here[side][line];
                const QRect& b = there[side][line];
                if (!stop.views.value(control).contains(a) || !other->views.value(control).contains(b)) {
                    continue;
                }
                const double changed = changedShare(stop.shot, a, other->shot, b);
                change = std::max(change, changed);
                if (changed >= 0.5) {
                    marked = std::max(marked, tracked ? ScreenGrab::shareNear(stop.shot, a, ring, 40) : 1.0);
                }
            }
            if (change < 0.5 || marked < 0.5) {
                unmarkedSides.append(QStringLiteral("%1 %2/%3")
                                         .arg(QString::fromLatin1(sideNames[side]))
                                         .arg(change, 0, 'f', 2)
                                         .arg(marked, 0, 'f', 2));
            }
        }
        if (!unmarkedSides.isEmpty()) {
            unmarked.append(nameOf(control) + QStringLiteral(" (change/ring colour: ") +
                            unmarkedSides.join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
    }
    return unmarked;
}

QStringList KeyboardWalk::backwards() const
{
    QStringList steps;
    for (qsizetype i = 1; i < m_stops.size(); ++i) {
        const Stop& from = m_stops[i - 1];
        const Stop& to = m_stops[i];
        if (from.page == nullptr || from.page != to.page) {
            continue;
        }
        // Up means above the row the step came from.
        if (to.onPage.bottom() < from.onPage.top()) {
            steps.append(nameOf(from.widget) + QStringLiteral(" → ") + nameOf(to.widget));
        }
    }
    return steps;
}
