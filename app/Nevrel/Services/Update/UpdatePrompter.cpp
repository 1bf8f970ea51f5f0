/*
 * Listens to the update service, keeps the menu entries current and asks the user before an update
 * is installed. An Available state leads to an automatic question when dialogs exist, automatic
 * updates are on and this copy can install; installUpdate asks on request, whatever that setting
 * says and whether or not the version was offered before. Both paths end in confirmAndInstall.
 */
#include "Services/Update/UpdatePrompter.h"

#include "Services/Update/UpdateService.h"

#include <QTimer>

// The initial entries call ability(), which reads m_service, so m_service must be initialised
// before m_entries.
UpdatePrompter::UpdatePrompter(UpdateService& service, UpdateDialogs* dialogs, std::function<bool()> autoUpdate,
                               QString runningVersion, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_dialogs(dialogs)
    , m_autoUpdate(std::move(autoUpdate))
    , m_runningVersion(std::move(runningVersion))
    , m_entries(UpdateMenuEntries::initial(m_runningVersion, ability()))
{
    connect(&m_service, &UpdateService::stateChanged, this, &UpdatePrompter::onStateChanged);
}

void UpdatePrompter::setDialogs(UpdateDialogs* dialogs)
{
    m_dialogs = dialogs;
    if (!m_dialogs) {
        return;
    }
    // An update found before the dialogs existed was not marked as prompted, so it can be asked
    // about now.
    if (m_service.state().kind == UpdateState::Kind::Available) {
        promptIfNeeded();
    }
}

UpdateMenuEntries::Ability UpdatePrompter::ability() const
{
    if (!m_service.isEnabled()) {
        return UpdateMenuEntries::Ability::Off;
    }
    return m_service.canInstall() ? UpdateMenuEntries::Ability::Installs : UpdateMenuEntries::Ability::ReportsOnly;
}

void UpdatePrompter::onStateChanged(const UpdateState& state)
{
    // The entries are updated before a dialog can open, so the menu already matches the new state
    // behind it.
    m_entries = UpdateMenuEntries::after(state, m_service.availableManifest().has_value(), m_runningVersion, ability(),
                                         m_entries);
    emit entriesChanged(m_entries);
    if (state.kind == UpdateState::Kind::Available) {
        promptIfNeeded();
    } else if (state.kind == UpdateState::Kind::Failed) {
        // Only while quitting are there no dialogs to report it.
        if (m_dialogs) {
            m_dialogs->showUpdateError(state.message);
        }
        m_service.dismissError();
    }
}

void UpdatePrompter::promptIfNeeded()
{
    // An empty m_autoUpdate counts as off; calling it would throw.
    if (!m_dialogs || !m_autoUpdate || !m_autoUpdate() || ability() != UpdateMenuEntries::Ability::Installs) {
        return;
    }
    const auto& manifest = m_service.availableManifest();
    if (!manifest || m_service.isBusy() || m_promptedVersionId == manifest->versionId) {
        return;
    }
    // Set before the question is shown, so a repeated Available state for the same version does
    // not ask again, even after a refusal.
    m_promptedVersionId = manifest->versionId;
    // Later, never inside the state handler itself; the timer's context
    // drops the call when the prompter is gone.
    const UpdateManifest offered = *manifest;
    QTimer::singleShot(0, this, [this, offered] { confirmAndInstall(offered); });
}

void UpdatePrompter::installUpdate()
{
    const auto& manifest = m_service.availableManifest();
    if (!manifest) {
        return;
    }
    m_promptedVersionId = manifest->versionId;
    confirmAndInstall(*manifest);
}

void UpdatePrompter::confirmAndInstall(const UpdateManifest& manifest)
{
    // Tested here as well because the call may come from the timer, and things can have changed
    // since it was scheduled.
    if (!m_dialogs || m_service.isBusy() || m_dialogs->hasModalWindow()) {
        return;
    }
    if (!m_dialogs->confirmUpdate(confirmationMessage(manifest), confirmationInformative(manifest))) {
        return;
    }
    // Starts the install from the event loop, after this call has returned.
    QTimer::singleShot(0, this, [this] { m_service.installUpdate(); });
}

QString UpdatePrompter::confirmationMessage(const UpdateManifest& manifest)
{
    const QString subject = manifest.shortVersion ? QStringLiteral("Version ") + *manifest.shortVersion
                                                  : QStringLiteral("Eine neue Version");
    return subject + QStringLiteral(" ist verfügbar");
}

QString UpdatePrompter::confirmationInformative(const UpdateManifest& manifest)
{
    QString text;
    const QString notes = manifest.notes.value_or(QString()).trimmed();
    // Notes of only white space count as none and add no blank lines.
    if (!notes.isEmpty()) {
        text = notes + QStringLiteral("\n\n");
    }
    return text + QStringLiteral("Die App lädt das Update, installiert es und startet neu.");
}
