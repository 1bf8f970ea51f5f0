/*
 * Collects 16-bit mono samples and encodes them in packets of fixed length, with libopus for Opus
 * and FFmpeg for AAC. make() checks codec and rate, then opens the matching encoder, which also
 * settles the packet length. encode() appends to a pending store, takes whole packets from it and
 * leaves the remainder for the next call. Status codes are 0 for success and otherwise the
 * library's own error number, which is wrapped into a TalkbackError on the way out.
 */
#include "Media/Audio/TalkbackEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <opus.h>

#include <algorithm>

// libopus's advice for the largest packet buffer.
static constexpr int opusMaxPacketBytes = 4000;
static constexpr int opusBitRate = 32000;
static constexpr int aacMaxBitRate = 64000;
static constexpr int aacFramesPerPacket = 1024;

int TalkbackEncoder::bitRate(TalkbackCodec codec, int sampleRate)
{
    if (codec == TalkbackCodec::opus)
        return opusBitRate;
    // Four bits per sample up to the cap: 8000 Hz gives 32000 bit/s, and from 16000 Hz on it stays
    // at 64000.
    return std::min(aacMaxBitRate, 4 * sampleRate);
}

TalkbackEncoder::TalkbackEncoder(TalkbackCodec codec, int sampleRate)
    : m_codec(codec)
    , m_sampleRate(sampleRate)
{
}

TalkbackEncoder::TalkbackEncoder(TalkbackCodec codec, int sampleRate, int framesPerPacket)
    : m_codec(codec)
    , m_sampleRate(sampleRate)
    , m_framesPerPacket(framesPerPacket)
{
}

// Also cleans up after an opening that failed halfway: the FFmpeg functions accept pointers that
// are still null, while the Opus encoder is checked here.
TalkbackEncoder::~TalkbackEncoder()
{
    if (m_opus)
        opus_encoder_destroy(m_opus);
    avcodec_free_context(&m_aac);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
}

TalkbackResult<std::unique_ptr<TalkbackEncoder>> TalkbackEncoder::make(TalkbackCodec codec, int sampleRate)
{
    if (codec == TalkbackCodec::vorbis)
        return TalkbackError::unsupportedCodec(TalkbackCodecs::rawValue(codec));
    if (!TalkbackCodecs::supports(codec, sampleRate))
        return TalkbackError::unsupportedSampleRate(sampleRate);
    std::unique_ptr<TalkbackEncoder> encoder(new TalkbackEncoder(codec, sampleRate));
    const int status = codec == TalkbackCodec::opus ? encoder->openOpus() : encoder->openAac();
    if (status != 0)
        return TalkbackError::encoder(status);
    return encoder;
}

int TalkbackEncoder::openOpus()
{
    int status = OPUS_OK;
    m_opus = opus_encoder_create(m_sampleRate, 1, OPUS_APPLICATION_VOIP, &status);
    // A missing encoder with an OK status is reported as an allocation failure, since returning OK
    // would look like success to make().
    if (status != OPUS_OK || !m_opus)
        return status != OPUS_OK ? status : OPUS_ALLOC_FAIL;
    status = opus_encoder_ctl(m_opus, OPUS_SET_BITRATE(opusBitRate));
    if (status == OPUS_OK)
        status = opus_encoder_ctl(m_opus, OPUS_SET_COMPLEXITY(10));
    if (status != OPUS_OK)
        return status;
    // 20 ms of audio, a frame length Opus accepts: 960 samples at 48000 Hz, 160 at 8000 Hz. The
    // permitted Opus rates all divide evenly.
    m_framesPerPacket = m_sampleRate / 50;
    m_opusOutput.resize(opusMaxPacketBytes);
    return 0;
}

int TalkbackEncoder::openAac()
{
    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!aac)
        return AVERROR_ENCODER_NOT_FOUND;
    m_aac = avcodec_alloc_context3(aac);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_aac || !m_frame || !m_packet)
        return AVERROR(ENOMEM);
    m_aac->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_aac->sample_rate = m_sampleRate;
    m_aac->time_base = AVRational{1, m_sampleRate};
    m_aac->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    m_aac->bit_rate = bitRate(TalkbackCodec::aac, m_sampleRate);
    m_aac->profile = FF_PROFILE_AAC_LOW;
    int status = avcodec_open2(m_aac, aac, nullptr);
    if (status < 0)
        return status;
    // Known only after the codec has been opened, because avcodec_open2 sets the frame size.
    m_framesPerPacket = m_aac->frame_size > 0 ? m_aac->frame_size : aacFramesPerPacket;

    m_frame->format = AV_SAMPLE_FMT_FLTP;
    m_frame->sample_rate = m_sampleRate;
    m_frame->nb_samples = m_framesPerPacket;
    status = av_channel_layout_copy(&m_frame->ch_layout, &m_aac->ch_layout);
    if (status < 0)
        return status;
    // Allocates the sample memory from the format, sample count and channel layout, so these must
    // be set before. The same frame is then reused for each packet.
    status = av_frame_get_buffer(m_frame, 0);
    return status < 0 ? status : 0;
}

TalkbackResult<std::vector<EncodedPacket>> TalkbackEncoder::encode(std::span<const qint16> samples)
{
    // Drop what was handed over once it is at least half of the store, so
    // appending stays amortised constant time.
    if (m_readIndex > 0 && m_readIndex >= qint64(m_pending.size()) / 2) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + m_readIndex);
        m_readIndex = 0;
    }
    m_pending.insert(m_pending.end(), samples.begin(), samples.end());

    std::vector<EncodedPacket> packets;
    // With 960 samples per packet, 1500 pending ones give one packet and leave 540 for the next
    // call.
    while (pendingSamples() >= m_framesPerPacket) {
        const qint16* packetSamples = m_pending.data() + m_readIndex;
        // Moved on before encoding, so samples of a failed packet are not tried again. Packets
        // already made in the same call are lost with the error.
        m_readIndex += m_framesPerPacket;
        // A failure is one also when the codec has produced nothing yet.
        if (const int status = encodePacket(packetSamples, packets); status != 0)
            return TalkbackError::encoder(status);
    }
    return packets;
}

int TalkbackEncoder::encodePacket(const qint16* samples, std::vector<EncodedPacket>& packets)
{
    return m_codec == TalkbackCodec::opus ? encodeOpus(samples, packets) : encodeAac(samples, packets);
}

int TalkbackEncoder::encodeOpus(const qint16* samples, std::vector<EncodedPacket>& packets)
{
    // The result is the packet's length in bytes or a negative Opus error. The output buffer is
    // reused, so the bytes are copied into the packet.
    const opus_int32 length =
        opus_encode(m_opus, samples, m_framesPerPacket, m_opusOutput.data(), opus_int32(m_opusOutput.size()));
    if (length < 0)
        return length;
    if (length > 0) {
        packets.push_back(EncodedPacket{
            QByteArray(reinterpret_cast<const char*>(m_opusOutput.data()), qsizetype(length)), m_framesPerPacket});
    }
    return 0;
}

int TalkbackEncoder::encodeAac(const qint16* samples, std::vector<EncodedPacket>& packets)
{
    // The encoder may still hold a reference to the previous frame's memory; this gives the frame
    // its own copy before the samples are overwritten.
    int status = av_frame_make_writable(m_frame);
    if (status < 0)
        return status;
    float* plane = reinterpret_cast<float*>(m_frame->data[0]);
    for (int i = 0; i < m_framesPerPacket; ++i)
        plane[i] = float(samples[i]) / 32768.0f;
    // Counted in samples, matching the time base of 1/sample rate: 0, 1024, 2048 and so on for
    // packets of 1024.
    m_frame->pts = m_nextPts;
    m_nextPts += m_framesPerPacket;

    status = avcodec_send_frame(m_aac, m_frame);
    if (status < 0)
        return status;
    // One frame sent does not mean one packet received: the encoder may hold audio back, so the
    // loop takes whatever is ready until it asks for more input.
    for (;;) {
        status = avcodec_receive_packet(m_aac, m_packet);
        // Needs more input: not a failure.
        if (status == AVERROR(EAGAIN))
            return 0;
        if (status < 0)
            return status;
        if (m_packet->size > 0) {
            packets.push_back(
                EncodedPacket{QByteArray(reinterpret_cast<const char*>(m_packet->data), qsizetype(m_packet->size)),
                              m_framesPerPacket});
        }
        av_packet_unref(m_packet);
    }
}
