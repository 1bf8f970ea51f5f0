#include "Views/Kit/ContentSlot.h"

#include "Views/Kit/FocusHandOver.h"
#include "Views/Kit/PopUpField.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Kit/TokenTextField.h"
#include "Views/Kit/VolumeSlider.h"

#include <QVBoxLayout>

ContentSlot::ContentSlot(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setVisible(false);
}

bool ContentSlot::show(const std::optional<QString>& signature, const Builder& build)
{
    if (m_part != nullptr && signature && signature == m_signature) {
        refreshControls(m_part);
        return false;
    }
    // The new part stands beside the old one until the focus has moved
    // over: hiding a part that holds the focus would first pass it on to
    // whatever comes next, which a screen reader announces.
    const FocusHandOver focus = FocusHandOver::from(m_part);
    QWidget* old = m_part;
    m_part = nullptr;
    m_signature = signature;
    if (signature) {
        m_part = build();
    }
    if (m_part != nullptr) {
        m_layout->addWidget(m_part);
        setVisible(true);
        m_part->show();
        focus.to(m_part);
    }
    if (old != nullptr) {
        old->hide();
        m_layout->removeWidget(old);
        old->deleteLater();
    }
    setVisible(m_part != nullptr);
    return true;
}

void ContentSlot::refreshControls(QWidget* root)
{
    for (PopUpField* field : root->findChildren<PopUpField*>()) {
        field->refresh();
    }
    for (TokenSegmented* segments : root->findChildren<TokenSegmented*>()) {
        segments->refresh();
    }
    for (VolumeSlider* slider : root->findChildren<VolumeSlider*>()) {
        slider->refresh();
    }
    for (TokenTextField* field : root->findChildren<TokenTextField*>()) {
        field->refresh();
    }
}
