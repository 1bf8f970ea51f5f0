#include "Views/Settings/Sound/AnnouncementRow.h"

#include "Views/Common/Tokens.h"
#include "Views/Kit/AccessibleList.h"
#include "Views/Kit/Card.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Kit/SelectedState.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Settings/Sound/SoundTabModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

AnnouncementRow::AnnouncementRow(SoundTabModel& model, const QUuid& id, bool selected, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_id(id)
    , m_selected(selected)
{
    setAcceptDrops(true);
    AccessibleList::markItem(this);
    SelectedState::mark(this, selected);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::track(this, 4);
}

void AnnouncementRow::setSelected(bool selected)
{
    if (m_selected != selected) {
        m_selected = selected;
        SelectedState::mark(this, selected);
        update();
    }
}

void AnnouncementRow::paintEvent(QPaintEvent*)
{
    if (m_selected) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Within the card's border and rounded corners, not over them.
        const Card* card = nullptr;
        for (const QWidget* up = parentWidget(); up != nullptr && card == nullptr; up = up->parentWidget()) {
            card = qobject_cast<const Card*>(up);
        }
        if (card != nullptr) {
            const qreal inset = 1;
            QPainterPath inside;
            inside.addRoundedRect(QRectF(card->rect()).adjusted(inset, inset, -inset, -inset), card->radius() - inset,
                                  card->radius() - inset);
            painter.setClipPath(inside.translated(-QPointF(mapTo(card, QPoint(0, 0)))));
        }
        painter.fillRect(rect(), ThemeResolver::color(Tokens::accSoft, this));
    }
}

void AnnouncementRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressAt = event->position().toPoint();
        m_pressed = true;
    }
}

void AnnouncementRow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || (event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    m_pressed = false;
    m_model.beginDrag(m_id);
    auto* mime = new QMimeData;
    mime->setText(m_id.toString(QUuid::WithoutBraces));
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(mime);
    SoundTabModel& model = m_model;
    drag->exec(Qt::MoveAction);
    // Dropped on a row, elsewhere or nowhere: the drag is over.
    model.endDrag();
}

void AnnouncementRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_pressed = false;
        emit clicked();
    }
    m_pressed = false;
}

void AnnouncementRow::contextMenuEvent(QContextMenuEvent* event)
{
    // Not run in a loop of its own: the page may lay the row out anew while
    // the menu is open, and the menu then goes with it.
    // A choice is told once the menu has handled its click: what it asks
    // next runs an event loop of its own, in which the page (and the row
    // and menu with it) may go.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Umbenennen …"), this, [this] {
        QMetaObject::invokeMethod(this, &AnnouncementRow::renameRequested, Qt::QueuedConnection);
    });
    menu->addAction(QStringLiteral("Löschen"), this, [this] {
        QMetaObject::invokeMethod(this, &AnnouncementRow::deleteRequested, Qt::QueuedConnection);
    });
    menu->popup(event->globalPos());
}

void AnnouncementRow::keyPressEvent(QKeyEvent* event)
{
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        if (!event->isAutoRepeat()) {
            emit clicked();
        }
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        event->accept();
        // The rows stand one below the other in their card.
        AnnouncementRow* next = nullptr;
        const bool up = event->key() == Qt::Key_Up;
        if (parentWidget() != nullptr) {
            for (AnnouncementRow* row : parentWidget()->findChildren<AnnouncementRow*>(Qt::FindDirectChildrenOnly)) {
                const bool beyond = up ? row->y() < y() : row->y() > y();
                if (row->isVisible() && beyond &&
                    (next == nullptr || (up ? row->y() > next->y() : row->y() < next->y()))) {
                    next = row;
                }
            }
        }
        if (next != nullptr) {
            next->setFocus(up ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            emit next->clicked();
        }
        return;
    }
    default:
        QWidget::keyPressEvent(event);
        return;
    }
}

void AnnouncementRow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasText() || !m_model.validateDrop()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    m_model.dropEntered(m_id);
}

void AnnouncementRow::dragMoveEvent(QDragMoveEvent* event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void AnnouncementRow::dropEvent(QDropEvent* event)
{
    event->setDropAction(Qt::MoveAction);
    event->setAccepted(m_model.performDrop());
}
