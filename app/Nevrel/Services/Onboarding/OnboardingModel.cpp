/*
 * Drives the setup wizard from the console's address to the saved settings. checkKey() is the hub:
 * it either has a certificate shown for confirmation or lists the cameras, and confirmTrust()
 * leads back into it. Each check or probe takes a new generation number, and its answer counts
 * only while that number, the step and the console are still the same. finish() stores the key
 * first and writes the other settings only after that succeeded. Without a keyring, a check or
 * save is held until keyringChanged() can resume it.
 */
#include "Services/Onboarding/OnboardingModel.h"

#include "Services/Console/FingerprintText.h"
#include "Services/Onboarding/ConsoleHostCheck.h"

#include "DurududOzo/ProtectClient.h"

#include <utility>

namespace {

const QString tunnelUnreachableText = QStringLiteral("Die Konsole ist über den Tunnel gerade nicht erreichbar.");
const QString tunnelNeedsPinText =
    QStringLiteral("Unterwegs verbindet sich die App erst, wenn das Zertifikat deiner Konsole bestätigt ist.");

// An empty text counts as absent, so an empty stored fingerprint is treated like none.
bool present(const std::optional<QString>& text)
{
    return text.has_value() && !text->isEmpty();
}

} // namespace

std::optional<OnboardingModel::Step> OnboardingModel::stepFromRaw(int raw)
{
    // The cast would accept any number, so the range 0 to stepCount - 1 is checked first.
    if (raw < 0 || raw >= stepCount)
        return std::nullopt;
    return static_cast<Step>(raw);
}

OnboardingModel::OnboardingModel(OnboardingConsole& console, OnboardingRouting& routing, OnboardingSettings& settings,
                                 QObject* parent)
    : QObject(parent)
    , m_console(console)
    , m_routing(routing)
    , m_settings(settings)
{
    m_settings.watchKeyring(this, [this] { keyringChanged(); });
}

// Only fills in fields and sets the step; the network work for it is started by beginAt().
void OnboardingModel::openAt(Step start)
{
    switch (start) {
    case Step::welcome:
        // Set up again: the console page offers the address in use.
        presetStoredHost();
        break;
    case Step::console:
    case Step::key:
        presetStoredHost();
        setStep(start);
        break;
    case Step::cameras:
    case Step::triggers:
    case Step::travel:
        // These pages need a camera list, which only a key check delivers. The wizard therefore
        // opens on the key page with the stored key filled in, and beginAt() starts the check that
        // leads on to the cameras.
        presetStoredHost();
        setApiKey(m_settings.protectAPIKey());
        setStep(Step::key);
        break;
    }
}

void OnboardingModel::presetStoredHost()
{
    // The address in use is the current choice and stands in the address
    // field, also when the discovery does not find that console.
    setSelectedHost(m_settings.protectHost());
    setManualHost(m_settings.protectHost());
}

// Belongs after openAt() with the same step, because checkKey() reads the host and the key that
// were filled in there.
void OnboardingModel::beginAt(Step start)
{
    switch (start) {
    case Step::welcome:
    case Step::key:
        break;
    case Step::console:
        scan();
        break;
    case Step::cameras:
    case Step::triggers:
    case Step::travel:
        checkKey();
        break;
    }
}

void OnboardingModel::setStep(Step step)
{
    // A held check or save was asked for with the step and the inputs of that moment, so a change
    // drops it. The setters for the host and the key follow the same rule; setting an equal value
    // keeps what is held.
    if (step != m_step)
        dropHeld();
    m_step = step;
    emit changed();
}

void OnboardingModel::setSelectedHost(const QString& host)
{
    if (host != m_selectedHost)
        dropHeld();
    m_selectedHost = host;
    emit changed();
}

void OnboardingModel::setManualHost(const QString& host)
{
    if (host != m_manualHost)
        dropHeld();
    m_manualHost = host;
    emit changed();
}

void OnboardingModel::setApiKey(const QString& key)
{
    if (key != m_apiKey)
        dropHeld();
    m_apiKey = key;
    emit changed();
}

bool OnboardingModel::canCheckKey() const
{
    // A key of blanks only counts as empty, and a running check or probe blocks another one.
    return !m_checking && !m_probing && !m_apiKey.trimmed().isEmpty();
}

void OnboardingModel::dropHeld()
{
    m_held = Held::nothing;
}

void OnboardingModel::keyringChanged()
{
    emit changed();
    // When one of these conditions fails, the held action is kept for a later change of the
    // keyring.
    if (m_held == Held::nothing || keyringMissing() || m_step != Step::key)
        return;
    // Cleared before the action runs, because the action may put itself on hold again, as finish()
    // does when the key still cannot be stored for want of a keyring.
    const Held held = std::exchange(m_held, Held::nothing);
    if (held == Held::finish)
        finish();
    else
        checkKey();
}

void OnboardingModel::toggleCamera(const QString& cameraId)
{
    // remove() tells whether the id was there, so one call both tests and unticks it.
    if (!m_selectedCameraIds.remove(cameraId))
        m_selectedCameraIds.insert(cameraId);
    emit changed();
}

void OnboardingModel::setTriggers(const QString& cameraId, const TriggerKindSet& kinds)
{
    m_triggers.insert(cameraId, kinds);
    emit changed();
}

void OnboardingModel::setTriggerTab(const QString& cameraId)
{
    m_triggerTab = cameraId;
    emit changed();
}

QString OnboardingModel::host() const
{
    // A typed address wins over a picked one; blanks alone count as nothing typed.
    const QString manual = m_manualHost.trimmed();
    return manual.isEmpty() ? m_selectedHost.trimmed() : manual;
}

QString OnboardingModel::hostForDisplay() const
{
    const QString current = host();
    return ProtectClient::canonicalHost(current).value_or(current);
}

std::optional<QString> OnboardingModel::hostError() const
{
    const QString current = host();
    // An empty field is merely unfinished and gets no error text.
    if (current.isEmpty() || ConsoleHostCheck::isUsable(current))
        return std::nullopt;
    return ProtectError::invalidHost().errorDescription();
}

QList<ProtectCamera> OnboardingModel::pickedCameras() const
{
    QList<ProtectCamera> picked;
    // Goes through the listed cameras and not the set of ids, which keeps the console's order and
    // leaves out ids that are no longer listed.
    for (const ProtectCamera& camera : m_cameras) {
        if (m_selectedCameraIds.contains(camera.id))
            picked.append(camera);
    }
    return picked;
}

std::optional<ProtectCamera> OnboardingModel::currentTriggerCamera() const
{
    const QList<ProtectCamera> picked = pickedCameras();
    for (const ProtectCamera& camera : picked) {
        if (camera.id == m_triggerTab)
            return camera;
    }
    // The camera of the open tab may have been unticked; the first picked one then takes its
    // place.
    if (picked.isEmpty())
        return std::nullopt;
    return picked.first();
}

// Tells whether an answer still fits what the user is looking at. Canonical hosts are compared, so
// another spelling of the same address does not discard it.
bool OnboardingModel::stillAsked(Step step, const std::optional<QString>& canonical) const
{
    return m_step == step && ProtectClient::canonicalHost(host()) == canonical;
}

TriggerKindSet OnboardingModel::defaultTriggers(const TriggerKindSet& enabled)
{
    static const TriggerKindSet defaults{TriggerKind::ring,        TriggerKind::person,    TriggerKind::package,
                                         TriggerKind::vehicle,     TriggerKind::animal,    TriggerKind::personLine,
                                         TriggerKind::vehicleLine, TriggerKind::animalLine};
    // intersect() changes the set it is called on, hence the copy. A camera with only ring and
    // person enabled gets just these two.
    return TriggerKindSet(defaults).intersect(enabled);
}

QString OnboardingModel::errorText(const ProtectError& error)
{
    return error.errorDescription();
}

void OnboardingModel::scan()
{
    m_isScanning = true;
    emit changed();
    std::weak_ptr<int> alive = m_alive;
    OnboardingModel* self = this;
    m_console.discover(discoverySeconds, [alive, self](QList<DiscoveredConsole> found) {
        // discover() gets no context object, so this test has to come before `self` is touched:
        // the model may be gone by the time the scan ends.
        if (alive.expired())
            return;
        self->m_consoles = std::move(found);
        // An address chosen before or during the scan is kept; only an empty choice takes the
        // first console found.
        if (self->m_selectedHost.isEmpty() && !self->m_consoles.isEmpty())
            self->m_selectedHost = self->m_consoles.first().ip;
        self->m_isScanning = false;
        emit self->changed();
    });
}

void OnboardingModel::checkKey()
{
    if (m_step == Step::key && keyringMissing()) {
        // Nowhere to keep the key: nothing is walked through (not even the
        // certificate) before a keyring service runs.
        ++m_generation;
        // Both flags are lowered by hand, because an answer from an older generation returns
        // without touching them.
        m_checking = false;
        m_probing = false;
        m_keyError.reset();
        // keyringChanged() picks this up and runs the check again.
        m_held = Held::check;
        emit changed();
        return;
    }
    const QString checkHost = host();
    const std::optional<QString> canonical = ProtectClient::canonicalHost(checkHost);

    std::optional<QString> known;
    // A confirmation counts only for the host it was given for; after a change of address the user
    // is asked again.
    if (m_confirmedHost && canonical && *canonical == *m_confirmedHost)
        known = m_confirmedFingerprint;

    const std::optional<QString> storedCanonical = ProtectClient::canonicalHost(m_settings.protectHost());
    // An address without a canonical form counts as a different console, so the stored pin is not
    // used for it.
    const bool differentConsole = !canonical || !storedCanonical || *canonical != *storedCanonical;
    const std::optional<QString> stored = m_settings.protectCertificateFingerprint();

    if (canonical && !known) {
        // The key only ever goes to a certificate the user confirmed: without
        // a stored pin for this very console, the fingerprint is shown first.
        std::optional<TrustReason> reason;
        // A stored pin for this same console leaves the reason empty, and the check goes on with
        // that pin. A stored pin for another console, or no pin at all, leads to the probe.
        if (present(stored) && differentConsole)
            reason = TrustReason::differentConsole;
        else if (!present(stored) && m_settings.tunnelConfigured())
            reason = TrustReason::firstContactWithTunnel;
        else if (!present(stored))
            reason = TrustReason::firstContact;
        if (reason) {
            m_certificateChanged = false;
            probeNewCertificate(*reason);
            return;
        }
    }

    // From here on, answers that carry an earlier number are ignored.
    const qint64 generation = ++m_generation;
    m_checking = true;
    m_probing = false; // a probe still running has just lost its turn
    m_keyError.reset();
    m_certificateChanged = false;
    // Without a confirmation this is empty until the client reports a new fingerprint.
    // completeFinish() saves it only when it is set, so a check against the stored pin leaves that
    // pin as it is.
    m_capturedFingerprint = known;
    emit changed();

    // A fresh confirmation outranks the stored pin. An address without a canonical form gets
    // neither, and the pin stays empty.
    std::optional<QString> pin;
    if (known)
        pin = known;
    else if (!differentConsole)
        pin = stored;

    const Step step = m_step;
    // Copied now, so that typing in the key field while the route is being resolved does not alter
    // the request under way.
    const QString apiKey = m_apiKey;
    resolveAPIHost(checkHost, generation, step, canonical, &OnboardingModel::m_checking,
                   [this, generation, step, checkHost, canonical, pin, apiKey](const QString& apiHost) {
                       // A host other than the typed one means that the connection takes a detour.
                       // Without a pin there is nothing to recognise the console by at its end, so
                       // the key is not sent and the user gets a text instead.
                       if (apiHost != checkHost && !present(pin)) {
                           m_keyError = tunnelNeedsPinText;
                           m_checking = false;
                           emit changed();
                           return;
                       }
                       listCameras(apiHost, apiKey, pin, generation, step, canonical);
                   });
}

// Shared by the check and the probe: `busy` names the flag to lower when the way ends here,
// m_checking for one and m_probing for the other. Once `go` runs, lowering the flag is its task.
void OnboardingModel::resolveAPIHost(const QString& address, qint64 generation, Step step,
                                     const std::optional<QString>& canonical, bool OnboardingModel::*busy,
                                     std::function<void(const QString&)> go)
{
    // The router may first have to open a tunnel forward; its answer is
    // dropped with this model.
    m_routing.resolveAPIHost(
        address, this, [this, generation, step, canonical, busy, go = std::move(go)](std::optional<QString> apiHost) {
            // Returns without lowering the flag, which may by now belong to a newer request.
            if (m_generation != generation)
                return;
            const bool asked = stillAsked(step, canonical);
            if (asked && apiHost) {
                go(*apiHost);
                return;
            }
            if (asked)
                m_keyError = tunnelUnreachableText;
            // Also reached when the user has moved on; the flag is then lowered without an error
            // text, since nobody is waiting for one.
            this->*busy = false;
            emit changed();
        });
}

void OnboardingModel::listCameras(const QString& apiHost, const QString& apiKey, const std::optional<QString>& pin,
                                  qint64 generation, Step step, const std::optional<QString>& canonical)
{
    std::weak_ptr<int> alive = m_alive;
    OnboardingModel* self = this;
    OnboardingConsole::KeyCheck check;
    check.apiHost = apiHost;
    check.apiKey = apiKey;
    check.pin = pin;
    check.onNewFingerprint = [alive, self, generation](const QString& fingerprint) {
        // A late report from an overtaken check must not replace the fingerprint of the current
        // one, which completeFinish() would save.
        if (!alive.expired() && self->m_generation == generation)
            self->m_capturedFingerprint = fingerprint;
    };
    m_console.listCameras(check,
                          [alive, self, generation, step, canonical](ProtectResult<QList<ProtectCamera>> result) {
                              // The lifetime is tested first, because reading m_generation already
                              // needs a living model.
                              if (alive.expired() || self->m_generation != generation)
                                  return;
                              OnboardingModel& model = *self;
                              if (model.stillAsked(step, canonical)) {
                                  if (result.ok()) {
                                      model.applyCameras(result.value());
                                  } else {
                                      if (result.error().kind() == ProtectError::Kind::certificateChanged)
                                          model.m_certificateChanged = true;
                                      model.m_keyError = errorText(result.error());
                                  }
                              }
                              // Lowered even when the result no longer fits the page; otherwise
                              // canCheckKey() would stay false.
                              model.m_checking = false;
                              emit model.changed();
                          });
}

// Takes over the console's list and ticks cameras to match what is already set up. An entry linked
// to a camera but without triggers counts as switched off.
void OnboardingModel::applyCameras(const QList<ProtectCamera>& listed)
{
    m_cameras = listed;
    const QList<WebhookMapping> entries = m_settings.mappings();
    QSet<QString> configured;
    bool anyLinked = false;
    for (const WebhookMapping& entry : entries) {
        if (!entry.protectCameraId)
            continue;
        anyLinked = true;
        if (!entry.triggers.isEmpty())
            configured.insert(*entry.protectCameraId);
    }
    m_selectedCameraIds.clear();
    for (const ProtectCamera& camera : listed) {
        // Once some entry is linked, only cameras with configured triggers are ticked, so an
        // earlier choice survives a second setup. On a first setup the cameras that are connected
        // are ticked.
        if (anyLinked ? configured.contains(camera.id) : camera.isConnected)
            m_selectedCameraIds.insert(camera.id);
    }
    for (const ProtectCamera& camera : listed) {
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const WebhookMapping& mapping) { return mapping.protectCameraId == camera.id; });
        // An existing entry keeps its triggers, even an empty set; the defaults are for cameras
        // without one.
        m_triggers.insert(camera.id,
                          entry != entries.end() ? entry->triggers : defaultTriggers(camera.enabledTriggers));
    }
    m_triggerTab.clear();
    for (const ProtectCamera& camera : listed) {
        if (m_selectedCameraIds.contains(camera.id)) {
            m_triggerTab = camera.id;
            break;
        }
    }
    // Set directly and without a signal; listCameras() emits changed() after it has lowered the
    // busy flag.
    m_step = Step::cameras;
}

void OnboardingModel::probeNewCertificate(TrustReason reason)
{
    // The new number also overtakes a key check that is still running.
    const qint64 generation = ++m_generation;
    const std::optional<QString> start = ProtectClient::canonicalHost(host());
    const Step step = m_step;
    m_probing = true;
    m_checking = false; // a check still running has just lost its turn
    m_keyError.reset();
    emit changed();

    resolveAPIHost(host(), generation, step, start, &OnboardingModel::m_probing,
                   [this, generation, step, start, reason](const QString& apiHost) {
                       probeFingerprint(apiHost, generation, step, start, reason);
                   });
}

void OnboardingModel::probeFingerprint(const QString& apiHost, qint64 generation, Step step,
                                       const std::optional<QString>& start, TrustReason reason)
{
    std::weak_ptr<int> alive = m_alive;
    OnboardingModel* self = this;
    m_console.probeFingerprint(apiHost, [alive, self, generation, step, start, reason](ProtectResult<QString> result) {
        if (alive.expired() || self->m_generation != generation)
            return;
        OnboardingModel& model = *self;
        model.m_probing = false;
        if (model.stillAsked(step, start)) {
            if (result.ok()) {
                // The reason is stored with the fingerprint because trustMessage() builds its text
                // from both.
                model.m_pendingTrustReason = reason;
                model.m_pendingFingerprint = result.value();
            } else {
                // Only the error text changes here; no fingerprint is left waiting for a
                // confirmation by this answer.
                model.m_keyError = errorText(result.error());
            }
        }
        emit model.changed();
    });
}

void OnboardingModel::confirmTrust()
{
    if (!m_pendingFingerprint)
        return;
    m_confirmedFingerprint = m_pendingFingerprint;
    // Cleared before the check starts, so confirming a second time does nothing.
    m_pendingFingerprint.reset();
    // Ties the confirmation to this host. checkKey() then finds it as `known` and lists the
    // cameras instead of probing again.
    m_confirmedHost = ProtectClient::canonicalHost(host());
    emit changed();
    checkKey();
}

void OnboardingModel::cancelTrust()
{
    if (!m_pendingFingerprint)
        return;
    // Only the fingerprint on show is dropped; a certificate confirmed earlier stays confirmed.
    m_pendingFingerprint.reset();
    emit changed();
}

void OnboardingModel::resetTrust()
{
    m_confirmedFingerprint.reset();
    m_confirmedHost.reset();
    m_pendingFingerprint.reset();
    m_pendingTrustReason = TrustReason::certificateChanged;
    m_certificateChanged = false;
    emit changed();
}

void OnboardingModel::goToTriggers()
{
    // Chosen anew, because the ticks may have changed since applyCameras() set the tab. With no
    // camera ticked it stays empty.
    m_triggerTab.clear();
    for (const ProtectCamera& camera : m_cameras) {
        if (m_selectedCameraIds.contains(camera.id)) {
            m_triggerTab = camera.id;
            break;
        }
    }
    m_step = Step::triggers;
    emit changed();
}

QString OnboardingModel::trustMessage() const
{
    const QString h = hostForDisplay();
    const QString f = FingerprintText::lines(m_pendingFingerprint.value_or(QString()));
    switch (m_pendingTrustReason) {
    case TrustReason::certificateChanged:
        return QStringLiteral("Das Zertifikat deiner Konsole hat sich geändert. Bestätige nur, wenn du es selbst "
                              "geändert hast (z. B. nach einem Konsolen-Update). Neuer Fingerabdruck:\n\n") +
               f;
    case TrustReason::differentConsole:
        return QStringLiteral("„") + h +
               QStringLiteral("“ ist eine andere Konsole als die bisher eingerichtete. Bestätige nur, wenn das "
                              "wirklich deine Konsole ist – erst dann wird dein API-Schlüssel dorthin gesendet. "
                              "Fingerabdruck der neuen Konsole:\n\n") +
               f;
    case TrustReason::firstContactWithTunnel:
        return QStringLiteral("Bestätige das Zertifikat von „") + h +
               QStringLiteral("“. Weil ein Tunnel eingerichtet ist, könntest du gerade unterwegs sein – dort kann "
                              "ein fremdes Gerät unter derselben Adresse antworten. Bestätige nur, wenn das "
                              "wirklich deine Konsole ist – erst dann wird dein API-Schlüssel dorthin gesendet. "
                              "Fingerabdruck:\n\n") +
               f;
    case TrustReason::firstContact:
        return QStringLiteral("Bestätige das Zertifikat von „") + h +
               QStringLiteral("“. Vergleiche den Fingerabdruck mit dem, den deine Konsole anzeigt – erst dann "
                              "wird dein API-Schlüssel dorthin gesendet. Fingerabdruck:\n\n") +
               f;
    }
    return f;
}

void OnboardingModel::finish()
{
    // A second call while the key is still being stored would start the whole save again.
    if (m_saving) {
        return;
    }
    m_saving = true;
    emit changed();
    // The key belongs to the console it is saved with.
    m_settings.storeProtectAPIKey(m_apiKey, host(), this, [this](bool stored) {
        m_saving = false;
        if (!stored) {
            m_keyError = keychainRefusedText;
            // Comes before the hold below, because a change of step drops whatever is held.
            setStep(Step::key);
            if (keyringMissing()) {
                // Written once a keyring service runs.
                m_held = Held::finish;
                emit changed();
            }
            // Ends before completeFinish(), so a refused key leaves the host, the fingerprint and
            // the camera entries unwritten.
            return;
        }
        completeFinish();
    });
}

void OnboardingModel::completeFinish()
{
    const QString current = host();
    // A host that has no canonical form is saved as it was entered.
    m_settings.setProtectHost(ProtectClient::canonicalHost(current).value_or(current));

    for (const DiscoveredConsole& console : m_consoles) {
        // Only a console found by the scan, and addressed by its IP, brings a name: its model,
        // else its host name, else the IP itself.
        if (console.ip == current) {
            m_settings.setProtectConsoleName(console.model.value_or(console.hostname.value_or(console.ip)));
            break;
        }
    }
    // Without a newly captured fingerprint the stored one is left in place.
    if (m_capturedFingerprint)
        m_settings.setProtectCertificateFingerprint(*m_capturedFingerprint);

    static const TriggerKindSet fallback{TriggerKind::ring, TriggerKind::person};
    for (const ProtectCamera& camera : m_cameras) {
        if (!m_selectedCameraIds.contains(camera.id))
            continue;
        // Read again for every camera, since the round before may have added or changed an entry.
        QList<WebhookMapping> entries = m_settings.mappings();
        auto existing = std::find_if(entries.begin(), entries.end(),
                                     [&](const WebhookMapping& entry) { return entry.protectCameraId == camera.id; });
        if (existing != entries.end()) {
            // Only the triggers are replaced; the size, label and other choices of a linked entry
            // stay as the user left them.
            existing->triggers = m_triggers.value(camera.id);
            m_settings.setMappings(entries);
            continue;
        }
        const QString name = camera.name.trimmed();
        // An entry without a camera is adopted when its label matches the camera's name, ignoring
        // case and outer blanks: " garage" fits "Garage". It keeps its other settings, and no
        // second entry is made.
        auto adopted = std::find_if(entries.begin(), entries.end(), [&](const WebhookMapping& entry) {
            return !entry.protectCameraId && entry.label.trimmed().compare(name, Qt::CaseInsensitive) == 0;
        });
        if (adopted != entries.end()) {
            adopted->protectCameraId = camera.id;
            m_settings.setMappings(entries);
            adopted->triggers = m_triggers.contains(camera.id) ? m_triggers.value(camera.id) : fallback;
            m_settings.setMappings(entries);
            continue;
        }
        WebhookMapping entry;
        entry.label = camera.name;
        entry.width = 480;
        entry.height = 270;
        entry.protectCameraId = camera.id;
        // The fallback of ring and person applies only when no choice is recorded; an empty set
        // chosen by the user is kept.
        entry.triggers = m_triggers.contains(camera.id) ? m_triggers.value(camera.id) : fallback;
        entry.webhookTriggerEnabled = false;
        entry.chimeOnOpen = false;
        entry.showNameAndTime = true;
        entry.streamQuality = StreamQuality::medium;
        entry.sizeOverride = PopupSizeOverride::automatic();
        entries.append(entry);
        m_settings.setMappings(entries);
    }

    QList<WebhookMapping> entries = m_settings.mappings();
    for (WebhookMapping& entry : entries) {
        // An unticked camera keeps its entry and loses only its triggers, which applyCameras()
        // reads as not ticked in a later setup. Entries without a camera are left alone.
        if (entry.protectCameraId && !m_selectedCameraIds.contains(*entry.protectCameraId)) {
            entry.triggers.clear();
            m_settings.setMappings(entries);
        }
    }

    // Comes after all the writes, so that the router and m_onFinish find the complete new
    // settings.
    m_routing.noteSettingsChanged();
    m_routing.reconnectSession();
    m_onFinish();
}
