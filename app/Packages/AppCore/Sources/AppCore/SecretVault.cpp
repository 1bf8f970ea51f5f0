/*
 * Keeps secrets in a two-level sorted map and turns that map into JSON bytes and back. Both map
 * levels share one comparison, which fixes the order of lookups, account lists and encoded keys.
 * Decoding collects entries in a local map and passes it through the constructor, which drops
 * empty services; removal does the same for a service that loses its last account.
 */
#include "AppCore/SecretVault.h"

#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"

#include <algorithm>

namespace {

// UTF-16 code units compare in code-point order once the surrogates
// (D800-DFFF) are moved above the rest of the basic plane (E000-FFFF).
char16_t codePointOrderKey(char16_t unit)
{
    // The two shifts swap the blocks without overlap: E000-FFFF lands on D800-F7FF, and D800-DFFF
    // on F800-FFFF. So U+FFFD gets F7FD and sorts before U+10000, whose first unit D800 gets F800.
    if (unit >= 0xE000) {
        return static_cast<char16_t>(unit - 0x800);
    }
    if (unit >= 0xD800) {
        return static_cast<char16_t>(unit + 0x2000);
    }
    return unit;
}

} // namespace

bool SecretVault::CodePointLess::operator()(QStringView a, QStringView b) const
{
    const auto length = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y) {
            return codePointOrderKey(x) < codePointOrderKey(y);
        }
    }
    // With no differing unit, the shorter text sorts first. Equal texts give false, as std::map
    // needs to treat them as the same key.
    return a.size() < b.size();
}

SecretVault::SecretVault(Entries entries)
    : m_entries(std::move(entries))
{
    std::erase_if(m_entries, [](const auto& service) { return service.second.empty(); });
}

std::optional<QString> SecretVault::value(const QString& service, const QString& account) const
{
    const auto s = m_entries.find(service);
    if (s == m_entries.end()) {
        return std::nullopt;
    }
    const auto a = s->second.find(account);
    if (a == s->second.end()) {
        return std::nullopt;
    }
    return a->second;
}

void SecretVault::set(const QString& secret, const QString& service, const QString& account)
{
    // Both lookups create what is absent, so a new service receives its first account in the same
    // statement and is not left empty.
    m_entries[service][account] = secret;
}

void SecretVault::remove(const QString& service, const QString& account)
{
    const auto s = m_entries.find(service);
    if (s == m_entries.end()) {
        return;
    }
    // Erasing from the inner map leaves `s` valid, so it can still be tested and erased below. A
    // leftover empty service would make this vault unequal to one that never held it.
    s->second.erase(account);
    if (s->second.empty()) {
        m_entries.erase(s);
    }
}

QStringList SecretVault::accounts(const QString& service) const
{
    QStringList names;
    const auto s = m_entries.find(service);
    if (s != m_entries.end()) {
        for (const auto& account : s->second) {
            names.append(account.first);
        }
    }
    return names;
}

QByteArray SecretVault::encoded() const
{
    JsonWriter writer;
    writer.beginObject();
    for (const auto& [service, accounts] : m_entries) {
        writer.key(service).beginObject();
        for (const auto& [account, secret] : accounts) {
            writer.field(account, secret);
        }
        writer.endObject();
    }
    writer.endObject();
    return writer.finish().value_or(QByteArrayLiteral("{}"));
}

std::optional<SecretVault> SecretVault::decode(QByteArrayView data)
{
    const auto root = JsonRead::parseObject(data);
    if (!root) {
        return std::nullopt;
    }
    Entries entries;
    for (auto service = root->begin(); service != root->end(); ++service) {
        const auto accounts = JsonRead::object(service.value());
        if (!accounts.isPresent()) {
            return std::nullopt;
        }
        // Creates the service even when its object is empty; the constructor call at the end
        // removes it again, so {"a":{}} decodes to an empty vault.
        Accounts& target = entries[service.key()];
        for (auto account = accounts.value.begin(); account != accounts.value.end(); ++account) {
            const auto secret = JsonRead::string(account.value());
            if (!secret.isPresent()) {
                return std::nullopt;
            }
            target[account.key()] = secret.value;
        }
    }
    return SecretVault(std::move(entries));
}
