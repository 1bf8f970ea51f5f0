#pragma once

#include <QAbstractButton>

class KitLabel;

// One row of the cameras sidebar: the striped thumbnail, the display name
// and the state line; filled with the accent colour while selected.
class CameraSidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit CameraSidebarRow(QWidget* parent = nullptr);

    void show(const QString& name, const QString& state, bool selected);
    QString nameText() const;
    QString stateText() const;
    bool isSelectedRow() const { return m_selected; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitLabel* m_name;
    KitLabel* m_state;
    bool m_selected = false;
};
