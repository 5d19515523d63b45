// The full-screen call view on Direct3D: one participant, the big display, fills the screen with its
// video fitted to its aspect; the logo sits centred at the bottom. A mouse move shows the overlay (a
// column of small tiles of every participant at the right edge with the highlight behind the one shown
// big, and the pin panel above it) and a delay hides it again 3 seconds after the last move unless the
// pin is pressed. Switching to the next or previous participant slides the new one in from the side
// the switch names and the old one out. While a live recording runs, each change of the big display
// is written into it. Render manager's thread only.
#pragma once

#include "render/C3DRenderEngBase.h"
#include "render/RenderMgr.h"

namespace RenderEngine {

class CImplC3DFullRenderEng final : public CImplC3DRenderEngBase, public IFullScreenControl {
public:
    // How long the overlay stays after the last mouse move.
    static constexpr float kHideDelay = 3.0f;
    // The recording's record of a new big display: the render id and the participant's key.
    static constexpr BYTE kRecBigDisplay = 69;

    CImplC3DFullRenderEng() = default;

    // IUnknown of both faces; the controls also answer IRenderMgr's IID, which is how the render
    // manager's next and previous requests find them.
    HRESULT QueryInterface(REFIID iid, void** out) override { return CImplRenderObjBase::QueryInterface(iid, out); }
    ULONG AddRef() override { return CImplRenderObjBase::AddRef(); }
    ULONG Release() override { return CImplRenderObjBase::Release(); }
    void* FindInterface(REFIID iid) override;

    int32_t GetEngineType() override { return kEngineFullScreen; }

    // IFullScreenControl
    // A change is stored and laid out at once.
    void ShowControls(bool shown) override;
    bool AreControlsShown() override { return m_controlsShown; }
    // Pinning shows the overlay, drops the pending hide and presses the pin button.
    void SetPinned(bool pinned) override;
    bool IsPinned() override { return m_pinned; }
    // The big display's rectangle on the screen (the layout writes it).
    void SetSavedRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void GetSavedRect(RECT& out) override { out = m_videoRect; }
    // The participant before the current one, wrapping to the last.
    void ShowNextUser(bool vertical) override { SwitchUser(vertical, true); }
    // The participant after the current one, wrapping to the first.
    void ShowPrevUser(bool vertical) override { SwitchUser(vertical, false); }

    // IRenderEngine: the render manager unzooms every engine first, then the device goes.
    void Shutdown() override;

    // IRenderObj
    // One frame: the big display, the column with its background, frame and highlight while the
    // overlay shows, the column tiles, logo, pin panel and messages. A lost device draws nothing.
    bool Render(IDevice* device) override;
    // The big display first, then the engine's tree.
    bool InitDeviceObjects(IDevice* device) override;
    bool DeleteDeviceObjects(IDevice* device) override;
    // Shows the overlay and schedules its hiding (unless pinned); always true.
    bool OnMouseMove(UINT flags, int x, int y) override;
    // The column tiles, the big display, the messages and the pin panel in turn, until one takes it;
    // false when one did.
    bool OnLButtonDblClk(UINT flags, int x, int y) override;

    // IVCRenEng
    // The video group, the phone group, "LOGO", "PIN", then the message layer.
    bool CreateLayers() override;
    // Every call message, the recording notes among them (the big display keeps clear of their band).
    ComPtr<IUIObj> CreateUIObj(const UIRecord& record) override;
    // A column tile named by the participant's id.
    ComPtr<IVCRenderObj> CreateVideoObject(CVCUser* user) override;
    // Telephone participants get no tile here: a placeholder that draws nothing.
    ComPtr<IVCRenderObj> CreatePhoneObject(CVCUser* user) override;
    // The messages, then the pin panel above the column while the overlay shows.
    void ArrangeUIObjects(bool instant) override;
    // The big display and the column (or, while the overlay is hidden, the others out of sight).
    void ArrangeVideos(bool instant) override;
    // Centred, 2 pixels above the bottom, when it fits.
    void ArrangeLogo(bool instant) override;

    // I3DRenderEngine: the full-screen status picture.
    ComPtr<I3DVideoObject> CreateStatusRender(const std::u16string& name, CVCUser* user, int32_t index,
                                              int32_t value) override;

    // The participant to show big: the current one while it has a tile, else one picked at random
    // (it becomes the current one); none without tiles.
    CObjPtr<CVCUser> GetBigUser();

    int32_t GetBigIndex() const { return m_bigIndex; }
    int32_t GetShownIndex() const { return m_shownIndex; }
    int32_t GetHideTimeout() const { return m_hideTimeout; }
    // The second tile of the big participant, drawn while the overlay shows.
    IVCRenderObj* GetBigDisplay() const { return m_bigDisplay.Get(); }
    // 0 after ShowNextUser, 1 after ShowPrevUser; the last switch's vertical flag.
    bool GetSwitchDirection() const { return m_switchDirection; }
    bool IsVerticalSwitch() const { return m_verticalSwitch; }

private:
    ~CImplC3DFullRenderEng() override;

    void SwitchUser(bool vertical, bool next);
    // Drops the pending hide of the overlay.
    void CancelHide();
    // The screen the big display is fitted in: below the recording notice while it shows.
    RECT ScreenRect();
    // The recording's record of the new big participant, while a live recording runs.
    void RecordBigDisplay(CVCUser* user);
    // The column's translucent background, its frame and the highlight behind the shown tile.
    void DrawColumn(IDirect3DDevice9* dev, int count);

    bool m_controlsShown = false;
    bool m_pinned = false;
    // 0 after ShowNextUser, 1 after ShowPrevUser.
    bool m_switchDirection = true;
    bool m_verticalSwitch = false;
    int32_t m_hideTimeout = -1;
    RECT m_videoRect{};
    int32_t m_bigIndex = -1;
    int32_t m_shownIndex = -1;
    int32_t m_lastFrameWidth = 0;
    int32_t m_lastFrameHeight = 0;
    // Made while the overlay shows; the big tile's exchange then runs through the layout's placement
    // (never through a swap effect).
    ComPtr<IVCRenderObj> m_bigDisplay;
};

} // namespace RenderEngine
