#pragma once

#include "Views/Kit/Binding.h"

#include "AppCore/MuteDuration.h"

#include <QWidget>

#include <optional>

class MenuRunner;
class QAbstractButton;
class QLineEdit;

// Edits a mute length as one compact control: a 34-pt number field, a
// 1-pt separator and a unit button ("Minuten"/"Stunden" with an up-down
// chevron) that drops the unit menu, all in the field look.
//
// The typed digits are committed on Return, when the number field loses
// the focus and when the control leaves the screen: a number (blanks
// around it allowed) is clamped into 1...999 and written with the current
// unit, also when unchanged; anything else writes nothing. The field then
// shows the bound value read back. A change of the bound value from
// elsewhere replaces the text only while the number field is not focused.
class DurationField : public QWidget {
    Q_OBJECT
public:
    // The unit menu drops through `menus`, which must outlive the field.
    DurationField(MenuRunner& menus, Binding<MuteDuration> duration, const QString& accessibilityLabel,
                  QWidget* parent = nullptr);

    // What a commit of `text` writes over `current`: none when the text is
    // not a number.
    static std::optional<MuteDuration> committedValue(const QString& text, const MuteDuration& current);

    QLineEdit* numberField() const { return m_number; }
    QAbstractButton* unitButton() const { return m_unit; }
    QString text() const;

    // Takes a change of the bound value (see the class comment).
    void refresh();
    void commit();
    // The unit button's action: drops the menu "Minuten", "Stunden".
    void chooseUnit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showValue();

    MenuRunner& m_menus;
    Binding<MuteDuration> m_duration;
    QLineEdit* m_number;
    QWidget* m_separator;
    QAbstractButton* m_unit;
};
