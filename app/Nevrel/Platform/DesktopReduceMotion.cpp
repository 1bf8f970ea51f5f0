#include "Platform/DesktopReduceMotion.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#undef signals
#include <gio/gio.h>
#define signals Q_SIGNALS

DesktopReduceMotion::DesktopReduceMotion()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) {
        return;
    }
    const QByteArray schemaId = schema.toUtf8();
    GSettingsSchema* found = g_settings_schema_source_lookup(source, schemaId.constData(), TRUE);
    if (found == nullptr) {
        return;
    }
    const bool hasKey = g_settings_schema_has_key(found, key.toUtf8().constData());
    g_settings_schema_unref(found);
    if (hasKey) {
        m_settings = g_settings_new(schemaId.constData());
    }
}

DesktopReduceMotion::~DesktopReduceMotion()
{
    if (m_settings != nullptr) {
        g_object_unref(m_settings);
    }
}

bool DesktopReduceMotion::isOn() const
{
    if (m_settings == nullptr) {
        return false;
    }
    return g_settings_get_boolean(static_cast<GSettings*>(m_settings), key.toUtf8().constData()) == FALSE;
}
