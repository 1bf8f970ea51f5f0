/*
 * Shows an entry's popup buttons as rows and edits them in a sheet. Data comes in through the
 * source functions when refresh() runs; that pass updates the open sheet first and then the rows,
 * if their content changed. A click on a row leads by id to the stored button, a copy of which
 * goes into the editor's model. Saving or deleting changes a newly read entry and writes it
 * through the binding, so the sheet never touches the row widgets.
 */
#include "Views/Settings/Cameras/PopupButtonsSection.h"

#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Settings/Cameras/ActionBadge.h"
#include "Views/Settings/Cameras/ActionRowLayout.h"
#include "Views/Settings/Controllers/PopupButtonsModel.h"
#include "Views/Settings/Controllers/WebhookEditorRules.h"

#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

PopupButtonsSection::PopupButtonsSection(Sources sources, MenuRunner& menus, QWidget* parent)
    : RecordListSection(PopupButtonsModel::sectionTitle(), PopupButtonsModel::addTitle, parent)
    , m_sources(std::move(sources))
    , m_menus(menus)
{
    // The base class only emits the signal for its add link; what a new record is gets decided
    // here.
    connect(this, &RecordListSection::addRequested, this, &PopupButtonsSection::openNew);
    refresh();
}

QList<Announcement> PopupButtonsSection::sounds() const
{
    return m_sources.sounds ? m_sources.sounds() : QList<Announcement>{};
}

// Queried again on each refresh, because a refusal can come or go while the buttons themselves
// stay equal.
QSet<QUuid> PopupButtonsSection::refusedTokens(const WebhookMapping& entry) const
{
    QSet<QUuid> refused;
    for (const CameraAction& action : entry.actions) {
        if (m_sources.tokenRefused && m_sources.tokenRefused(action.id)) {
            refused.insert(action.id);
        }
    }
    return refused;
}

void PopupButtonsSection::refresh()
{
    const WebhookMapping entry = m_sources.entry.get();
    const QList<Announcement> library = sounds();
    const QSet<QUuid> refused = refusedTokens(entry);
    setFull(PopupButtonsModel::isFull(entry), PopupButtonsModel::limitText);
    // Runs on every call, even if the rows stay as they are, so the sheet's sounds and limit are
    // current.
    if (auto* open = sheet()) {
        open->model().setSounds(library);
        open->setEntryFull(PopupButtonsModel::isFull(entry));
    }
    // The library counts too, since target() builds the row text from it. With two buttons and one
    // refused token, the later acceptance of that token changes the refused set from one id to
    // none and rebuilds both rows.
    if (m_built && entry.actions == m_shown && library == m_shownSounds && refused == m_shownRefused) {
        return;
    }
    m_built = true;
    m_shown = entry.actions;
    m_shownSounds = library;
    m_shownRefused = refused;
    m_rows.clear();
    QList<QWidget*> widgets;
    for (const CameraAction& action : entry.actions) {
        auto* row = new QWidget;
        auto* padding = new QVBoxLayout(row);
        padding->setContentsMargins(12, 7, 12, 7);
        padding->setSpacing(2);
        // The columns get a widget of their own so that the token warning can take a full line
        // beneath them.
        auto* columns = new QWidget;
        auto* layout = new ActionRowLayout(columns);
        Row parts{};
        parts.title = new KitLabel(PopupButtonsModel::rowTitle(action), 12, Tokens::fg, QFont::DemiBold);
        parts.title->setElideTail(true);
        parts.badge = new ActionBadge;
        parts.badge->setText(PopupButtonsModel::badge(action));
        parts.target = new KitLabel(PopupButtonsModel::target(action, library), 12, Tokens::muted);
        parts.target->setElideTail(true);
        parts.edit = KitButton::link(QStringLiteral("Ändern"), Tokens::accText, 12);
        // The visible text is the same in every row, so the accessible name is made from the
        // action to tell the links apart.
        parts.edit->setAccessibleName(PopupButtonsModel::editName(action));
        const QUuid id = action.id;
        connect(parts.edit, &QAbstractButton::clicked, this, [this, id] { openEditor(id); });
        layout->addWidget(parts.title);
        layout->addWidget(parts.badge);
        layout->addWidget(parts.target);
        layout->addWidget(parts.edit);
        padding->addWidget(columns);
        if (refused.contains(id)) {
            parts.tokenRefused = new KitLabel(WebhookEditorRules::tokenRefused, 11);
            parts.tokenRefused->setColourSource(&ThemeResolver::systemOrange);
            parts.tokenRefused->setWrapping(true);
            padding->addWidget(parts.tokenRefused);
        }
        widgets.append(row);
        // Appended in entry order, so rows()[i] belongs to the i-th action of m_shown.
        m_rows.append(parts);
    }
    setRows(widgets);
}

void PopupButtonsSection::openNew()
{
    open(PopupButtonsModel::newAction(), true);
}

// Rows can lag behind the entry until the next refresh; an id without a match leaves everything
// unchanged.
void PopupButtonsSection::openEditor(const QUuid& actionId)
{
    for (const CameraAction& action : m_sources.entry.get().actions) {
        if (action.id == actionId) {
            open(action, false);
            return;
        }
    }
}

void PopupButtonsSection::open(const CameraAction& action, bool isNew)
{
    const WebhookMapping entry = m_sources.entry.get();
    // Without a canPlaySound source the model is told false.
    ActionEditorModel model(action, isNew, sounds(), m_sources.canPlaySound && m_sources.canPlaySound());
    model.setEntryFull(PopupButtonsModel::isFull(entry));
    // The section deletes its sheet when it goes, so the callbacks never
    // outlive it.
    ActionEditorSheet::Callbacks callbacks;
    callbacks.onSave = [this](const CameraAction& saved) {
        WebhookMapping next = m_sources.entry.get();
        if (PopupButtonsModel::save(next, saved)) {
            m_sources.entry.set(next);
        }
    };
    // A new button is not stored yet, so its sheet gets no delete callback.
    if (!isNew) {
        const QUuid id = action.id;
        callbacks.onDelete = [this, id] {
            WebhookMapping next = m_sources.entry.get();
            PopupButtonsModel::remove(next, id);
            m_sources.entry.set(next);
        };
    }
    // The parent is the window, not this section, so it is the base destructor that ends the sheet
    // and with it the callbacks holding this.
    present(new ActionEditorSheet(std::move(model), std::move(callbacks), m_sources.tester, m_menus, window()));
}
