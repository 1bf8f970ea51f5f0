#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// A host (name or IP literal without brackets) and port that a local
// forward of the tunnel leads to. Only `make` builds one, so every target
// has a port in 1…65535 and a non-empty host without a zone index ("%").
class ForwardTarget {
public:
    static constexpr int minPort = 1;
    static constexpr int maxPort = 65535;
    static constexpr bool isValidPort(qint64 port) { return port >= minPort && port <= maxPort; }

    static std::optional<ForwardTarget> make(const QString& host, qint64 port);

    const QString& host() const { return m_host; }
    int port() const { return m_port; }

    // The host is compared as text: no case folding, no address forms.
    bool operator==(const ForwardTarget&) const = default;

private:
    ForwardTarget(QString host, int port)
        : m_host(std::move(host))
        , m_port(port)
    {
    }

    QString m_host;
    int m_port;
};

inline size_t qHash(const ForwardTarget& target, size_t seed = 0)
{
    return qHashMulti(seed, target.host(), target.port());
}
