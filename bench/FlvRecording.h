// A 60-second recording held in memory for the FLV benchmarks: H.264 from openh264 at 352x288 and
// 15 frames a second, a key frame every 5 seconds, and MP3 frames from LAME at 22050 Hz.
#pragma once

#include "VideoPictures.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "recording/tests/MemContainer.h"
#include "runtime/SysUtils.h"

#include <cmath>
#include <memory>

namespace velmo_bench {

using recording_tests::CMemContainer;

constexpr int kW = 352, kH = 288, kFps = 15, kSeconds = 60;

inline CMemContainer& Recording()
{
    static CMemContainer* box = [] {
        SysUtilsInitialize();
        auto* c = new CMemContainer;
        const std::vector<BYTE> pics = I420Pictures(kW, kH);
        const size_t pic = size_t(kW) * kH * 3 / 2;
        std::unique_ptr<CVideoEncoder> enc(CreateVideoEncoder(enVC_H264, true));
        const BITMAPINFOHEADER header = MakeVideoHeader(kFourCC_I420, kW, kH, 12);
        enc->Init(&header, 0, 256, kFps, 5 * kFps);
        for (int i = 0; i < kSeconds * kFps; ++i) {
            const BYTE* data = nullptr;
            DWORD size = 0;
            int key = 0;
            if (enc->Encode(pics.data() + (i % kFrames) * pic, DWORD(pic), &data, &size, &key))
                c->AddVideo(uint32_t(i * 1000 / kFps), key != 0, std::string(reinterpret_cast<const char*>(data), size));
        }
        int16_t pcm[kMp3BlockSamples];
        for (int b = 0; b < kSeconds * kMp3SampleRate / kMp3BlockSamples; ++b) {
            for (int s = 0; s < kMp3BlockSamples; ++s)
                pcm[s] = int16_t(6000 * std::sin(0.06 * (b * kMp3BlockSamples + s)));
            c->audio.EncodeBlock(pcm);
        }
        c->hasAudio = true;
        c->duration = kSeconds * 1000;
        c->frameRate = kFps;
        c->videoRate = 256;
        c->audioRate = 32;
        return c;
    }();
    return *box;
}

} // namespace velmo_bench
