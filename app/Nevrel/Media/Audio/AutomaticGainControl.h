#pragma once

#include <QtGlobal>

#include <span>
#include <vector>

// Applies the stream's output gain in blocks of 10 ms and, when adaptive,
// levels speech towards −20 dBFS. Either way the loudest sample of a block
// stays 1 dB below full scale, a falling gain acts from the block's first
// sample and a rising gain ramps across the block. Used from one thread at
// a time.
class AutomaticGainControl {
public:
    static constexpr float targetDBFS = -20.0f;
    static constexpr float maxGainDB = 18.0f;
    static constexpr float minGainDB = -12.0f;
    // Blocks at or below this level leave the adaptive gain alone.
    static constexpr float gateDBFS = -50.0f;
    static constexpr float riseDBPerSecond = 12.0f;
    // 32767 × 10^(−1/20): 1 dB below full scale.
    static constexpr float ceiling = 29203.62f;

    // Rates below 1 count as 1; an infinite or undefined gain as 1, a
    // negative one as 0.
    AutomaticGainControl(int sampleRate, float outputGain, bool adaptive);

    std::vector<qint16> process(std::span<const qint16> samples);

    int sampleRate() const { return m_sampleRate; }
    float outputGain() const { return m_outputGain; }
    bool adaptive() const { return m_adaptive; }
    // Current adaptive gain in dB; stays 0 when not adaptive.
    float gainDB() const { return m_gainDB; }
    // Linear gain at the end of the previous block.
    float applied() const { return m_applied; }
    int blockLength() const;

private:
    void processBlock(std::span<const qint16> block, std::vector<qint16>& output);

    int m_sampleRate;
    float m_outputGain;
    bool m_adaptive;
    float m_gainDB = 0.0f;
    float m_applied;
};
