#include "Views/Popup/PopupEscapeKey.h"

#include "Platform/KeyGrabber.h"

namespace {

const CameraHotkey::HotkeyStep escapeStep{PopupEscapeKey::escapeKeyCode, 0};

} // namespace

PopupEscapeKey::PopupEscapeKey(KeyGrabber* grabber, QObject* parent)
    : QObject(parent)
    , m_grabber(grabber)
{
    if (grabber != nullptr)
        connect(grabber, &KeyGrabber::keyPressed, this, &PopupEscapeKey::pressed);
}

PopupEscapeKey::~PopupEscapeKey()
{
    m_holders.clear();
    update();
}

void PopupEscapeKey::pointerEntered(QObject* popup, std::function<void()> onEscape)
{
    if (popup == nullptr)
        return;
    m_holders.removeIf([&](const Holder& holder) { return holder.popup == popup || holder.popup.isNull(); });
    m_holders.append(Holder{popup, std::move(onEscape)});
    update();
}

void PopupEscapeKey::pointerLeft(QObject* popup)
{
    m_holders.removeIf([&](const Holder& holder) { return holder.popup == popup || holder.popup.isNull(); });
    update();
}

void PopupEscapeKey::update()
{
    const bool wanted = !m_holders.isEmpty();
    KeyGrabber* const grabber = m_grabber.data();
    if (wanted == m_grabbed || grabber == nullptr)
        return;
    if (wanted) {
        // Taken by another program: then Escape stays that program's.
        m_grabbed = grabber->grab(escapeStep, KeyGrabber::Modifiers::exact) == KeyGrabber::grabbed;
    } else {
        grabber->ungrab(escapeStep, KeyGrabber::Modifiers::exact);
        m_grabbed = false;
    }
}

void PopupEscapeKey::pressed(quint16 keyCode, quint32 modifiers)
{
    if (keyCode != escapeKeyCode || modifiers != 0)
        return;
    m_holders.removeIf([](const Holder& holder) { return holder.popup.isNull(); });
    if (m_holders.isEmpty()) {
        update();
        return;
    }
    // A copy: the popup may close and leave the list while it runs.
    const std::function<void()> onEscape = m_holders.constLast().onEscape;
    if (onEscape)
        onEscape();
}
