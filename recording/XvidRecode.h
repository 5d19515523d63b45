// MPEG-4 Advanced Simple Profile re-encoding for the AVI export: an xvidcore encoder of 24-bit BGR
// pictures, and the container filter that decodes each video frame of another container and hands it
// out encoded again.
#pragma once

#include "avsctrl/CodecsLib/ImageResizer.h"
#include "avsctrl/CodecsLib/VideoCodec.h"
#include "recording/AVDataContainers.h"

#include <memory>
#include <vector>

// One xvidcore encoder. Failures of xvidcore raise SYSUtilsException with E_FAIL.
class XvidEncoder {
public:
    static constexpr int kVersion = 0x010102;

    XvidEncoder() = default;
    ~XvidEncoder();
    XvidEncoder(const XvidEncoder&) = delete;
    XvidEncoder& operator=(const XvidEncoder&) = delete;

    // Replaces the encoder with one for `width` x `height` pictures at `fps` frames per second (1 to
    // 1000), a key frame at least every 10 seconds, no B-frames.
    void Create(int width, int height, int fps);
    // Encodes one picture of `width` x `height` 24-bit BGR pixels, rows of Stride() bytes, top row first
    // (or last, with `bottomUp`), into the output buffer. Returns the encoded length; `keyFrame` says
    // whether the frame is a key frame.
    DWORD Encode(const BYTE* picture, bool bottomUp, bool* keyFrame);

    // The encoded frame of the last Encode; rewritten by the next.
    const BYTE* Output() const { return m_output.get(); }
    DWORD Stride() const { return m_nStride; }
    // Room of the output buffer: width x height x 3 bytes, and a little more for the stream headers of
    // very small pictures.
    DWORD OutputSize() const { return m_nOutputSize; }

private:
    void Destroy();

    void* m_handle = nullptr;
    DWORD m_nStride = 0;
    DWORD m_nOutputSize = 0;
    std::unique_ptr<BYTE[]> m_output;
};

// Another container (not owned) with its video decoded and encoded again as MPEG-4 at a fixed size.
// Every source frame gives one MPEG-4 frame with the source's time stamp: a frame that does not decode
// repeats the last picture (black before the first), and a picture of another size is scaled to it.
class CAVDataContainer_XVidRecode : public CAVDataContainer_Proxy {
public:
    // `codec` is the FLV codec id of the source's frames (FlvCtx::Codec_*, as GetVideoCodec gives it).
    // With video, an encoder for the inner frame rate (truncated, at least 1, at most 1000) and a
    // decoder are made at once: an encoder xvidcore refuses, a codec Velmo cannot decode or a size
    // outside 1 to 4096 raises E_FAIL.
    CAVDataContainer_XVidRecode(CAVDataContainer& inner, int width, int height, BYTE codec);
    ~CAVDataContainer_XVidRecode() override;

    // The next frame in MPEG-4; its bytes are rewritten by the next call.
    CVMVideoFrameItem* NextVideoFrame() override;
    // MPEG-4 has no FLV codec id; the writers that take this container do not ask.
    BYTE GetVideoCodec() override { return 0; }

    // Frames whose picture did not decode and was repeated.
    DWORD GetRepeatedFrames() const { return m_nRepeated; }
    int GetEncoderFps() const { return m_nFps; }

private:
    // The picture for `frame`; `bottomUp` tells its row order.
    const BYTE* Picture(const CVMVideoFrameItem& frame, bool* bottomUp);

    XvidEncoder m_encoder;
    std::unique_ptr<CVideoDecoder> m_decoder;
    CImageResizer m_resizer;
    BITMAPINFOHEADER m_resizeFrom{};
    std::vector<BYTE> m_black;
    bool m_bHavePicture = false; // the decoder has given a picture
    int m_nWidth;
    int m_nHeight;
    BYTE m_nCodec;
    int m_nFps = 0;
    DWORD m_nRepeated = 0;
};
