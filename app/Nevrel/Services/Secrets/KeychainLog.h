#pragma once

#include <QLoggingCategory>

// The keyring's log category, "nevrel.keychain" (defined in KeychainStore.cpp).
Q_DECLARE_LOGGING_CATEGORY(lcKeychain)
