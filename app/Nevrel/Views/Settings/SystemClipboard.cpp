/*
 * Puts text on the desktop clipboard and takes a secret off again after a delay. copy() keeps the
 * secret in m_secret and starts the timer; clearSecret() compares the two when it fires.
 */
#include "Views/Settings/SystemClipboard.h"

#include <QClipboard>
#include <QMimeData>

SystemClipboard::SystemClipboard(QClipboard& clipboard, std::chrono::milliseconds clearAfter, QObject* parent)
    : QObject(parent)
    , m_clipboard(clipboard)
{
    m_clearTimer.setSingleShot(true);
    m_clearTimer.setInterval(clearAfter);
    connect(&m_clearTimer, &QTimer::timeout, this, &SystemClipboard::clearSecret);
}

void SystemClipboard::copy(const QString& text, bool secret)
{
    auto* data = new QMimeData;
    data->setText(text);
    if (secret) {
        data->setData(secretHintFormat, QByteArrayLiteral("secret"));
    }
    // The clipboard takes ownership of the data, so it is not deleted here.
    m_clipboard.setMimeData(data, QClipboard::Clipboard);
    if (secret) {
        m_secret = text;
        // Starting a running timer begins the delay anew, so a second secret gets its full time.
        m_clearTimer.start();
    } else {
        m_secret.clear();
        m_clearTimer.stop();
    }
}

void SystemClipboard::clearSecret()
{
    // Only our own copy goes; whatever the user copied since stays.
    if (!m_secret.isEmpty() && m_clipboard.text(QClipboard::Clipboard) == m_secret) {
        m_clipboard.clear(QClipboard::Clipboard);
    }
    m_secret.clear();
}
