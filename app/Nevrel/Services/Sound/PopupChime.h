#pragma once

#include <QUrl>

class ChimeOutput;

// The short chime of a newly opened popup, our own recording compiled into
// the program, played through the given output.
class PopupChime {
public:
    explicit PopupChime(ChimeOutput& output);

    static QUrl source();

    void play();

private:
    ChimeOutput& m_output;
};
