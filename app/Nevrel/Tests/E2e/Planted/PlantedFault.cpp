// Faults planted for the crawl's checks that it finds them. Only the test
// variant of the program (nevrel-planted) is linked with this file, never
// nevrel.
//
// NEVREL_PLANTED_CONTROL names a control's text: each button with that text
// that shows dereferences a null pointer when it is pressed (a click or its
// accessible action), a fault behind a control a person seldom presses.
//
// NEVREL_PLANTED_KEYBOARD=1 plants two faults of the keyboard: the buttons
// hear no arrow keys (a row of buttons that is one Tab stop, as the settings'
// tab bar, lets the keyboard reach none of its other buttons), and the
// appearance page's colour scheme (a segmented control) is no Tab stop and
// tells a screen reader nothing of what it is: a control drawn by hand.
//
// NEVREL_PLANTED_UNFOCUSABLE names a control's text: each button with that
// text is taken out of the Tab chain.

#include "Views/Kit/KitAccessibility.h"
#include "Views/Kit/TokenSegmented.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace {

void dereferenceNull()
{
    // Read through a volatile, so the compiler cannot see it is null.
    static int* volatile nothing = nullptr;
    *nothing = 1;
}

class FaultPlanter : public QObject {
public:
    FaultPlanter(QString text, QObject* parent)
        : QObject(parent)
        , m_text(std::move(text))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* button = qobject_cast<QAbstractButton*>(watched);
            if (button != nullptr && button->text() == m_text && !button->property("nevrelPlanted").toBool()) {
                button->setProperty("nevrelPlanted", true);
                QObject::connect(button, &QAbstractButton::clicked, button, [] { dereferenceNull(); });
            }
        }
        return false;
    }

private:
    QString m_text;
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
        application->installEventFilter(new FaultPlanter(text, application));
    const QString unfocusable = qEnvironmentVariable("NEVREL_PLANTED_UNFOCUSABLE");
    if (!unfocusable.isEmpty())
        application->installEventFilter(new UnfocusablePlanter(unfocusable, application));
    if (qEnvironmentVariableIntValue("NEVREL_PLANTED_KEYBOARD") == 1) {
        application->installEventFilter(new KeyboardFaultPlanter(application));
        // The factory installed last is asked first.
        KitAccessibility::install();
        QAccessible::installFactory(&withoutRole);
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(plantFault)
