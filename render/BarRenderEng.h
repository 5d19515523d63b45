// The side-bar engines: the call window's app bar shows the call in a narrow window, the participants
// stacked as tiles from the top (one column of large or medium tiles, or two columns of small ones
// when space is short), a desktop-sharing user's full-width strip at the top, the outgoing-call
// statuses as further tiles after the participants and the telephone participants in the 41-pixel
// phone strip at the bottom. The Direct3D engine is tried first; the 2D engine draws the same bar on
// the 2D device when Direct3D cannot be attached. Neither writes render records. Render manager's
// thread only.
#pragma once

#include "render/C3DRenderEngBase.h"
#include "render/FlatRenderEngBase.h"
#include "render/RenderMgr.h"

#include <functional>

namespace RenderEngine {

// The bar layout both engines share; `kDirect3D` picks the Direct3D classes and the status tiles'
// move effect.
template <class Base, bool kDirect3D>
class CImplBarRenderEngBase : public Base {
public:
    CImplBarRenderEngBase() { this->m_record = false; }

    int32_t GetEngineType() override { return kEngineBar; }

    // IRenderEngine: the mode, gap and column of the bar, then the video-call base's layout.
    void LayoutScene(bool instant) override;

    // IVCRenEng
    // The video group, the phone list (whose group becomes the phone group) and the UI layer.
    bool CreateLayers() override;
    // Only calling, cancelled, no-response, busy and telephone-calling statuses show in the bar.
    ComPtr<IUIObj> CreateUIObj(const UIRecord& record) override;
    ComPtr<IVCRenderObj> CreateVideoObject(CVCUser* user) override;
    ComPtr<IVCRenderObj> CreatePhoneObject(CVCUser* user) override;
    void ArrangeUIObjects(bool instant) override;
    void ArrangeVideos(bool instant) override;
    void ArrangePhones(bool instant) override;

    // Places one contact's status tile in the grid after the participants; the next free y.
    int32_t PlaceStatusTile(IUIObj* object, int32_t index, int32_t y);

    int32_t GetTileLeft() const { return m_tileLeft; }
    int32_t GetRowGap() const { return m_rowGap; }
    int32_t GetRemoteSharerCount() const { return m_remoteSharerCount; }
    int32_t GetUserCount() const { return m_userCount; }
    int32_t GetLocalSharerCount() const { return m_localSharerCount; }

protected:
    ~CImplBarRenderEngBase() override = default;

private:
    // The tile size of the current layout mode.
    SIZE TileSize() const;

    int32_t m_tileLeft = 0;
    int32_t m_rowGap = 0;
    int32_t m_remoteSharerCount = 0;
    int32_t m_userCount = 0;
    int32_t m_localSharerCount = 0;
};

class CImplBar3DRenderEng final : public CImplBarRenderEngBase<CImplC3DRenderEngBase, true> {
public:
    CImplBar3DRenderEng() = default;

private:
    ~CImplBar3DRenderEng() override = default;
};

class CImplBarRenderEng final : public CImplBarRenderEngBase<CImplFlatDDRenderEngBase, false> {
public:
    CImplBarRenderEng() = default;

private:
    ~CImplBarRenderEng() override = default;
};

// The bar creators: a new engine's IUnknown with its window cleared (none when it cannot be made).
ComPtr<IUnknown> CreateBar3DEngine();
ComPtr<IUnknown> CreateBarEngine();

// Attaches a side-bar engine to the app bar's render window: the Direct3D bar, and the 2D bar only
// when that cannot be made or registered; the registered engine is resumed. False when neither.
bool AttachBarEngine(IRenderMgr& mgr, HWND window, bool flag);

} // namespace RenderEngine
