#include "vcall/VCUser.h"

void CVCUser::SetFrame(CVideoFrame* frame)
{
    if (!frame || frame->m_nWidth == 0 || frame->m_nHeight == 0)
        return;
    CriticalSectionLock g(m_FrameLock);
    m_pFrame = frame;
    m_bNewFrame.store(1);
}

CObjPtr<CVideoFrame> CVCUser::GetVideoFrame()
{
    m_FrameLock.Enter();
    return m_pFrame;
}

void CVCUser::UnlockFrame() { m_FrameLock.Leave(); }

void CVCUser::ClearFrame()
{
    CObjPtr<CVideoFrame> empty(new CVideoFrame);
    {
        CriticalSectionLock g(m_FrameLock);
        m_pFrame = empty;
    }
    m_bNewFrame.store(1);
    m_bChanged.store(1);
}
