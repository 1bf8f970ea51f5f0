#pragma once

#include "Views/Settings/HotkeyRecorderController.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The key field of the hotkey row: shows the hotkey or the recording state
// and, while recording, takes every key press the row gets.
class HotkeyKeyField : public QAbstractButton {
    Q_OBJECT
public:
    explicit HotkeyKeyField(HotkeyRecorderController& controller, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    HotkeyRecorderController& m_controller;
};

// The hotkey row of a camera page: caption, key field and the message under
// it (a conflict, the hint that sequences need global key access, or how to
// record).
class HotkeyRecorder : public QWidget {
    Q_OBJECT
public:
    // `accessCheck` answers whether hotkeys work outside this program on
    // this desktop; it is asked each time the row comes on screen.
    HotkeyRecorder(std::optional<CameraHotkey> hotkey, QString conflictMessage, std::function<bool()> accessCheck,
                   QWidget* parent = nullptr);

    HotkeyRecorderController& controller() { return m_controller; }
    HotkeyKeyField& keyField() { return *m_field; }
    QLabel& messageLabel() { return *m_messageText; }

signals:
    // A recording completed; the page stores the new hotkey in the entry.
    void hotkeyRecorded(const std::optional<CameraHotkey>& hotkey);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    // "Hinweise zur X11-Sitzung": the hint in a message box over the row.
    void showSessionHints();

    HotkeyRecorderController m_controller;
    std::function<bool()> m_accessCheck;
    HotkeyKeyField* m_field = nullptr;
    QWidget* m_messageRow = nullptr;
    QLabel* m_messageIcon = nullptr;
    QLabel* m_messageText = nullptr;
    QPushButton* m_accessButton = nullptr;
};
