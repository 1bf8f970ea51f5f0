/*
 * Lists an entry's event rules as rows and opens the editor on a new or a stored one. refresh()
 * reads the entry, the sounds and the refused tokens, brings an open sheet up to date, and
 * rebuilds the rows only when one of the three differs from what is shown. Edits run the other
 * way: the sheet's callbacks fetch the entry again, change that copy and write it back through the
 * binding. The rows follow at the next refresh().
 */
#include "Views/Settings/Cameras/EventRulesSection.h"

#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Settings/Controllers/EventRulesModel.h"
#include "Views/Settings/Controllers/WebhookEditorRules.h"

#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

EventRulesSection::EventRulesSection(Sources sources, MenuRunner& menus, QWidget* parent)
    : RecordListSection(QStringLiteral("Ereignisse"), EventRulesModel::addTitle, parent)
    , m_sources(std::move(sources))
    , m_menus(menus)
{
    connect(this, &RecordListSection::addRequested, this, &EventRulesSection::openNew);
    // Lands under the card, which the base constructor has already put into the column.
    column()->addWidget(new KitLabel(EventRulesModel::note, 11, Tokens::muted));
    refresh();
}

// An unset source counts as an empty library; calling an empty std::function would throw.
QList<Announcement> EventRulesSection::sounds() const
{
    return m_sources.sounds ? m_sources.sounds() : QList<Announcement>{};
}

std::optional<ProtectCamera> EventRulesSection::camera() const
{
    return m_sources.camera ? m_sources.camera() : std::nullopt;
}

// Collects ids from this entry's rules only. Without a tokenRefused source the set stays empty and
// no row shows the warning.
QSet<QUuid> EventRulesSection::refusedTokens(const WebhookMapping& entry) const
{
    QSet<QUuid> refused;
    for (const EventRule& rule : entry.eventRules) {
        if (m_sources.tokenRefused && m_sources.tokenRefused(rule.id())) {
            refused.insert(rule.id());
        }
    }
    return refused;
}

void EventRulesSection::refresh()
{
    const WebhookMapping entry = m_sources.entry.get();
    const QList<Announcement> library = sounds();
    const QSet<QUuid> refused = refusedTokens(entry);
    setFull(EventRulesModel::isFull(entry), EventRulesModel::limitText());
    // Done before the early return below: the camera is not part of that comparison, so a change
    // to it alone would otherwise never reach the open sheet.
    if (auto* open = sheet()) {
        const auto listed = camera();
        open->model().setSounds(library);
        open->model().setKinds(EventRulesModel::kinds(listed));
        // An unlisted camera gives false here, as nothing is known about its speaker; only a
        // listed one without a speaker gives true.
        open->model().setKnownWithoutSpeaker(listed && !listed->hasSpeaker);
        open->setEntryFull(EventRulesModel::isFull(entry));
    }
    // An entry without rules equals the initial empty lists, so m_built is what lets the first
    // call through.
    if (m_built && entry.eventRules == m_shown && library == m_shownSounds && refused == m_shownRefused) {
        return;
    }
    m_built = true;
    m_shown = entry.eventRules;
    m_shownSounds = library;
    m_shownRefused = refused;
    // Cleared before setRows() drops the old widgets, since these entries point at their labels
    // and buttons.
    m_rows.clear();
    QList<QWidget*> widgets;
    for (const EventRule& rule : entry.eventRules) {
        auto* row = new QWidget;
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(12, 7, 12, 7);
        lines->setSpacing(2);
        auto* layout = new QHBoxLayout;
        layout->setSpacing(8);
        lines->addLayout(layout);
        // Zeroed so that tokenRefused stays null for a rule without the warning.
        Row parts{};
        parts.kind = new KitLabel(EventRulesModel::kindLabel(rule.kind()), 12, Tokens::fg, QFont::DemiBold);
        parts.kind->setFixedWidth(90);
        parts.kind->setElideTail(true);
        parts.summary = new KitLabel(EventRulesModel::summary(rule, library), 12, Tokens::muted);
        parts.summary->setElideTail(true);
        parts.edit = KitButton::link(QStringLiteral("Ändern"), Tokens::accText, 12);
        // The click handler keeps the id, because the rule itself belongs to a local copy that is
        // gone when refresh() returns.
        const QUuid id = rule.id();
        connect(parts.edit, &QAbstractButton::clicked, this, [this, id] { openEditor(id); });
        layout->addWidget(parts.kind);
        layout->addWidget(parts.summary, 1);
        layout->addWidget(parts.edit);
        if (refused.contains(id)) {
            parts.tokenRefused = new KitLabel(WebhookEditorRules::tokenRefused, 11);
            parts.tokenRefused->setColourSource(&ThemeResolver::systemOrange);
            parts.tokenRefused->setWrapping(true);
            lines->addWidget(parts.tokenRefused);
        }
        widgets.append(row);
        m_rows.append(parts);
    }
    setRows(widgets);
}

void EventRulesSection::openNew()
{
    open(EventRulesModel::newRule(EventRulesModel::kinds(camera())), true);
}

// Looks the rule up in the current entry, not in the shown rows. An id that has been deleted
// meanwhile opens nothing.
void EventRulesSection::openEditor(const QUuid& ruleId)
{
    for (const EventRule& rule : m_sources.entry.get().eventRules) {
        if (rule.id() == ruleId) {
            open(rule, false);
            return;
        }
    }
}

void EventRulesSection::open(const EventRule& rule, bool isNew)
{
    const WebhookMapping entry = m_sources.entry.get();
    const auto listed = camera();
    EventRuleEditorModel model({rule, isNew, EventRulesModel::kinds(listed), sounds(),
                                m_sources.canPlaySound && m_sources.canPlaySound(), listed && !listed->hasSpeaker});
    model.setEntryFull(EventRulesModel::isFull(entry));
    // The section deletes its sheet when it goes, so the callbacks never
    // outlive it.
    EventRuleEditorSheet::Callbacks callbacks;
    // Fetches the entry anew, as it may have changed while the sheet was open. When save() returns
    // false, nothing is written.
    callbacks.onSave = [this](const EventRule& saved) {
        WebhookMapping next = m_sources.entry.get();
        if (EventRulesModel::save(next, saved)) {
            m_sources.entry.set(next);
        }
    };
    if (!isNew) {
        const QUuid id = rule.id();
        callbacks.onDelete = [this, id] {
            WebhookMapping next = m_sources.entry.get();
            EventRulesModel::remove(next, id);
            m_sources.entry.set(next);
        };
    }
    present(new EventRuleEditorSheet(std::move(model), std::move(callbacks), m_sources.tester, m_menus, window()));
}
