#include "Views/Kit/TokenTextField.h"

#include "Views/Kit/KitPainter.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include <cmath>

TokenTextField::TokenTextField(const QString& placeholder, Binding<QString> text, Look look, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_look(look)
    , m_editor(new QLineEdit(this))
{
    auto* layout = new QHBoxLayout(this);
    const int v = static_cast<int>(std::lround(look.vertical));
    const int h = static_cast<int>(std::lround(look.horizontal));
    layout->setContentsMargins(h, v, h, v);
    layout->addWidget(m_editor);
    m_editor->setFrame(false);
    m_editor->setFont(ThemeResolver::font(look.fontSize));
    m_editor->setPlaceholderText(placeholder);
    // A screen reader takes the placeholder for a hint, not for the field's
    // name: the field is named by it until its owner names it otherwise.
    m_editor->setAccessibleName(placeholder);
    m_editor->setEchoMode(look.secure ? QLineEdit::Password : QLineEdit::Normal);
    m_editor->setText(m_text.get());
    m_editor->setAttribute(Qt::WA_TranslucentBackground);
    connect(m_editor, &QLineEdit::textEdited, this, [this](const QString& edited) { m_text.set(edited); });
    m_editor->installEventFilter(this);
    applyColours();
}

bool TokenTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void TokenTextField::refresh()
{
    const QString current = m_text.get();
    if (m_editor->text() != current) {
        m_editor->setText(current);
    }
}

void TokenTextField::applyColours()
{
    const QColor text = ThemeResolver::color(Tokens::fg, this);
    if (m_editor->palette().color(QPalette::Text) == text &&
        m_editor->palette().color(QPalette::Base) == QColor(Qt::transparent)) {
        return;
    }
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, ThemeResolver::color(Tokens::muted, this));
    m_editor->setPalette(palette);
}

void TokenTextField::paintEvent(QPaintEvent*)
{
    applyColours();
    QPainter painter(this);
    KitPainter::fieldBackground(painter, rect(), m_look.radius, ThemeResolver::isDark(this));
    if (m_editor->hasFocus()) {
        KitPainter::editingBorder(painter, rect(), m_look.radius, ThemeResolver::color(Tokens::accent, this));
    }
}

void TokenTextField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange) {
        applyColours();
    }
}
