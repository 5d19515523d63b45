#include "vcall/VCUser.h"

#include <cstring>

namespace {

// The type code of the black frame that stands in while no frame is received.
constexpr int kClearedFrameType = 8;
constexpr int kClearedFrameFormat = 3;

} // namespace

CVCUser::CVCUser(const std::u16string& id) : m_Id(id) { ClearFrame(); }

void CVCUser::SetFrame(CVideoFrame* frame)
{
    if (!frame)
        return;
    CObjPtr<CVideoFrame> keep(frame);
    CriticalSectionLock g(m_FrameLock);
    if (m_pFrame && m_pFrame->m_nFormat != frame->m_nFormat)
        m_nRecCodec = -1;
    if (frame->m_nWidth == 0 || frame->m_nHeight == 0)
        return;
    m_pFrame = keep;
    m_bNewFrame.exchange(1);
    m_bNoFrame = 0;
    if (!m_bVideoSuspended.load()) {
        if (m_bVideoResuming.load())
            m_bChanged.exchange(1);
        m_bVideoResuming.store(0);
    }
}

CObjPtr<CVideoFrame> CVCUser::GetVideoFrame()
{
    CriticalSectionLock g(m_FrameLock);
    return m_pFrame;
}

void CVCUser::ClearFrame()
{
    CObjPtr<CVideoFrame> black(new CVideoFrame(CVideoFrame::FullPicture{}));
    black->m_nType = kClearedFrameType;
    black->SetFormat(kClearedFrameFormat);
    if (black->m_pData)
        std::memset(black->m_pData, 0, black->m_dwSize);
    CriticalSectionLock g(m_FrameLock);
    m_pFrame = black;
    m_bNoFrame = 1;
    m_bNewFrame.exchange(1);
    m_bChanged.exchange(1);
    m_nRecCodec = -1;
}

bool CVCUser::HasFrame() const
{
    CriticalSectionLock g(m_FrameLock);
    return m_bNoFrame == 0;
}

int CVCUser::GetRecCodec() const
{
    CriticalSectionLock g(m_FrameLock);
    return m_nRecCodec;
}

bool CVCUser::IsVideoActive() const
{
    return !m_Status.VideoBlocked() && !m_Status.LeftCall() && !m_bVideoSuspended.load() &&
           !m_bVideoResuming.load() && !m_bVideoPaused.load() && !(m_Status.SharingFlags() & 1) &&
           !IsWatchTogetherUser();
}

bool CVCUser::CanShowVideo() const
{
    BYTE mutual;
    {
        CriticalSectionLock g(m_StateLock);
        mutual = m_bMutualContact;
    }
    return m_Status.CameraPresent() && m_Status.CameraState() != 0 && !m_Status.VideoBlocked() &&
           !m_Status.LeftCall() && !m_bVideoSuspended.load() && !m_bVideoResuming.load() &&
           !m_bVideoPaused.load() && mutual;
}

std::u16string CVCUser::GetDisplayName() const
{
    if (IsWatchTogetherUser())
        return {};
    CriticalSectionLock g(m_StateLock);
    return m_DisplayName.empty() ? u"Unknown" : m_DisplayName;
}

std::u16string GetVCUserId(const CVCUser* user) { return user ? user->GetId() : u"(none)"; }
