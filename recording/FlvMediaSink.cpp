#include "recording/FlvMediaSink.h"

#include "avsctrl/CodecsLib/On2Codec.h"

#include <cstring>
#include <new>

void CFlvFrameSink::OnMp3(const BYTE* data, DWORD size)
{
    if (!m_pAudio)
        return;
    while (size) {
        const int32_t end = FindMp3FrameEnd(data, static_cast<int32_t>(size));
        if (end <= 0)
            break;
        m_pAudio->Append(data, end);
        data += end;
        size -= static_cast<DWORD>(end);
    }
}

void CFlvFrameSink::OnPcmBlock(const int16_t* samples)
{
    if (m_pAudio)
        m_pAudio->EncodeBlock(samples);
}

void CFlvFrameSink::OnVideoFrame(const BYTE* data, DWORD size, bool keyFrame, DWORD time, BYTE codec)
{
    CObjPtr<CVMVideoFrameItem> frame = new CVMVideoFrameItem;
    frame->m_nSize = static_cast<int32_t>(size);
    frame->m_pData.reset(new BYTE[size + 1]);
    if (size)
        std::memcpy(frame->m_pData.get(), data, size);
    frame->m_nKeyFrame = keyFrame ? 1 : 0;
    frame->m_dwTime = time;
    m_pFrame = std::move(frame);
    m_nCodec = codec;
}

CVideoDecoder* CreateFlvVideoDecoder(BYTE codec, bool softwareOnly)
{
    switch (codec) {
    case FlvCtx::Codec_H264: return CreateVideoDecoder(enVC_H264, softwareOnly);
    case FlvCtx::Codec_VP6: return CreateVideoDecoder(enVC_ON2VP6, softwareOnly);
    case FlvCtx::Codec_Sorenson: return new (std::nothrow) CSorensonDecoder();
    default: return nullptr;
    }
}
