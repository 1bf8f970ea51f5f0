#pragma once

#include "Views/Kit/Binding.h"

#include <QAbstractButton>
#include <QList>
#include <QVariant>

class MenuRunner;

// A compact single-choice field: the title of the current value and an
// up-down chevron in the field look; a click drops a menu of all titles
// with the current one checked over the field, and choosing writes the
// option's value. Equal values: the first option of them wins everywhere.
class PopUpField : public QAbstractButton {
    Q_OBJECT
public:
    struct Option {
        QVariant value;
        QString title;
    };

    // The menu drops through `menus`, which must outlive the field.
    PopUpField(MenuRunner& menus, Binding<QVariant> selection, QList<Option> options, QWidget* parent = nullptr);

    // The first option's title whose value equals the selection; empty when
    // none does.
    QString currentTitle() const;
    std::optional<int> selectedIndex() const;
    void refresh();
    // Replaces the options in place: the field stays, also while its own
    // menu is open or its own choice is being written.
    void setOptions(QList<Option> options);
    const QList<Option>& options() const { return m_options; }
    // The button's action: drops the menu.
    void present();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MenuRunner& m_menus;
    Binding<QVariant> m_selection;
    QList<Option> m_options;
};
