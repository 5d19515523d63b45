// A video stream over a lossy, slow link on a virtual clock, through the product's own error correction
// and render: a 15-a-second stream of two-packet frames (a key frame every three seconds and whenever the
// receiver asks for one) goes through the sender's error correction, a seeded share of its packets is
// lost and the rest arrive a delay later, and the receiver's error correction and render take them,
// showing each frame in step with the sound the jitter buffer plays. What comes out is what a viewer
// saw: the whole frames shown a second and the longest freeze, after the first second.
#pragma once

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "avsctrl/VideoRender.h"
#include "avsctrl/errorcorrection/VideoStreamDecoder.h"
#include "avsctrl/errorcorrection/VideoStreamEncoder.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace lossy_video {

constexpr int kFrameMs = 67;         // 15 a second
constexpr int kKeyFrameEvery = 45;   // the encoder's periodic key frame: three seconds
constexpr int kJitterBufferMs = 350; // the sound plays this much behind its arrival
constexpr int kLeadInMs = 1000;
constexpr WORD kVideoStream = 7;
constexpr int kVideoFormat = 3;
// The media manager's video packets (548 bytes less their header), two to a frame and four to a key
// frame, as a call's 352 x 288 pictures come.
constexpr WORD kPacketSize = 524;
constexpr int kFramePackets = 2;
constexpr int kKeyFramePackets = 4;

struct Seen {
    double picturesPerSecond = 0;
    int longestFreezeMs = 0;
};

// `callMs` of a call at `lossPercent` % lost each way and `delayMs` one way, losses drawn from `rng`.
inline Seen Watch(int lossPercent, int delayMs, int callMs, std::mt19937& rng)
{
    // A packet on its way over the link: video or check packet, and when it arrives.
    struct InFlight {
        int arrival;
        CObjPtr<CAvsMsg_VIDEO_STREAM> video;
        CObjPtr<CAvsMsg_FEC_DATA> check;
    };
    DWORD clock = 0;
    VideoStreamFecEncoder encoder(nullptr, kPacketSize, VideoStreamFecEncoder::kModeAllPackets);
    VideoStreamDecoder decoder(100, 1000, [&clock] { return clock; });
    CObjPtr<CVideoRender> render = new CVideoRender(12, false, true);
    render->StartRender(kVideoFormat, kVideoStream, 5, enVC_VP8, nullptr, {});
    std::deque<InFlight> link;
    WORD packetNum = 0;
    int frames = 0, keyAskedAt = -1, lastAsk = -1000000, lastShown = -1, count = 0, pause = 0;
    const auto send = [&](int now, InFlight packet) {
        if (int(rng() % 100) >= lossPercent) {
            packet.arrival = now + delayMs;
            link.push_back(std::move(packet));
        }
    };
    for (int now = 0; now < callMs; ++now) {
        clock = DWORD(now);
        if (now % kFrameMs == 0) {
            // A key frame asked for is the first frame taken after the request arrived.
            const bool key = frames % kKeyFrameEvery == 0 || (keyAskedAt >= 0 && now >= keyAskedAt);
            if (key)
                keyAskedAt = -1;
            const int fragments = key ? kKeyFramePackets : kFramePackets;
            for (int i = 0; i < fragments; ++i) {
                CObjPtr<CAvsMsg_VIDEO_STREAM> p = new CAvsMsg_VIDEO_STREAM2;
                p->m_wStreamId = kVideoStream;
                p->m_bCodecId = enVC_ON2VP6;
                p->m_wFrameAttr = kVideoFormat;
                p->m_wFrameNum = WORD(frames);
                p->m_wPacketNum = packetNum++;
                p->m_dwTimestamp = DWORD(now);
                p->m_bFrameFlags = key ? FF_KEY_FRAME : 0;
                p->m_bFragmentIndex = BYTE(i);
                p->m_bLastFragment = i + 1 == fragments ? 1 : 0;
                const std::vector<BYTE> payload(kPacketSize, BYTE(frames + i));
                p->m_payload.Write(payload.data(), DWORD(payload.size()));
                encoder.AddPacket(VideoPacketPtr(p.Get()));
                send(now, {0, p, {}});
                for (const FecPacketPtr& c : encoder.Encode())
                    send(now, {0, {}, c});
            }
            ++frames;
        }
        while (!link.empty() && link.front().arrival <= now) {
            InFlight in = std::move(link.front());
            link.pop_front();
            if (in.video) {
                decoder.AddStreamPacket(VideoPacketPtr(in.video.Get()));
                render->AddPacket(in.video.Get(), false);
            } else {
                decoder.AddFecPacket(FecPacketPtr(in.check.Get()));
            }
            for (const VideoPacketPtr& r : decoder.GetRestoredPackets())
                render->AddPacket(r.Get(), true);
        }
        // The sound heard now was sent a delay and the jitter buffer before.
        for (;;) {
            CObjPtr<CVideoFrame> coded;
            render->Process(now, now - delayMs - kJitterBufferMs, now, coded);
            if (!coded)
                break;
            if (now >= kLeadInMs) {
                ++count;
                pause = std::max(pause, now - std::max(lastShown, kLeadInMs));
            }
            lastShown = now;
        }
        // The request reaches the source a delay later (the relay server next to it).
        if (render->TakeKeyFrameWanted() && now - lastAsk >= 500) {
            lastAsk = now;
            keyAskedAt = now + delayMs;
        }
    }
    pause = std::max(pause, callMs - std::max(lastShown, kLeadInMs));
    return {double(count) * 1000 / double(callMs - kLeadInMs), pause};
}

} // namespace lossy_video
