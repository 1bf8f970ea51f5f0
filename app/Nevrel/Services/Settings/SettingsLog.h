#pragma once

#include <QLoggingCategory>

// The settings stores' log category, "nevrel.settings" (defined in
// SettingsStore.cpp).
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
