#include "render/VCallRenderHost.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "render/D3DProbes.h"
#include "vcall/VCUser.h"

#include <utility>

namespace RenderEngine {

CVCallRenderHost::CVCallRenderHost(std::function<int()> probe3D) : m_probe3D(std::move(probe3D))
{
    RenderEngine::GetRenderMgr(&m_mgr);
}

void CVCallRenderHost::SwitchUser(const std::u16string& from, const std::u16string& to, CVCUser* user)
{
    m_mgr->SwitchUser(from, to, user);
}

void CVCallRenderHost::DesktopViewFrame(DWORD remoteId, CVideoFrame* frame)
{
    m_mgr->OnDskViewStream(static_cast<int32_t>(remoteId), frame);
}

void CVCallRenderHost::AudioMix(DWORD value1, DWORD value2)
{
    AudioBlock block;
    block.value1 = value1;
    block.value2 = value2;
    m_mgr->OnAudioMix(&block, static_cast<int32_t>(value2), 0);
}

void CVCallRenderHost::SetRenderEvents(RenderEvents* events) { m_mgr->SetRenderEvents(events); }

void CVCallRenderHost::SetVideoFormats(const std::vector<DWORD>& formats) { m_mgr->SetVideoFormats(formats); }

void CVCallRenderHost::Unlock() { m_mgr->Unlock(); }

bool CVCallRenderHost::Check3DSupport()
{
    return (m_probe3D ? m_probe3D() : RenderEngine::Check3DSupport()) != kDirect3DMissing;
}

bool CVCallRenderHost::CheckPixelShader2Support() { return RenderEngine::CheckPixelShader2Support(); }

void CLiveRecordingSink::OnAudioMix(const int16_t* samples, DWORD count, DWORD tick, IUnknown* source)
{
    ComPtr<IRenderMgr> mgr;
    if (FAILED(GetRenderMgr(&mgr)) || !mgr)
        return;
    AudioBlock block;
    block.value1 = count;
    if (samples && count)
        block.samples.assign(samples, samples + count);
    mgr->OnAudioMix(&block, static_cast<int32_t>(tick), static_cast<int32_t>(reinterpret_cast<uintptr_t>(source)));
}

void RegisterLiveRecordingSink(bool on) { Snd::SetLiveRecordingSink(on ? std::make_shared<CLiveRecordingSink>() : nullptr); }

} // namespace RenderEngine
