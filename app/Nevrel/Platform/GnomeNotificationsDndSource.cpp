/*
 * Reads one GSettings key and reports its inverse as the do-not-disturb state, passing changes of
 * the key on as a Qt signal. The constructor connects only after finding both schema and key;
 * otherwise the settings pointer stays null and the state is reported as none.
 */
#include "Platform/GnomeNotificationsDndSource.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#undef signals
#include <gio/gio.h>
#define signals Q_SIGNALS

GnomeNotificationsDndSource::GnomeNotificationsDndSource(QObject* parent)
    : DoNotDisturbSource(parent)
{
    const QByteArray schemaId = schema.toUtf8();
    const QByteArray keyName = key.toUtf8();
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) {
        return;
    }
    // Looked up first because g_settings_new ends the process when the schema is not installed;
    // TRUE also searches the parent sources.
    GSettingsSchema* found = g_settings_schema_source_lookup(source, schemaId.constData(), TRUE);
    if (found == nullptr) {
        return;
    }
    const bool hasKey = g_settings_schema_has_key(found, keyName.constData());
    g_settings_schema_unref(found);
    if (!hasKey) {
        return;
    }
    GSettings* settings = g_settings_new(schemaId.constData());
    m_settings = settings;
    const QByteArray detailed = "changed::" + keyName;
    m_handler = g_signal_connect(settings, detailed.constData(),
                                 G_CALLBACK(&GnomeNotificationsDndSource::settingChanged), this);
    // GSettings only reports changes of keys that were read once.
    (void)isOn();
}

GnomeNotificationsDndSource::~GnomeNotificationsDndSource()
{
    if (m_settings != nullptr) {
        // The handler holds a bare pointer to this object, so it is disconnected before the
        // reference is given up.
        g_signal_handler_disconnect(m_settings, m_handler);
        g_object_unref(m_settings);
    }
}

std::optional<bool> GnomeNotificationsDndSource::isOn() const
{
    if (m_settings == nullptr) {
        return std::nullopt;
    }
    // Inverted: banners FALSE gives true.
    return g_settings_get_boolean(static_cast<GSettings*>(m_settings), key.toUtf8().constData()) == FALSE;
}

void GnomeNotificationsDndSource::settingChanged(void*, const char*, void* self)
{
    emit static_cast<GnomeNotificationsDndSource*>(self)->changed();
}
