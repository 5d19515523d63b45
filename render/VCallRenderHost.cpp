#include "render/VCallRenderHost.h"

namespace RenderEngine {

CVCallRenderHost::CVCallRenderHost() { RenderEngine::GetRenderMgr(&m_mgr); }

void CVCallRenderHost::SetRenderEvents(RenderEvents* events) { m_mgr->SetRenderEvents(events); }

void CVCallRenderHost::SetVideoFormats(const std::vector<DWORD>& formats) { m_mgr->SetVideoFormats(formats); }

void CVCallRenderHost::Unlock() { m_mgr->Unlock(); }

} // namespace RenderEngine
