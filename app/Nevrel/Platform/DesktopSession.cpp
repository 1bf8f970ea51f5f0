#include "Platform/DesktopSession.h"

#include <QByteArray>

#include <xcb/xcb.h>

namespace {

// The platform's name: the first of a ";"-separated list of choices,
// without its ":"-separated options.
QString platformName(const QString& platform)
{
    return platform.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
}

bool displayAnswers(const QString& display)
{
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

} // namespace

std::optional<DesktopSessionError> DesktopSession::problem(const QString& platform, const QString& display,
                                                           bool displayReachable)
{
    const QString name = platformName(platform);
    if (!name.isEmpty() && name != QLatin1String("xcb"))
        return std::nullopt;
    if (display.trimmed().isEmpty())
        return DesktopSessionError::noDisplay;
    if (!displayReachable)
        return DesktopSessionError::displayUnreachable;
    return std::nullopt;
}

QString DesktopSession::description(DesktopSessionError error, const QString& display)
{
    const QString needs = QStringLiteral("Nevrel braucht eine Desktop-Sitzung (X11 oder XWayland)");
    switch (error) {
    case DesktopSessionError::noDisplay:
        return needs + QStringLiteral(", hier ist aber keine Anzeige eingestellt (DISPLAY ist leer). "
                                      "Starte Nevrel in einer grafischen Sitzung.");
    case DesktopSessionError::displayUnreachable:
        return needs + QStringLiteral(", die Anzeige „%1“ antwortet aber nicht. "
                                      "Starte Nevrel in einer grafischen Sitzung.")
                           .arg(display);
    }
    return needs + QLatin1Char('.');
}

std::optional<DesktopSessionError> DesktopSession::check()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString name = platformName(platform);
    const bool wantsX11 = name.isEmpty() || name == QLatin1String("xcb");
    const bool reachable = wantsX11 && !display.trimmed().isEmpty() && displayAnswers(display);
    return problem(platform, display, reachable);
}
