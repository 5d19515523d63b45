// Desktop-view packets for the frame manager's tests: coded pictures made by ffmpeg (VP8 in IVF, H.264
// as an Annex-B stream), cut into 512-byte chunks numbered as the sharing side numbers them, and packed
// into CVideoFrames as the receive path packs a desktop-view stream message.
#pragma once

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "avsctrl/CodecsLib/tests/VideoTestSupport.h"
#include "platform/win/LeBytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace desktop_tests {

using velmo_test::Bytes;

// One coded picture and whether the encoder made it a key frame.
struct CodedPicture {
    Bytes data;
    bool key = false;
};

// A received packet as the media-session client hands it on.
inline CObjPtr<CVideoFrame> MakePacket(WORD frameNum, WORD seq, BYTE flags, const BYTE* data, size_t size, int width,
                                       int height, int codec)
{
    CObjPtr<CVideoFrame> p(new CVideoFrame);
    p->m_dwFrameId = DWORD(frameNum) << 16 | seq;
    p->m_bFlags = flags;
    p->m_nWidth = width;
    p->m_nHeight = height;
    p->m_nType = codec;
    if (size)
        p->Append(data, DWORD(size));
    return p;
}

// The pictures cut as the sharing side cuts them: 512-byte chunks, the first and last flagged, the key
// flag on every chunk of a key picture, picture numbers from `firstNumber` and one chunk counter running
// across pictures.
inline std::vector<CObjPtr<CVideoFrame>> CutIntoPackets(const std::vector<CodedPicture>& pictures, int width,
                                                        int height, int codec, WORD firstNumber = 1,
                                                        WORD firstChunk = 0)
{
    constexpr size_t kChunk = 512;
    std::vector<CObjPtr<CVideoFrame>> packets;
    WORD number = firstNumber, chunk = firstChunk;
    for (const CodedPicture& pic : pictures) {
        for (size_t at = 0; at < pic.data.size(); at += kChunk) {
            const size_t n = std::min(kChunk, pic.data.size() - at);
            const BYTE flags = BYTE((at == 0 ? FF_FIRST_FRAME : 0) | (at + n == pic.data.size() ? FF_LAST_FRAME : 0) |
                                    (pic.key ? FF_KEY_FRAME : 0));
            packets.push_back(MakePacket(number, chunk++, flags, pic.data.data() + at, n, width, height, codec));
        }
        ++number;
    }
    return packets;
}

// The frames of an IVF file; a VP8 frame is a key frame when bit 0 of its first byte is clear.
inline std::vector<CodedPicture> SplitIvf(const Bytes& ivf)
{
    std::vector<CodedPicture> out;
    if (ivf.size() < 32)
        return out;
    size_t at = win::LoadLe16(ivf.data() + 6);
    while (at + 12 <= ivf.size()) {
        const size_t n = win::LoadLe32(ivf.data() + at);
        at += 12;
        if (n == 0 || n > ivf.size() - at)
            break;
        CodedPicture pic;
        pic.data.assign(ivf.begin() + at, ivf.begin() + at + n);
        pic.key = (pic.data[0] & 1) == 0;
        out.push_back(std::move(pic));
        at += n;
    }
    return out;
}

// The access units of an Annex-B stream with one slice a picture: a unit ends before the parameter
// sets, SEI or delimiter that follow a slice, or before the next slice that starts a picture
// (first_mb_in_slice 0, its first bit set). A unit with an IDR slice is a key frame.
inline std::vector<CodedPicture> SplitAnnexB(const Bytes& s)
{
    std::vector<size_t> starts; // offsets of the start codes
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    std::vector<CodedPicture> out;
    CodedPicture unit;
    bool hasSlice = false;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t begin = starts[k], end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        size_t header = begin + (s[begin + 2] == 1 ? 3 : 4);
        if (header >= end)
            continue;
        const int type = s[header] & 0x1F;
        const bool slice = type == 1 || type == 5;
        const bool startsPicture = slice && header + 1 < end && (s[header + 1] & 0x80);
        if (hasSlice && (startsPicture || type == 6 || type == 7 || type == 8 || type == 9)) {
            out.push_back(std::move(unit));
            unit = {};
            hasSlice = false;
        }
        unit.data.insert(unit.data.end(), s.begin() + begin, s.begin() + end);
        unit.key = unit.key || type == 5;
        hasSlice = hasSlice || slice;
    }
    if (!unit.data.empty())
        out.push_back(std::move(unit));
    return out;
}

// ffmpeg's own decode of `file` (in the tool's folder) to top-down rgb24, one picture after another.
inline Bytes FfmpegRgb24(const std::string& file)
{
    return video_tests::Tool("ffmpeg -v error -i " + file + " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
}

// A bottom-up BGR picture with rows of `stride` bytes as top-down RGB rows without padding.
inline Bytes ToTopDownRgb(const BYTE* p, int width, int height, size_t stride)
{
    Bytes out(size_t(width) * 3 * height);
    for (int y = 0; y < height; ++y) {
        const BYTE* src = p + size_t(height - 1 - y) * stride;
        BYTE* dst = out.data() + size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return out;
}

} // namespace desktop_tests
