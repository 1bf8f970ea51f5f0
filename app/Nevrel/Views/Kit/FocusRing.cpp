#include "Views/Kit/FocusRing.h"

#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>

// Watches one control: its focus, its place and its visibility.
class FocusRing::Tracker : public QObject {
public:
    Tracker(QWidget* control, qreal radius)
        : QObject(control)
        , m_control(control)
        , m_radius(radius)
    {
        setObjectName(QStringLiteral("focusRingTracker"));
        control->installEventFilter(this);
    }
    ~Tracker() override
    {
        // The ring is a child of an ancestor, which may be deleting its
        // children right now (a list of them taken before this control
        // went): deleting it here would leave a dangling entry in that list.
        if (FocusRing* ring = m_ring.data()) {
            ring->hide();
            ring->deleteLater();
        }
    }

    bool keyboard() const { return m_keyboard; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_control) {
            // An ancestor between the control and the ring's host moved.
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                update();
                break;
            default:
                break;
            }
            return false;
        }
        switch (event->type()) {
        case QEvent::FocusIn:
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                m_keyboard = true;
                break;
            case Qt::ActiveWindowFocusReason:
                // The first focus of a dialog or a window that asks for it,
                // just opened, is where the keyboard starts: it shows. Back
                // from another window the ring is as it was.
                if (!m_focusedSinceShown && FocusRing::showsWhenOpened(m_control->window())) {
                    m_keyboard = true;
                }
                break;
            case Qt::PopupFocusReason:
                // Back from a menu: as it was.
                break;
            default:
                m_keyboard = false;
                break;
            }
            m_focusedSinceShown = true;
            update();
            break;
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                m_keyboard = false;
            }
            update();
            break;
        }
        case QEvent::Hide:
            // Its window closed (or it went from the page): the next time
            // it shows, it is as new.
            m_focusedSinceShown = false;
            update();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::ParentChange:
        case QEvent::EnabledChange:
            update();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void update()
    {
        // Showing the ring lays its host out, which may move the control or
        // a widget between them and so ask for an update from inside the
        // show: that update waits until the show is over, and the ring is
        // never taken away while it is being shown.
        if (m_updating) {
            m_again = true;
            return;
        }
        const QPointer<Tracker> alive(this);
        m_updating = true;
        do {
            m_again = false;
            place();
        } while (alive && m_again);
        if (alive) {
            m_updating = false;
        }
    }

    void place()
    {
        FocusRing* ring = m_ring.data();
        const bool wanted = FocusRing::shows(m_control) && m_control->parentWidget() != nullptr;
        if (!wanted) {
            if (ring != nullptr) {
                ring->hide();
            }
            return;
        }
        QWidget* host = hostFor(m_control);
        if (ring != nullptr && ring->parentWidget() != host) {
            ring->hide();
            ring->deleteLater();
            ring = nullptr;
        }
        if (ring == nullptr) {
            ring = new FocusRing(m_control, m_radius, host);
            m_ring = ring;
        }
        // Moves of the widgets in between move the control on the host.
        for (QWidget* between = m_control->parentWidget(); between != nullptr && between != host;
             between = between->parentWidget()) {
            between->installEventFilter(this);
        }
        ring->follow();
    }

    // The nearest ancestor with room for the whole ring, so that a tight
    // parent does not cut it; never beyond a scrolled viewport.
    static QWidget* hostFor(QWidget* control)
    {
        const int outset = FocusRing::gap + FocusRing::width;
        QWidget* host = control->parentWidget();
        QRect area = control->geometry().adjusted(-outset, -outset, outset, outset);
        while (host != nullptr && !host->isWindow() && !host->rect().contains(area) &&
               host->parentWidget() != nullptr && qobject_cast<QAbstractScrollArea*>(host->parentWidget()) == nullptr) {
            area.translate(host->pos());
            host = host->parentWidget();
        }
        return host;
    }

    QWidget* m_control;
    qreal m_radius;
    bool m_keyboard = false;
    bool m_focusedSinceShown = false;
    bool m_updating = false;
    bool m_again = false;
    QPointer<FocusRing> m_ring;
};

FocusRing::FocusRing(QWidget* control, qreal radius, QWidget* host)
    : QWidget(host)
    , m_control(control)
    , m_radius(radius)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void FocusRing::track(QWidget* control, qreal radius)
{
    if (control != nullptr &&
        control->findChild<QObject*>(QStringLiteral("focusRingTracker"), Qt::FindDirectChildrenOnly) == nullptr) {
        new Tracker(control, radius);
    }
}

void FocusRing::showWhenOpened(QWidget* window)
{
    if (window != nullptr) {
        window->setProperty("focusRingWhenOpened", true);
    }
}

bool FocusRing::showsWhenOpened(const QWidget* window)
{
    return window != nullptr &&
           (qobject_cast<const QDialog*>(window) != nullptr || window->property("focusRingWhenOpened").toBool());
}

bool FocusRing::shows(const QWidget* control)
{
    if (control == nullptr || !control->hasFocus() || !control->isVisible() || !control->isEnabled()) {
        return false;
    }
    const auto* tracker = dynamic_cast<const Tracker*>(
        control->findChild<QObject*>(QStringLiteral("focusRingTracker"), Qt::FindDirectChildrenOnly));
    return tracker != nullptr && tracker->keyboard();
}

void FocusRing::follow()
{
    const QWidget* control = m_control.data();
    if (control == nullptr) {
        return;
    }
    const int outset = gap + width;
    const QRect frame(control->mapTo(parentWidget(), QPoint(0, 0)), control->size());
    // Where even the window has no room (a control at its edge), the ring
    // comes closer on that side instead of being cut.
    setGeometry(frame.adjusted(-outset, -outset, outset, outset).intersected(parentWidget()->rect()));
    show();
    raise();
    update();
}

void FocusRing::paintEvent(QPaintEvent*)
{
    const QWidget* control = m_control.data();
    if (control == nullptr) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inner = m_radius == pill ? control->height() / 2.0 : m_radius;
    const qreal half = width / 2.0;
    const qreal radius = inner + gap + half;
    painter.setPen(QPen(ThemeResolver::color(Tokens::focusRing, control), width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius, radius);
}
