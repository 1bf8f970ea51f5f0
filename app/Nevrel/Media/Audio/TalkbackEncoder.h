#pragma once

#include "Media/Audio/EncodedPacket.h"
#include "Media/Audio/TalkbackCodec.h"
#include "Media/Audio/TalkbackResult.h"

#include <memory>
#include <span>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct OpusEncoder;

// Compresses 16-bit mono PCM at the target's rate into Opus packets of
// 20 ms (libopus, voice application) or AAC-LC packets of 1024 frames
// (libavcodec's own AAC encoder). It never signals the end of the stream:
// audio it still holds comes out when more samples, real or silent, follow.
// Used from one thread at a time.
class TalkbackEncoder {
public:
    // Fails with `unsupportedCodec` (vorbis), `unsupportedSampleRate` (a rate
    // the codec does not permit) or `encoder` (the codec library refused).
    static TalkbackResult<std::unique_ptr<TalkbackEncoder>> make(TalkbackCodec codec, int sampleRate);
    virtual ~TalkbackEncoder();
    TalkbackEncoder(const TalkbackEncoder&) = delete;
    TalkbackEncoder& operator=(const TalkbackEncoder&) = delete;

    // Bits per second the encoder is set to: Opus 32 kbit/s at every rate;
    // AAC 4 bits per sample, at most 64 kbit/s.
    static int bitRate(TalkbackCodec codec, int sampleRate);

    TalkbackCodec codec() const { return m_codec; }
    int sampleRate() const { return m_sampleRate; }
    int framesPerPacket() const { return m_framesPerPacket; }

    // Appends the samples and returns every packet completed now, in order
    // (often none). A codec failure is `encoder(status)`, also when it comes
    // before any packet; the packets of that call are lost.
    TalkbackResult<std::vector<EncodedPacket>> encode(std::span<const qint16> samples);

    // Samples appended and not yet handed to the codec.
    qint64 pendingSamples() const { return qint64(m_pending.size()) - m_readIndex; }
    // Size of the pending store, handed-over samples included.
    qint64 pendingStorage() const { return qint64(m_pending.size()); }

protected:
    // Without a codec library behind it: for a subclass that brings its own
    // `encodePacket`.
    TalkbackEncoder(TalkbackCodec codec, int sampleRate, int framesPerPacket);
    // One packet's worth of samples through the codec, appending what it
    // completes; 0, or the codec's negative status.
    virtual int encodePacket(const qint16* samples, std::vector<EncodedPacket>& packets);

private:
    TalkbackEncoder(TalkbackCodec codec, int sampleRate);
    int openOpus();
    int openAac();
    // Encodes one packet's worth of samples from `pending`.
    int encodeOpus(const qint16* samples, std::vector<EncodedPacket>& packets);
    int encodeAac(const qint16* samples, std::vector<EncodedPacket>& packets);

    TalkbackCodec m_codec;
    int m_sampleRate;
    int m_framesPerPacket = 0;
    std::vector<qint16> m_pending;
    qint64 m_readIndex = 0;

    OpusEncoder* m_opus = nullptr;
    std::vector<unsigned char> m_opusOutput;

    AVCodecContext* m_aac = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    qint64 m_nextPts = 0;
};
