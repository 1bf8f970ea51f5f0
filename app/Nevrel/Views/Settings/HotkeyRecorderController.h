#pragma once

#include "Models/CameraHotkey.h"

#include <QObject>
#include <QString>

#include <optional>

// What the hotkey row of a camera page does, without widgets: a click starts
// recording, the next key presses become a one-step hotkey (a key with at
// least one modifier) or a two-step one (that, then one more key), and the
// row's texts follow the state.
class HotkeyRecorderController : public QObject {
    Q_OBJECT
public:
    // The line under the key field, in order of priority.
    enum class Message { none, conflict, accessibilityWarning, instructions };

    static constexpr quint16 escapeKey = 53;
    static constexpr quint16 deleteKey = 51;
    static constexpr quint16 forwardDeleteKey = 117;
    static constexpr quint16 returnKey = 36;
    static constexpr quint16 keypadEnterKey = 76;

    HotkeyRecorderController(std::optional<CameraHotkey> hotkey, QString conflictMessage, bool hasAccessibilityAccess,
                             QObject* parent = nullptr);

    const std::optional<CameraHotkey>& hotkey() const { return m_hotkey; }
    // The page's current value (another entry shown, a reload); ends nothing.
    void setHotkey(std::optional<CameraHotkey> hotkey);
    void setConflictMessage(const QString& message);
    // Whether hotkeys work outside this program's windows on this desktop.
    void setAccessibilityAccess(bool hasAccess);

    bool isRecording() const { return m_recording; }
    const std::optional<CameraHotkey::HotkeyStep>& recordedFirstStep() const { return m_firstStep; }
    bool needsAccessibilityWarning() const;

    QString keyText() const;
    Message message() const;
    QString messageText() const;
    // The field's value for assistive technologies.
    QString accessibleValue() const;
    // Whether the key text is drawn in the muted colour.
    bool isKeyTextMuted() const { return m_recording || !m_hotkey; }

    void click();
    void startRecording();
    void stopRecording();
    // A key press on the field (Qt key and modifiers). While recording every
    // press is consumed (true); otherwise none is.
    bool keyPressed(int qtKey, Qt::KeyboardModifiers modifiers);

    static QString caption();
    static QString accessibilityButtonTitle();
    // The hint behind that button: what the X11 session is needed for and
    // how to choose it at login.
    static QString sessionHintsText();

signals:
    // A recording completed: the entry's new hotkey (none when cleared).
    void hotkeyRecorded(const std::optional<CameraHotkey>& hotkey);
    // Something shown changed.
    void changed();
    // Recording began or ended.
    void recordingChanged(bool recording);

private:
    void finish(std::optional<CameraHotkey> hotkey);

    std::optional<CameraHotkey> m_hotkey;
    QString m_conflictMessage;
    bool m_hasAccessibilityAccess = true;
    bool m_recording = false;
    std::optional<CameraHotkey::HotkeyStep> m_firstStep;
};
