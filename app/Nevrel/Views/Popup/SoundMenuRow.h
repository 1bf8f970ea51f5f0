#pragma once

#include "Views/Common/ThemeColor.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

// One row of the announcement menu: the name (cut at the end when long)
// and a small kind tag; highlighted under the pointer. A click counts only
// when the button comes up over the row, so dragging off cancels it.
class SoundMenuRow : public QWidget {
    Q_OBJECT

public:
    SoundMenuRow(const QString& name, const std::optional<QString>& tag, ThemeColor color, QWidget* parent = nullptr);

    // Title and tag with their margins.
    int naturalWidth() const;
    bool isHovering() const { return m_hovering; }
    QString titleText() const { return m_name; }
    QString tagText() const { return m_tag.value_or(QString()); }

    std::function<void()> onClick;

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyColors();

    QString m_name;
    std::optional<QString> m_tag;
    QLabel* m_title;
    QLabel* m_tagLabel = nullptr;
    ThemeColor m_color;
    bool m_hovering = false;
};
