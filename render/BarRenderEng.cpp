#include "render/BarRenderEng.h"

#include "render/BarPhoneList.h"
#include "render/BarPhoneObject.h"
#include "render/BarUIObjs.h"
#include "render/BarVideoObject.h"
#include "render/RenderEffects.h"
#include "render/RenderModeSwitch.h"
#include "render/UIObjs.h"
#include "render/UsersGroup.h"
#include "vcall/VCUser.h"

#include <algorithm>

namespace RenderEngine {

namespace {

// The rows of the bar.
constexpr int32_t kPhoneStrip = 41;
constexpr int32_t kSharerStrip = 62;
// Small tiles: two to a row, two pixels apart.
constexpr int32_t kSmallWidth = 74;
constexpr int32_t kSmallHeight = 61;
constexpr int32_t kColumnStep = kSmallWidth + 2;
constexpr int32_t kMediumHeight = 79;
constexpr int32_t kLargeHeight = 120;

bool BarRenderEngIsTelephone(CVCUser* user) { return user && user->m_Status.IsTelephone() != 0; }
bool IsSharing(CVCUser& user) { return (user.m_Status.SharingFlags() & 1) != 0; }
bool IsLocalSharer(CVCUser* user) { return user && IsSharing(*user) && user->m_bSelf != 0; }

// The statuses that take a place in the grid or the phone strip: the stacked ones but the Skype call.
bool IsArrangedStatus(int type)
{
    return CImplVCRenEngBase::IsStackedMessage(type) && type != IUIObj::uiSkypeCall;
}

// The statuses the bar shows.
bool IsBarStatus(int type)
{
    return type == IUIObj::uiCallCanceled || type == IUIObj::uiMyCall || type == IUIObj::uiNoRespond ||
           type == IUIObj::uiBusy || type == IUIObj::uiMyCallPhone;
}

} // namespace

template <class Base, bool kDirect3D>
SIZE CImplBarRenderEngBase<Base, kDirect3D>::TileSize() const
{
    switch (this->m_layoutMode) {
    case 0:
        return SIZE{kSmallWidth, kSmallHeight};
    case 1:
        return SIZE{96, kMediumHeight};
    default:
        return SIZE{146, kLargeHeight};
    }
}

template <class Base, bool kDirect3D>
bool CImplBarRenderEngBase<Base, kDirect3D>::CreateLayers()
{
    this->RemoveAllChildren();
    this->m_videoGroup = new CImplGeneralVideoGroup;
    this->AddChild(this->m_videoGroup.Get());
    using List = std::conditional_t<kDirect3D, CImplBar3DPhoneList, CImplBarPhoneList>;
    ComPtr<List> list(new List);
    list->InitControls();
    this->AddChild(static_cast<IRenderObj*>(list.Get()));
    this->m_phoneGroup = static_cast<IVCRenEng::IUsersGroup*>(list->GetPhoneGroup().Get());
    return CImplVCRenEngBase::CreateLayers();
}

template <class Base, bool kDirect3D>
ComPtr<IUIObj> CImplBarRenderEngBase<Base, kDirect3D>::CreateUIObj(const UIRecord& record)
{
    if (!IsBarStatus(record.type))
        return {};
    if constexpr (kDirect3D)
        return ComPtr<IUIObj>(new CImpl3DBarUIObj(record));
    else
        return ComPtr<IUIObj>(new CImplBarUIObj(record));
}

template <class Base, bool kDirect3D>
ComPtr<IVCRenderObj> CImplBarRenderEngBase<Base, kDirect3D>::CreateVideoObject(CVCUser* user)
{
    if constexpr (kDirect3D)
        return ComPtr<IVCRenderObj>(new CImplBar3DVideoObject(u"", user));
    else
        return ComPtr<IVCRenderObj>(new CImplBarVideoObject(u"", user));
}

template <class Base, bool kDirect3D>
ComPtr<IVCRenderObj> CImplBarRenderEngBase<Base, kDirect3D>::CreatePhoneObject(CVCUser* user)
{
    return ComPtr<IVCRenderObj>(new CImplBarPhoneObject(u"", user));
}

template <class Base, bool kDirect3D>
void CImplBarRenderEngBase<Base, kDirect3D>::LayoutScene(bool instant)
{
    m_remoteSharerCount = m_userCount = m_localSharerCount = 0;
    const int32_t U = this->CountCallMessages();
    if (IRenderObj* group = this->m_videoGroup.Get()) {
        const int count = group->GetChildCount();
        for (int i = 0; i < count; ++i) {
            // Only participant tiles are counted; anything else in the group is passed over.
            ComPtr<IVCRenderObj> tile = QueryRenderInterface<IVCRenderObj>(group->GetChild(i).Get());
            CObjPtr<CVCUser> user = tile ? tile->GetUser() : CObjPtr<CVCUser>();
            if (!user || !tile->IsVisible())
                continue;
            if (IsLocalSharer(user.Get()))
                ++m_localSharerCount;
            else if (IsSharing(*user))
                ++m_remoteSharerCount;
            else
                ++m_userCount;
        }
    }
    const int32_t N = m_userCount, S = m_remoteSharerCount, L = m_localSharerCount;
    const SIZE size = this->GetSize();
    int32_t H = size.cy;
    if (this->IsPhonesBarEnabled() &&
        ((this->m_phoneGroup && this->m_phoneGroup->CountUsers() > 0) || this->HasPhoneCallMessage()))
        H -= kPhoneStrip;
    if (L > 0)
        H -= kSharerStrip;
    const int32_t k = U + N + S;
    int32_t mode, used;
    if (kLargeHeight * k <= H) {
        mode = 2, used = kLargeHeight * k;
    } else if (kMediumHeight * k < H) {
        mode = 1, used = kMediumHeight * k;
    } else {
        mode = 0, used = ((N + U) / 2 + (N + U) % 2 + S) * kSmallHeight;
    }
    this->m_layoutMode = mode;
    this->StoreShown(used <= H);
    int32_t gap = k == 0 ? 0 : (H - used) / (N + S + L + U);
    gap = std::max(gap, 0);
    switch (mode) {
    case 2:
        m_tileLeft = std::max<int32_t>((size.cx - 146) / 2, 0);
        m_rowGap = std::min(gap, 15);
        break;
    case 1:
        m_tileLeft = std::max<int32_t>((size.cx - 96) / 2, 0);
        m_rowGap = std::min(gap, 12);
        break;
    default:
        m_tileLeft = (size.cx - 150) / 2;
        m_rowGap = 5;
        break;
    }
    CImplVCRenEngBase::LayoutScene(instant);
}

template <class Base, bool kDirect3D>
void CImplBarRenderEngBase<Base, kDirect3D>::ArrangeVideos(bool instant)
{
    IRenderObj* group = this->m_videoGroup.Get();
    if (!group)
        return;
    const SIZE size = this->GetSize();
    const int32_t mode = this->m_layoutMode;
    const int32_t L = m_localSharerCount;
    const int count = group->GetChildCount();
    int32_t y = m_rowGap;
    int t = 0;
    for (int i = 0; i < count; ++i) {
        ComPtr<IPhoneObj> tile = QueryRenderInterface<IPhoneObj>(group->GetChild(i).Get());
        if (!tile || !tile->IsVisible() || !tile->IsShown())
            continue;
        const CObjPtr<CVCUser> user = tile->GetUser();
        const bool sharer = IsLocalSharer(user.Get());
        const SIZE tileSize = sharer ? SIZE{size.cx, kSharerStrip} : TileSize();
        int32_t left, top;
        if (sharer) {
            left = 0, top = 0;
            y += m_rowGap + kSharerStrip;
            t = 0;
        } else if (mode != 0) {
            left = m_tileLeft, top = y;
            y += m_rowGap + tileSize.cy;
            ++t;
        } else {
            top = y;
            if (t % 2 == 1) {
                left = m_tileLeft + kColumnStep;
                y += m_rowGap + tileSize.cy;
            } else {
                left = m_tileLeft;
            }
            const bool lastTile = t == (L > 0 ? count - 2 : count - 1);
            const bool oddColumns = L > 0 ? count % 2 == 0 : count % 2 == 1;
            if (t != 0 && lastTile && oddColumns && this->CountCallMessages() == 0)
                left = (size.cx - kSmallWidth) / 2;
            ++t;
        }
        const RECT target{left, top, left + tileSize.cx, top + tileSize.cy};
        if (target.left < 0 || target.top < 0 || target.right < 0 || target.bottom < 0)
            return; // a bar too narrow for the tiles: this and the later tiles stay where they are
        tile->SetSizeMode(mode);
        if (instant || sharer) {
            tile->SetEffect(nullptr);
            tile->Place(ObjPlacement::FromRect(left, top, tileSize.cx, tileSize.cy));
        } else {
            MoveOrShow2D(tile.Get(), target, true);
        }
    }
    this->SetDirty(true);
}

template <class Base, bool kDirect3D>
void CImplBarRenderEngBase<Base, kDirect3D>::ArrangeUIObjects(bool)
{
    IRenderObj* layer = this->m_uiLayer.Get();
    if (!layer)
        return;
    const SIZE size = this->GetSize();
    const int32_t N = m_userCount, S = m_remoteSharerCount, L = m_localSharerCount;
    int index = 0;
    if (S > 0)
        index = S;
    else if (layer->FindChild(GetUIObjTypeName(IUIObj::uiSwitchToConf).c_str()) ||
             layer->FindChild(GetUIObjTypeName(IUIObj::uiConnecting).c_str()))
        index = 1;
    int32_t rows;
    switch (this->m_layoutMode) {
    case 2:
        rows = (N + S) * (m_rowGap + kLargeHeight);
        break;
    case 1:
        rows = (N + S) * (m_rowGap + kMediumHeight);
        break;
    default:
        rows = (N + S) / 2 * (m_rowGap + kSmallHeight);
        break;
    }
    int32_t y = m_rowGap + rows + (m_rowGap + kSharerStrip) * L;
    const int count = layer->GetChildCount();
    for (int i = 0; i < count; ++i) {
        ComPtr<IUIObj> ui = CImplVCRenEngBase::UIObjAt(layer, i);
        if (!ui)
            continue; // only call-status objects are arranged
        if (IsArrangedStatus(ui->GetType())) {
            y = PlaceStatusTile(ui.Get(), i, y);
            ui->Arrange(size.cx, size.cy, index++);
        } else {
            ui->Arrange(size.cx, size.cy, 0);
        }
    }
}

template <class Base, bool kDirect3D>
int32_t CImplBarRenderEngBase<Base, kDirect3D>::PlaceStatusTile(IUIObj* object, int32_t i, int32_t y)
{
    const SIZE tileSize = TileSize();
    const int type = object->GetType();
    const bool grid = type == IUIObj::uiCallCanceled || type == IUIObj::uiMyCall || type == IUIObj::uiNoRespond ||
                      type == IUIObj::uiBusy;
    if (!grid || BarRenderEngIsTelephone(object->GetSecondUser()))
        return y;
    const SIZE size = this->GetSize();
    const int32_t N = m_userCount, S = m_remoteSharerCount;
    IRenderObj* layer = this->m_uiLayer.Get();
    const int32_t count = layer ? layer->GetChildCount() : 0;
    const int32_t idx = N + i + S, total = count + N + S;
    int32_t left = m_tileLeft, top = y, next;
    if (this->m_layoutMode == 0) {
        if (idx % 2 == 1) {
            left = m_tileLeft + kColumnStep;
            next = y + m_rowGap + kSmallHeight;
        } else {
            next = y;
        }
        if (idx != 0 && idx == total - 1 && total % 2 == 1)
            left = (size.cx - kSmallWidth) / 2;
    } else {
        next = y + m_rowGap + tileSize.cy;
    }
    const ObjPlacement target = ObjPlacement::FromRect(left, top, tileSize.cx, tileSize.cy);
    if (target != *object->GetPlacement())
        MoveOrShow2D(object, target.Bounds(), kDirect3D);
    return next;
}

template <class Base, bool kDirect3D>
void CImplBarRenderEngBase<Base, kDirect3D>::ArrangePhones(bool instant)
{
    if (ComPtr<IPhoneList> list = QueryRenderInterface<IPhoneList>(this->FindChild(u"Phone List").Get()))
        list->Arrange(instant);
}

template class CImplBarRenderEngBase<CImplC3DRenderEngBase, true>;
template class CImplBarRenderEngBase<CImplFlatDDRenderEngBase, false>;

// ---- creators ----------------------------------------------------------------------------------

namespace {

ComPtr<IUnknown> Handed(ComPtr<CImplRenderEngineBase> engine)
{
    if (!engine)
        return {};
    engine->ForgetWindow();
    return ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<IRenderEngine*>(engine.Get())));
}

} // namespace

ComPtr<IUnknown> CreateBar3DEngine() { return Handed(ComPtr<CImplRenderEngineBase>(new CImplBar3DRenderEng)); }
ComPtr<IUnknown> CreateBarEngine() { return Handed(ComPtr<CImplRenderEngineBase>(new CImplBarRenderEng)); }

bool AttachBarEngine(IRenderMgr& mgr, HWND window, bool flag)
{
    return AttachWithFallback(mgr, window, flag, CreateBar3DEngine, CreateBarEngine);
}

} // namespace RenderEngine
