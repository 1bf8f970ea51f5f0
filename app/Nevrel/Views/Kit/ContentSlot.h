#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

// A place in a page that holds one built part. The part is built again
// only when what it shows changes (its signature); otherwise the controls
// in it take the current values in place, so a control under the pointer
// or with the keyboard focus lives on. A part built anew gives the
// keyboard focus back to its control of the same object name, when the old
// part's one had it (a choice that changes what the part shows). No
// signature: the slot is empty and hidden.
class ContentSlot : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*()>;

    explicit ContentSlot(QWidget* parent = nullptr);

    // Shows the part for `signature`; returns whether it was built anew.
    bool show(const std::optional<QString>& signature, const Builder& build);
    QWidget* part() const { return m_part; }

    // Lets the kit controls inside `root` take their bound values.
    static void refreshControls(QWidget* root);

private:
    QVBoxLayout* m_layout;
    QWidget* m_part = nullptr;
    std::optional<QString> m_signature;
};
