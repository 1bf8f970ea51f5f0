#include "Views/Settings/Cameras/WebhookEditorSheet.h"

#include "Views/Kit/FormLine.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Settings/Cameras/WebhookTestResult.h"

#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

WebhookEditorSheet::WebhookEditorSheet(std::function<void()> onDelete, Tester tester, QWidget* parent)
    : QDialog(parent)
    , m_onDelete(std::move(onDelete))
    , m_tester(std::move(tester))
{
    setWindowModality(Qt::WindowModal);
    setModal(true);
    setFixedWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(11);
    m_heading = new KitLabel(QString(), 15, Tokens::fg, QFont::Bold);
    column->addWidget(m_heading);
    m_form = new QVBoxLayout;
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setSpacing(11);
    column->addLayout(m_form);
}

QWidget* WebhookEditorSheet::leading(QWidget* content, QWidget* trailing)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(content);
    if (trailing != nullptr) {
        row->addWidget(trailing);
    }
    row->addStretch(1);
    return box;
}

QVariant WebhookEditorSheet::soundValue(const std::optional<QUuid>& id)
{
    return id ? QVariant(*id) : QVariant();
}

std::optional<QUuid> WebhookEditorSheet::soundId(const QVariant& value)
{
    return value.isValid() ? std::optional<QUuid>(value.toUuid()) : std::nullopt;
}

void WebhookEditorSheet::addWarningLines()
{
    m_warning = new KitLabel(QString(), 11);
    m_warning->setWrapping(true);
    m_warning->setColourSource([](const QWidget* w) { return ThemeResolver::systemOrange(w); });
    m_warningLine = new FormLine(QString(), m_warning);
    m_form->addWidget(m_warningLine);
    m_limit = new KitLabel(QString(), 11, Tokens::muted);
    m_limitLine = new FormLine(QString(), m_limit);
    m_form->addWidget(m_limitLine);
}

void WebhookEditorSheet::finishLayout()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    m_result = new WebhookTestResult;
    column->addWidget(m_result);

    m_buttons.test = KitButton::field(QStringLiteral("Testen"), 13, 5, 12);
    connect(m_buttons.test, &QAbstractButton::clicked, this, &WebhookEditorSheet::runTest);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(m_buttons.test);
    if (m_onDelete) {
        m_buttons.remove = KitButton::link(QStringLiteral("Entfernen"), Tokens::muted, 12);
        connect(m_buttons.remove, &QAbstractButton::clicked, this, [this] {
            m_onDelete();
            accept();
        });
        row->addWidget(m_buttons.remove);
    }
    row->addStretch(1);
    m_buttons.cancel = KitButton::field(QStringLiteral("Abbrechen"), 13, 5, 12);
    connect(m_buttons.cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    row->addWidget(m_buttons.cancel);
    m_buttons.save = KitButton::accent(QStringLiteral("Sichern"), 13, 5, 14);
    connect(m_buttons.save, &QAbstractButton::clicked, this, [this] {
        if (!canSave()) {
            return;
        }
        save();
        accept();
    });
    row->addWidget(m_buttons.save);
    column->addLayout(row);
}

void WebhookEditorSheet::refresh()
{
    refreshFields();
    const auto warningText = warning();
    m_warning->setText(warningText.value_or(QString()));
    m_warningLine->setHidden(!warningText);
    const auto limit = editorModel().limitText();
    m_limit->setText(limit.value_or(QString()));
    m_limitLine->setHidden(!limit);
    const WebhookTestState& test = editorModel().test();
    m_result->setState(test);
    m_buttons.test->setText(test.buttonTitle());
    m_buttons.test->setEnabled(canTest() && m_tester);
    m_buttons.save->setEnabled(canSave());
    m_buttons.test->updateGeometry();
    // 480 wide; the height follows the lines shown.
    QLayout* column = layout();
    column->invalidate();
    setFixedHeight(column->hasHeightForWidth() ? column->totalHeightForWidth(width())
                                               : column->totalSizeHint().height());
}

void WebhookEditorSheet::setEntryFull(bool full)
{
    editorModel().setEntryFull(full);
    refresh();
}

void WebhookEditorSheet::runTest()
{
    if (!canTest() || !m_tester) {
        return;
    }
    const CameraAction request = startTest();
    refresh();
    QPointer<WebhookEditorSheet> self(this);
    m_tester(request, [self](const CameraActionRunner::Result& result) {
        if (WebhookEditorSheet* sheet = self.data()) {
            sheet->testFinished(WebhookTestState::of(result));
        }
    });
}

void WebhookEditorSheet::testFinished(const WebhookTestState& outcome)
{
    editorModel().finishTest(outcome);
    refresh();
}

void WebhookEditorSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The default button acts only while it is enabled.
        if (m_buttons.save->isEnabled()) {
            m_buttons.save->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WebhookEditorSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeResolver::color(Tokens::win, this));
}
