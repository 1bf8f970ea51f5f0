/*
 * Lays out label, card and footer, and keeps the rows and the single editor sheet for the derived
 * sections. They fill the card through setRows(), switch the footer through setFull() and hand
 * over sheets through present().
 */
#include "Views/Settings/Cameras/RecordListSection.h"

#include "Views/Kit/Card.h"
#include "Views/Kit/CardDivider.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/SectionLabel.h"

#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

RecordListSection::RecordListSection(const QString& title, const QString& addTitle, QWidget* parent)
    : QWidget(parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    m_column->addWidget(new SectionLabel(title));
    m_card = new Card(9);
    m_footer = new QWidget;
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(12, 7, 12, 7);
    m_add = KitButton::link(addTitle, Tokens::accText, 12);
    connect(m_add, &QAbstractButton::clicked, this, &RecordListSection::addRequested);
    m_limit = new KitLabel(QString(), 12, Tokens::muted);
    footer->addWidget(m_add);
    footer->addWidget(m_limit);
    footer->addStretch(1);
    m_card->addRow(m_footer);
    m_column->addWidget(m_card);
}

RecordListSection::~RecordListSection()
{
    // The sheet's parent may be another widget, so it is deleted explicitly. If it has already
    // closed and deleted itself, the QPointer is null and this does nothing.
    delete m_sheet;
}

void RecordListSection::setRows(const QList<QWidget*>& rows)
{
    for (QWidget* old : std::as_const(m_rows)) {
        old->hide();
        m_card->rows()->removeWidget(old);
        old->deleteLater();
    }
    m_rows.clear();
    // Counting from 0 keeps the footer last: two rows take places 0 and 2, their dividers 1 and 3.
    int index = 0;
    for (QWidget* row : rows) {
        auto* divider = new CardDivider;
        m_card->rows()->insertWidget(index++, row);
        m_card->rows()->insertWidget(index++, divider);
        m_rows << row << divider;
    }
}

void RecordListSection::setFull(bool full, const QString& limitText)
{
    m_limit->setText(limitText);
    m_limit->setVisible(full);
    m_add->setVisible(!full);
}

void RecordListSection::present(WebhookEditorSheet* sheet)
{
    // Ends a sheet still open, so at most one exists.
    delete m_sheet;
    m_sheet = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}
