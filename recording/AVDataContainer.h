// The one source the media writers read a recording from: MP3 audio frames and encoded video frames
// with their time stamps, and the few numbers a file header needs. The FLV and AVI writers take any
// container, so the same writers serve converted calls, FLV files, the recorder's recording in memory
// and chains of filters.
//
// The frame operations hand out objects the container keeps: each stays valid until the next call of
// the same operation. Audio frames are MPEG-2 Layer III, 22050 Hz, mono, 576 samples each, without
// gaps (frame n starts at n x 576000 / 22050 ms); video frames come in time-stamp order. A container
// serves one thread at a time.
#pragma once

#include "devices/Mp3FrameList.h"
#include "devices/VMVideoBuffer.h"
#include "model/FlvReader.h"
#include "platform/win/WinTypes.h"

class CAVDataContainer {
public:
    virtual ~CAVDataContainer() = default;

    // Milliseconds.
    virtual DWORD GetDuration() = 0;
    virtual bool HasVideo() = 0;
    virtual bool HasAudio() = 0;
    // Frames per second.
    virtual double GetFrameRate() = 0;
    // Kilobits (of 1024 bits) per second.
    virtual double GetVideoDataRate() = 0;
    virtual double GetAudioDataRate() = 0;
    // The next frame, or null at the end.
    virtual CVMVideoFrameItem* NextVideoFrame() = 0;
    virtual const Mp3FrameNode* NextAudioFrame() = 0;
    // The FLV codec id of the video frames (FlvCtx::Codec_H264, _VP6 or _Sorenson): H.264 unless the
    // source is in another codec, so that a file's frames are written back as they are, never
    // re-encoded.
    virtual BYTE GetVideoCodec() { return FlvCtx::Codec_H264; }
};
