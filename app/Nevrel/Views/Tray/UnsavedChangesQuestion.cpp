#include "Views/Tray/UnsavedChangesQuestion.h"

#include "Services/Shell/QuitController.h"

#include <QMessageBox>
#include <QPushButton>

UnsavedChangesQuestion::UnsavedChangesQuestion(QuitController& controller, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
{
    connect(&controller, &QuitController::questionNeeded, this, &UnsavedChangesQuestion::show);
}

UnsavedChangesQuestion::~UnsavedChangesQuestion()
{
    delete m_box.data();
}

void UnsavedChangesQuestion::show()
{
    const bool withUnlock = m_controller.offersUnlock();
    if (m_box && m_withUnlock == withUnlock) {
        m_box->setText(m_controller.questionText());
        m_box->raise();
        m_box->activateWindow();
        return;
    }
    // Other answers now (a keyring service came up or went): asked anew.
    delete m_box.data();
    auto* box = new QMessageBox();
    m_box = box;
    m_withUnlock = withUnlock;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QuitController::questionTitle);
    box->setTextFormat(Qt::PlainText);
    box->setText(m_controller.questionText());
    QPushButton* unlock = withUnlock ? box->addButton(QuitController::unlockButton, QMessageBox::AcceptRole) : nullptr;
    QPushButton* without = box->addButton(QuitController::quitWithoutButton, QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QuitController::cancelButton, QMessageBox::RejectRole);
    // Without an unlock, Return keeps the program and the changes.
    box->setDefaultButton(withUnlock ? unlock : cancel);
    box->setEscapeButton(cancel);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    QuitController* controller = &m_controller;
    connect(box, &QMessageBox::buttonClicked, this, [controller, unlock, without](QAbstractButton* button) {
        if (unlock != nullptr && button == unlock) {
            controller->answer(QuitController::Answer::unlock);
        } else if (button == without) {
            controller->answer(QuitController::Answer::quitWithout);
        } else {
            controller->answer(QuitController::Answer::cancel);
        }
    });
    // Closed by its window's close button: as "Abbrechen".
    connect(box, &QMessageBox::rejected, this, [this, box] {
        if (box->clickedButton() == nullptr) {
            m_controller.answer(QuitController::Answer::cancel);
        }
    });
    box->open();
    box->raise();
    box->activateWindow();
}
