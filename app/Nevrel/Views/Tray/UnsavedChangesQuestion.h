#pragma once

#include <QObject>
#include <QPointer>

class QMessageBox;
class QuitController;

// The question "Beenden" asks when the keyring has not taken every change:
// a dialog with the controller's text and its answers (no unlock where no
// keyring service runs), which go back to the controller. One at a time;
// it goes with this object.
class UnsavedChangesQuestion : public QObject {
    Q_OBJECT
public:
    explicit UnsavedChangesQuestion(QuitController& controller, QObject* parent = nullptr);
    ~UnsavedChangesQuestion() override;

private:
    void show();

    QuitController& m_controller;
    QPointer<QMessageBox> m_box;
    // Whether the box on the screen offers the unlock.
    bool m_withUnlock = false;
};
