#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

// A capsule-shaped toast inside a popup (stream problems, the stills
// notice). It grows to its text up to the room it is given and wraps onto
// further lines beyond that, so nothing is cut off. A shown text hides itself after 6 s unless it is persistent; a
// newer text gets its own full time. Clicks pass through it.
class PopupNoticeView : public QWidget {
    Q_OBJECT

public:
    static constexpr int hideAfterMs = 6000;
    // Notices of one popup shown within this time are said together.
    static constexpr int sayTogetherMs = 2000;

    explicit PopupNoticeView(QWidget* parent = nullptr);

    void show(const QString& text, bool persistent);
    // Cancels a pending timed hide and hides at once.
    void hide();

    QString text() const { return m_text; }
    bool hasPendingHide() const { return m_hideTimer.isActive(); }

    // The whole text on one line.
    QSize sizeHint() const override;
    // The size for at most `maxWidth`: one line as wide as the text, or
    // wrapped lines when the text is wider.
    QSize sizeFor(int maxWidth) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int paddingX = 9;
    static constexpr int paddingY = 4;

    QString m_text;
    QTimer m_hideTimer;
    QElapsedTimer m_announced;
};
