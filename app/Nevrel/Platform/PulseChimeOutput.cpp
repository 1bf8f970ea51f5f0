#include "Platform/PulseChimeOutput.h"

#include "Models/PcmBuffer.h"

#include <pulse/context.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <optional>

namespace {

// The server's form of a buffer with one plane: interleaved frames, or a
// single channel.
std::optional<pa_sample_spec> sampleSpec(const PcmBuffer& sound)
{
    const PcmFormat& format = sound.format();
    if (sound.planeCount() != 1 || format.channels < 1 || format.channels > int(PA_CHANNELS_MAX) ||
        format.sampleRate < 1 || format.sampleRate > PA_RATE_MAX) {
        return std::nullopt;
    }
    pa_sample_spec spec;
    spec.format = format.sampleFormat == PcmFormat::SampleFormat::int16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<uint32_t>(format.sampleRate);
    spec.channels = static_cast<uint8_t>(format.channels);
    if (!pa_sample_spec_valid(&spec)) {
        return std::nullopt;
    }
    return spec;
}

} // namespace

PulseChimeOutput::PulseChimeOutput()
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        return;
    }
    pa_threaded_mainloop_set_name(m_loop, "nevrel-chime");
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        return;
    }
    // Connected now, so the first chime does not wait for it.
    pa_threaded_mainloop_lock(m_loop);
    connectLocked();
    pa_threaded_mainloop_unlock(m_loop);
}

PulseChimeOutput::~PulseChimeOutput()
{
    if (!m_loop) {
        return;
    }
    // Stopping joins the loop's thread: no callback runs afterwards.
    pa_threaded_mainloop_stop(m_loop);
    for (auto chime = m_chimes.begin(); chime != m_chimes.end();) {
        chime = dropLocked(chime);
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    pa_threaded_mainloop_free(m_loop);
}

void PulseChimeOutput::play(const PcmBuffer& sound)
{
    const std::optional<pa_sample_spec> spec = sampleSpec(sound);
    if (!m_loop || !spec || sound.plane(0).isEmpty()) {
        return;
    }
    pa_threaded_mainloop_lock(m_loop);
    if (!m_context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) {
        connectLocked();
    }
    if (soundingLocked() >= std::size_t(maxSounding)) {
        const auto oldest =
            std::find_if(m_chimes.begin(), m_chimes.end(), [](const auto& chime) { return !chime->ending; });
        if (oldest->get()->stream) {
            endLocked(**oldest);
        } else {
            dropLocked(oldest);
        }
    }
    m_chimes.push_back(std::make_unique<Chime>(Chime{*spec, sound.plane(0), nullptr, false}));
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY && !startLocked(*m_chimes.back())) {
        dropLocked(std::prev(m_chimes.end()));
    }
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseChimeOutput::connectLocked()
{
    // The chimes of a connection that ended went with it.
    for (auto chime = m_chimes.begin(); chime != m_chimes.end();) {
        chime = (*chime)->stream ? dropLocked(chime) : std::next(chime);
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Nevrel");
    if (!m_context) {
        return;
    }
    pa_context_set_state_callback(m_context, &PulseChimeOutput::onContextState, this);
    // No server of its own is spawned: without one nothing sounds.
    pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

bool PulseChimeOutput::startLocked(Chime& chime)
{
    pa_proplist* properties = pa_proplist_new();
    // An event sound: the desktop's mixer sorts and levels it as one.
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    chime.stream = pa_stream_new_with_proplist(m_context, "Gong", &chime.spec, nullptr, properties);
    pa_proplist_free(properties);
    if (!chime.stream) {
        return false;
    }
    pa_stream_set_state_callback(chime.stream, &PulseChimeOutput::onStreamState, this);
    // The server's own buffer sizes: the whole sound goes in at once, and
    // the drain that follows starts it however short it is.
    return pa_stream_connect_playback(chime.stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) == 0;
}

void PulseChimeOutput::writeLocked(Chime& chime)
{
    if (chime.ending || pa_stream_write(chime.stream, chime.samples.constData(), std::size_t(chime.samples.size()),
                                        nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        pa_stream_disconnect(chime.stream);
        return;
    }
    // The library keeps its own copy.
    chime.samples = QByteArray();
    if (pa_operation* drain = pa_stream_drain(chime.stream, &PulseChimeOutput::onDrained, this)) {
        pa_operation_unref(drain);
    } else {
        pa_stream_disconnect(chime.stream);
    }
}

void PulseChimeOutput::endLocked(Chime& chime)
{
    chime.ending = true;
    // A stream the server is still making is ended when it is ready.
    if (pa_stream_get_state(chime.stream) == PA_STREAM_READY) {
        pa_stream_disconnect(chime.stream);
    }
}

PulseChimeOutput::Chimes::iterator PulseChimeOutput::dropLocked(Chimes::iterator chime)
{
    if (pa_stream* stream = (*chime)->stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        if (pa_stream_get_state(stream) == PA_STREAM_READY) {
            pa_stream_disconnect(stream);
        }
        pa_stream_unref(stream);
    }
    return m_chimes.erase(chime);
}

PulseChimeOutput::Chimes::iterator PulseChimeOutput::findLocked(const pa_stream* stream)
{
    return std::find_if(m_chimes.begin(), m_chimes.end(),
                        [stream](const auto& chime) { return chime->stream == stream; });
}

std::size_t PulseChimeOutput::soundingLocked() const
{
    return std::size_t(
        std::count_if(m_chimes.begin(), m_chimes.end(), [](const auto& chime) { return !chime->ending; }));
}

void PulseChimeOutput::onContextState(pa_context* context, void* self)
{
    auto* output = static_cast<PulseChimeOutput*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    Chimes& chimes = output->m_chimes;
    if (state == PA_CONTEXT_READY) {
        for (auto chime = chimes.begin(); chime != chimes.end();) {
            chime = (*chime)->stream || output->startLocked(**chime) ? std::next(chime) : output->dropLocked(chime);
        }
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        // No server: the chimes that waited for it are left out. Those
        // already playing hear of it through their streams.
        for (auto chime = chimes.begin(); chime != chimes.end();) {
            chime = (*chime)->stream ? std::next(chime) : output->dropLocked(chime);
        }
    }
}

void PulseChimeOutput::onStreamState(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseChimeOutput*>(self);
    const auto chime = output->findLocked(stream);
    if (chime == output->m_chimes.end()) {
        return;
    }
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        output->writeLocked(**chime);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        output->dropLocked(chime);
        break;
    case PA_STREAM_UNCONNECTED:
    case PA_STREAM_CREATING:
        break;
    }
}

void PulseChimeOutput::onDrained(pa_stream* stream, int, void* self)
{
    // Heard to its end (or the server gave up on it): the stream goes.
    auto* output = static_cast<PulseChimeOutput*>(self);
    if (output->findLocked(stream) != output->m_chimes.end() && pa_stream_get_state(stream) == PA_STREAM_READY) {
        pa_stream_disconnect(stream);
    }
}
