// The picture of one video message in memory: compressed frames with their time stamps, and the
// encoder and decoder of their codec. Raw camera frames are compressed as they are added; a frame is
// decoded when playback asks for it and handed back with its rows in the opposite vertical order to
// the decoder's.
#pragma once

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"

#include <cstdint>
#include <memory>
#include <vector>

// One frame: compressed when stored, an uncompressed bitmap when returned by getFrame.
class CVMVideoFrameItem : public CAObject {
public:
    int32_t m_nSize = 0;
    std::unique_ptr<BYTE[]> m_pData;
    int32_t m_nKeyFrame = 0;
    uint32_t m_dwTime = 0;
};

class CVMVideoBuffer {
public:
    CVMVideoBuffer() = default;
    virtual ~CVMVideoBuffer();
    CVMVideoBuffer(const CVMVideoBuffer&) = delete;
    CVMVideoBuffer& operator=(const CVMVideoBuffer&) = delete;

    // Replaces the encoder and decoder with a pair for pictures of `header`; stored frames stay.
    void initCodecs(const BITMAPINFOHEADER* header, int32_t frameRate);
    // Compresses one raw frame and stores it; without an encoder the position becomes -1.
    void addFrame(uint32_t time, const BYTE* data, int32_t size);
    // Stores a copy of one compressed frame.
    void appendFrame(uint32_t time, int32_t keyFrame, const BYTE* data, int32_t size);
    // The decoded picture of the frame at `position` once its time is not later than `time`; empty
    // otherwise.
    CObjPtr<CVMVideoFrameItem> getFrame(int32_t position, uint32_t time);
    // Drops every frame; the codecs stay.
    void clearFrames();

    // The codec of frames encoded from now on (1 H.264, 2 VP6, 3 VP7, 11 VP8); takes effect at the
    // next initCodecs.
    void SetCodec(int32_t codec) { m_nCodec = codec; }
    int32_t GetCodec() const { return m_nCodec; }
    size_t GetFrameCount() const { return m_frames.size(); }
    const CObjPtr<CVMVideoFrameItem>& GetStoredFrame(size_t index) const { return m_frames[index]; }

    // Index of the frame last taken for decoding; -1 when none. The owner may set it back.
    int32_t m_nPosition = -1;

private:
    std::vector<CObjPtr<CVMVideoFrameItem>> m_frames;
    // H.264: no free VP6 encoder exists, so messages are recorded in H.264 (see the README).
    int32_t m_nCodec = enVC_H264;
    std::unique_ptr<CVideoEncoder> m_pEncoder;
    std::unique_ptr<CVideoDecoder> m_pDecoder;
    int32_t m_nFrameRate = 15;
};
