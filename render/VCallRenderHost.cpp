#include "render/VCallRenderHost.h"

#include "render/D3DProbes.h"

namespace RenderEngine {

CVCallRenderHost::CVCallRenderHost() { RenderEngine::GetRenderMgr(&m_mgr); }

void CVCallRenderHost::SetRenderEvents(RenderEvents* events) { m_mgr->SetRenderEvents(events); }

void CVCallRenderHost::SetVideoFormats(const std::vector<DWORD>& formats) { m_mgr->SetVideoFormats(formats); }

void CVCallRenderHost::Unlock() { m_mgr->Unlock(); }

bool CVCallRenderHost::Check3DSupport() { return RenderEngine::Check3DSupport() != kDirect3DMissing; }

bool CVCallRenderHost::CheckPixelShader2Support() { return RenderEngine::CheckPixelShader2Support(); }

} // namespace RenderEngine
