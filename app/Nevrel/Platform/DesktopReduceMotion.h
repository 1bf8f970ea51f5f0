#pragma once

#include "Platform/ReduceMotionSetting.h"

#include <QString>

// The desktop's wish for less motion: GNOME's "enable-animations" of
// "org.gnome.desktop.interface" switched off. Without that schema (another
// desktop, no GSettings) motion stays on.
class DesktopReduceMotion : public ReduceMotionSetting {
public:
    inline static const QString schema = QStringLiteral("org.gnome.desktop.interface");
    inline static const QString key = QStringLiteral("enable-animations");

    DesktopReduceMotion();
    ~DesktopReduceMotion() override;
    DesktopReduceMotion(const DesktopReduceMotion&) = delete;
    DesktopReduceMotion& operator=(const DesktopReduceMotion&) = delete;

    bool isOn() const override;

private:
    void* m_settings = nullptr; // GSettings*, none without the schema
};
