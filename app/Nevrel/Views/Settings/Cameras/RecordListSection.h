#pragma once

#include "Views/Settings/Cameras/WebhookEditorSheet.h"

#include <QPointer>
#include <QWidget>

class Card;
class KitButton;
class KitLabel;
class QVBoxLayout;

// The frame of the popup-button and event-rule sections: a section label,
// a card with one row per record (each followed by a divider) and below
// them either the add link or the limit text, and the one editor sheet
// that may be open. The sheet closes with the section.
class RecordListSection : public QWidget {
    Q_OBJECT
public:
    ~RecordListSection() override;

    KitButton* addButton() const { return m_add; }
    KitLabel* limitLabel() const { return m_limit; }
    // The open editor, if any.
    WebhookEditorSheet* openSheet() const { return m_sheet; }

protected:
    RecordListSection(const QString& title, const QString& addTitle, QWidget* parent);

    // Replaces the rows (dropped ones are deleted later, so a row may
    // rebuild the list from its own click).
    void setRows(const QList<QWidget*>& rows);
    // The footer: the limit text when full, else the add link.
    void setFull(bool full, const QString& limitText);
    // Shows the sheet window-modal over the window; it deletes itself when
    // closed.
    void present(WebhookEditorSheet* sheet);
    // Where a caller adds content under the card.
    QVBoxLayout* column() const { return m_column; }

signals:
    void addRequested();

private:
    QVBoxLayout* m_column;
    Card* m_card;
    QList<QWidget*> m_rows;
    QWidget* m_footer;
    KitButton* m_add;
    KitLabel* m_limit;
    QPointer<WebhookEditorSheet> m_sheet;
};
