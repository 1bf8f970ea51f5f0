#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

// A capsule-shaped toast inside a popup (stream problems, the stills
// notice). A shown text hides itself after 6 s unless it is persistent; a
// newer text gets its own full time. Clicks pass through it.
class PopupNoticeView : public QWidget {
    Q_OBJECT

public:
    static constexpr int hideAfterMs = 6000;

    explicit PopupNoticeView(QWidget* parent = nullptr);

    void show(const QString& text, bool persistent);
    // Cancels a pending timed hide and hides at once.
    void hide();

    QString text() const { return m_text; }
    bool hasPendingHide() const { return m_hideTimer.isActive(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QTimer m_hideTimer;
};
