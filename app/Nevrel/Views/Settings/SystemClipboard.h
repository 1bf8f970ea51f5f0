#pragma once

#include "Views/Settings/Controllers/SecretClipboard.h"

#include <QObject>
#include <QTimer>

#include <chrono>

class QClipboard;

// The desktop clipboard. A secret goes on it marked for password managers
// ("x-kde-passwordManagerHint: secret", so clipboard histories skip it) and
// is cleared after `clearAfter` when the clipboard still holds it.
class SystemClipboard
    : public QObject
    , public SecretClipboard {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultClearAfter{60'000};
    inline static const QString secretHintFormat = QStringLiteral("x-kde-passwordManagerHint");

    explicit SystemClipboard(QClipboard& clipboard, std::chrono::milliseconds clearAfter = defaultClearAfter,
                             QObject* parent = nullptr);

    void copy(const QString& text, bool secret) override;

private:
    void clearSecret();

    QClipboard& m_clipboard;
    QTimer m_clearTimer;
    QString m_secret;
};
