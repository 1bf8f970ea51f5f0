// A fault planted behind one control, for the crawl's check that it finds
// what lies behind a control a person seldom presses. Only the test variant
// of the program (nevrel-planted) is linked with this file, never nevrel.
//
// The variant reads the control's text from NEVREL_PLANTED_CONTROL: each
// button with that text that shows dereferences a null pointer when it is
// pressed (a click or its accessible action).

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>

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

void plantFault()
{
    const QString text = qEnvironmentVariable("NEVREL_PLANTED_CONTROL");
    if (!text.isEmpty())
        QCoreApplication::instance()->installEventFilter(new FaultPlanter(text, QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(plantFault)
