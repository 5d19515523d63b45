#include "render/FullScreenActions.h"

#include "render/RenderMgr.h"
#include "render/VCRenderIfaces.h"

namespace RenderEngine {

void CImplHideControlsAction::Execute()
{
    // The full-screen engine answers its controls when asked for the render manager's IID.
    IFullScreenControl* controls = nullptr;
    if (!m_owner || FAILED(m_owner->QueryInterface(IRenderMgr::kIID, reinterpret_cast<void**>(&controls))) || !controls)
        return;
    ComPtr<IFullScreenControl> keep;
    keep.Attach(controls);
    keep->ShowControls(false);
}

void CImplSetBigDisplayAction::Execute()
{
    if (ComPtr<IPhoneObj> tile = QueryRenderInterface<IPhoneObj>(m_owner))
        tile->SetSizeMode(m_mode);
}

} // namespace RenderEngine
