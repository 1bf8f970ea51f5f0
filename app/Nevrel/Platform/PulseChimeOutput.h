#pragma once

#include "Platform/ChimeOutput.h"

#include <QByteArray>

#include <list>
#include <memory>

#include <pulse/sample.h>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// The chime output on the default audio output, over the sound server's
// PulseAudio protocol (PulseAudio itself and PipeWire's PulseAudio
// service). Every play is a stream of its own: it receives the whole sound
// at once and is drained to its end, so it sounds in full however busy this
// program is, and chimes close together each sound. A server that went
// away (restarted, or a new session's) is connected anew at the next play;
// without a server nothing plays.
//
// Threads: the server's answers are handled on the output's own thread (a
// PulseAudio threaded main loop); `play` and the destructor belong to the
// owner's thread and hold the loop's lock for every call into the library.
class PulseChimeOutput : public ChimeOutput {
public:
    // Chimes that sound at once at most; a further play ends the oldest.
    static constexpr int maxSounding = 4;

    PulseChimeOutput();
    ~PulseChimeOutput() override;
    PulseChimeOutput(const PulseChimeOutput&) = delete;
    PulseChimeOutput& operator=(const PulseChimeOutput&) = delete;

    void play(const PcmBuffer& sound) override;

private:
    // One chime: its samples until they are written, and its stream once
    // the server is connected. The library's callbacks get the output and
    // find their chime by its stream, so a late answer about a chime that
    // was ended finds nothing.
    struct Chime {
        pa_sample_spec spec{};
        QByteArray samples;
        pa_stream* stream = nullptr;
        // Cut short to make room: its stream goes as soon as the server
        // has it.
        bool ending = false;
    };
    using Chimes = std::list<std::unique_ptr<Chime>>;

    void connectLocked();
    bool startLocked(Chime& chime);
    void writeLocked(Chime& chime);
    // Asks the server to end the chime's stream; it is dropped once the
    // server has ended it.
    void endLocked(Chime& chime);
    // Forgets the chime at once; its stream goes with the connection.
    Chimes::iterator dropLocked(Chimes::iterator chime);
    Chimes::iterator findLocked(const pa_stream* stream);
    std::size_t soundingLocked() const;

    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onDrained(pa_stream* stream, int success, void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    // Guarded by the loop's lock, as is everything below.
    pa_context* m_context = nullptr;
    // Sounding or waiting for the connection, oldest first.
    Chimes m_chimes;
};
