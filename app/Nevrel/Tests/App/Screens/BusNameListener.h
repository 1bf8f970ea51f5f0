#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// Listens on the accessibility bus, as a screen reader does, for the name
// changes this process announces: a reader keeps the names it was told
// until it hears one changed. Each change as "<role>\t<name>", the name
// as the reader then reads it (the end-to-end tests' reader).
class BusNameListener {
public:
    BusNameListener() = default;
    BusNameListener(const BusNameListener&) = delete;
    BusNameListener& operator=(const BusNameListener&) = delete;
    ~BusNameListener();

    // Starts listening for `seconds` at most; true once the listener
    // listens and the application knows it does.
    bool start(int seconds);
    // Everything heard so far.
    QStringList heard();

private:
    QProcess m_reader;
    QByteArray m_output;
};
