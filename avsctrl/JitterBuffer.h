// The jitter buffer of one incoming audio stream: received coded frames sorted by timestamp, handed out
// one at a time at the speaker's pace after pre-buffering, gaps reported as lost frames for concealment,
// and one lost frame of a five-frame group rebuilt from the group's parity frame.
#pragma once

#include "netutils/AvsMessages.h"
#include "runtime/CriticalSection.h"

#include <memory>
#include <vector>

class CAudioDecoder;

// One frame slot: made by Init, moved between the free list, the queue and the consumer.
struct JitterFrame {
    enum State : int {
        kFresh = 0,
        kVoice = 1,
        kSilence = 2,
        kLost = 3,   // to be concealed
        kParity = 4, // the XOR of the five frames from its timestamp on
    };

    BYTE codecId = 255;
    DWORD timestamp = 0;
    int state = kFresh;
    std::vector<BYTE> coded; // the decoder's coded bytes per frame
    BYTE flags = 0;          // the frame flags byte of its message (parity frames: without bit 7)
    // Parity frames: the frames per message of the group it protects; its five frames lie this many
    // frame durations apart.
    DWORD stride = 1;
    // Parity frames: the frame's position in its message, which picks its voice bit from the flags.
    DWORD position = 0;
    JitterFrame* next = nullptr;
    JitterFrame* prev = nullptr;
};

class JitterBuffer {
public:
    // The codec id of audio parity messages, and the flag bit that marks a parity frame too.
    static constexpr BYTE kParityCodecId = 7;
    static constexpr BYTE kParityFlag = 0x80;

    JitterBuffer() = default;
    ~JitterBuffer();
    JitterBuffer(const JitterBuffer&) = delete;
    JitterBuffer& operator=(const JitterBuffer&) = delete;

    // Takes the decoder's frame duration and coded bytes per frame and makes bufferMs / duration slots
    // (at least one). False without a decoder or with a decoder of no duration or no coded bytes.
    bool Init(CAudioDecoder* decoder, DWORD targetSpan, DWORD bufferMs);
    // Splits a received message into frames and queues them.
    void Receive(const CAvsMsg_AUDIO_STREAM& msg);
    // The next frame to play, or null; the caller owns it until Free.
    JitterFrame* Get();
    void Free(JitterFrame* frame);
    // Newest timestamp + frame duration - oldest timestamp; -1 with an empty queue.
    int GetDelay();
    // Every queued frame back to the free list; pre-buffering again.
    void Reset();
    // Parity recovery on or off (on after Init).
    void EnableParity(bool on);

    DWORD GetFrameDuration() const { return m_frameDuration; }
    DWORD GetCodedBytes() const { return m_codedBytes; }
    size_t GetSlotCount() const { return m_slots.size(); }

private:
    JitterFrame* Alloc();
    void Put(JitterFrame* frame);
    void Recover(JitterFrame* parity);
    void Unlink(JitterFrame* frame);
    void PushFree(JitterFrame* frame);

    std::vector<std::unique_ptr<JitterFrame>> m_slots;
    JitterFrame* m_free = nullptr; // singly linked through next
    JitterFrame* m_head = nullptr;
    JitterFrame* m_tail = nullptr;
    bool m_buffering = true;
    DWORD m_targetSpan = 0;
    DWORD m_lastTimestamp = 0;
    CriticalSection m_lock;
    CAudioDecoder* m_decoder = nullptr;
    DWORD m_frameDuration = 0;
    DWORD m_codedBytes = 0;
    bool m_parity = true;
    WORD m_streamId = 0;
};
