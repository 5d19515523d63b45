// The FLV reader's media as players and containers take them: MP3 frames appended to an audio queue
// (linear PCM encoded to MP3 on the way), each video frame as a frame item of its own, and the decoder
// that plays a file's video.
#pragma once

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "devices/Mp3FrameList.h"
#include "devices/VMVideoBuffer.h"
#include "model/FlvReader.h"
#include "runtime/ObjPtr.h"

class CFlvFrameSink : public IFlvMediaSink {
public:
    // Audio goes to `audio` (dropped without one).
    explicit CFlvFrameSink(CMp3FrameList* audio = nullptr) : m_pAudio(audio) {}

    // Lets the last tag's frame go.
    void OnNewTag() override { m_pFrame = nullptr; }
    // One node per whole MP3 frame; bytes after the last whole frame are dropped.
    void OnMp3(const BYTE* data, DWORD size) override;
    // One MP3 frame encoded from the block.
    void OnPcmBlock(const int16_t* samples) override;
    void OnVideoFrame(const BYTE* data, DWORD size, bool keyFrame, DWORD time, BYTE codec) override;

    // The video frame of the last tag read, null when it gave none.
    CVMVideoFrameItem* GetFrame() const { return m_pFrame.Get(); }
    // The FLV codec id of that frame.
    BYTE GetFrameCodec() const { return m_nCodec; }

private:
    CMp3FrameList* m_pAudio;
    CObjPtr<CVMVideoFrameItem> m_pFrame;
    BYTE m_nCodec = 0;
};

// A new decoder (owned by the caller) for FLV video of codec id `codec` (FlvCtx::Codec_*, as
// CFlvReader::GetVideoCodec gives it); null for a codec Velmo does not play.
CVideoDecoder* CreateFlvVideoDecoder(BYTE codec, bool softwareOnly = true);
