#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class KitLabel;

// A card row: a text column (title, and an optional 11-pt muted subtitle
// that wraps) taking the remaining width, then a trailing widget at its own
// size, vertically centred, 10 apart; inset by `vertical` and `horizontal`.
class CardRow : public QWidget {
    Q_OBJECT
public:
    CardRow(const QString& title, const std::optional<QString>& subtitle, qreal vertical, qreal horizontal,
            QWidget* trailing, QWidget* parent = nullptr);

    KitLabel* titleLabel() const { return m_title; }
    KitLabel* subtitleLabel() const { return m_subtitle; }
    QWidget* trailing() const { return m_trailing; }

private:
    KitLabel* m_title;
    KitLabel* m_subtitle = nullptr;
    QWidget* m_trailing;
};
