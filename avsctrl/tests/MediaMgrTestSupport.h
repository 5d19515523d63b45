// Two media managers back to back on fake sound back ends driven by a virtual clock: each sent audio
// packet and clock stamp goes over the wire format to the other side, as the relay forwards it.
#pragma once

#include "avsctrl/MediaMgr.h"
#include "devices/MMFullDuplex.h"
#include "netutils/AvsMsg.h"
#include "platform/audio/FakeAudio.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace mediamgr_tests {

constexpr DWORD kWaitMs = 30000; // hang guard only

// A relay message through its wire form, as the other side receives it.
template <class T>
CObjPtr<T> OverTheWire(CAvsMsg* msg)
{
    msg->GetSize();
    std::vector<BYTE> buffer(4096);
    DWORD written = 0;
    if (!msg->Write(buffer.data(), DWORD(buffer.size()), written))
        return nullptr;
    CObjPtr<CAvsMsg> copy = CAvsMsg::Create(buffer.data(), written);
    return CObjPtr<T>(dynamic_cast<T*>(copy.Get()));
}

// The stream packets of the coded frame `f` as a sender cuts it: `fragment` bytes of it each, of
// stream `stream` and frame number `frameNum`, numbered on from `packetNum`.
inline std::vector<CObjPtr<CAvsMsg_VIDEO_STREAM2>> CutIntoPackets(const CVideoFrame& f, WORD stream, DWORD fragment,
                                                                  WORD frameNum, WORD& packetNum)
{
    std::vector<CObjPtr<CAvsMsg_VIDEO_STREAM2>> packets;
    BYTE index = 0;
    for (DWORD at = 0; at < f.m_dwSize; at += fragment, ++index) {
        CObjPtr<CAvsMsg_VIDEO_STREAM2> p = new CAvsMsg_VIDEO_STREAM2;
        p->m_wStreamId = stream;
        p->m_bCodecId = BYTE(f.m_nType);
        p->m_dwTimestamp = DWORD(f.m_qwTimeStamp);
        p->m_bFrameFlags = f.m_bFlags;
        p->m_bFragmentIndex = index;
        p->m_bLastFragment = at + fragment >= f.m_dwSize ? 1 : 0;
        p->m_wPacketNum = packetNum++;
        p->m_wFrameAttr = WORD(f.m_nFormat);
        p->m_wFrameNum = frameNum;
        p->m_payload.Write(f.m_pData + at, std::min(fragment, f.m_dwSize - at));
        packets.push_back(p);
    }
    return packets;
}

// One side's event sink: counts what the manager reports and hands its packets to the peer.
class Side : public CMediaMgr_Events {
public:
    void OnAudioRenderStatus(int s) override { renderStatus = s; }
    void OnAudioCaptureStatus(int s) override { captureStatus = s; }
    void OnVideoCaptureStatus(int s) override { videoStatus = s; }
    void SendAudioStream(CAvsMsg_AUDIO_STREAM* msg) override
    {
        {
            std::lock_guard<std::mutex> g(lock);
            sent.push_back(CopyOf(*msg));
        }
        sentChanged.notify_all();
        if (peer && peer->mgr)
            if (CObjPtr<CAvsMsg_AUDIO_STREAM> m = OverTheWire<CAvsMsg_AUDIO_STREAM>(msg))
                peer->mgr->OnAudioStream(m.Get());
    }
    void SendAudioTimeSync(CAvsMsg_AUDIO_TIME_SYNC* msg) override
    {
        ++stamps;
        if (peer && peer->mgr)
            if (CObjPtr<CAvsMsg_AUDIO_TIME_SYNC> m = OverTheWire<CAvsMsg_AUDIO_TIME_SYNC>(msg))
                peer->mgr->OnAudioTimeSync(m.Get());
    }
    void OnAudioInfo(CAudioInfoEvent*) override { ++infos; }
    void OnAudioInDelay(int ms) override { delays.push_back(ms); }
    void OnAudioMix(const int16_t* samples, DWORD count, DWORD) override
    {
        std::lock_guard<std::mutex> g(lock);
        mix.insert(mix.end(), samples, samples + count);
    }
    void OnAudioInStopped() override {}
    void OnAudioOutStopped() override {}
    bool IsVideoHold() override { return videoHold; }

    struct Packet {
        BYTE codec;
        DWORD timestamp;
        WORD stream;
        BYTE flags;
        DWORD length;
    };
    static Packet CopyOf(const CAvsMsg_AUDIO_STREAM& m)
    {
        return {m.m_bCodecId, m.m_dwTimestamp, m.m_wStreamId, m.m_bFrameFlags, m.m_payload.GetLength()};
    }
    // Waits until `n` messages have been sent (bounded).
    bool WaitSent(size_t n)
    {
        std::unique_lock<std::mutex> g(lock);
        return sentChanged.wait_for(g, std::chrono::milliseconds(kWaitMs), [&] { return sent.size() >= n; });
    }
    std::vector<Packet> Sent()
    {
        std::lock_guard<std::mutex> g(lock);
        return sent;
    }

    std::mutex lock;
    std::condition_variable sentChanged;
    std::vector<Packet> sent;
    std::vector<int16_t> mix;
    std::vector<int> delays;
    std::atomic<int> stamps{0}, infos{0};
    std::atomic<int> renderStatus{-1}, captureStatus{-1}, videoStatus{-1};
    std::atomic<bool> videoHold{false};
    Side* peer = nullptr;
    std::shared_ptr<audio::FakeBackend> backend = std::make_shared<audio::FakeBackend>();
    CObjPtr<CMediaMgr> mgr;
};

// Waits until every command queued so far has run.
inline bool Settle(CMediaMgr& m)
{
    CObjPtr<CMediaManagerCommandTask> t = m.PushCommand(12);
    return t && t->Wait(kWaitMs);
}

// The 16-bit samples of a raw little-endian file.
inline std::vector<int16_t> ReadRaw(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return out;
}

// 16-bit samples of a sox-made sound: `effect` is what follows "sox -n ... synth".
inline std::vector<int16_t> SoxSignal(const std::string& folder, const std::string& synth)
{
    const std::string raw = folder + "/signal.raw";
    const auto r = testsupport::RunShell("sox -n -r 32000 -b 16 -c 1 -e signed -t raw '" + raw + "' synth " + synth);
    if (r.status != 0)
        return {};
    return ReadRaw(raw);
}

struct SoxStat {
    double hz = 0;
    double rms = 0;
    std::string text;
};

// sox's "stat" of `samples` (32 kHz), from `fromSec` for `lengthSec`.
inline SoxStat Measure(const std::string& folder, const std::vector<int16_t>& samples, double fromSec, double lengthSec)
{
    const std::string raw = folder + "/out.raw";
    {
        std::ofstream f(raw, std::ios::binary);
        for (int16_t s : samples) {
            const char b[2] = {char(s & 0xFF), char((s >> 8) & 0xFF)};
            f.write(b, 2);
        }
    }
    const auto r = testsupport::RunShell("sox -r 32000 -b 16 -c 1 -e signed -t raw '" + raw + "' -n trim " +
                                         std::to_string(fromSec) + " " + std::to_string(lengthSec) + " stat 2>&1");
    SoxStat s;
    s.text = r.out;
    const auto hz = r.out.find("Rough   frequency:");
    const auto rms = r.out.find("RMS     amplitude:");
    if (hz != std::string::npos)
        s.hz = std::stod(r.out.substr(hz + 18));
    if (rms != std::string::npos)
        s.rms = std::stod(r.out.substr(rms + 18));
    return s;
}

} // namespace mediamgr_tests
