#pragma once

// Whether a secret is stored: found, definitely absent, or unknown because
// the secrets cannot be read (a locked keyring, no secret service yet).
enum class SecretPresence { found, notFound, unreadable };
