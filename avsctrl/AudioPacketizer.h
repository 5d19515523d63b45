// The sending side of the call's audio packets: coded frames gathered into AUDIO_STREAM messages of the
// announced packet time, the parity message after every fifth message over UDP, and the test switch
// that drops one message of every N. Also the receiving side's measure of how late the audio arrives.
#pragma once

#include "netutils/AvsMessages.h"

#include <functional>

class CAudioPacketizer {
public:
    static constexpr BYTE kParityCodecId = 7;
    static constexpr BYTE kParityFlag = 0x80;
    static constexpr int kParityGroup = 5;

    enum Status : int { kVoice = 1, kSilence = 2 };

    struct Settings {
        BYTE codecId = 0;
        int frameDuration = 0; // ms
        int codedBytes = 0;
        WORD packetTime = 0; // ms of audio per message
        WORD streamId = 0;
        int lossOneEvery = 0;  // N > 0: the message with counter mod N = N - 1 is not sent
        bool parity = false;   // parity messages on (the switch and the UDP transport together)
        bool haveSink = true;  // without a sink a complete message is only dropped
        bool videoHold = false;
    };
    using SendFn = std::function<void(CAvsMsg_AUDIO_STREAM*)>;

    // Appends one coded frame; `streamTime` stamps a new message. Returns true when a complete all-silent
    // message was held back for the video hold: the caller takes one frame duration back from its time.
    bool Add(const BYTE* coded, int size, int status, ULONGLONG streamTime, const Settings& s, const SendFn& send);
    // Drops the pending message and parity and starts counting again.
    void Reset();
    void DropParity() { m_parity = nullptr; }
    int GetCounter() const { return m_counter; }

private:
    void AddParity(CAvsMsg_AUDIO_STREAM& msg, const Settings& s, const SendFn& send);

    CObjPtr<CAvsMsg_AUDIO_STREAM> m_pending;
    CObjPtr<CAvsMsg_AUDIO_STREAM> m_parity;
    int m_counter = 0;
};

// How much later than their timestamps received messages arrive, over groups of 20 messages.
class CAudioDelayMeter {
public:
    static constexpr int kGroup = 20;

    void Reset() { *this = CAudioDelayMeter(); }
    // One received data message with timestamp `t` at tick `now`; true with `delay` set when a group
    // ended with a delay of 0 or more.
    bool OnPacket(DWORD t, ULONGLONG now, int& delay);

private:
    ULONGLONG m_baseTick = 0;
    DWORD m_baseTimestamp = 0;
    DWORD m_highest = 0;
    int m_count = 0;
};
