#include "App/ApplicationContext.h"
#include "App/ApplicationShell.h"
#include "App/SingleInstance.h"
#include "Platform/DesktopSession.h"
#include "Platform/DesktopWindow.h"
#include "Platform/EventLoopTurnLog.h"
#include "Platform/LoginItemService.h"
#include "Platform/QtTranslations.h"
#include "Platform/QuitSignals.h"
#include "Platform/SecretJobThread.h"
#include "Platform/SystemWakeMonitor.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <malloc.h>

namespace {
Q_LOGGING_CATEGORY(lcMain, "nevrel.app")

// How long a build an update started waits for the copy it replaces.
constexpr int replacedBuildWaitMs = 8000;

// Blocks from this size up are mapped on their own and given back when
// freed (glibc's first threshold, kept).
constexpr int ownMappingBytes = 128 * 1024;
} // namespace

int main(int argc, char* argv[])
{
    // The live streams' buffers (pictures and packets, up to megabytes each)
    // come and go with every popup, on decode threads that each allocate
    // from an arena of their own. By default glibc raises the threshold
    // above once such a block is freed, and later ones come from the
    // arenas, which keep what was freed: resident memory then grew by
    // megabytes with the popups of every hour.
    mallopt(M_MMAP_THRESHOLD, ownMappingBytes);

    // The popups place themselves on the screen, which Wayland does not
    // allow a client; XWayland does.
    DesktopWindow::preferXWaylandOnWayland();

    // A second start only knocks on the first one's door; it needs no
    // display for that.
    SingleInstance instance(SingleInstance::standardSocketPath());
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    // A build an update started: the copy it replaces is still quitting.
    SingleInstance::Holder holder = SingleInstance::Holder::ask;
    if (ApplicationShell::replacedBuild(arguments) && !instance.waitUntilReleased(replacedBuildWaitMs)) {
        qCWarning(lcMain) << "The replaced build still holds the single-instance socket; this build takes it over.";
        holder = SingleInstance::Holder::takeOver;
    }
    // From here until the socket listens, other starts wait for this one.
    switch (instance.begin(holder)) {
    case SingleInstance::Start::first:
        break;
    case SingleInstance::Start::handedOver:
        qCInfo(lcMain) << "Nevrel is already running; its status panel is shown there.";
        return 0;
    case SingleInstance::Start::unanswered:
        qCWarning(lcMain) << "Nevrel is already running but does not answer; this start ends.";
        return 0;
    }

    // Without a display Qt aborts in the application's constructor with a
    // note about platform plugins; say plainly what is missing instead.
    if (const auto problem = DesktopSession::check()) {
        const QString text = DesktopSession::description(*problem, qEnvironmentVariable("DISPLAY"));
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return EXIT_FAILURE;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nevrel"));
    QApplication::setApplicationVersion(QStringLiteral(NEVREL_VERSION));
    // The texts are German; Qt's own buttons and dialogs speak the same.
    QtTranslations::install(application);
    // A tray application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // A session's end, a terminal's Ctrl+C or a service manager's stop
    // quits the same ordered way as the menu's "Beenden".
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &application, &QCoreApplication::quit);
    // Asked for by the tests that drive the program from outside: each
    // stall of the event loop written down where it happened.
    std::optional<EventLoopTurnLog> turnLog;
    if (const std::optional<QString> path = EventLoopTurnLog::requestedPath())
        turnLog.emplace(*path);
    if (!instance.listen()) {
        qCWarning(lcMain).noquote() << "Could not listen on" << instance.socketPath()
                                    << "- a second start will not find this one.";
    }

    // The keyring's job thread outlives the context, whose shutdown writes
    // the last secrets; it is joined before the application goes.
    SecretJobThread secretJobs;
    ApplicationContext::Platform platform = ApplicationContext::Platform::system(secretJobs);
    platform.replacedBuild = ApplicationShell::replacedBuild(QApplication::arguments());
    ApplicationContext context(std::move(platform));
    ApplicationShell shell(context);
    QObject::connect(&instance, &SingleInstance::showRequested, &shell, &ApplicationShell::showStatusPanel);
    QObject::connect(&shell, &ApplicationShell::quittingForUpdate, &instance, &SingleInstance::release);
    return QApplication::exec();
}
