#include "ScreenWindowManager.h"

#include "TestEventLoop.h"

#include <QGuiApplication>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdlib>

ScreenWindowManager::~ScreenWindowManager()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
}

bool ScreenWindowManager::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (program.isEmpty())
        return false;
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(program, {QStringLiteral("--sm-disable")});
    // Waits only a hang exceeds: a loaded machine may be slow to start it.
    return m_process.waitForStarted(60000) && TestEventLoop::waitUntil(running, 60000);
}

bool ScreenWindowManager::running()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr)
        return false;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr);
    if (atom == nullptr)
        return false;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool running = property != nullptr && xcb_get_property_value_length(property) >= 4;
    std::free(property);
    std::free(atom);
    return running;
}
