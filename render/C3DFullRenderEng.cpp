#include "render/C3DFullRenderEng.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "render/C3DFullVideoObject.h"
#include "render/C3DImages.h"
#include "render/C3DRenderEngine.h"
#include "render/C3DStatusRenders.h"
#include "render/DummyPhoneObject.h"
#include "render/FullScreenActions.h"
#include "render/FullScreenLayout.h"
#include "render/PinControl.h"
#include "render/RenderButtons.h"
#include "render/RenderEffects.h"
#include "render/UIObjs.h"
#include "render/UsersGroup.h"
#include "runtime/Log.h"
#include "runtime/SysUtilsException.h"
#include "vcall/RecWriteLock.h"
#include "vcall/VCUser.h"

#include <vector>

#define FS_LOG(level) LOG_SITE_NAMED("vren", u"C3DFullRenderEng", level)

namespace RenderEngine {

namespace {

constexpr const char16_t* kLogo = u"LOGO";
constexpr const char16_t* kC3DFullRenderEngPin = u"PIN";
constexpr const char16_t* kC3DFullRenderEngPinButton = u"pin";

// The column's colours: translucent dark grey behind the tiles, its frame, and the highlight behind
// the tile of the participant shown big.
constexpr D3DCOLOR kColumnBackground = 0xC0282828;
constexpr D3DCOLOR kColumnFrame = 0xFF666666;
constexpr D3DCOLOR kColumnHighlight = 0xFF00CCFF;

void C3DFullRenderEngCheck(HRESULT hr) { SYSUtils::ThrowIfFailed(hr); }

bool C3DFullRenderEngIsLost(HRESULT hr) { return hr == D3DERR_DEVICELOST || hr == D3DERR_DEVICENOTRESET; }

ScreenQuadVertex At(float x, float y, D3DCOLOR color) { return ScreenQuadVertex{x, y, 0.0f, 1.0f, color, 0.0f, 0.0f}; }

// A filled rectangle in the diffuse colour (a fan: top-left, top-right, bottom-right, bottom-left).
void FillRect(IDirect3DDevice9* dev, float left, float top, float right, float bottom, D3DCOLOR color)
{
    const ScreenQuadVertex fan[4] = {At(left, top, color), At(right, top, color), At(right, bottom, color),
                                     At(left, bottom, color)};
    C3DFullRenderEngCheck(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(ScreenQuadVertex)));
}

int SizeModeOf(IRenderObj* tile)
{
    ComPtr<IPhoneObj> phone = QueryRenderInterface<IPhoneObj>(tile);
    return phone ? phone->GetSizeMode() : 0;
}

// The participant's frame fitted into the screen (the whole screen without a frame).
RECT FitParticipant(CVCUser* user, const RECT& screen)
{
    CObjPtr<CVideoFrame> frame = user ? user->GetVideoFrame() : CObjPtr<CVideoFrame>();
    if (!frame)
        return FitFrame(screen, 0, 0, 0);
    return FitFrame(screen, frame->m_nWidth, frame->m_nHeight, frame->GetRotation());
}

} // namespace

CImplC3DFullRenderEng::~CImplC3DFullRenderEng()
{
    // The big display's own ending takes its engine's lock (a reference of its own): it must not
    // reach this engine while it goes.
    if (m_bigDisplay)
        m_bigDisplay->SetEngine(nullptr);
    m_bigDisplay = nullptr;
}

void* CImplC3DFullRenderEng::FindInterface(REFIID iid)
{
    if (iid == IRenderMgr::kIID)
        return static_cast<IFullScreenControl*>(this);
    return CImplC3DRenderEngBase::FindInterface(iid);
}

// ---- controls ---------------------------------------------------------------------------------

void CImplC3DFullRenderEng::ShowControls(bool shown)
{
    if (shown == m_controlsShown)
        return;
    m_controlsShown = shown;
    LayoutScene(true);
}

void CImplC3DFullRenderEng::SetPinned(bool pinned)
{
    if (pinned == m_pinned)
        return;
    m_pinned = pinned;
    if (!pinned)
        return;
    ShowControls(true);
    CancelHide();
    if (ComPtr<IRenderObj> panel = FindChild(kC3DFullRenderEngPin))
        if (ComPtr<IButton> button = QueryRenderInterface<IButton>(panel->FindChild(kC3DFullRenderEngPinButton).Get()))
            button->SetState(2);
}

void CImplC3DFullRenderEng::SetSavedRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_videoRect = RECT{left, top, right, bottom};
}

void CImplC3DFullRenderEng::CancelHide()
{
    if (m_hideTimeout == -1)
        return;
    RemoveTimeout(m_hideTimeout);
    m_hideTimeout = -1;
}

CObjPtr<CVCUser> CImplC3DFullRenderEng::GetBigUser()
{
    IUsersGroup* video = GetVideoGroup();
    if (!video)
        return {};
    CObjPtr<CVCUser> current = GetMainUser();
    int index = current ? video->FindUserById(current->GetId()) : -1;
    if (index < 0) {
        SetMainUser(nullptr);
        const int count = video->GetChildCount();
        if (count == 0)
            return {};
        index = RandomTileIndex(count);
    }
    ComPtr<IVCRenderObj> tile = QueryRenderInterface<IVCRenderObj>(video->GetChild(index).Get());
    CObjPtr<CVCUser> user = tile ? tile->GetUser() : CObjPtr<CVCUser>();
    SetMainUser(user.Get());
    return user;
}

void CImplC3DFullRenderEng::SwitchUser(bool vertical, bool next)
{
    IUsersGroup* video = GetVideoGroup();
    const int count = video ? video->GetChildCount() : 0;
    int index = 0;
    if (CObjPtr<CVCUser> current = GetMainUser()) {
        const int at = video ? video->FindUserById(current->GetId()) : -1;
        if (at < 0)
            index = RandomTileIndex(count);
        else if (next)
            index = at == 0 ? count - 1 : at - 1;
        else
            index = at == count - 1 ? 0 : at + 1;
    }
    if (m_controlsShown && !m_pinned)
        ShowControls(false);
    if (count == 0)
        return;
    ComPtr<IVCRenderObj> tile = QueryRenderInterface<IVCRenderObj>(video->GetChild(index).Get());
    SetMainUser(tile ? tile->GetUser().Get() : nullptr);
    m_switchDirection = !next;
    m_verticalSwitch = vertical;
    LayoutScene(false);
    ComPtr<IRenderMgr> mgr;
    GetRenderMgr(&mgr);
    if (mgr)
        mgr->UserChanged();
}

// ---- layout -----------------------------------------------------------------------------------

bool CImplC3DFullRenderEng::CreateLayers()
{
    RemoveAllChildren();
    m_videoGroup = new CImplGeneralVideoGroup;
    AddChild(m_videoGroup.Get());
    m_phoneGroup = new CImplGeneralPhoneGroup;
    m_phoneGroup->SetFirstFlag(false);
    AddChild(m_phoneGroup.Get());
    ComPtr<IRenderObj> logo(new CImpl3DLogo);
    AddChild(logo.Get());
    ComPtr<IRenderObj> pin(new CImplPinControl(kC3DFullRenderEngPin));
    AddChild(pin.Get());
    return CImplC3DRenderEngBase::CreateLayers();
}

ComPtr<IUIObj> CImplC3DFullRenderEng::CreateUIObj(const UIRecord& record)
{
    return ComPtr<IUIObj>(new CImpl3DUIObj(record));
}

ComPtr<IVCRenderObj> CImplC3DFullRenderEng::CreateVideoObject(CVCUser* user)
{
    ComPtr<CImpl3DFullVideoObject> tile(new CImpl3DFullVideoObject(user ? user->GetId() : std::u16string(), user));
    tile->SetSizeMode(0);
    return ComPtr<IVCRenderObj>(tile.Get());
}

ComPtr<IVCRenderObj> CImplC3DFullRenderEng::CreatePhoneObject(CVCUser* user)
{
    return ComPtr<IVCRenderObj>(new CImplDummyPhoneObject(u"", user));
}

ComPtr<I3DVideoObject> CImplC3DFullRenderEng::CreateStatusRender(const std::u16string& name, CVCUser* user,
                                                                  int32_t index, int32_t value)
{
    return MakeFullScreenStatusRender(name, user, index, value);
}

RECT CImplC3DFullRenderEng::ScreenRect()
{
    const SIZE size = GetSize();
    IRenderObj* ui = GetUILayer();
    const bool note = ui && ui->FindChild(GetUIObjTypeName(IUIObj::uiRecordingNote).c_str());
    return RECT{0, note ? kRecordingNoteBand : 0, size.cx, size.cy};
}

void CImplC3DFullRenderEng::RecordBigDisplay(CVCUser* user)
{
    CRecWriteLock lock;
    if (!lock.Recorder() || !lock.BeginRecord(kRecBigDisplay))
        return;
    lock.WriteInt32(lock.GetRid());
    lock.WriteInt32(lock.UserKey(user));
}

void CImplC3DFullRenderEng::ArrangeVideos(bool instant)
{
    IUsersGroup* video = GetVideoGroup();
    if (!video || video->GetChildCount() == 0)
        return;
    CObjPtr<CVCUser> big = GetBigUser();
    const int bigIndex = big ? video->FindUserById(big->GetId()) : -1;
    if (bigIndex < 0)
        return;
    m_bigIndex = bigIndex;
    if (CObjPtr<CVideoFrame> frame = big->GetVideoFrame()) {
        m_lastFrameWidth = frame->m_nWidth;
        m_lastFrameHeight = frame->m_nHeight;
    }

    const int count = video->GetChildCount();
    const SIZE size = GetSize();
    const RECT screen = ScreenRect();
    const RECT fitted = FitParticipant(big.Get(), screen);
    const float scale = ColumnScale(count, size.cy);
    const bool next = !m_switchDirection;
    struct Target {
        RECT rect;
        int mode;
        bool visible;
    };
    std::vector<Target> targets(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Target& t = targets[static_cast<size_t>(i)];
        if (m_controlsShown) {
            t = {ColumnSlot(i, scale, size.cx, size.cy), 0, true};
        } else if (i == bigIndex) {
            t = {fitted, 2, true};
            m_videoRect = fitted;
        } else {
            ComPtr<IRenderObj> tile = video->GetChild(i);
            const RECT now = tile ? tile->GetPlacement()->Bounds() : RECT{};
            t = {LeavingRect(now, screen, m_verticalSwitch, next), 0, false};
        }
    }
    if (m_controlsShown) {
        // The column shows every participant; the big one is drawn by a second tile of its own.
        CObjPtr<CVCUser> shown = m_bigDisplay ? m_bigDisplay->GetUser() : CObjPtr<CVCUser>();
        if (!shown || shown->GetId() != big->GetId()) {
            m_bigDisplay = CreateVideoObject(big.Get());
            if (m_bigDisplay)
                m_bigDisplay->SetEngine(this);
        }
        if (ComPtr<IPhoneObj> display = QueryRenderInterface<IPhoneObj>(m_bigDisplay.Get())) {
            display->SetSizeMode(2);
            display->Place(PlacementOfRect(fitted));
        }
        m_videoRect = fitted;
    }
    if (m_bigIndex != m_shownIndex)
        RecordBigDisplay(big.Get());

    for (int i = 0; i < count; ++i) {
        ComPtr<IRenderObj> tile = video->GetChild(i);
        if (!tile)
            continue;
        const Target& t = targets[static_cast<size_t>(i)];
        ComPtr<IPhoneObj> phone = QueryRenderInterface<IPhoneObj>(tile.Get());
        if (!m_controlsShown) {
            // The new big tile starts small beyond the edge the switch names and slides in.
            if (i == m_bigIndex && m_bigIndex != m_shownIndex)
                tile->Place(PlacementOfRect(EnteringRect(fitted, screen, m_verticalSwitch, next)));
            if (t.visible && phone)
                phone->SetSizeMode(2);
        }
        if (ComPtr<IVCRenderObj> vc = QueryRenderInterface<IVCRenderObj>(tile.Get()))
            vc->SetVideoFlag(true);
        if (m_controlsShown || instant) {
            tile->SetEffect(nullptr);
            tile->Place(PlacementOfRect(t.rect));
            tile->SetShown(t.visible);
            tile->SetVisible(t.visible);
            if (phone)
                phone->SetSizeMode(t.mode);
            continue;
        }
        ComPtr<IRenderObj::IUIAction> mode(new CImplSetBigDisplayAction(tile.Get(), t.mode));
        ComPtr<IRenderObj::IEffect> effect;
        if (t.visible)
            effect = new CImpl2DShowEffect(tile.Get(), false, mode.Get(), t.rect);
        else
            effect = new CImpl2DHideEffect(tile.Get(), mode.Get(), t.rect);
        StartEffect(tile.Get(), effect.Get());
    }

    // The tile that was big and the new one repaint their overlays.
    for (const int index : {m_shownIndex, m_bigIndex}) {
        ComPtr<IRenderObj> tile = video->GetChild(index);
        ComPtr<IVCRenderObj> vc = QueryRenderInterface<IVCRenderObj>(tile.Get());
        if (!vc)
            continue;
        if (CObjPtr<CVCUser> user = vc->GetUser())
            user->SetChangedFlag(1);
        tile->SetDirty(true);
    }
    m_shownIndex = m_bigIndex;
}

void CImplC3DFullRenderEng::ArrangeUIObjects(bool instant)
{
    CImplC3DRenderEngBase::ArrangeUIObjects(instant);
    ComPtr<IRenderObj> pin = FindChild(kC3DFullRenderEngPin);
    if (!pin)
        return;
    if (!m_controlsShown) {
        pin->SetShown(false);
        return;
    }
    IUsersGroup* video = GetVideoGroup();
    const int count = video ? video->GetChildCount() : 0;
    const SIZE size = GetSize();
    pin->SetShown(true);
    pin->SetVisible(true);
    pin->Place(PlacementOfRect(PinPanelRect(count, ColumnScale(count, size.cy), size.cx, size.cy)));
}

void CImplC3DFullRenderEng::ArrangeLogo(bool)
{
    ComPtr<IRenderObj> logo = FindChild(kLogo);
    if (!logo)
        return;
    const RECT now = logo->GetPlacement()->Bounds();
    const LONG w = now.right - now.left, h = now.bottom - now.top;
    const SIZE size = GetSize();
    if (w > size.cx || h > size.cy)
        return;
    const ObjPlacement target = ObjPlacement::FromRect((size.cx - w) / 2, size.cy - 2 - h, w, h);
    if (!(target == *logo->GetPlacement()))
        logo->Place(target);
    logo->SetVisible(true);
}

// ---- input ------------------------------------------------------------------------------------

bool CImplC3DFullRenderEng::OnMouseMove(UINT flags, int x, int y)
{
    CImplC3DRenderEngBase::OnMouseMove(flags, x, y);
    CancelHide();
    if (m_pinned)
        return true;
    ComPtr<IRenderObj::IUIAction> hide(new CImplHideControlsAction);
    ComPtr<CImplDelayAction> delay(new CImplDelayAction(kHideDelay, hide.Get()));
    AddTimeout(delay.Get());
    m_hideTimeout = delay->GetHandle();
    if (!m_controlsShown)
        ShowControls(true);
    return true;
}

bool CImplC3DFullRenderEng::OnLButtonDblClk(UINT flags, int x, int y)
{
    // Each handler answers false when it takes the click.
    bool taken = false;
    if (IUsersGroup* video = GetVideoGroup()) {
        const int count = video->GetChildCount();
        for (int i = 0; i < count && !taken; ++i) {
            ComPtr<IRenderObj> tile = video->GetChild(i);
            if (tile && SizeModeOf(tile.Get()) != 2)
                taken = !tile->OnLButtonDblClk(flags, x, y);
        }
    }
    if (!taken && m_bigDisplay)
        taken = !m_bigDisplay->OnLButtonDblClk(flags, x, y);
    if (!taken)
        if (IRenderObj* ui = GetUILayer())
            taken = !ui->OnLButtonDblClk(flags, x, y);
    if (!taken)
        if (ComPtr<IRenderObj> pin = FindChild(kC3DFullRenderEngPin))
            taken = !pin->OnLButtonDblClk(flags, x, y);
    return !taken;
}

// ---- device and frame -------------------------------------------------------------------------

bool CImplC3DFullRenderEng::InitDeviceObjects(IDevice* device)
{
    if (m_bigDisplay)
        m_bigDisplay->InitDeviceObjects(device);
    return CImplC3DRenderEngBase::InitDeviceObjects(device);
}

bool CImplC3DFullRenderEng::DeleteDeviceObjects(IDevice* device)
{
    if (m_bigDisplay)
        m_bigDisplay->DeleteDeviceObjects(device);
    return CImplC3DRenderEngBase::DeleteDeviceObjects(device);
}

void CImplC3DFullRenderEng::Shutdown()
{
    // The window the view leaves shows every participant again.
    ComPtr<IRenderMgr> mgr;
    GetRenderMgr(&mgr);
    if (mgr)
        mgr->Zoom(nullptr);
    CImplC3DRenderEngBase::Shutdown();
    m_bigDisplay = nullptr;
}

void CImplC3DFullRenderEng::DrawColumn(IDirect3DDevice9* dev, int count)
{
    const SIZE size = GetSize();
    const SIZE tile = ColumnTileSize(ColumnScale(count, size.cy));
    const LONG pitch = tile.cy + 2;
    const float x0 = static_cast<float>(size.cx - tile.cx);
    const float left = x0 - 4.5f, right = x0 + static_cast<float>(tile.cx) - 0.5f;
    const auto band = [&](int below) { return static_cast<float>(size.cy - kColumnBottom - below * pitch) - 0.5f; };
    const float top = band(count), bottom = band(0);
    C3DFullRenderEngCheck(dev->SetTexture(0, nullptr));
    C3DFullRenderEngCheck(dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1));
    C3DFullRenderEngCheck(dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE));
    C3DFullRenderEngCheck(dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1));
    C3DFullRenderEngCheck(dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE));
    C3DFullRenderEngCheck(dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE));
    C3DFullRenderEngCheck(dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE));
    C3DFullRenderEngCheck(dev->SetFVF(kScreenQuadFvf));
    FillRect(dev, left, top, right, bottom, kColumnBackground);
    const ScreenQuadVertex frame[4] = {At(left, top, kColumnFrame), At(left, bottom, kColumnFrame),
                                       At(right, bottom, kColumnFrame), At(right, top, kColumnFrame)};
    C3DFullRenderEngCheck(dev->DrawPrimitiveUP(D3DPT_LINESTRIP, 3, frame, sizeof(ScreenQuadVertex)));
    if (m_shownIndex >= 0 && m_shownIndex < count)
        FillRect(dev, left, band(m_shownIndex + 1), right, band(m_shownIndex), kColumnHighlight);
    // The tiles draw with the texture's colour again.
    C3DFullRenderEngCheck(SelectTextureStages(dev));
}

bool CImplC3DFullRenderEng::Render(IDevice* device)
{
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    IDirect3DDevice9* dev = d3 ? d3->GetD3DDevice() : nullptr;
    if (!dev)
        return false;
    // A new frame size of the participant shown big lays the view out again.
    if (CObjPtr<CVCUser> big = GetBigUser()) {
        CObjPtr<CVideoFrame> frame = big->GetVideoFrame();
        if (frame && (frame->m_nWidth != m_lastFrameWidth || frame->m_nHeight != m_lastFrameHeight) &&
            m_bigIndex == m_shownIndex) {
            m_lastFrameWidth = frame->m_nWidth;
            m_lastFrameHeight = frame->m_nHeight;
            LayoutScene(false);
        }
    }
    if (C3DFullRenderEngIsLost(dev->TestCooperativeLevel())) {
        SetDeviceLost(true);
        return false;
    }
    IUsersGroup* video = GetVideoGroup();
    std::vector<ComPtr<IRenderObj>> tiles;
    if (video)
        for (int i = 0; i < video->GetChildCount(); ++i)
            if (ComPtr<IRenderObj> tile = video->GetChild(i))
                tiles.push_back(tile);
    const int count = video ? video->GetChildCount() : 0;
    bool inScene = false, uiDrawn = false;
    try {
        if (IsDirty())
            BeginFrame();
        if (m_vertexBuffer)
            C3DFullRenderEngCheck(dev->SetStreamSource(0, m_vertexBuffer, 0, sizeof(SceneVertex)));
        C3DFullRenderEngCheck(dev->SetFVF(kSceneFvf));
        C3DFullRenderEngCheck(dev->BeginScene());
        inScene = true;
        if (m_controlsShown) {
            if (m_bigDisplay) {
                // The column tile of the same participant still has to see its flags.
                CObjPtr<CVCUser> user = m_bigDisplay->GetUser();
                const DWORD newFrame = user ? user->m_bNewFrame.load() : 0, changed = user ? user->m_bChanged.load() : 0;
                m_bigDisplay->RenderObj(device);
                if (newFrame)
                    user->SetNewFrameFlag(newFrame);
                if (changed)
                    user->SetChangedFlag(changed);
            }
        } else {
            for (const ComPtr<IRenderObj>& tile : tiles)
                if (SizeModeOf(tile.Get()) == 2)
                    tile->RenderObj(device);
        }
        if (m_controlsShown && count > 0)
            DrawColumn(dev, count);
        for (const ComPtr<IRenderObj>& tile : tiles)
            if (SizeModeOf(tile.Get()) != 2)
                tile->RenderObj(device);
        if (ComPtr<IRenderObj> logo = FindChild(kLogo))
            logo->RenderObj(device);
        if (count > 0)
            if (ComPtr<IRenderObj> pin = FindChild(kC3DFullRenderEngPin))
                pin->RenderObj(device);
        if (IRenderObj* ui = GetUILayer())
            uiDrawn = ui->RenderObj(device);
        inScene = false;
        C3DFullRenderEngCheck(dev->EndScene());
    } catch (...) {
        if (inScene)
            dev->EndScene();
        LogWrite(FS_LOG(LOG_EXCEPTION), u"RE: %s:%d frame failed", u"RenderEngine::CImplC3DFullRenderEng::Render",
                 __LINE__);
        return false;
    }
    if (uiDrawn)
        SetDirtyEx(false, false);
    return true;
}

} // namespace RenderEngine
