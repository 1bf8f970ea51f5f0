#pragma once

#include "Views/Common/ThemeColor.h"

#include <QAbstractButton>
#include <QString>
#include <QTimer>

#include <optional>

// The round icon button of popup overlays (close, mute, settings, the
// action pill's buttons, and the base of the talk controls' buttons). The
// icon comes from the icon set, tinted; fill and tint are design tokens
// resolved for the current appearance whenever it paints. Never takes the
// keyboard focus.
class CircleIconButton : public QAbstractButton {
    Q_OBJECT

public:
    CircleIconButton(QString icon, int iconSize, int diameter, ThemeColor fill, ThemeColor tint, QString label,
                     QWidget* parent = nullptr);

    // Disabled and half transparent while an action runs.
    virtual void showRunning();
    // Green (no error) or orange (error, also in the tool tip as
    // "label: error") for 1.5 s, then back to normal and enabled again.
    virtual void showResult(const std::optional<QString>& error);
    virtual bool isAccented() const { return m_accented; }
    virtual void setAccented(bool accented);

    QString iconName() const { return m_icon; }
    // Another icon of the icon set, drawn at the same size.
    void setIconName(const QString& icon);
    QString label() const { return m_label; }
    // The tool tip and accessibility label.
    void setLabel(const QString& label);
    // The tint the icon is drawn in now.
    QColor currentTint() const;
    qreal drawnOpacity() const { return m_opacity; }

    static constexpr int resultFlashMs = 1500;

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Flash { none, success, failure };

    void restoreAfterResult();

    QString m_icon;
    int m_iconSize;
    int m_diameter;
    ThemeColor m_fill;
    ThemeColor m_tint;
    QString m_label;
    bool m_accented = false;
    qreal m_opacity = 1.0;
    Flash m_flash = Flash::none;
    QTimer m_restore;
};
