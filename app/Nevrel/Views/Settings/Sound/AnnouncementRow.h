#pragma once

#include <QUuid>
#include <QWidget>

class SoundTabModel;

// One row of the announcement library: selected background, a click
// selects, the handle or row starts a drag that carries the id as text,
// and every row is a drop target that reorders live while the pointer
// passes over it. The rest of the row's contents are added by the page.
// From the keyboard each row is a Tab stop: Space or Return selects it,
// the arrow keys go to the row above or below and select it, and the menu
// key opens its menu. The rows stand in a widget of their own inside the
// library's card; a screen reader reads each as an item of that list.
class AnnouncementRow : public QWidget {
    Q_OBJECT
public:
    AnnouncementRow(SoundTabModel& model, const QUuid& id, bool selected, QWidget* parent = nullptr);

    const QUuid& id() const { return m_id; }
    void setSelected(bool selected);

signals:
    void clicked();
    void renameRequested();
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    SoundTabModel& m_model;
    QUuid m_id;
    bool m_selected;
    QPoint m_pressAt;
    bool m_pressed = false;
};
