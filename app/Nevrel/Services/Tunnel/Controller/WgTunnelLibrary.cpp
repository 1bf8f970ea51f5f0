/*
 * Forwards calls to the C functions and converts between Qt texts and C strings. Arguments are
 * passed as UTF-8 buffers that live until the call returns. Returned texts pass through `take`,
 * which owns the pointer from then on, so it must not be used afterwards.
 */
#include "Services/Tunnel/Controller/WgTunnelLibrary.h"

#include "Services/Tunnel/Common/SecretWipe.h"

#include "capi/wgtunnel.h"

namespace {

// Takes a text the library returned: copies it and releases the original.
QByteArray take(char* text)
{
    if (!text) {
        return QByteArray();
    }
    // The copy has to be complete before WgFree, since `text` is invalid after it.
    QByteArray copy(text);
    WgFree(text);
    return copy;
}

std::optional<QString> takeOptional(char* text)
{
    // Null means no text at all; an empty text from the library still gives a value, so callers
    // can tell the two apart.
    if (!text) {
        return std::nullopt;
    }
    return QString::fromUtf8(take(text));
}

} // namespace

QByteArray WgTunnelLibrary::parse(const QString& config)
{
    const WipedUtf8 text(config);
    return take(WgParse(text.data()));
}

std::optional<QString> WgTunnelLibrary::start(const QString& config)
{
    const WipedUtf8 text(config);
    return takeOptional(WgStart(text.data()));
}

void WgTunnelLibrary::stop()
{
    WgStop();
}

QByteArray WgTunnelLibrary::status()
{
    return take(WgStatus());
}

int WgTunnelLibrary::resetConnections()
{
    return WgResetConnections();
}

std::optional<QString> WgTunnelLibrary::rebind()
{
    return takeOptional(WgRebind());
}

QByteArray WgTunnelLibrary::reresolve()
{
    return take(WgReresolve());
}

int WgTunnelLibrary::addForward(int localPort, const QString& host, int remotePort)
{
    // The temporary UTF-8 array lives until the end of the full expression, so the pointer is
    // valid throughout the call.
    return WgAddForward(localPort, host.toUtf8().constData(), remotePort);
}

int WgTunnelLibrary::addUDPForward(int localPort, const QString& ip, int remotePort)
{
    return WgAddUDPForward(localPort, ip.toUtf8().constData(), remotePort);
}

int WgTunnelLibrary::releaseUDPForward(int localPort)
{
    return WgReleaseUDPForward(localPort);
}

std::optional<QString> WgTunnelLibrary::lastError()
{
    return takeOptional(WgLastError());
}
