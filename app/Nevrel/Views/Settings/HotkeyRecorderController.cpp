#include "Views/Settings/HotkeyRecorderController.h"

#include "Platform/HotkeyKeyTable.h"

HotkeyRecorderController::HotkeyRecorderController(std::optional<CameraHotkey> hotkey, QString conflictMessage,
                                                   bool hasAccessibilityAccess, QObject* parent)
    : QObject(parent)
    , m_hotkey(std::move(hotkey))
    , m_conflictMessage(std::move(conflictMessage))
    , m_hasAccessibilityAccess(hasAccessibilityAccess)
{
}

QString HotkeyRecorderController::caption()
{
    return QStringLiteral("Tastenkürzel");
}

QString HotkeyRecorderController::accessibilityButtonTitle()
{
    return QStringLiteral("Hinweise zur X11-Sitzung");
}

QString HotkeyRecorderController::sessionHintsText()
{
    return QStringLiteral(
        "Sequenz-Shortcuts wie „Strg+K, dann 1“ warten nach der ersten Kombination auf eine zweite Taste. In "
        "einer X11-Sitzung (Xorg) erreicht diese Taste Nevrel auch im Hintergrund. Unter Wayland kommt sie nur "
        "an, solange ein Nevrel-Fenster aktiv ist.\n\n"
        "So wählst du eine Xorg-Sitzung: Melde dich ab, wähle auf dem Anmeldebildschirm deinen Namen, klicke "
        "auf das Zahnrad unten rechts und wähle „GNOME auf Xorg“ (bei anderen Desktops die Sitzung mit „Xorg“ "
        "oder „X11“ im Namen). Melde dich dann an; die Wahl gilt auch für die nächsten Anmeldungen.");
}

void HotkeyRecorderController::setHotkey(std::optional<CameraHotkey> hotkey)
{
    if (m_hotkey != hotkey) {
        m_hotkey = std::move(hotkey);
        emit changed();
    }
}

void HotkeyRecorderController::setConflictMessage(const QString& message)
{
    if (m_conflictMessage != message) {
        m_conflictMessage = message;
        emit changed();
    }
}

void HotkeyRecorderController::setAccessibilityAccess(bool hasAccess)
{
    if (m_hasAccessibilityAccess != hasAccess) {
        m_hasAccessibilityAccess = hasAccess;
        emit changed();
    }
}

bool HotkeyRecorderController::needsAccessibilityWarning() const
{
    return m_hotkey && m_hotkey->steps.size() > 1 && !m_hasAccessibilityAccess;
}

QString HotkeyRecorderController::keyText() const
{
    if (m_recording) {
        if (m_firstStep) {
            return CameraHotkey::stepDisplayString(*m_firstStep) + QStringLiteral(", …");
        }
        return QStringLiteral("Taste drücken…");
    }
    if (!m_hotkey) {
        return QStringLiteral("Kein Shortcut");
    }
    return m_hotkey->displayString();
}

HotkeyRecorderController::Message HotkeyRecorderController::message() const
{
    if (!m_conflictMessage.isEmpty()) {
        return Message::conflict;
    }
    if (needsAccessibilityWarning()) {
        return Message::accessibilityWarning;
    }
    if (m_recording) {
        return Message::instructions;
    }
    return Message::none;
}

QString HotkeyRecorderController::messageText() const
{
    switch (message()) {
    case Message::conflict:
        return m_conflictMessage;
    case Message::accessibilityWarning:
        return QStringLiteral(
            "Sequenz-Shortcuts brauchen eine X11-Sitzung, um im Hintergrund zu funktionieren (unter Wayland "
            "nur, solange ein Nevrel-Fenster aktiv ist). Wähle beim Anmelden eine Xorg-Sitzung.");
    case Message::instructions:
        if (m_firstStep) {
            const QString first = CameraHotkey::stepDisplayString(*m_firstStep);
            return QStringLiteral("Jetzt die zweite Taste drücken (die Zusatztasten können gedrückt bleiben). "
                                  "Enter = nur %1. Esc = Abbrechen.")
                .arg(first);
        }
        return QStringLiteral("Erst eine Kombination wie Strg+K, dann eine Taste wie 1. Oder nur eine Kombination + "
                              "Enter. Esc = Abbrechen, Rücktaste = Löschen.");
    case Message::none:
        break;
    }
    return QString();
}

QString HotkeyRecorderController::accessibleValue() const
{
    return m_hotkey ? m_hotkey->displayString() : QStringLiteral("keins");
}

void HotkeyRecorderController::click()
{
    if (m_recording) {
        stopRecording();
    } else {
        startRecording();
    }
}

void HotkeyRecorderController::startRecording()
{
    const bool started = !m_recording;
    m_recording = true;
    m_firstStep.reset();
    emit changed();
    if (started) {
        emit recordingChanged(true);
    }
}

void HotkeyRecorderController::stopRecording()
{
    if (!m_recording && !m_firstStep) {
        return;
    }
    const bool stopped = m_recording;
    m_recording = false;
    m_firstStep.reset();
    emit changed();
    if (stopped) {
        emit recordingChanged(false);
    }
}

void HotkeyRecorderController::finish(std::optional<CameraHotkey> hotkey)
{
    m_hotkey = std::move(hotkey);
    stopRecording();
    emit hotkeyRecorded(m_hotkey);
}

bool HotkeyRecorderController::keyPressed(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (!m_recording) {
        return false;
    }
    const auto keyCode = HotkeyKeyTable::keyCodeForQtKey(qtKey, modifiers.testFlag(Qt::KeypadModifier));
    if (!keyCode) {
        // A key without a stored code can be neither step.
        return true;
    }
    if (*keyCode == escapeKey) {
        stopRecording();
        return true;
    }
    if (!m_firstStep) {
        if (*keyCode == deleteKey || *keyCode == forwardDeleteKey) {
            finish(std::nullopt);
            return true;
        }
        const quint32 mask = CameraHotkey::carbonModifiers(modifiers);
        if (mask != 0 && !CameraHotkey::isModifierKey(*keyCode)) {
            m_firstStep = CameraHotkey::HotkeyStep{*keyCode, mask};
            emit changed();
        }
        return true;
    }
    if (*keyCode == returnKey || *keyCode == keypadEnterKey) {
        finish(CameraHotkey({*m_firstStep}));
        return true;
    }
    // The second key counts without the modifiers held with it.
    if (const auto second = CameraHotkey::secondStep(*keyCode)) {
        finish(CameraHotkey({*m_firstStep, second->steps.first()}));
    }
    return true;
}
