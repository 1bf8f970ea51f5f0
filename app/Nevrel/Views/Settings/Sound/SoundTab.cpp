#include "Views/Settings/Sound/SoundTab.h"

#include "Views/Common/SoundFilePicker.h"
#include "Views/Common/Tokens.h"
#include "Views/Kit/AccessibleList.h"
#include "Views/Kit/Card.h"
#include "Views/Kit/CardDivider.h"
#include "Views/Kit/CardRow.h"
#include "Views/Kit/ContentSlot.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/PopUpField.h"
#include "Views/Kit/ScrollPage.h"
#include "Views/Kit/SectionLabel.h"
#include "Views/Kit/TemplateIcon.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Kit/TokenTextField.h"
#include "Views/Kit/VolumeSlider.h"
#include "Views/Settings/Controllers/SettingsDialogs.h"
#include "Views/Settings/QtSettingsDialogs.h"
#include "Views/Settings/Sound/AnnouncementRow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using Kind = Announcement::Kind;

QHBoxLayout* hstack(QWidget* owner, int spacing, QMargins margins = {})
{
    auto* layout = new QHBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

QVBoxLayout* vstack(QWidget* owner, int spacing, QMargins margins = {})
{
    auto* layout = new QVBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

KitLabel* label(const QString& text, qreal size, const ThemeColor& colour = Tokens::fg,
                QFont::Weight weight = QFont::Normal)
{
    auto* result = new KitLabel(text, size, colour, weight);
    result->setTextFormat(Qt::PlainText);
    return result;
}

KitLabel* orange(const QString& text)
{
    KitLabel* result = label(text, 11);
    result->setColourSource([](const QWidget* widget) { return ThemeResolver::systemOrange(widget); });
    result->setWrapping(true);
    return result;
}

// The library's kind badge; a label, so a screen reader reads it as text.
class KindBadge : public QLabel {
public:
    explicit KindBadge(const Announcement& entry)
    {
        setObjectName(QStringLiteral("badge"));
        setEntry(entry);
    }
    void setEntry(const Announcement& entry)
    {
        m_kind = entry.kind;
        m_text = entry.badge();
        setFixedSize(sizeHint());
        if (accessibleName() != text()) {
            setAccessibleName(text());
        }
        update();
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(ThemeResolver::font(10, QFont::Bold));
        return {metrics.horizontalAdvance(text()) + 12, metrics.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool speech = m_kind == Kind::speech;
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeResolver::color(speech ? Tokens::accSoft : Tokens::btn2, this));
        painter.drawRoundedRect(rect(), 4, 4);
        painter.setPen(ThemeResolver::color(speech ? Tokens::accText : Tokens::muted, this));
        painter.setFont(ThemeResolver::font(10, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    Kind m_kind = Kind::speech;
    QString m_text;
};

// The round preview button of a row.
class PreviewDisc : public QAbstractButton {
public:
    PreviewDisc()
    {
        setFixedSize(22, 22);
        FocusRing::track(this, FocusRing::pill);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeResolver::color(Tokens::accSoft, this));
        painter.drawEllipse(rect());
        const QPixmap glyph = TemplateIcons::pixmap(TemplateIcon::play, 9, ThemeResolver::color(Tokens::accText, this),
                                                    devicePixelRatioF());
        painter.drawPixmap(QRect(QPoint(7, 7), QSize(9, 9)), glyph);
    }
    bool hitButton(const QPoint& pos) const override { return QLineF(pos, rect().center()).length() <= 11; }
};

// The download progress bar: a track with the received share on top.
class ProgressBar : public QWidget {
public:
    explicit ProgressBar(double fraction)
        : m_fraction(fraction)
    {
        setFixedSize(120, 5);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeResolver::color(Tokens::btn2, this));
        painter.drawRoundedRect(rect(), 2.5, 2.5);
        painter.setBrush(ThemeResolver::color(Tokens::accent, this));
        painter.drawRoundedRect(QRectF(0, 0, m_fraction * 120, 5), 2.5, 2.5);
    }

private:
    double m_fraction;
};

// The editor card's frame: group fill with an accent outline.
class EditorFrame : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(ThemeResolver::color(Tokens::group, this));
        painter.setPen(QPen(ThemeResolver::color(Tokens::accent, this), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

} // namespace

SoundTab::SoundTab(SoundTabModel::Services services, MenuRunner& menus, SettingsDialogs* dialogs,
                   FileChooser chooseFile, QWidget* parent)
    : QScrollArea(parent)
    , m_model(std::make_unique<SoundTabModel>(services))
    , m_menus(menus)
    , m_dialogs(dialogs)
    , m_chooseFile(std::move(chooseFile))
{
    m_stack = ScrollPage::column(*this, {40, 14, 40, 14}, 10);
    m_content = m_stack->parentWidget();
    m_library = new ContentSlot;
    m_editor = new ContentSlot;
    m_voices = new ContentSlot;
    m_device = new ContentSlot;
    m_stack->addWidget(m_library);
    m_stack->addWidget(m_editor);
    m_stack->addWidget(m_voices);
    m_stack->addWidget(m_device);
    ScrollPage::show(*this, m_stack);
    connect(m_model.get(), &SoundTabModel::changed, this, &SoundTab::scheduleRebuild);
    rebuild();
}

SoundTab::~SoundTab() = default;

void SoundTab::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    m_model->appear();
}

void SoundTab::scheduleRebuild()
{
    if (m_typing) {
        updateEditorState();
        return;
    }
    if (m_rebuildPending) {
        return;
    }
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        // A new set of rows waits for the end of a row's drag: the row
        // that started it must live on.
        if (m_model->draggingId() && libraryRowsChanged()) {
            scheduleRebuild();
            return;
        }
        rebuild();
    });
}

void SoundTab::rebuild()
{
    renderLibrary();
    renderEditor(m_model->selected());

    QString voices;
    for (const PiperVoice& voice : m_model->downloadedVoices()) {
        voices += voice.label() + QChar(0x1f) + voice.sizeText() + QChar(0x1f) +
                  QString::number(int(m_model->canRemoveVoice(voice))) + QChar(0x1e);
    }
    m_voices->show(voices.isEmpty() ? std::nullopt : std::optional<QString>(voices), [this] { return voicesCard(); });

    QString microphones;
    for (const SoundTabModel::Option& option : m_model->microphoneOptions()) {
        microphones += option.value + QChar(0x1f) + option.title + QChar(0x1e);
    }
    m_device->show(microphones, [this] { return deviceCard(); });
    updateEditorState();
}

QString SoundTab::rowSignature(const Announcement& entry) const
{
    return QStringList{entry.name, QString::number(entry.duration), QString::number(int(entry.kind)),
                       QString::number(int(m_model->selectedId() == entry.id)),
                       QString::number(int(m_model->isPreviewing(entry.id)))}
        .join(QChar(0x1f));
}

bool SoundTab::libraryRowsChanged() const
{
    const QList<Announcement> library = m_model->library();
    if (m_libraryList.isNull() || library.size() != m_rows.size()) {
        return true;
    }
    for (const Announcement& entry : library) {
        if (!m_rows.value(entry.id)) {
            return true;
        }
    }
    return false;
}

void SoundTab::renderLibrary()
{
    // The card is built once; its rows, the reason under "Ansage aus Text …"
    // and the message under it change in place, so a control with the
    // keyboard focus ("MP3 hinzufügen …", a row, its play button) keeps it.
    m_library->show(QString(), [this] { return libraryCard(); });
    const std::optional<QString> why = m_model->textAnnouncementUnavailableText();
    if (m_addText) {
        m_addText->setEnabled(m_model->speechPossible());
        m_addText->setToolTip(why.value_or(QString()));
    }
    if (m_libraryReason) {
        m_libraryReason->show(why, [&why] {
            KitLabel* reason = label(*why, 11, Tokens::muted);
            reason->setObjectName(QStringLiteral("textAnnouncementUnavailable"));
            reason->setWrapping(true);
            auto* reasonBox = new QWidget;
            vstack(reasonBox, 0, {12, 0, 12, 8})->addWidget(reason);
            return reasonBox;
        });
    }
    if (m_libraryMessage) {
        const std::optional<QString> message =
            m_model->showsMessageUnderLibrary() ? m_model->errorText() : std::optional<QString>();
        m_libraryMessage->show(message, [this, &message] { return messageLabel(*message); });
    }
    syncRows();
}

void SoundTab::syncRows()
{
    auto* rows = qobject_cast<QVBoxLayout*>(m_libraryList->layout());
    const QList<Announcement> library = m_model->library();
    QSet<QUuid> kept;
    for (const Announcement& entry : library) {
        kept.insert(entry.id);
    }
    // Rows of announcements that are gone; one that has the keyboard hands
    // it to the row that takes its place (the next, or the one above).
    QList<QUuid> shown;
    for (int index = 0; index < rows->count(); ++index) {
        if (auto* each = qobject_cast<AnnouncementRow*>(rows->itemAt(index)->widget())) {
            shown.append(each->id());
        }
    }
    for (qsizetype index = 0; index < shown.size(); ++index) {
        const QUuid id = shown[index];
        if (kept.contains(id)) {
            continue;
        }
        AnnouncementRow* gone = m_rows.take(id);
        m_rowSignatures.remove(id);
        QWidget* focused = QApplication::focusWidget();
        if (gone != nullptr && focused != nullptr && (focused == gone || gone->isAncestorOf(focused))) {
            QWidget* heir = nullptr;
            for (qsizetype other = index + 1; other < shown.size() && heir == nullptr; ++other) {
                if (kept.contains(shown[other])) {
                    heir = m_rows.value(shown[other]);
                }
            }
            for (qsizetype other = index - 1; other >= 0 && heir == nullptr; --other) {
                if (kept.contains(shown[other])) {
                    heir = m_rows.value(shown[other]);
                }
            }
            if (heir == nullptr) {
                heir = m_addFile;
            }
            if (heir != nullptr) {
                heir->setFocus(FocusRing::shows(focused) ? Qt::TabFocusReason : Qt::OtherFocusReason);
            }
        }
        if (QPointer<CardDivider> divider = m_dividers.take(id)) {
            rows->removeWidget(divider);
            divider->deleteLater();
        }
        if (gone != nullptr) {
            rows->removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
    }
    // The rows that stay show what is new in place, new ones are added, and
    // all follow the library's order, each with its divider below.
    for (qsizetype index = 0; index < library.size(); ++index) {
        const Announcement& entry = library[index];
        AnnouncementRow* current = m_rows.value(entry.id);
        if (current == nullptr) {
            current = row(entry);
            m_rows.insert(entry.id, current);
            auto* divider = new CardDivider(Tokens::border);
            m_dividers.insert(entry.id, divider);
        } else if (rowSignature(entry) != m_rowSignatures.value(entry.id) && m_model->draggingId() != entry.id) {
            fillRow(*current, entry);
        }
        const int wanted = static_cast<int>(index) * 2;
        if (rows->indexOf(current) != wanted) {
            rows->removeWidget(current);
            rows->insertWidget(wanted, current);
        }
        CardDivider* divider = m_dividers.value(entry.id);
        if (rows->indexOf(divider) != wanted + 1) {
            rows->removeWidget(divider);
            rows->insertWidget(wanted + 1, divider);
        }
    }
}

void SoundTab::renderEditor(const std::optional<Announcement>& entry)
{
    // The card is built for an announcement and the kinds it offers; a
    // change of the kind builds only what lies under the kind's choice, so
    // the choice keeps the keyboard.
    std::optional<QString> signature;
    if (entry) {
        signature = entry->id.toString();
        for (const Kind offered : m_model->kindOptions()) {
            signature->append(QChar(0x1f) + QString::number(int(offered)));
        }
    }
    m_editor->show(signature, [this, &entry] { return editorCard(*entry); });
    if (!entry || m_editorTitle.isNull()) {
        return;
    }
    m_editorBody->show(QString::number(int(m_model->draftKind())), [this] { return editorBody(); });
    m_editorTitle->show(entry->name, [&entry] {
        KitLabel* title =
            label(QStringLiteral("„") + entry->name + QStringLiteral("“"), 13, Tokens::fg, QFont::DemiBold);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return title;
    });
    if (m_model->draftKind() == Kind::speech) {
        m_editorDetails->show(speechSignature(), [this, &entry] { return speechPart(*entry); });
    } else {
        m_editorDetails->show(m_model->fileStateText() + QString::number(int(m_model->canListenToFile())),
                              [this, &entry] { return filePart(*entry); });
    }
    m_editorMessage->show(m_model->errorText(), [this] { return messageLabel(*m_model->errorText()); });
}

QString SoundTab::speechSignature() const
{
    QStringList parts;
    for (const SoundTabModel::Option& option : m_model->voiceOptions()) {
        parts << option.value << option.title;
    }
    parts << QStringLiteral("|");
    for (const SoundTabModel::Option& option : m_model->speakerOptions()) {
        parts << option.value << option.title;
    }
    const std::optional<PiperVoice> voice = m_model->draftCatalogVoice();
    parts << QString::number(int(m_model->voiceState())) << (voice ? voice->licenseText() : QString())
          << m_model->downloadProgressText() << m_model->downloadPercentText()
          << QString::number(m_model->downloadFraction()) << m_model->downloadHint()
          << QString::number(int(m_model->canDownload())) << m_model->note().value_or(QString());
    return parts.join(QChar(0x1f));
}

KitLabel* SoundTab::messageLabel(const QString& text)
{
    return orange(text);
}

QWidget* SoundTab::libraryCard()
{
    auto* section = new QWidget;
    auto* layout = vstack(section, 5);
    const QString title = QStringLiteral("Ansagen für „Ansage abspielen“");
    layout->addWidget(new SectionLabel(title));
    auto* card = new Card(10);
    // The rows and their dividers in a widget of their own: the list a
    // screen reader reads, without the buttons below it. The rows are
    // added by syncRows.
    auto* list = new QWidget;
    AccessibleList::markList(list, title);
    vstack(list, 0);
    m_libraryList = list;
    card->addRow(list);
    auto* bar = new QWidget;
    auto* barLayout = hstack(bar, 14, {12, 6, 12, 6});
    KitButton* addFile = KitButton::link(QStringLiteral("MP3 hinzufügen …"), Tokens::accText, 12);
    addFile->setObjectName(QStringLiteral("addFile"));
    KitButton* addText = KitButton::link(QStringLiteral("Ansage aus Text …"), Tokens::accText, 12);
    addText->setObjectName(QStringLiteral("addText"));
    connect(addFile, &QAbstractButton::clicked, this, [this] {
        const QPointer<SoundTab> alive(this);
        const std::optional<QString> path = chooseMP3();
        if (alive && path) {
            m_model->addFile(*path);
        }
    });
    connect(addText, &QAbstractButton::clicked, m_model.get(), &SoundTabModel::addText);
    m_addFile = addFile;
    m_addText = addText;
    barLayout->addWidget(addFile);
    barLayout->addWidget(addText);
    barLayout->addStretch(1);
    card->addRow(bar);
    // Why "Ansage aus Text …" is greyed, under it.
    auto* reason = new ContentSlot;
    m_libraryReason = reason;
    card->addRow(reason);
    layout->addWidget(card);
    auto* message = new ContentSlot;
    m_libraryMessage = message;
    layout->addWidget(message);
    return section;
}

AnnouncementRow* SoundTab::row(const Announcement& entry)
{
    auto* result = new AnnouncementRow(*m_model, entry.id, m_model->selectedId() == entry.id);
    fillRow(*result, entry);
    return result;
}

std::optional<Announcement> SoundTab::announcement(const QUuid& id) const
{
    for (const Announcement& entry : m_model->library()) {
        if (entry.id == id) {
            return entry;
        }
    }
    return std::nullopt;
}

void SoundTab::fillRow(AnnouncementRow& result, const Announcement& entry)
{
    m_rowSignatures.insert(entry.id, rowSignature(entry));
    result.setSelected(m_model->selectedId() == entry.id);
    // A screen reader names the row by its announcement; it is told a name
    // only when the name changes.
    const auto tellName = [](QWidget& widget, const QString& text) {
        if (widget.accessibleName() != text) {
            widget.setAccessibleName(text);
        }
    };
    tellName(result, entry.name);
    // The row's parts are made once and show what changes in place: the
    // play button keeps the keyboard while its preview starts and ends,
    // and a reader hears its new name, not a new control.
    const auto part = [&result](const char* name) {
        return result.findChild<QWidget*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    };
    if (QWidget* preview = part("preview")) {
        tellName(*preview, m_model->previewButtonName(entry));
        static_cast<KitLabel*>(part("name"))->setText(entry.name);
        static_cast<KitLabel*>(part("length"))->setText(Announcement::lengthText(entry.duration));
        static_cast<KindBadge*>(part("badge"))->setEntry(entry);
        return;
    }
    auto* layout = hstack(&result, 10, {8, 6, 12, 6});
    auto* handle = new QLabel;
    handle->setPixmap(TemplateIcons::pixmap(TemplateIcon::gripVertical, 14,
                                            ThemeResolver::color(Tokens::muted, &result), devicePixelRatioF()));
    handle->setFixedWidth(10);
    handle->setToolTip(QStringLiteral("Ziehen zum Sortieren"));
    handle->setCursor(Qt::OpenHandCursor);
    auto* preview = new PreviewDisc;
    preview->setObjectName(QStringLiteral("preview"));
    preview->setAccessibleName(m_model->previewButtonName(entry));
    const QUuid id = entry.id;
    // What the row stands for is looked up when asked: its name, file and
    // length may have changed since it was made.
    connect(preview, &QAbstractButton::clicked, this, [this, id] {
        if (const std::optional<Announcement> current = announcement(id)) {
            m_model->togglePreview(*current);
        }
    });
    KitLabel* name = label(entry.name, 13, Tokens::fg, QFont::Medium);
    name->setObjectName(QStringLiteral("name"));
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    KitLabel* length = label(Announcement::lengthText(entry.duration), 11, Tokens::muted);
    length->setObjectName(QStringLiteral("length"));
    layout->addWidget(handle);
    layout->addWidget(preview);
    layout->addWidget(name, 1);
    layout->addWidget(length);
    layout->addWidget(new KindBadge(entry));
    connect(&result, &AnnouncementRow::clicked, this, [this, id] { m_model->selectId(id); });
    connect(&result, &AnnouncementRow::renameRequested, this, [this, id] {
        if (const std::optional<Announcement> current = announcement(id)) {
            askRename(*current);
        }
    });
    connect(&result, &AnnouncementRow::deleteRequested, this, [this, id] {
        if (const std::optional<Announcement> current = announcement(id)) {
            confirmDelete(*current);
        }
    });
}

QWidget* SoundTab::editorCard(const Announcement& entry)
{
    auto* frame = new EditorFrame;
    auto* layout = vstack(frame, 8, {12, 10, 12, 10});
    auto* header = new QWidget;
    auto* headerLayout = hstack(header, 10);
    auto* title = new ContentSlot;
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_editorTitle = title;
    QList<TokenSegmented::Option> kinds;
    for (const Kind offered : m_model->kindOptions()) {
        kinds.append({static_cast<int>(offered),
                      offered == Kind::file ? QStringLiteral("MP3-Datei") : QStringLiteral("KI-Stimme")});
    }
    auto* kind =
        new TokenSegmented({[this] { return QVariant(static_cast<int>(m_model->draftKind())); },
                            [this](const QVariant& value) { m_model->setDraftKind(static_cast<Kind>(value.toInt())); }},
                           kinds);
    kind->setObjectName(QStringLiteral("kind"));
    kind->setAccessibleName(QStringLiteral("Art der Ansage"));
    headerLayout->addWidget(title, 1);
    headerLayout->addWidget(kind);
    layout->addWidget(header);
    auto* body = new ContentSlot;
    m_editorBody = body;
    layout->addWidget(body);
    Q_UNUSED(entry);
    return frame;
}

QWidget* SoundTab::editorBody()
{
    m_length = nullptr;
    m_listen = nullptr;
    m_apply = nullptr;
    auto* body = new QWidget;
    auto* layout = vstack(body, 8);
    if (m_model->draftKind() == Kind::speech) {
        // The text field lives as long as the kind: nothing but another
        // announcement or kind takes it from under the typing hands.
        auto* text = new TokenTextField(QStringLiteral("Text der Ansage"),
                                        {[this] { return m_model->draftText(); },
                                         [this](const QString& value) {
                                             m_typing = true;
                                             m_model->setDraftText(value);
                                             m_typing = false;
                                         }},
                                        {13, 5, 8, 6, false});
        // The field itself is named "Text der Ansage" (its placeholder is
        // its one label); the frame around it stays unnamed.
        text->editor()->setObjectName(QStringLiteral("text"));
        layout->addWidget(text);
        m_length = label(QString(), 11, Tokens::muted);
        m_length->setAlignment(Qt::AlignRight);
        m_length->setWrapping(true);
        layout->addWidget(m_length);
    }
    m_editorDetails = new ContentSlot;
    layout->addWidget(m_editorDetails);
    m_editorMessage = new ContentSlot;
    layout->addWidget(m_editorMessage);
    return body;
}

QWidget* SoundTab::speechPart(const Announcement& entry)
{
    auto* part = new QWidget;
    auto* layout = vstack(part, 8);
    auto* voiceRow = new QWidget;
    auto* voiceLayout = hstack(voiceRow, 8);
    voiceLayout->addWidget(label(QStringLiteral("Stimme"), 12, Tokens::muted));
    QList<PopUpField::Option> voices;
    for (const SoundTabModel::Option& option : m_model->voiceOptions()) {
        voices.append({option.value, option.title});
    }
    auto* voice = new PopUpField(m_menus,
                                 {[this] { return QVariant(m_model->voiceSelection()); },
                                  [this](const QVariant& value) { m_model->setVoiceSelection(value.toString()); }},
                                 voices);
    voice->setObjectName(QStringLiteral("voice"));
    voice->setAccessibleName(QStringLiteral("Stimme"));
    voiceLayout->addWidget(voice);
    const QList<SoundTabModel::Option> speakerOptions = m_model->speakerOptions();
    if (!speakerOptions.isEmpty()) {
        QList<PopUpField::Option> speakers;
        for (const SoundTabModel::Option& option : speakerOptions) {
            speakers.append({option.value.toInt(), option.title});
        }
        auto* speaker = new PopUpField(m_menus,
                                       {[this] { return QVariant(m_model->speakerSelection()); },
                                        [this](const QVariant& value) { m_model->setSpeakerSelection(value.toInt()); }},
                                       speakers);
        speaker->setObjectName(QStringLiteral("speaker"));
        speaker->setAccessibleName(QStringLiteral("Sprecher"));
        voiceLayout->addWidget(speaker);
    }
    voiceLayout->addStretch(1);
    m_listen = KitButton::field(QStringLiteral("Anhören"), 12, 3, 10);
    m_apply = KitButton::accent(QStringLiteral("Übernehmen"), 12, 3, 10);
    m_listen->setObjectName(QStringLiteral("listen"));
    m_apply->setObjectName(QStringLiteral("apply"));
    connect(m_listen, &QAbstractButton::clicked, m_model.get(), &SoundTabModel::listen);
    connect(m_apply, &QAbstractButton::clicked, m_model.get(), &SoundTabModel::apply);
    voiceLayout->addWidget(m_listen);
    voiceLayout->addWidget(m_apply);
    layout->addWidget(voiceRow);

    if (QWidget* state = voiceStateRow()) {
        layout->addWidget(state);
    }
    if (const std::optional<QString> note = m_model->note()) {
        layout->addWidget(orange(*note));
    }
    Q_UNUSED(entry);
    return part;
}

QWidget* SoundTab::voiceStateRow()
{
    const std::optional<PiperVoice> voice = m_model->draftCatalogVoice();
    const std::optional<QString> missing = m_model->speechUnavailableText();
    if (!voice && !missing) {
        return nullptr;
    }
    auto* box = new QWidget;
    auto* layout = vstack(box, 4);
    // What cannot work is said plainly instead of offering it.
    if (missing && m_model->voiceState() != SoundTabModel::VoiceState::downloading) {
        KitLabel* why = orange(*missing);
        why->setObjectName(QStringLiteral("speechUnavailable"));
        layout->addWidget(why);
        if (voice) {
            layout->addWidget(label(voice->licenseText(), 11, Tokens::muted));
        }
        return box;
    }
    if (!voice) {
        delete box;
        return nullptr;
    }
    switch (m_model->voiceState()) {
    case SoundTabModel::VoiceState::none:
        break;
    case SoundTabModel::VoiceState::downloading: {
        auto* row = new QWidget;
        auto* rowLayout = hstack(row, 8);
        auto* bar = new ProgressBar(m_model->downloadFraction());
        bar->setAccessibleName(QStringLiteral("Stimme wird geladen"));
        bar->setAccessibleDescription(m_model->downloadPercentText());
        rowLayout->addWidget(bar);
        rowLayout->addWidget(label(m_model->downloadProgressText(), 11, Tokens::muted));
        rowLayout->addStretch(1);
        KitButton* cancel = KitButton::link(QStringLiteral("Abbrechen"), Tokens::accText, 12);
        cancel->setObjectName(QStringLiteral("cancelDownload"));
        connect(cancel, &QAbstractButton::clicked, m_model.get(), &SoundTabModel::cancelDownload);
        rowLayout->addWidget(cancel);
        layout->addWidget(row);
        return box;
    }
    case SoundTabModel::VoiceState::downloaded: {
        KitLabel* ready = label(SoundTabModel::readyText, 11, Tokens::muted);
        ready->setWrapping(true);
        layout->addWidget(ready);
        return box;
    }
    case SoundTabModel::VoiceState::notDownloaded:
    case SoundTabModel::VoiceState::notInstallable: {
        auto* row = new QWidget;
        auto* rowLayout = hstack(row, 8);
        KitLabel* hint = label(m_model->downloadHint(), 11, Tokens::muted);
        hint->setWrapping(true);
        rowLayout->addWidget(hint, 1);
        KitButton* load = KitButton::link(QStringLiteral("Jetzt laden"), Tokens::accText, 12);
        load->setObjectName(QStringLiteral("download"));
        load->setEnabled(m_model->canDownload());
        connect(load, &QAbstractButton::clicked, m_model.get(), &SoundTabModel::download);
        rowLayout->addWidget(load, 0, Qt::AlignTop);
        layout->addWidget(row);
        break;
    }
    }
    layout->addWidget(label(voice->licenseText(), 11, Tokens::muted));
    return box;
}

QWidget* SoundTab::filePart(const Announcement& entry)
{
    auto* part = new QWidget;
    auto* layout = vstack(part, 8);
    auto* row = new QWidget;
    auto* rowLayout = hstack(row, 8);
    rowLayout->addWidget(label(m_model->fileStateText(), 13, Tokens::muted));
    rowLayout->addStretch(1);
    KitButton* choose = KitButton::field(QStringLiteral("Datei wählen …"), 12, 3, 10);
    choose->setObjectName(QStringLiteral("chooseFile"));
    connect(choose, &QAbstractButton::clicked, this, [this] {
        const QPointer<SoundTab> alive(this);
        const std::optional<QString> path = chooseMP3();
        if (alive && path) {
            m_model->replaceWithFile(*path);
        }
    });
    KitButton* listen = KitButton::field(QStringLiteral("Anhören"), 12, 3, 10);
    listen->setObjectName(QStringLiteral("listen"));
    listen->setEnabled(m_model->canListenToFile());
    const QUuid id = entry.id;
    connect(listen, &QAbstractButton::clicked, this, [this, id] {
        if (const std::optional<Announcement> current = announcement(id)) {
            m_model->togglePreview(*current);
        }
    });
    rowLayout->addWidget(choose);
    rowLayout->addWidget(listen);
    layout->addWidget(row);
    layout->addWidget(label(QStringLiteral("MP3 bis 5 Minuten. Die Datei wird in die App kopiert und bleibt auf "
                                           "diesem Rechner."),
                            11, Tokens::muted));
    return part;
}

QWidget* SoundTab::voicesCard()
{
    auto* section = new QWidget;
    auto* layout = vstack(section, 5);
    layout->addWidget(new SectionLabel(QStringLiteral("Geladene Stimmen")));
    auto* card = new Card(10);
    bool first = true;
    for (const PiperVoice& voice : m_model->downloadedVoices()) {
        if (!first) {
            card->addRow(new CardDivider(Tokens::border));
        }
        first = false;
        auto* row = new QWidget;
        auto* rowLayout = hstack(row, 10, {12, 6, 12, 6});
        KitLabel* name = label(voice.label(), 13);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        rowLayout->addWidget(name, 1);
        rowLayout->addWidget(label(voice.sizeText(), 11, Tokens::muted));
        KitButton* remove = KitButton::link(QStringLiteral("Entfernen"), Tokens::accText, 12);
        const bool removable = m_model->canRemoveVoice(voice);
        remove->setEnabled(removable);
        remove->setToolTip(removable ? QString() : SoundTabModel::busyVoiceTooltip);
        connect(remove, &QAbstractButton::clicked, this, [this, voice] { confirmRemoveVoice(voice); });
        rowLayout->addWidget(remove);
        card->addRow(row);
    }
    layout->addWidget(card);
    return section;
}

QWidget* SoundTab::deviceCard()
{
    auto* card = new Card(10);
    QList<PopUpField::Option> microphones;
    for (const SoundTabModel::Option& option : m_model->microphoneOptions()) {
        microphones.append({option.value, option.title});
    }
    auto* microphone = new PopUpField(m_menus,
                                      {[this] { return QVariant(m_model->microphone()); },
                                       [this](const QVariant& value) { m_model->setMicrophone(value.toString()); }},
                                      microphones);
    card->addRow(new CardRow(QStringLiteral("Mikrofon"), std::nullopt, 10, 14, microphone));
    card->addRow(new CardDivider(Tokens::border));
    auto* talk = new VolumeSlider(
        {[this] { return m_model->talkVolume(); }, [this](const double& value) { m_model->setTalkVolume(value); }},
        QStringLiteral("Lautstärke Sprechen"), 180);
    card->addRow(new CardRow(QStringLiteral("Lautstärke Sprechen"), std::nullopt, 10, 14, talk));
    card->addRow(new CardDivider(Tokens::border));
    auto* announcements = new VolumeSlider({[this] { return m_model->announcementVolume(); },
                                            [this](const double& value) { m_model->setAnnouncementVolume(value); }},
                                           QStringLiteral("Lautstärke Ansagen"), 180);
    card->addRow(new CardRow(QStringLiteral("Lautstärke Ansagen"), std::nullopt, 10, 14, announcements));
    return card;
}

void SoundTab::updateEditorState()
{
    if (m_length) {
        m_length->setText(m_model->lengthText());
        if (m_model->isTextTooLong()) {
            m_length->setColourSource([](const QWidget* widget) { return ThemeResolver::systemOrange(widget); });
        } else {
            m_length->setColour(Tokens::muted);
        }
    }
    if (m_listen) {
        m_listen->setEnabled(m_model->canListen());
    }
    if (m_apply) {
        m_apply->setEnabled(m_model->canApply());
    }
}

// The questions and file dialogs below run an event loop of their own, in
// which the page may go (another tab chosen meanwhile, as a screen reader
// can): they belong to the window, and an answer for a page that is gone is
// not used.
void SoundTab::confirmDelete(const Announcement& entry)
{
    const QPointer<SoundTab> alive(this);
    const auto answer = dialogs().ask({QStringLiteral("„") + entry.name + QStringLiteral("“ löschen?"),
                                       QStringLiteral("Die Ansage verschwindet aus allen Popups."),
                                       {{QStringLiteral("Löschen"), SettingsDialogs::Role::destructive},
                                        {QStringLiteral("Abbrechen"), SettingsDialogs::Role::cancel}}});
    if (alive && answer == 0) {
        m_model->remove(entry.id);
    }
}

void SoundTab::askRename(const Announcement& entry)
{
    const QPointer<SoundTab> alive(this);
    QInputDialog prompt(window());
    prompt.setWindowTitle(QStringLiteral("Ansage umbenennen"));
    prompt.setLabelText(QStringLiteral("Ansage umbenennen"));
    prompt.setInputMode(QInputDialog::TextInput);
    prompt.setTextValue(entry.name);
    prompt.setOkButtonText(QStringLiteral("Umbenennen"));
    prompt.setCancelButtonText(QStringLiteral("Abbrechen"));
    if (auto* field = prompt.findChild<QLineEdit*>()) {
        field->setFixedSize(240, 24);
    }
    if (prompt.exec() == QDialog::Accepted && alive) {
        m_model->rename(entry.id, prompt.textValue());
    }
}

void SoundTab::confirmRemoveVoice(const PiperVoice& voice)
{
    const QPointer<SoundTab> alive(this);
    const auto answer =
        dialogs().ask({QStringLiteral("„") + voice.label() + QStringLiteral("“ entfernen?"),
                       QStringLiteral("Ansagen mit dieser Stimme spielen weiter. Zum Anhören oder neu Erzeugen wird "
                                      "sie wieder geladen (") +
                           voice.sizeText() + QStringLiteral(")."),
                       {{QStringLiteral("Entfernen"), SettingsDialogs::Role::destructive},
                        {QStringLiteral("Abbrechen"), SettingsDialogs::Role::cancel}}});
    if (alive && answer == 0) {
        m_model->removeVoice(voice);
    }
}

std::optional<QString> SoundTab::chooseMP3()
{
    if (m_chooseFile) {
        return m_chooseFile();
    }
    return SoundFilePicker::chooseMP3(window());
}

SettingsDialogs& SoundTab::dialogs()
{
    if (m_dialogs != nullptr) {
        return *m_dialogs;
    }
    if (!m_ownDialogs) {
        m_ownDialogs = std::make_unique<QtSettingsDialogs>(this);
    }
    return *m_ownDialogs;
}
