// The real render manager with the call-render host installed, and a window of a known client size
// for its engines.
#pragma once

#include "platform/ui/FrameSlot.h"
#include "platform/ui/Window.h"
#include "render/RenderMgrImpl.h"
#include "render/VCallRenderHost.h"
#include "render/tests/RenderTestSupport.h"
#include "runtime/SysUtils.h"
#include "vcall/CallHosts.h"

#include <gtest/gtest.h>

#include <memory>

namespace render_test {

struct CallWindowEnv {
    void Open(SIZE client)
    {
        SysUtilsInitialize();
        ASSERT_EQ(GetRenderMgr(&mgr), S_OK);
        impl = static_cast<CImplRenderMgr*>(mgr.Get());
        host = std::make_unique<CVCallRenderHost>();
        VCallHosts hosts;
        hosts.render = host.get();
        SetVCallHosts(hosts);
        window = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
        win::ui::SetRenderClientSize(window, client);
    }
    void Close()
    {
        win::ui::ForgetFrameSlot(window);
        win::DestroyWindowId(window);
        SetVCallHosts({});
        host.reset();
        mgr = nullptr;
        ReleaseTestThreadContext();
    }

    ComPtr<IRenderMgr> mgr;
    CImplRenderMgr* impl = nullptr;
    std::unique_ptr<CVCallRenderHost> host;
    HWND window = nullptr;
};

} // namespace render_test
