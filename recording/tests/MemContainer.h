// Test and benchmark support for the media writers: a container over frames held in memory, and a
// walker over the tags of a written FLV file.
#pragma once

#include "recording/AVDataContainer.h"
#include "runtime/ComPtr.h"
#include "runtime/ObjBase.h"
#include "runtime/Streams.h"
#include "runtime/SysUtilsException.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace recording_tests {

// Hands out the frames it was given, in order; its numbers are whatever the test sets.
class CMemContainer : public CAVDataContainer {
public:
    DWORD GetDuration() override { return duration; }
    bool HasVideo() override { return hasVideo; }
    bool HasAudio() override { return hasAudio; }
    double GetFrameRate() override { return frameRate; }
    double GetVideoDataRate() override { return videoRate; }
    double GetAudioDataRate() override { return audioRate; }
    BYTE GetVideoCodec() override { return codec; }
    CVMVideoFrameItem* NextVideoFrame() override
    {
        if (failVideoAt == nextVideo)
            SYSUtils::RaiseError(E_ABORT, nullptr);
        return nextVideo < video.size() ? video[nextVideo++].Get() : nullptr;
    }
    const Mp3FrameNode* NextAudioFrame() override
    {
        const Mp3FrameNode* node = nextAudio ? nextAudio->pNext : audio.Head();
        if (!node)
            return nullptr;
        nextAudio = node;
        return node;
    }

    void AddVideo(uint32_t time, bool key, const std::string& bytes)
    {
        CObjPtr<CVMVideoFrameItem> f = new CVMVideoFrameItem;
        f->m_dwTime = time;
        f->m_nKeyFrame = key ? 1 : 0;
        f->m_nSize = static_cast<int32_t>(bytes.size());
        f->m_pData.reset(new BYTE[bytes.size() + 1]);
        std::memcpy(f->m_pData.get(), bytes.data(), bytes.size());
        video.push_back(std::move(f));
        hasVideo = true;
    }
    void AddAudio(const std::string& bytes)
    {
        audio.Append(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int32_t>(bytes.size()));
        hasAudio = true;
    }
    // Hands the frames out again from the first.
    void Rewind()
    {
        nextVideo = 0;
        nextAudio = nullptr;
    }

    DWORD duration = 0;
    bool hasVideo = false;
    bool hasAudio = false;
    double frameRate = 0;
    double videoRate = 0;
    double audioRate = 0;
    BYTE codec = FlvCtx::Codec_H264;
    size_t failVideoAt = SIZE_MAX; // NextVideoFrame raises E_ABORT when it would hand out this frame
    std::vector<CObjPtr<CVMVideoFrameItem>> video;
    CMp3FrameList audio;

private:
    size_t nextVideo = 0;
    const Mp3FrameNode* nextAudio = nullptr;
};

// A stream that keeps what is written; writes fail once `failAfter` bytes have been taken.
class CMemStream : public SYSUtils::CImplObj<SYSUtils::IStreamSeq> {
public:
    void Write(const void* data, DWORD length) override
    {
        if (bytes.size() + length > failAfter)
            SYSUtils::RaiseError(E_ACCESSDENIED, &SYSUtils::IStreamSeq::kIID);
        bytes.append(static_cast<const char*>(data), length);
        ++writes;
    }
    DWORD Read(void*, DWORD) override { return 0; }

    std::string bytes;
    size_t writes = 0;
    size_t failAfter = SIZE_MAX;
};

// One tag of a written file.
struct Tag {
    uint8_t type = 0;
    uint32_t time = 0;
    std::string data;
    uint8_t extension = 0; // the time's bits 24-31 as written
};

// The tags after the 13 header bytes; empty after a framing fault (a wrong previous-tag size
// included), with `ok` false.
inline std::vector<Tag> Tags(const std::string& file, bool* ok = nullptr)
{
    auto be = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | static_cast<uint8_t>(file[at + i]);
        return v;
    };
    std::vector<Tag> tags;
    bool good = file.size() >= 13;
    for (size_t at = 13; good && at < file.size();) {
        if (file.size() - at < 15) {
            good = false;
            break;
        }
        Tag t;
        t.type = static_cast<uint8_t>(file[at]);
        const uint32_t size = be(at + 1, 3);
        t.extension = static_cast<uint8_t>(file[at + 7]);
        t.time = be(at + 4, 3) | uint32_t(t.extension) << 24;
        if (file.size() - at < 15 + size || be(at + 11 + size, 4) != size + 11 || be(at + 8, 3) != 0) {
            good = false;
            break;
        }
        t.data = file.substr(at + 11, size);
        tags.push_back(std::move(t));
        at += 15 + size;
    }
    if (ok)
        *ok = good;
    return good ? tags : std::vector<Tag>{};
}

} // namespace recording_tests
