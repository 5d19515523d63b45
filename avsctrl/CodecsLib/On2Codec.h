// The On2 codecs VP6 ('VP62', type 2) and VP7 ('VP71', type 3), received from older peers. Only the
// decoder exists, on libavcodec's vp6 and vp7 decoders: there is no free encoder for either format, so
// Velmo sends VP8 or H.264 instead. Beside them the Sorenson H.263 decoder of FLV files, on
// libavcodec's flv decoder.
#pragma once

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "runtime/CriticalSection.h"

#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class COn2VP7Decoder : public CVideoDecoder {
public:
    // Either side at most 4096 pixels, as for the other decoders.
    static constexpr int kMaxSide = 4096;

    // `type` is enVC_ON2VP6 or enVC_ON2VP7; Init fails for any other.
    explicit COn2VP7Decoder(int type);
    ~COn2VP7Decoder() override;

    // Pictures come out at the size of `output` (RGB 24 or 32 bits, I420, YV12, YUY2 or UYVY). A 32-bit
    // RGB buffer starts as 0xFF bytes, any other as zeros, until the first picture.
    bool Init(const BITMAPINFOHEADER* output) override;
    void UnInit() override;
    bool Decode(const BYTE* data, DWORD size) override;
    // Forgets the pictures the next frames refer to, after a loss; the next key frame starts afresh.
    void Reset() override;
    const BITMAPINFOHEADER* GetOutputFormat() const override { return &m_outFormat; }
    const BYTE* GetOutputBuffer() const override { return m_output.empty() ? nullptr : m_output.data(); }
    int GetOutputSize() const override { return static_cast<int>(m_outFormat.biSizeImage); }

    // Frames shorter than this are decoded from a copy padded with zeros to this size.
    DWORD GetPaddingSize() const { return DWORD(m_padding.size()); }
    // How many frames went through the padded copy.
    DWORD GetPaddedFrames() const { return m_dwPadded; }

protected:
    // A decoder of libavcodec's codec `avCodecId` taking frames of `fourcc`.
    COn2VP7Decoder(int type, int avCodecId, DWORD fourcc);

private:
    int m_nAvCodec = 0;
    DWORD m_dwFourCC = 0;
    mutable CriticalSection m_cs;
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    std::vector<BYTE> m_padding;
    std::vector<BYTE> m_input;
    std::vector<BYTE> m_output;
    DWORD m_dwPadded = 0;
};

// Sorenson H.263 (FLV codec 2) as FLV files hold it; type enVC_H263. Made directly: the codec factory
// has no id for it.
class CSorensonDecoder : public COn2VP7Decoder {
public:
    CSorensonDecoder();
};
