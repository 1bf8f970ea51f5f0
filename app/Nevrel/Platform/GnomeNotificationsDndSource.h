#pragma once

#include "Platform/DoNotDisturbSource.h"

#include <QString>

// GNOME's do-not-disturb switch: the setting "show-banners" of
// "org.gnome.desktop.notifications" (off while do-not-disturb is on),
// followed through GSettings' change notification.
class GnomeNotificationsDndSource : public DoNotDisturbSource {
    Q_OBJECT
public:
    inline static const QString schema = QStringLiteral("org.gnome.desktop.notifications");
    inline static const QString key = QStringLiteral("show-banners");

    explicit GnomeNotificationsDndSource(QObject* parent = nullptr);
    ~GnomeNotificationsDndSource() override;
    GnomeNotificationsDndSource(const GnomeNotificationsDndSource&) = delete;
    GnomeNotificationsDndSource& operator=(const GnomeNotificationsDndSource&) = delete;

    std::optional<bool> isOn() const override;

private:
    static void settingChanged(void* settings, const char* key, void* self);

    void* m_settings = nullptr; // GSettings*, none without the schema
    unsigned long m_handler = 0;
};
