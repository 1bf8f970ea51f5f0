#include "Views/Popup/PanelPlace.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

class PlaceKeeper : public QObject {
public:
    explicit PlaceKeeper(QWidget* panel)
        : QObject(panel)
        , m_panel(panel)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Looked at once Qt has taken all of the change (a move comes after
        // the resize it goes with).
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Expose)
            QTimer::singleShot(0, this, [this] { putBack(); });
        return QObject::eventFilter(watched, event);
    }

private:
    void putBack()
    {
        QWidget* panel = m_panel.data();
        QWindow* handle = panel != nullptr ? panel->windowHandle() : nullptr;
        if (handle == nullptr || !panel->isVisible())
            return;
        const QPoint place = panel->geometry().topLeft();
        if (handle->position() != place)
            handle->setPosition(place);
    }

    QPointer<QWidget> m_panel;
};

} // namespace

void PanelPlace::keep(QWidget* panel)
{
    if (panel == nullptr || panel->windowHandle() == nullptr)
        return;
    panel->windowHandle()->installEventFilter(new PlaceKeeper(panel));
}
