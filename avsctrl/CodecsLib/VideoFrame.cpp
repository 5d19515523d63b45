#include "avsctrl/CodecsLib/VideoFrame.h"

#include "runtime/Log.h"

#include <cstdlib>
#include <cstring>

namespace {

struct FormatSize {
    int width;
    int height;
};

constexpr FormatSize kVideoFormats[] = {
    {80, 64},    {128, 96},   {176, 144},  {352, 288},  {640, 480},  {704, 576},  {1280, 720},
    {1440, 1080}, {1920, 1080}, {320, 240},  {800, 600},  {960, 720},  {1280, 960}, {640, 280},
    {424, 240},  {480, 320},  {768, 576},  {240, 320},  {192, 144},  {480, 360},  {1024, 768},
};

} // namespace

bool GetVideoFormatSize(int formatIndex, int& width, int& height)
{
    if (formatIndex < 0 || formatIndex >= static_cast<int>(sizeof kVideoFormats / sizeof kVideoFormats[0])) {
        // -1 is the "no format yet" index; anything else is a caller's mistake worth a report.
        if (formatIndex != -1)
            LogWrite(LOG_SITE_NAMED("codc", u"VideoCoder.h", LOG_ERROR), u"FALSE");
        width = height = 0;
        return false;
    }
    width = kVideoFormats[formatIndex].width;
    height = kVideoFormats[formatIndex].height;
    return true;
}

CVideoFrame::CVideoFrame()
{
    m_pData = static_cast<BYTE*>(std::malloc(kDefaultCapacity));
    m_dwCapacity = m_pData ? kDefaultCapacity : 0;
    SetFormat(3);
}

CVideoFrame::CVideoFrame(FullPicture)
{
    m_pData = static_cast<BYTE*>(std::malloc(kFullPictureBytes));
    m_dwCapacity = m_dwSize = m_pData ? kFullPictureBytes : 0;
    SetFormat(3);
}

CVideoFrame::~CVideoFrame()
{
    std::free(m_pData);
    m_pData = nullptr;
    m_dwCapacity = m_dwSize = 0;
    m_bFlags = 0;
}

void CVideoFrame::SetFormat(int formatIndex)
{
    m_nFormat = formatIndex;
    GetVideoFormatSize(formatIndex, m_nWidth, m_nHeight);
}

bool CVideoFrame::Append(const BYTE* data, DWORD length)
{
    if (!data || length == 0) {
        LogWrite(LOG_SITE_NAMED("netu", u"VideoFrame", LOG_ERROR), u"Bad Ptr!!!");
        return false;
    }
    if (length > m_dwCapacity - m_dwSize) {
        const uint64_t needed = uint64_t(m_dwSize) + length;
        if (needed > 0xFFFFFFFFu)
            return false;
        BYTE* grown = static_cast<BYTE*>(std::malloc(size_t(needed)));
        if (!grown)
            return false;
        if (m_dwSize)
            std::memcpy(grown, m_pData, m_dwSize);
        std::free(m_pData);
        m_pData = grown;
        m_dwCapacity = static_cast<DWORD>(needed);
    }
    std::memcpy(m_pData + m_dwSize, data, length);
    m_dwSize += length;
    return true;
}

int CVideoFrame::GetRotation() const
{
    if (!(m_bFlags & FF_ROTATED))
        return 0;
    switch (m_bFlags & 6) {
    case 2:
        return 90;
    case 4:
        return 180;
    case 6:
        return 270;
    default:
        return 0;
    }
}
