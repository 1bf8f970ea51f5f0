#pragma once

#include <QLabel>

// The kind badge of a popup-button row ("GET", "POST", "TON"): bold 10-pt
// accent text, centred in the whole width it is given, on a soft accent
// pill of radius 4. A label, so a screen reader reads it as text.
class ActionBadge : public QLabel {
    Q_OBJECT
public:
    explicit ActionBadge(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};
