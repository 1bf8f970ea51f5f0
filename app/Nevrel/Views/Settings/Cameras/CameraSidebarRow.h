#pragma once

#include <QAbstractButton>

class CameraThumbnail;
class KitLabel;

// One row of the cameras sidebar: the camera's thumbnail, the display name
// and the state line; filled with the accent colour while selected.
class CameraSidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit CameraSidebarRow(QWidget* parent = nullptr);

    void show(const QString& name, const QString& state, bool selected);
    QString nameText() const;
    QString stateText() const;
    bool isSelectedRow() const { return m_selected; }
    CameraThumbnail* thumbnail() const { return m_thumbnail; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CameraThumbnail* m_thumbnail;
    KitLabel* m_name;
    KitLabel* m_state;
    bool m_selected = false;
};
