#pragma once

#include <QMetaType>

// State of one event source's connection, published by the relay client and
// the console event stream and shown by the status displays. Never stored.
enum class ConnectionStatus {
    disconnected, // no usable connection, or the source is stopped
    connecting, // opening, or open but not yet confirmed by the peer
    connected, // the peer has confirmed the connection
    outdated, // the relay refused this build (relay client only)
};

Q_DECLARE_METATYPE(ConnectionStatus)

// Lower-case case name, for logs and test output.
const char* connectionStatusName(ConnectionStatus status);
