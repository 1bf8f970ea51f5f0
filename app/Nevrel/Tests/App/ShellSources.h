#pragma once

#include "Events/SessionTestKit.h"
#include "Support/FakeConnectionRouter.h"
#include "Support/FakeTimers.h"
#include "Support/IdleRelay.h"

#include "Platform/SystemWakeMonitor.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Events/CameraActionRunner.h"
#include "Services/Events/EventRuleService.h"
#include "Services/Events/ProtectEventService.h"
#include "Services/Relay/WebSocketClient.h"
#include "Services/Tunnel/Controller/TunnelController.h"

// The idle services the shell's status panel and tray draw from, on virtual
// time: settings and event log, a console session and its event stream
// that never connect, and a relay without a server.
struct ShellSources {
    EventsWorld world;
    SettingsStore& settings = *world.settings;
    FakeTimers timers{world.harness.clock};
    FakeConnectionRouter router;
    SystemWakeMonitor wake;
    TunnelController tunnel;
    ProtectSession session{ProtectSession::Environment{settings, router, world.harness.clock.function()}};
    CameraActionRunner actions{router};
    EventRuleService rules{EventRuleService::Environment{settings, world.log, world.sound, actions, timers}};
    ProtectEventService events{
        ProtectEventService::Environment{settings, session, rules, router, wake, tunnel, timers}};
    WebSocketClient relay{idleRelay(), wake, timers};
};
