#pragma once

#include "Models/CameraHotkey.h"
#include "Models/WebhookMapping.h"
#include "Platform/KeyGrabber.h"

#include "AppCore/Date.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <functional>

// Opens a camera from anywhere on the desktop with the key combination stored
// in its entry. One-step hotkeys and the first steps of two-step hotkeys stay
// grabbed; after a first step the possible second keys (and Escape) are
// grabbed for the 2 s window only, so no other key press is ever taken away
// from the program the user works in.
class GlobalHotkeyManager : public QObject {
    Q_OBJECT
public:
    static constexpr double sequenceWindowSeconds = 2.0;
    static constexpr quint16 escapeKeyCode = 53;

    struct SequenceBinding {
        quint16 step2KeyCode = 0;
        QUuid entryId;
        bool operator==(const SequenceBinding&) const = default;
    };

    GlobalHotkeyManager(KeyGrabber& grabber, std::function<Date()> clock, QObject* parent = nullptr);
    ~GlobalHotkeyManager() override;

    // Starts listening to the grabber. Grabs are made by sync().
    void start();
    // Rebuilds every grab from the complete list of camera entries, in the
    // settings store's order: an earlier entry keeps a hotkey a later one
    // repeats.
    void sync(const QList<WebhookMapping>& mappings);
    // Ends a pending sequence and releases every grab.
    void stop();
    // While suspended nothing is grabbed, so every key reaches the program
    // in front (the hotkey recorder records one of our own combinations);
    // resuming grabs the last synced entries again.
    void setSuspended(bool suspended);
    bool isSuspended() const { return m_suspended; }

    // Two or more steps become exactly two, the second without modifiers.
    static CameraHotkey normalised(const CameraHotkey& hotkey);

    // Whether the hotkey of this entry could not be grabbed because another
    // program holds it, and the text the camera page shows for it.
    bool isTaken(const QUuid& entryId) const { return m_taken.contains(entryId); }
    QString conflictMessage(const QUuid& entryId) const;
    static QString takenMessage();

    bool isSequencePending() const { return !m_pending.isEmpty(); }

signals:
    // A hotkey was pressed: open this camera entry's popup by hand.
    void openCameraRequested(const QUuid& entryId);
    // The set of entries whose hotkey another program holds has changed.
    void takenChanged();

private:
    struct ImmediateAction {
        CameraHotkey::HotkeyStep step;
        QUuid entryId;
    };
    struct SequenceGroup {
        CameraHotkey::HotkeyStep firstStep;
        QList<SequenceBinding> bindings;
        bool grabbed = false;
    };

    void handleKeyPress(quint16 keyCode, quint32 carbonModifiers);
    void beginPendingSequence(const QList<SequenceBinding>& bindings);
    bool handleSequenceSecondKey(quint16 keyCode);
    void cancelPendingSequence();
    void unregisterAll();
    // Grabs a step and logs a refusal; true when grabbed.
    bool registerStep(const CameraHotkey::HotkeyStep& step, const QList<QUuid>& entries);
    bool isGrabbedExactly(const CameraHotkey::HotkeyStep& step) const;

    KeyGrabber& m_grabber;
    std::function<Date()> m_clock;
    bool m_started = false;
    bool m_suspended = false;
    bool m_loggedUnavailable = false;
    QList<WebhookMapping> m_mappings;

    QList<ImmediateAction> m_immediate;
    QList<SequenceGroup> m_sequences;
    QList<CameraHotkey::HotkeyStep> m_exactGrabs;
    QSet<QUuid> m_taken;

    QList<SequenceBinding> m_pending;
    Date m_pendingSince;
    QList<quint16> m_windowGrabs;
    QTimer m_sequenceTimer;
};
