/*
 * Keeps keyboard grabs in step with the camera entries and turns key presses into requests to open
 * a camera. sync() releases every grab and builds them again from the full list, split into
 * one-step hotkeys that act at once and sequences grouped by first step. Pressing a first step
 * opens a short window in which the second keys are grabbed as well; a matching key, Escape or the
 * timer closes it. Presses are handled only between start() and stop(), while sync() makes its
 * grabs without asking whether start() was called.
 */
#include "Services/Hotkeys/GlobalHotkeyManager.h"

#include <QDebug>

GlobalHotkeyManager::GlobalHotkeyManager(KeyGrabber& grabber, std::function<Date()> clock, QObject* parent)
    : QObject(parent)
    , m_grabber(grabber)
    , m_clock(std::move(clock))
{
    m_sequenceTimer.setSingleShot(true);
    m_sequenceTimer.setInterval(static_cast<int>(sequenceWindowSeconds * 1000));
    connect(&m_sequenceTimer, &QTimer::timeout, this, &GlobalHotkeyManager::cancelPendingSequence);
}

GlobalHotkeyManager::~GlobalHotkeyManager()
{
    stop();
}

void GlobalHotkeyManager::start()
{
    // A second round of connections would handle each key press twice.
    if (m_started) {
        return;
    }
    m_started = true;
    connect(&m_grabber, &KeyGrabber::keyPressed, this, &GlobalHotkeyManager::handleKeyPress);
    // Grabs name key codes; after a layout change they are made again.
    connect(&m_grabber, &KeyGrabber::keyboardMapChanged, this, [this] {
        qInfo().noquote() << "Keyboard layout changed; grabbing the hotkeys again.";
        sync(m_mappings);
    });
}

void GlobalHotkeyManager::setSuspended(bool suspended)
{
    if (m_suspended == suspended) {
        return;
    }
    m_suspended = suspended;
    // Before start() only the flag is stored; the next sync() obeys it.
    if (m_started) {
        sync(m_mappings);
    }
}

void GlobalHotkeyManager::stop()
{
    cancelPendingSequence();
    unregisterAll();
    if (m_started) {
        disconnect(&m_grabber, nullptr, this, nullptr);
        m_started = false;
    }
}

CameraHotkey GlobalHotkeyManager::normalised(const CameraHotkey& hotkey)
{
    if (hotkey.steps.size() < 2) {
        return hotkey;
    }
    // Second keys are matched by key code alone. With their modifiers cleared, two sequences that
    // differ only there become equal, and sync() skips the later one as a duplicate.
    return CameraHotkey({hotkey.steps.at(0), CameraHotkey::HotkeyStep{hotkey.steps.at(1).keyCode, 0}});
}

QString GlobalHotkeyManager::takenMessage()
{
    return QStringLiteral("Diese Tastenkombination ist schon von einem anderen Programm belegt.");
}

QString GlobalHotkeyManager::conflictMessage(const QUuid& entryId) const
{
    return isTaken(entryId) ? takenMessage() : QString();
}

void GlobalHotkeyManager::sync(const QList<WebhookMapping>& mappings)
{
    // The layout and suspend paths pass m_mappings itself, which needs no copy.
    if (&mappings != &m_mappings) {
        m_mappings = mappings;
    }
    cancelPendingSequence();
    unregisterAll();
    if (m_suspended) {
        // What another program holds is learnt again when the grabs return.
        return;
    }
    // Compared at the exits below, so that takenChanged() follows a different outcome and not
    // every rebuild.
    const QSet<QUuid> takenBefore = m_taken;
    m_taken.clear();

    if (!m_grabber.isAvailable()) {
        if (!m_loggedUnavailable) {
            m_loggedUnavailable = true;
            qWarning().noquote() << "Global hotkeys unavailable: no X11 display to grab keys on.";
        }
        if (takenBefore != m_taken) {
            emit takenChanged();
        }
        return;
    }

    QSet<CameraHotkey> seen;
    for (const WebhookMapping& mapping : mappings) {
        if (!mapping.hotkey) {
            continue;
        }
        const CameraHotkey hotkey = normalised(*mapping.hotkey);
        if (seen.contains(hotkey)) {
            qWarning().noquote() << QStringLiteral("Duplicate hotkey %1 for camera %2; skipping.")
                                        .arg(hotkey.displayString(), mapping.label);
            continue;
        }
        // Noted before the grab is tried, so the earlier entry keeps the hotkey even when its grab
        // is refused.
        seen.insert(hotkey);
        if (hotkey.steps.size() == 1) {
            if (registerStep(hotkey.steps.first(), {mapping.entryId})) {
                m_immediate.append({hotkey.steps.first(), mapping.entryId});
            }
        } else if (hotkey.steps.size() == 2) {
            const CameraHotkey::HotkeyStep& first = hotkey.steps.first();
            auto group = std::find_if(m_sequences.begin(), m_sequences.end(),
                                      [&](const SequenceGroup& candidate) { return candidate.firstStep == first; });
            if (group == m_sequences.end()) {
                m_sequences.append({first, {}, false});
                // Appending can move the list's storage, so the iterator is taken again.
                group = std::prev(m_sequences.end());
            }
            group->bindings.append({hotkey.steps.at(1).keyCode, mapping.entryId});
        }
    }

    // First steps of sequences, each grabbed once for all its second keys.
    for (SequenceGroup& group : m_sequences) {
        // One-step hotkeys were grabbed in the loop above and so win over a sequence with the same
        // first step, whatever the order of the entries.
        QList<QUuid> entries;
        for (const SequenceBinding& binding : group.bindings) {
            entries.append(binding.entryId);
        }
        // A refused group stays in the list, but handleKeyPress() passes over it.
        group.grabbed = registerStep(group.firstStep, entries);
    }

    if (takenBefore != m_taken) {
        emit takenChanged();
    }
}

bool GlobalHotkeyManager::isGrabbedExactly(const CameraHotkey::HotkeyStep& step) const
{
    return m_exactGrabs.contains(step);
}

bool GlobalHotkeyManager::registerStep(const CameraHotkey::HotkeyStep& step, const QList<QUuid>& entries)
{
    // A combination this program grabbed already (the first step of one
    // camera's sequence equal to another camera's one-step hotkey): the
    // earlier registration keeps it.
    const int status =
        isGrabbedExactly(step) ? KeyGrabber::alreadyGrabbed : m_grabber.grab(step, KeyGrabber::Modifiers::exact);
    if (status == KeyGrabber::grabbed) {
        m_exactGrabs.append(step);
        return true;
    }
    qWarning().noquote() << QStringLiteral("Failed to register hotkey step: %1").arg(status);
    // Only this status marks the entries as taken; a clash within this program is just logged.
    if (status == KeyGrabber::takenByOtherProgram) {
        qWarning().noquote()
            << QStringLiteral("Hotkey %1 is held by another program").arg(CameraHotkey::stepDisplayString(step));
        for (const QUuid& entry : entries) {
            m_taken.insert(entry);
        }
    }
    return false;
}

// Leaves m_taken alone, because sync() still needs the old set for its comparison. The grabs of an
// open window are released by cancelPendingSequence() instead.
void GlobalHotkeyManager::unregisterAll()
{
    for (const CameraHotkey::HotkeyStep& step : std::as_const(m_exactGrabs)) {
        m_grabber.ungrab(step, KeyGrabber::Modifiers::exact);
    }
    m_exactGrabs.clear();
    m_immediate.clear();
    m_sequences.clear();
}

void GlobalHotkeyManager::handleKeyPress(quint16 keyCode, quint32 carbonModifiers)
{
    // The press may be delivered before the timer's timeout is, so the age of the window is
    // checked here as well.
    if (isSequencePending() && m_clock().secondsSince(m_pendingSince) >= sequenceWindowSeconds) {
        cancelPendingSequence();
    }
    // A key that does not belong to the sequence goes on to the normal lookup, with the window
    // still open.
    if (isSequencePending() && handleSequenceSecondKey(keyCode)) {
        return;
    }
    const CameraHotkey::HotkeyStep step{keyCode, carbonModifiers};
    for (const ImmediateAction& action : std::as_const(m_immediate)) {
        if (action.step == step) {
            emit openCameraRequested(action.entryId);
            return;
        }
    }
    for (const SequenceGroup& group : std::as_const(m_sequences)) {
        if (group.grabbed && group.firstStep == step && !group.bindings.isEmpty()) {
            beginPendingSequence(group.bindings);
            return;
        }
    }
}

void GlobalHotkeyManager::beginPendingSequence(const QList<SequenceBinding>& bindings)
{
    // Releases the grabs of a window that is still open before the new keys are noted.
    cancelPendingSequence();
    m_pending = bindings;
    m_pendingSince = m_clock();

    QList<quint16> keys{escapeKeyCode};
    for (const SequenceBinding& binding : bindings) {
        // Two bindings may share a second key, which is then grabbed once.
        if (!keys.contains(binding.step2KeyCode)) {
            keys.append(binding.step2KeyCode);
        }
    }
    for (quint16 key : keys) {
        const int status = m_grabber.grab(CameraHotkey::HotkeyStep{key, 0}, KeyGrabber::Modifiers::any);
        if (status == KeyGrabber::grabbed) {
            // Only successful grabs are noted, so cancelPendingSequence() releases nothing it does
            // not hold.
            m_windowGrabs.append(key);
        } else {
            qWarning().noquote() << QStringLiteral("Sequence second key %1 unavailable: %2")
                                        .arg(CameraHotkey::keyDisplayName(key))
                                        .arg(status);
        }
    }
    m_sequenceTimer.start();
}

bool GlobalHotkeyManager::handleSequenceSecondKey(quint16 keyCode)
{
    // Checked before the bindings, so a sequence with Escape as its second key cancels instead of
    // opening a camera.
    if (keyCode == escapeKeyCode) {
        cancelPendingSequence();
        return true;
    }
    for (const SequenceBinding& binding : std::as_const(m_pending)) {
        if (binding.step2KeyCode == keyCode) {
            // Copied first: cancelPendingSequence() clears m_pending, and with it the element
            // `binding` refers to.
            const QUuid entryId = binding.entryId;
            cancelPendingSequence();
            emit openCameraRequested(entryId);
            return true;
        }
    }
    return false;
}

void GlobalHotkeyManager::cancelPendingSequence()
{
    m_pending.clear();
    m_sequenceTimer.stop();
    if (m_windowGrabs.isEmpty()) {
        return;
    }
    const QList<quint16> released = std::exchange(m_windowGrabs, {});
    for (quint16 key : released) {
        m_grabber.ungrab(CameraHotkey::HotkeyStep{key, 0}, KeyGrabber::Modifiers::any);
    }
    // Releasing a key for any modifiers also released our own exact grabs of
    // that key; take them again.
    for (const CameraHotkey::HotkeyStep& step : std::as_const(m_exactGrabs)) {
        // With Ctrl+K as a hotkey and K as a second key, releasing K for any modifiers drops
        // Ctrl+K too, so it is grabbed again here.
        if (released.contains(step.keyCode)) {
            m_grabber.grab(step, KeyGrabber::Modifiers::exact);
        }
    }
}
