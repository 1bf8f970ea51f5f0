#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `drive` with the shown dialog of type T once there is one, from
// inside that dialog's own event loop.
template <typename T>
void whenModal(std::function<void(T&)> drive)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, drive] {
        T* dialog = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<T*>(window); candidate != nullptr && candidate->isVisible())
                dialog = candidate;
        }
        if (dialog == nullptr)
            return;
        poll->stop();
        poll->deleteLater();
        drive(*dialog);
    });
    poll->start();
}
