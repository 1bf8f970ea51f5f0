#include "Views/Kit/ScrollPage.h"

#include "Views/Kit/Card.h"
#include "Views/Kit/FocusScroll.h"
#include "Views/Kit/SectionLabel.h"
#include "Views/Kit/TabOrder.h"

#include <QScrollArea>
#include <QVBoxLayout>

QVBoxLayout* ScrollPage::column(QScrollArea& area, const QMargins& insets, int spacing)
{
    area.setFrameShape(QFrame::NoFrame);
    area.setFocusPolicy(Qt::NoFocus);
    FocusScroll::follow(&area);
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area.viewport()->setAutoFillBackground(false);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(insets);
    stack->setSpacing(spacing);
    return stack;
}

void ScrollPage::show(QScrollArea& area, QVBoxLayout* column)
{
    column->addStretch(1);
    QWidget* content = column->parentWidget();
    area.setWidget(content);
    TabOrder::followLayout(content);
}

QWidget* ScrollPage::labelledCard(const QString& label, Card* card)
{
    auto* box = new QWidget;
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(new SectionLabel(label), 0, Qt::AlignLeft);
    stack->addWidget(card);
    return box;
}
