// Faults planted for the crawl's checks that it finds them. Only the test
// variant of the program (nevrel-planted) is linked with this file, never
// nevrel.
//
// NEVREL_PLANTED_CONTROL names a control's text: each button with that text
// that shows dereferences a null pointer when it is pressed (a click or its
// accessible action), a fault behind a control a person seldom presses. A
// button that can be checked (a chip) does when it toggles after it showed:
// its accessible action toggles it without a click.
//
// NEVREL_PLANTED_KEYBOARD=1 plants two faults of the keyboard: the buttons
// hear no arrow keys (a row of buttons that is one Tab stop, as the settings'
// tab bar, lets the keyboard reach none of its other buttons), and the
// appearance page's colour scheme (a segmented control) is no Tab stop and
// tells a screen reader nothing of what it is: a control drawn by hand.
//
// NEVREL_PLANTED_UNFOCUSABLE names a control's text: each button with that
// text is taken out of the Tab chain.
//
// NEVREL_PLANTED_SLEEP names a control's text or accessible name: each button
// so named holds the event loop for 30 s when it is pressed (a click or its
// accessible action).
//
// NEVREL_PLANTED_COVERED names a control's text: each button with that text
// (and each other control with that accessible name, a segmented control
// drawn by the program) is covered by a widget that paints nothing and
// takes every press of the pointer, so a click on the control does nothing.
//
// NEVREL_PLANTED_RINGLESS names a control's text: each button with that
// text draws no focus ring when the keyboard brings the focus to it.
//
// NEVREL_PLANTED_GREYED names a control's text: each button with that text
// turns greyed for seconds as the pointer's button comes down on it, as a
// button does when a check started a moment before (the wizard's key check
// after Return in its field): the press then does nothing, though nothing
// lies over the button.
//
// NEVREL_PLANTED_LATE names a control's text: each button with that text
// lies under a layer that lets the pointer through (as a popup's ring or
// notice does), and takes the pointer's presses half a second late, as a
// busy program takes them from the X server: nothing keeps the pointer
// from it.
//
// NEVREL_PLANTED_COMES_OVER names a control's text: as the pointer comes onto
// a button with that text, a window of the program's comes over the button
// and stays there for seconds, as a popup does that a console's event opens
// where the pointer is about to press: the press goes to that window.
//
// NEVREL_PLANTED_LATE_CLOSE names a dialog's title: Escape closes such a
// dialog seconds late, as a busy program closes it, the question holding
// off every other window meanwhile.
//
// NEVREL_PLANTED_UNDER names a text field's placeholder: each such field
// lies under a layer as large as it that lets the pointer through, first
// among its siblings, as NEVREL_PLANTED_LATE's buttons do: nothing keeps
// the pointer from it.
//
// NEVREL_PLANTED_SLOW_TAB names milliseconds: each Tab that moves the
// keyboard focus holds the event loop that long first, below what counts as
// a hang, so that walking a window with Tab is slow and nothing else is.
//
// NEVREL_PLANTED_TAB_ELSEWHERE=1 lets no Tab (nor Ctrl+Tab or Shift+Tab)
// reach the program's windows, as when the keys go to another window a
// moment longer on a busy machine: the keyboard focus never moves.
//
// NEVREL_PLANTED_ARRIVING=1 lets every window (menus and the tray icon
// aside) slide into its place for seconds after it shows, as a window still
// arriving does on a busy machine, and the tray icon take each press of the
// pointer a second late; each button that shows and each press of the
// pointer on a button is written to the program's output with the button's
// name.

#include "Views/Kit/KitAccessibility.h"
#include "Views/Kit/TokenSegmented.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

void dereferenceNull()
{
    // Read through a volatile, so the compiler cannot see it is null.
    static int* volatile nothing = nullptr;
    *nothing = 1;
}

// Plants a fault into each button with the given text (or accessible name)
// as it first shows.
class ButtonPlanter : public QObject {
public:
    ButtonPlanter(QString name, std::function<void(QAbstractButton*)> plant, QObject* parent)
        : QObject(parent)
        , m_name(std::move(name))
        , m_plant(std::move(plant))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* button = qobject_cast<QAbstractButton*>(watched);
            if (button != nullptr && (button->text() == m_name || button->accessibleName() == m_name) &&
                !button->property("nevrelPlanted").toBool()) {
                button->setProperty("nevrelPlanted", true);
                m_plant(button);
            }
        }
        return false;
    }

private:
    QString m_name;
    std::function<void(QAbstractButton*)> m_plant;
};

// Paints nothing and keeps every press of the pointer for itself.
class PressTaker : public QWidget {
public:
    explicit PressTaker(QWidget* covered)
        : QWidget(covered)
    {
        setGeometry(covered->rect());
        covered->installEventFilter(this);
        show();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
};

// Covers each control other than a button whose accessible name is the given
// one as it first shows.
class ControlCoverer : public QObject {
public:
    ControlCoverer(QString name, QObject* parent)
        : QObject(parent)
        , m_name(std::move(name))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && qobject_cast<QAbstractButton*>(widget) == nullptr &&
                widget->accessibleName() == m_name && !widget->property("nevrelPlanted").toBool()) {
                widget->setProperty("nevrelPlanted", true);
                new PressTaker(widget);
            }
        }
        return false;
    }

private:
    QString m_name;
};

// Keeps the focus ring of each button with the given text from painting: the
// ring paints while its control holds the focus, around it.
class RingRemover : public QObject {
public:
    RingRemover(QString text, QObject* parent)
        : QObject(parent)
        , m_text(std::move(text))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || watched->objectName() != QStringLiteral("focusRing"))
            return false;
        auto* ring = qobject_cast<QWidget*>(watched);
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (ring == nullptr || button == nullptr || button->text() != m_text)
            return false;
        const QRect around(ring->mapToGlobal(QPoint(0, 0)), ring->size());
        return around.contains(button->mapToGlobal(button->rect().center()));
    }

private:
    QString m_text;
};

// Greys the button it watches for a while as the pointer's button comes down
// on it, before the button takes the press.
class Greyer : public QObject {
public:
    explicit Greyer(QAbstractButton* button)
        : QObject(button)
    {
        button->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* button = static_cast<QAbstractButton*>(watched);
        if (event->type() == QEvent::MouseButtonPress && button->isEnabled()) {
            button->setEnabled(false);
            QTimer::singleShot(greyedMilliseconds, button, [button] { button->setEnabled(true); });
            return true;
        }
        return false;
    }

private:
    static constexpr int greyedMilliseconds = 6000;
};

// A layer as large as the control it watches that lets the pointer
// through, first among the control's siblings: a look at the point through
// the accessibility tree finds it before the control, as it finds a
// popup's picture before the buttons drawn over it.
class PassThroughLayer : public QObject {
public:
    explicit PassThroughLayer(QWidget* control)
        : QObject(control)
        , m_layer(new QWidget(control->parentWidget()))
    {
        m_layer->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_layer->setGeometry(control->geometry());
        m_layer->lower();
        m_layer->show();
        control->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            m_layer->setGeometry(static_cast<QWidget*>(watched)->geometry());
        return false;
    }

private:
    QPointer<QWidget> m_layer;
};

// Lays a PassThroughLayer over the button it watches; the button's pointer
// events reach it late, in their order.
class LatePointer : public QObject {
public:
    explicit LatePointer(QAbstractButton* button)
        : QObject(button)
    {
        new PassThroughLayer(button);
        button->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* button = static_cast<QAbstractButton*>(watched);
        if (m_passing || (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
                          event->type() != QEvent::MouseMove))
            return false;
        std::shared_ptr<QMouseEvent> late(static_cast<QMouseEvent*>(event)->clone());
        QTimer::singleShot(lateMilliseconds, button, [this, button, late] {
            m_passing = true;
            QCoreApplication::sendEvent(button, late.get());
            m_passing = false;
        });
        return true;
    }

private:
    static constexpr int lateMilliseconds = 500;
    bool m_passing = false;
};

// Shows a window of the program's over the button it watches as the pointer
// comes onto the button, for seconds, each time.
class ComingOver : public QObject {
public:
    explicit ComingOver(QAbstractButton* button)
        : QObject(button)
    {
        button->installEventFilter(this);
    }

    ~ComingOver() override { delete m_window.data(); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Enter)
            return false;
        QWidget* window = m_window.data();
        if (window != nullptr && window->isVisible())
            return false;
        auto* button = static_cast<QAbstractButton*>(watched);
        if (window == nullptr) {
            window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
            window->setAttribute(Qt::WA_ShowWithoutActivating);
            window->setWindowTitle(QStringLiteral("Darüber"));
            m_window = window;
        }
        window->setGeometry(QRect(button->mapToGlobal(QPoint(-20, -20)), button->size() + QSize(40, 40)));
        window->show();
        QTimer::singleShot(overMilliseconds, window, &QWidget::hide);
        return false;
    }

private:
    // Longer than the crawler's two tries at a press.
    static constexpr int overMilliseconds = 12000;
    QPointer<QWidget> m_window;
};

// Closes each dialog with the given title seconds after Escape asked for it.
class LateClose : public QObject {
public:
    LateClose(QString title, QObject* parent)
        : QObject(parent)
        , m_title(std::move(title))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::KeyPress || widget == nullptr ||
            static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
            return false;
        auto* dialog = qobject_cast<QDialog*>(widget->window());
        if (dialog == nullptr || dialog->windowTitle() != m_title)
            return false;
        if (!dialog->property("nevrelClosing").toBool()) {
            dialog->setProperty("nevrelClosing", true);
            std::fprintf(stderr, "planted: \"%s\" closes late\n", qPrintable(m_title));
            QTimer::singleShot(lateMilliseconds, dialog, [dialog] {
                dialog->setProperty("nevrelClosing", false);
                dialog->reject();
            });
        }
        return true;
    }

private:
    // Longer than the crawler takes to its next press.
    static constexpr int lateMilliseconds = 4000;
    QString m_title;
};

// Lays a PassThroughLayer over each text field with the given placeholder,
// as it first shows.
class FieldLayerPlanter : public QObject {
public:
    FieldLayerPlanter(QString placeholder, QObject* parent)
        : QObject(parent)
        , m_placeholder(std::move(placeholder))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* field = qobject_cast<QLineEdit*>(watched);
        if (event->type() == QEvent::Show && field != nullptr && field->placeholderText() == m_placeholder &&
            !field->property("nevrelPlanted").toBool()) {
            field->setProperty("nevrelPlanted", true);
            new PassThroughLayer(field);
        }
        return false;
    }

private:
    QString m_placeholder;
};

class ArrivalPlanter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The tray icon takes the pointer's presses late, as a busy program
        // takes them from the X server: what a press opens comes a while
        // after the program answered the next call.
        if (!m_passing && watched->inherits("QSystemTrayIconSys") &&
            (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
             event->type() == QEvent::MouseButtonDblClick)) {
            std::shared_ptr<QMouseEvent> late(static_cast<QMouseEvent*>(event)->clone());
            QTimer::singleShot(lateTrayMilliseconds, watched, [this, watched, late] {
                m_passing = true;
                QCoreApplication::sendEvent(watched, late.get());
                m_passing = false;
            });
            return true;
        }
        // Which button each press of the pointer reached, for the check that
        // a press goes where it was meant to. A press soon after a click at
        // the same place (a toggle pressed again under its new name) comes
        // as a double click, which a button takes as a press.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            if (auto* button = qobject_cast<QAbstractButton*>(watched)) {
                std::fprintf(stderr, "planted: the pointer pressed \"%s\"%s\n", qPrintable(nameOf(button)),
                             event->type() == QEvent::MouseButtonDblClick ? " (a double click)" : "");
            }
        }
        if (event->type() == QEvent::Show) {
            auto* button = qobject_cast<QAbstractButton*>(watched);
            if (button != nullptr && !button->property("nevrelNamed").toBool()) {
                button->setProperty("nevrelNamed", true);
                std::fprintf(stderr, "planted: a button \"%s\" shows\n", qPrintable(nameOf(button)));
            }
        }
        auto* window = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Show || window == nullptr || !window->isWindow() ||
            window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip ||
            window->property("nevrelArriving").toBool() || window->inherits("QSystemTrayIconSys"))
            return false;
        window->setProperty("nevrelArriving", true);
        // Once the window manager has placed it: from below its place, up.
        QTimer::singleShot(0, window, [window] {
            const QPoint place = window->pos();
            auto* slide = new QPropertyAnimation(window, "pos", window);
            slide->setDuration(arrivalMilliseconds);
            slide->setStartValue(place + QPoint(0, 360));
            slide->setEndValue(place);
            slide->start(QAbstractAnimation::DeleteWhenStopped);
            QObject::connect(slide, &QObject::destroyed, window,
                             [window] { window->setProperty("nevrelArriving", false); });
        });
        return false;
    }

private:
    static QString nameOf(const QAbstractButton* button)
    {
        return button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
    }

    static constexpr int arrivalMilliseconds = 2500;
    static constexpr int lateTrayMilliseconds = 1000;
    bool m_passing = false;
};

class UnfocusablePlanter : public QObject {
public:
    UnfocusablePlanter(QString text, QObject* parent)
        : QObject(parent)
        , m_text(std::move(text))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A button may take its text after it shows: it is looked at as it
        // paints.
        if (event->type() == QEvent::Show || event->type() == QEvent::Paint) {
            auto* button = qobject_cast<QAbstractButton*>(watched);
            if (button != nullptr && button->text() == m_text && button->focusPolicy() != Qt::NoFocus)
                button->setFocusPolicy(Qt::NoFocus);
        }
        return false;
    }

private:
    QString m_text;
};

class KeyboardFaultPlanter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && qobject_cast<QAbstractButton*>(watched) != nullptr) {
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down:
                return true;
            default:
                break;
            }
        }
        if (event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && widget->accessibleName() == QStringLiteral("Farbschema")) {
                widget->setFocusPolicy(Qt::NoFocus);
            }
        }
        return false;
    }
};

// Holds the event loop for a while before each Tab reaches the control that
// has the keyboard focus.
class SlowTab : public QObject {
public:
    SlowTab(int milliseconds, QObject* parent)
        : QObject(parent)
        , m_milliseconds(milliseconds)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A key the focused control does not take goes on to its parents:
        // held once, where it arrives first.
        if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
                QThread::msleep(m_milliseconds);
        }
        return false;
    }

private:
    int m_milliseconds;
};

// Takes every Tab before it reaches a window of the program.
class TabElsewhere : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease &&
            event->type() != QEvent::ShortcutOverride)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key == Qt::Key_Tab || key == Qt::Key_Backtab;
    }
};

// The colour scheme (the segmented control that offers "Dunkel") as a
// control drawn by hand without an accessible role: a plain widget, no
// segments. Asked before the kit's own factory.
QAccessibleInterface* withoutRole(const QString& className, QObject* object)
{
    auto* control = qobject_cast<TokenSegmented*>(object);
    if (control == nullptr || className != QLatin1String("TokenSegmented")) {
        return nullptr;
    }
    const QList<TokenSegmented::Option>& options = control->options();
    const bool scheme = std::any_of(options.cbegin(), options.cend(), [](const TokenSegmented::Option& option) {
        return option.title == QStringLiteral("Dunkel");
    });
    return scheme ? new QAccessibleWidget(control) : nullptr;
}

void plantFault()
{
    QCoreApplication* application = QCoreApplication::instance();
    const QString text = qEnvironmentVariable("NEVREL_PLANTED_CONTROL");
    if (!text.isEmpty())
        application->installEventFilter(new ButtonPlanter(
            text,
            [](QAbstractButton* button) {
                if (button->isCheckable())
                    QObject::connect(button, &QAbstractButton::toggled, button, [] { dereferenceNull(); });
                else
                    QObject::connect(button, &QAbstractButton::clicked, button, [] { dereferenceNull(); });
            },
            application));
    const QString unfocusable = qEnvironmentVariable("NEVREL_PLANTED_UNFOCUSABLE");
    if (!unfocusable.isEmpty())
        application->installEventFilter(new UnfocusablePlanter(unfocusable, application));
    const QString sleeping = qEnvironmentVariable("NEVREL_PLANTED_SLEEP");
    if (!sleeping.isEmpty())
        application->installEventFilter(new ButtonPlanter(
            sleeping,
            [](QAbstractButton* button) {
                QObject::connect(button, &QAbstractButton::clicked, button, [] { QThread::sleep(30); });
            },
            application));
    const QString covered = qEnvironmentVariable("NEVREL_PLANTED_COVERED");
    if (!covered.isEmpty()) {
        application->installEventFilter(new ButtonPlanter(
            covered, [](QAbstractButton* button) { new PressTaker(button); }, application));
        application->installEventFilter(new ControlCoverer(covered, application));
    }
    const QString ringless = qEnvironmentVariable("NEVREL_PLANTED_RINGLESS");
    if (!ringless.isEmpty())
        application->installEventFilter(new RingRemover(ringless, application));
    const QString greyed = qEnvironmentVariable("NEVREL_PLANTED_GREYED");
    if (!greyed.isEmpty())
        application->installEventFilter(new ButtonPlanter(
            greyed, [](QAbstractButton* button) { new Greyer(button); }, application));
    const QString late = qEnvironmentVariable("NEVREL_PLANTED_LATE");
    if (!late.isEmpty())
        application->installEventFilter(new ButtonPlanter(
            late, [](QAbstractButton* button) { new LatePointer(button); }, application));
    const QString comesOver = qEnvironmentVariable("NEVREL_PLANTED_COMES_OVER");
    if (!comesOver.isEmpty())
        application->installEventFilter(new ButtonPlanter(
            comesOver, [](QAbstractButton* button) { new ComingOver(button); }, application));
    const QString lateClose = qEnvironmentVariable("NEVREL_PLANTED_LATE_CLOSE");
    if (!lateClose.isEmpty())
        application->installEventFilter(new LateClose(lateClose, application));
    const QString under = qEnvironmentVariable("NEVREL_PLANTED_UNDER");
    if (!under.isEmpty())
        application->installEventFilter(new FieldLayerPlanter(under, application));
    const int slowTab = qEnvironmentVariableIntValue("NEVREL_PLANTED_SLOW_TAB");
    if (slowTab > 0)
        application->installEventFilter(new SlowTab(slowTab, application));
    if (qEnvironmentVariableIntValue("NEVREL_PLANTED_TAB_ELSEWHERE") == 1)
        application->installEventFilter(new TabElsewhere(application));
    if (qEnvironmentVariableIntValue("NEVREL_PLANTED_ARRIVING") == 1)
        application->installEventFilter(new ArrivalPlanter(application));
    if (qEnvironmentVariableIntValue("NEVREL_PLANTED_KEYBOARD") == 1) {
        application->installEventFilter(new KeyboardFaultPlanter(application));
        // The factory installed last is asked first.
        KitAccessibility::install();
        QAccessible::installFactory(&withoutRole);
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(plantFault)
