#pragma once

#include "Views/Common/ThemeColor.h"
#include "Views/Popup/PopupMenuRow.h"

#include <QLabel>

#include <optional>

// One row of the announcement menu: the name (cut at the end when long)
// and a small kind tag, both white while highlighted.
class SoundMenuRow : public PopupMenuRow {
    Q_OBJECT

public:
    SoundMenuRow(const QString& name, const std::optional<QString>& tag, ThemeColor color, QWidget* parent = nullptr);

    // Title and tag with their margins.
    int naturalWidth() const;
    QString titleText() const { return m_name; }
    QString tagText() const { return m_tag.value_or(QString()); }

    QSize sizeHint() const override;

protected:
    void hoverChanged() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyColors();

    QString m_name;
    std::optional<QString> m_tag;
    QLabel* m_title;
    QLabel* m_tagLabel = nullptr;
    ThemeColor m_color;
};
