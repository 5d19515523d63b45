// Call control's way into the render manager: registered as call control's render host, it holds one
// reference to the manager while it lives and passes the operations the manager has on to it.
#pragma once

#include "render/RenderMgr.h"
#include "runtime/ComPtr.h"
#include "vcall/CallHosts.h"

namespace RenderEngine {

class CVCallRenderHost final : public IVCallRender {
public:
    // Obtains the manager (GetRenderMgr).
    CVCallRenderHost();
    ~CVCallRenderHost() = default;
    CVCallRenderHost(const CVCallRenderHost&) = delete;
    CVCallRenderHost& operator=(const CVCallRenderHost&) = delete;

    void SetRenderEvents(RenderEvents* events) override;
    void SetVideoFormats(const std::vector<DWORD>& formats) override;
    void Unlock() override;
    // Direct3D counts as there unless the probe finds it missing (a device failing for another
    // reason still lets the raw formats be offered).
    bool Check3DSupport() override;
    bool CheckPixelShader2Support() override;

    IRenderMgr* GetRenderMgr() const { return m_mgr.Get(); }

private:
    ComPtr<IRenderMgr> m_mgr;
};

} // namespace RenderEngine
