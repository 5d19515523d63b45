// The audio track of a live recording: the played audio of every participant (16-bit mono samples at
// 22,050 Hz, each buffer with its time), mixed into blocks of 576 samples, one MP3 frame each. Block
// times come from the block count within cycles of 49 blocks (exactly 1,280 ms), so they never drift.
// Used under the recording lock.
#pragma once

#include "devices/Mp3FrameList.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

class RecAudioMixer {
public:
    static constexpr DWORD kBlockSamples = 576;
    static constexpr DWORD kCycleBlocks = 49;
    static constexpr DWORD kCycleMs = 1280;
    static constexpr DWORD kNotStarted = 0xFFFFFFFF;

    RecAudioMixer() { Reset(); }

    // Forgets every buffer and block; not started.
    void Reset();
    // Starts the mix at `tick`: buffers before it are dropped, the first block is at it.
    void Start(DWORD tick);
    bool IsStarted() const { return m_nCurTime != kNotStarted; }

    // Queues a copy of a participant's buffer; false (nothing kept) when the mix is not started or
    // the buffer is older than the start. An empty buffer is ignored (true).
    bool Add(const int16_t* samples, DWORD count, DWORD sampleTime, DWORD key);
    // Mixes the block at the current time into the output and moves the current time on.
    void Mix();

    DWORD GetCurTime() const { return m_nCurTime; }
    DWORD GetBaseTime() const { return m_nBaseTime; }
    DWORD GetLatestTime() const { return m_nLatestTime; }
    DWORD GetStartTime() const { return m_nStartTime; }
    DWORD GetBlockCount() const { return m_nBlockCount; }
    // Participants with buffers waiting.
    size_t GetSourceCount() const { return m_Sources.size(); }
    // Encoded blocks not yet written.
    CMp3FrameList& Output() { return m_Out; }
    // The samples of the block mixed last, before encoding.
    const int16_t* LastBlock() const { return m_LastBlock; }

private:
    struct Buffer {
        DWORD time;
        std::vector<int16_t> samples;
        size_t used = 0;
    };

    DWORD m_nBaseTime = 0;
    DWORD m_nCurTime = kNotStarted;
    DWORD m_nLatestTime = 0;
    DWORD m_nStartTime = 0;
    DWORD m_nBlockCount = 0;
    std::map<DWORD, std::deque<Buffer>> m_Sources;
    CMp3FrameList m_Out;
    int16_t m_LastBlock[kBlockSamples] = {};
};
