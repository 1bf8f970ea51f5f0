/*
 * Builds and drives the dialog frame that the webhook editors derive from. The constructor makes
 * the heading and an empty form; a deriving editor then fills the form, calls addWarningLines and
 * finishLayout, and may call refresh() after that, because refresh() uses the widgets those two
 * create. An edit runs through a binding into the editor's state and ends in refresh(), which
 * reads texts, enabled states and the height back from editorModel(). A test goes out through
 * m_tester and returns through testFinished, which hands the outcome to the model and refreshes
 * again.
 */
#include "Views/Settings/Cameras/WebhookEditorSheet.h"

#include "Views/Kit/FormLine.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/PopUpField.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Kit/TokenTextField.h"
#include "Views/Settings/Cameras/WebhookTestResult.h"

#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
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
    // The form is a layout of its own inside the column: lines added to it later stay below the
    // heading and above the test result and buttons, which finishLayout appends to the column.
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
    // The stretch takes the spare width of the line; without it the content would be pulled wider
    // than its natural size.
    row->addStretch(1);
    return box;
}

namespace {

// An announcement id as a picker value (invalid for none) and back.
QVariant soundValue(const std::optional<QUuid>& id)
{
    // No sound becomes an invalid QVariant, which soundId turns back into an empty optional.
    return id ? QVariant(*id) : QVariant();
}

std::optional<QUuid> soundId(const QVariant& value)
{
    // The test is for a variant without a value, not for a null id: a variant that holds a null
    // QUuid is still valid and would come back as an id.
    return value.isValid() ? std::optional<QUuid>(value.toUuid()) : std::nullopt;
}

} // namespace

void WebhookEditorSheet::setHeading(const QString& text)
{
    m_heading->setText(text);
    // The sheet has no title bar; a screen reader names it by its heading.
    setAccessibleName(text);
}

// The bindings are captured by value in the pickers' callbacks, because these parameters are gone
// when the function returns while the widgets keep calling them. Where the camera cannot play
// sound, fields.sound is not written, so the caller has to pass it in as null:
// refreshRequestFields tests it.
void WebhookEditorSheet::addRequestLines(RequestFields& fields, MenuRunner& menus, Binding<CameraAction::Method> method,
                                         Binding<QString> address, Binding<QString> token,
                                         Binding<std::optional<QUuid>> sound)
{
    // Methods travel through the picker as their integer value; the setter below casts the integer
    // back to the enum.
    QList<TokenSegmented::Option> methods;
    for (CameraAction::Method each : CameraAction::Methods::allCases) {
        methods.append({QVariant(static_cast<int>(each)), CameraAction::Methods::rawValue(each)});
    }
    fields.method = new TokenSegmented({[method] { return QVariant(static_cast<int>(method.get())); },
                                        [this, method](const QVariant& value) {
                                            method.set(static_cast<CameraAction::Method>(value.toInt()));
                                            refresh();
                                        }},
                                       methods, 120);
    m_form->addWidget(new FormLine(QStringLiteral("Methode"), leading(fields.method)));

    // Wraps a text binding so that each write is followed by refresh(). Reading passes through
    // unchanged. The value is set first, since refresh() shows what the model says after the
    // change.
    const auto refreshing = [this](Binding<QString> text) {
        return Binding<QString>{text.get, [this, set = text.set](const QString& next) {
                                    set(next);
                                    refresh();
                                }};
    };
    fields.address =
        new TokenTextField(editorModel().addressPlaceholder(), refreshing(std::move(address)), {12, 5, 8, 6});
    m_form->addWidget(new FormLine(QStringLiteral("Adresse"), fields.address));
    fields.token = new TokenTextField(QString(), refreshing(std::move(token)), {12, 5, 8, 6, true});
    m_form->addWidget(new FormLine(QStringLiteral("Token"), fields.token));
    m_form->addWidget(new FormLine(QString(), new KitLabel(WebhookEditorRules::tokenHint, 11, Tokens::muted)));

    // Decided once, when the lines are built: a later change of canPlaySound() neither adds nor
    // removes the line.
    if (editorModel().canPlaySound()) {
        QList<PopUpField::Option> options;
        for (const auto& option : editorModel().soundOptions()) {
            options.append({soundValue(option.id), option.title});
        }
        fields.sound = new PopUpField(menus,
                                      {[sound] { return soundValue(sound.get()); },
                                       [this, sound](const QVariant& value) {
                                           sound.set(soundId(value));
                                           refresh();
                                       }},
                                      options);
        m_form->addWidget(new FormLine(QStringLiteral("Ton"), leading(fields.sound)));
    }
}

void WebhookEditorSheet::refreshRequestFields(const RequestFields& fields)
{
    fields.method->refresh();
    fields.address->refresh();
    // The placeholder is set again here because it can change while the sheet is open; in
    // ActionEditorModel it depends on whether a sound is chosen.
    fields.address->editor()->setPlaceholderText(editorModel().addressPlaceholder());
    fields.token->refresh();
    if (fields.sound) {
        fields.sound->refresh();
    }
}

void WebhookEditorSheet::addWarningLines()
{
    m_warning = new KitLabel(QString(), 11);
    m_warning->setWrapping(true);
    m_warning->setColourSource([](const QWidget* w) { return ThemeResolver::systemOrange(w); });
    // The whole form line is kept besides its label, so that refresh() can hide the line and not
    // just empty its text.
    m_warningLine = new FormLine(QString(), m_warning);
    m_form->addWidget(m_warningLine);
    m_limit = new KitLabel(QString(), 11, Tokens::muted);
    m_limitLine = new FormLine(QString(), m_limit);
    m_form->addWidget(m_limitLine);
}

void WebhookEditorSheet::finishLayout()
{
    // The cast holds because the constructor installs a QVBoxLayout on the sheet; a deriving class
    // must not replace it.
    auto* column = static_cast<QVBoxLayout*>(layout());
    m_result = new WebhookTestResult;
    column->addWidget(m_result);

    m_buttons.test = KitButton::field(QStringLiteral("Testen"), 13, 5, 12);
    connect(m_buttons.test, &QAbstractButton::clicked, this, &WebhookEditorSheet::runTest);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(m_buttons.test);
    // Without a delete callback the button is not made and m_buttons.remove stays null, so users
    // of buttons() must check it.
    if (m_onDelete) {
        m_buttons.remove = KitButton::link(QStringLiteral("Entfernen"), Tokens::muted, 12);
        connect(m_buttons.remove, &QAbstractButton::clicked, this, [this] {
            // The callback runs while the sheet is still open. Closing with accept() gives the
            // same dialog result as "Sichern", so an owner tells the two apart by the callback
            // that ran, not by the result code.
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
        // The model is asked again at the click, so the record is not handed over on the strength
        // of an enabled state from an earlier refresh.
        if (!editorModel().canSave()) {
            return;
        }
        save();
        accept();
    });
    row->addWidget(m_buttons.save);
    column->addLayout(row);
}

// Editor lines come first, then warning, limit, test result and buttons, and the height last,
// since it depends on which lines are shown and how their texts wrap.
void WebhookEditorSheet::refresh()
{
    refreshFields();
    const auto warningText = editorModel().warning();
    m_warning->setText(warningText.value_or(QString()));
    // An empty optional hides the line, so it takes no room in the height worked out below.
    m_warningLine->setHidden(!warningText);
    const auto limit = editorModel().limitText();
    m_limit->setText(limit.value_or(QString()));
    m_limitLine->setHidden(!limit);
    const WebhookTestState& test = editorModel().test();
    m_result->setState(test);
    m_buttons.test->setText(test.buttonTitle());
    // Without a tester the button stays disabled, whatever the model allows.
    m_buttons.test->setEnabled(editorModel().canTest() && m_tester);
    m_buttons.save->setEnabled(editorModel().canSave());
    // The title has just changed, perhaps to a longer one, so the layout must ask the button for
    // its size again.
    m_buttons.test->updateGeometry();
    // 480 wide; the height follows the lines shown.
    QLayout* column = layout();
    // Layouts cache their sizes. Without this the height could be the one from before a line was
    // shown or hidden.
    column->invalidate();
    // Wrapped labels need more height the narrower they are, so the height is asked for at the
    // sheet's fixed width; the plain size hint serves when nothing in the column depends on width.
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
    // Checked here as well as on the button, because runTest() is public and can be called without
    // a click.
    if (!editorModel().canTest() || !m_tester) {
        return;
    }
    // The request is a copy of the record at this moment, so edits made while the test runs do not
    // alter it. The refresh comes after startTest() so that it shows the running state.
    const CameraAction request = editorModel().startTest();
    refresh();
    // The answer may arrive after the sheet is destroyed; the guarded pointer is then null and the
    // result is dropped. A sheet that is closed but still exists does take the result.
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
        // The key is accepted even while "Sichern" is disabled. Passed on to QDialog, it could
        // press another button that acts as the default.
        event->accept();
        return;
    }
    // Escape reaches QDialog here, which rejects the dialog.
    QDialog::keyPressEvent(event);
}

void WebhookEditorSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeResolver::color(Tokens::win, this));
}
