// Engine creators and the render-mode switch.
#include "render/RenderModeSwitch.h"

#include "render/C3DFullRenderEng.h"
#include "render/C3DRenderEngine.h"
#include "render/DVRenderEngines.h"
#include "render/FlatRenderEng.h"
#include "render/ImageBases.h"
#include "render/RenderMgrImpl.h"
#include "render/VideoCallState.h"
#include "platform/ui/FrameSlot.h"
#include "vcall/RecWriteLock.h"

#include <array>
#include <mutex>

namespace RenderEngine {

namespace {

std::mutex g_renderModeSwitchMakersLock;
// The engines of this folder each kind makes unless another maker is set.
EngineMaker DefaultMaker(EngineKind kind)
{
    switch (kind) {
    case EngineKind::Flat:
        return [] { return ComPtr<CImplRenderEngineBase>(new CImplFlatRenderEng); };
    case EngineKind::FullScreen:
        return [] { return ComPtr<CImplRenderEngineBase>(new CImplC3DFullRenderEng); };
    case EngineKind::DesktopView3D:
        return [] { return ComPtr<CImplRenderEngineBase>(new CImplC3DDVRenderEngine); };
    case EngineKind::DesktopView2D:
        return [] { return ComPtr<CImplRenderEngineBase>(new CImplFlatDVRenderEngine); };
    default:
        return {};
    }
}

std::array<EngineMaker, 4>& Makers()
{
    static std::array<EngineMaker, 4> makers{DefaultMaker(EngineKind::Flat), DefaultMaker(EngineKind::FullScreen),
                                             DefaultMaker(EngineKind::DesktopView3D),
                                             DefaultMaker(EngineKind::DesktopView2D)};
    return makers;
}

// The creators' common end: the engine has no window yet and is handed out as IUnknown. Its engine
// link already points at itself: the engine bases link themselves as their own engine when built
// (SetEngine would make that an ordinary link and the engine would mark itself dirty forever).
ComPtr<IUnknown> RenderModeSwitchFinish(ComPtr<CImplRenderEngineBase> engine)
{
    if (!engine)
        return {};
    engine->ForgetWindow();
    return ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<IRenderEngine*>(engine.Get())));
}

ComPtr<IUnknown> FromMaker(EngineKind kind)
{
    EngineMaker maker;
    {
        std::lock_guard g(g_renderModeSwitchMakersLock);
        maker = Makers()[static_cast<size_t>(kind)];
    }
    return maker ? RenderModeSwitchFinish(maker()) : ComPtr<IUnknown>();
}

// The creator's single reference handed over to IVCRenEng; released when the engine does not answer it.
ComPtr<IVCRenEng> AsVC(ComPtr<IUnknown> made) { return QueryRenderInterface<IVCRenEng>(made.Get()); }

// The new engine takes the old engine's background colour, then starts on the window.
bool RenderModeSwitchStart(IVCRenEng* engine, IVCRenEng* old, COLORREF color, HWND window, CVideoCallState* state, bool flag)
{
    if (old)
        engine->SetBackgroundColor(color);
    return engine->Init(window, CObjPtr<CVideoCallState>(state), flag);
}

// The old engine's background picture and its link, carried over to the new engine.
void CarryBackground(IVCRenEng* old, IVCRenEng* engine)
{
    ComPtr<IRenderObj> child = old->FindChild(u"background");
    ComPtr<IImage> image = QueryRenderInterface<IImage>(child.Get());
    if (!image)
        return;
    std::u16string link;
    if (ComPtr<ILinkObject> linked = QueryRenderInterface<ILinkObject>(child.Get()))
        link = linked->GetLink();
    engine->SetBackgroundImage(image->GetImage(), link);
}

} // namespace

void SetEngineMaker(EngineKind kind, EngineMaker maker)
{
    std::lock_guard g(g_renderModeSwitchMakersLock);
    Makers()[static_cast<size_t>(kind)] = maker ? std::move(maker) : DefaultMaker(kind);
}

ComPtr<IUnknown> Create3DRoomEngine() { return RenderModeSwitchFinish(ComPtr<CImplRenderEngineBase>(new CImplC3DRenderEng)); }
ComPtr<IUnknown> CreateFlatEngine() { return FromMaker(EngineKind::Flat); }
ComPtr<IUnknown> CreateFullScreenEngine() { return FromMaker(EngineKind::FullScreen); }
ComPtr<IUnknown> CreateDesktopView3DEngine() { return FromMaker(EngineKind::DesktopView3D); }
ComPtr<IUnknown> CreateDesktopView2DEngine() { return FromMaker(EngineKind::DesktopView2D); }
ComPtr<IVCRenEng> Create3DRoomEngineVC() { return AsVC(Create3DRoomEngine()); }
ComPtr<IVCRenEng> CreateFlatEngineVC() { return AsVC(CreateFlatEngine()); }
ComPtr<IVCRenEng> CreateFullScreenEngineVC() { return AsVC(CreateFullScreenEngine()); }

void SwitchRenderMode(CImplRenderMgr& mgr, HWND window, int32_t mode, CVCUser* user, bool flag,
                      CVideoCallState* given)
{
    ComPtr<IVCRenEng> old = window ? QueryRenderInterface<IVCRenEng>(mgr.GetRender(window).Get()) : ComPtr<IVCRenEng>();
    const COLORREF color = old ? old->GetBackgroundColor() : 0;
    const bool flagChanged = mgr.GetWindowFlag() != flag;
    if (mode != 4)
        mgr.StoreRenderMode(mode, user, flag);
    if (mode > 4 || mode < 0)
        return;

    if (old && ((old->GetRenderMode() == mode && !flagChanged) || old->IsFullScreen())) {
        CRecWriteLock lock(static_cast<DWORD>(mgr.GetRecorderRid()));
        if (lock.BeginRecord(kRecRenderModeSwitch))
            lock.WriteInt32(lock.UserKey(user));
        if (!old->IsFullScreen())
            old->SetMainUser(user);
        old->LayoutScene(old->IsPaused());
        return;
    }

    const bool active = old ? old->IsActive() : true;
    CObjPtr<CVideoCallState> state(given);
    if (!state)
        state = old ? old->GetCallState()
                    : (mode == 4 ? mgr.CreateVideoCallState() : CObjPtr<CVideoCallState>(new CVideoCallState));
    bool created = false;
    {
        std::lock_guard recording(GetRecordingLock());
        state->m_renderMode = mode;
        state->m_featured = user;
        ComPtr<IVCRenEng> engine = mode == 0 ? Create3DRoomEngineVC() : mode == 4 ? CreateFullScreenEngineVC() : nullptr;
        if (engine)
            created = RenderModeSwitchStart(engine.Get(), old.Get(), color, window, state.Get(), flag);
        if (mode == 0 && !created) {
            if (engine)
                engine->Shutdown();
            flag = false;
            engine = CreateFlatEngineVC();
            if (engine)
                created = RenderModeSwitchStart(engine.Get(), old.Get(), color, window, state.Get(), false);
        }
        if (created) {
            if (old)
                engine->SetActive(active);
            mgr.Register(engine.Get(), window, flag);
            SIZE client{0, 0};
            win::ui::GetRenderClientSize(window, client);
            if (old)
                CarryBackground(old.Get(), engine.Get());
            engine->SetSize(client.cx, client.cy, false);
            engine->LayoutScene(true);
            engine->SetDirty(true);
            if (!(old && old->IsPaused()))
                engine->Pause(false);
            mgr.Unlock();
        } else if (engine) {
            engine->Shutdown();
        }
        if (mgr.GetRenderEvents())
            mgr.PostRenderChanged(mode, created, flag);
    }
}

bool AttachWithFallback(IRenderMgr& mgr, HWND window, bool flag, const std::function<ComPtr<IUnknown>()>& first,
                        const std::function<ComPtr<IUnknown>()>& second)
{
    for (const auto* maker : {&first, &second}) {
        ComPtr<IRenderEngine> engine = *maker ? QueryRenderInterface<IRenderEngine>((*maker)().Get()) : nullptr;
        if (engine && mgr.SetRender(engine.Get(), window, flag)) {
            mgr.Pause(window, false);
            return true;
        }
    }
    return false;
}

} // namespace RenderEngine
