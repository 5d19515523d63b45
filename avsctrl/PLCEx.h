// Packet-loss concealment for the audio receive path: decoded audio passes through the concealer, which
// also makes replacement audio for missing frames, in blocks of whole concealer frames (10 ms).
#pragma once

#include "avsctrl/AudioKit.h"

#include <memory>

class IPLCEx {
public:
    explicit IPLCEx(int sampleRate);
    ~IPLCEx();
    IPLCEx(const IPLCEx&) = delete;
    IPLCEx& operator=(const IPLCEx&) = delete;

    // `count` must be a positive whole number of concealer frames; otherwise false and nothing written.
    bool ProcessGoodFrames(float* out, const float* in, int count);
    bool ConcealLostFrames(float* out, int count);

private:
    // The number of whole frames in `count`, or 0 when it is not a positive whole number of them.
    int FramesIn(int count) const;

    std::unique_ptr<AudioKit::IConcealer> m_plc;
};
