// The render window: the window into which the render manager draws a call's participants. It draws
// nothing itself: the owner registers an engine for its handle, the window paints the frame the
// engine presented last, hands size, mouse and wheel on to the render manager, and turns what the
// engines post back (cursor, participant menu, shown participant) into window behaviour.
//
// Two forms: the embedded window (the call window's video area, the side bar's, the desktop views'),
// which relays toolbar and engine messages to the call window; and the full-screen window, made over
// the whole monitor while the call is full screen, which owns a slide-in toolbar, a push-to-talk
// strip while watch together is enabled, an optional banner pane, and the process-wide key hook for
// Esc, F11 and the arrow keys. GUI thread only.
#pragma once

#include "model/GUIUsers.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/Window.h"
#include "render/RenderMgr.h"
#include "runtime/ComPtr.h"
#include "runtime/Observer.h"
#include "vcall/VCUser.h"

#include <functional>
#include <memory>

class DeviceMgr;

// Sent or posted to a window: its modal tracking (an open menu) ends.
inline constexpr UINT WM_CANCELMODE = 0x001F;
// The main window records the use of the watch-together panel (wParam the search window flag).
inline constexpr UINT WM_WATCH_TOGETHER_PANEL_USED = 1089;

namespace RenderEngine {
struct IVCRenEng;
}

class CMenuXP;

namespace VelmoUI {

// The colours of the call's dark menus (the participant menu, the side bar's menu).
void SetCallMenuColours(CMenuXP& menu);

class AlertsMgr;
struct CallMenuState;
class ControllerFullScreen;
class PushToTalk;
class RecordingMgr;
class WatchTogetherMgr;

// A pane that shows a banner page of the service.
class IBanner {
public:
    virtual ~IBanner() = default;
    virtual bool Create(win::ui::Window* parent, const RECT& rect) = 0;
    virtual void Destroy() = 0;
    virtual void Move(const RECT& rect) = 0;
    virtual void SetBanner(int kind) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
};

// What makes the full-screen window's banner pane; the program registers it at start-up, so that only
// the program links the browser engine. Without one no banner is made.
using BannerMaker = std::function<std::shared_ptr<IBanner>()>;
void SetBannerMaker(BannerMaker maker);
bool HasBannerMaker();
// A new banner pane from the registered maker; null without one (the call window's banner pane too).
std::shared_ptr<IBanner> MakeBanner();

class CRenderWnd : public win::ui::Window, public CObserver, public CSubject {
public:
    // The banner pane: 732 pixels wide, centred, from 146 to 52 pixels above the window's bottom.
    static constexpr int kBannerWidth = 732;
    static constexpr int kBannerTop = 146;
    static constexpr int kBannerBottom = 52;
    // The toolbar's height as it is made below the visible area.
    static constexpr int kToolbarHeight = 48;
    // The push-to-talk strip: 40 pixels tall, 145 pixels short of the right edge.
    static constexpr int kPttHeight = 40;
    static constexpr int kPttRightGap = 145;
    static constexpr int kPttPlacedAbove = 74;

    // The embedded window.
    CRenderWnd();
    // The full-screen window, with the call's managers; observes the watch-together manager.
    CRenderWnd(bool bannerWanted, std::shared_ptr<AlertsMgr> alerts, std::shared_ptr<RecordingMgr> recording,
               std::shared_ptr<DeviceMgr> devices, std::shared_ptr<WatchTogetherMgr> watch);
    ~CRenderWnd() override;

    // Makes the window at `rect`: a child of `parent`, or without one a borderless top-level window
    // (screen coordinates). False when WM_CREATE answered -1.
    bool Create(win::ui::Window* parent, const RECT& rect);

    // ---- What the owners call ----
    void Pause(bool paused);
    // The users this window's engine still shows an outgoing call to, by user name; empty without an
    // engine.
    CObjPtr<CGUIUsers> GetCallees();
    void SetBannerKind(int kind);
    void ShowCredits(int kind, bool show);
    void AnnounceRecording(bool own);
    void SaveAudioButtonVolumes();
    void RefreshAudioButtons();
    void SetPushToTalkActive(bool active);
    // Puts an active push-to-talk strip under the video the full-screen engine shows.
    void PlacePushToTalk();

    // Record the participant and post the work to the window itself.
    virtual void ShowTileMenu(int16_t kind, CObjPtr<CVCUser> user);
    virtual void SetTileMinimized(CObjPtr<CVCUser> user, bool minimize);
    virtual void SetVideoPaused(CObjPtr<CVCUser> user, bool pause);
    virtual void ZoomTile(CObjPtr<CVCUser> user);
    virtual void DropParticipant(CObjPtr<CVCUser> user);
    virtual void ShowDialer();
    virtual void RefreshTexts();

    // The watch-together manager's events, and the participants' leaving that the call window
    // forwards.
    void OnNotify(CEvtBase* event) override;

    bool IsFullScreen() const { return m_bFullScreen; }
    HCURSOR GetCursor() const { return m_hCursor; }
    win::ui::HMENU GetMenuHandle() const { return m_hMenu; }
    CObjPtr<CVCUser> GetMenuUser() const { return m_pMenuUser; }
    ControllerFullScreen* GetToolbar() const { return m_pToolbar.get(); }
    PushToTalk* GetPushToTalk() const { return m_pPushToTalk.get(); }
    IBanner* GetBanner() const { return m_pBanner.get(); }
    win::ui::ToolTipCtrl& GetToolTipCtrl() { return m_ToolTip; }
    ComPtr<RenderEngine::IRenderMgr> RenderMgr() const { return m_pRenderMgr; }
    // The window the process-wide key hook acts on, null while none is installed.
    static HWND KeyHookWindow();

protected:
    // The render manager the window works with.
    virtual ComPtr<RenderEngine::IRenderMgr> TakeRenderMgr();

private:
    DECLARE_MESSAGE_MAP()

    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(WPARAM, LPARAM);
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnSize(WPARAM, LPARAM);
    LRESULT OnLButtonDown(WPARAM, LPARAM);
    LRESULT OnLButtonUp(WPARAM, LPARAM);
    LRESULT OnLButtonDblClk(WPARAM, LPARAM);
    LRESULT OnRButtonDown(WPARAM, LPARAM);
    LRESULT OnRButtonUp(WPARAM, LPARAM);
    LRESULT OnMouseMove(WPARAM, LPARAM);
    LRESULT OnMouseWheel(WPARAM, LPARAM);
    LRESULT OnIgnored(WPARAM, LPARAM) { return 0; }
    LRESULT OnCancelMode(WPARAM, LPARAM);
    LRESULT OnFramePresented(WPARAM, LPARAM);
    LRESULT OnItemEvent(WPARAM, LPARAM);
    LRESULT OnEndCall(WPARAM, LPARAM);
    LRESULT OnStandardView(WPARAM, LPARAM);
    LRESULT OnToolbarReady(WPARAM, LPARAM);
    LRESULT OnCameraSettings(WPARAM, LPARAM);
    LRESULT OnMicAutoAdjust(WPARAM, LPARAM);
    LRESULT OnWatchTogether(WPARAM, LPARAM);
    LRESULT OnPushToTalk(WPARAM, LPARAM);
    LRESULT OnSetCursor(WPARAM, LPARAM);
    LRESULT OnTileMenu(WPARAM, LPARAM);
    LRESULT OnShownUser(WPARAM, LPARAM);
    void OnMenuCommand(UINT id);

    // Posts to the call window; -1 (nothing posted) without it.
    LRESULT PostToCallWindow(UINT message, WPARAM wParam, LPARAM lParam);
    ComPtr<RenderEngine::IRenderEngine> Engine();
    void SetMenuUser(CObjPtr<CVCUser> user);
    RECT BannerRect(int width, int height) const;
    void ApplyCursor();
    // The participant menu's pieces (RenderWndMenu.cpp).
    void BuildUserMenu(win::ui::HMENU menu, CVCUser& user, bool minimized, bool noView,
                       RenderEngine::IVCRenEng* engine, const CallMenuState& call);
    void BuildCallMenu(win::ui::HMENU menu, const CallMenuState& call);

    bool m_bFullScreen = false;
    bool m_bBannerWanted = false;
    win::ui::HMENU m_hMenu = nullptr;
    HCURSOR m_hCursor;
    win::ui::ToolTipCtrl m_ToolTip;
    ComPtr<RenderEngine::IRenderMgr> m_pRenderMgr;
    std::shared_ptr<IBanner> m_pBanner;
    int32_t m_nLastMouseX = -1;
    int32_t m_nLastMouseY = -1;
    bool m_bLeftPressed = false;
    bool m_bRightPressed = false;
    CObjPtr<CVCUser> m_pMenuUser;
    std::shared_ptr<ControllerFullScreen> m_pToolbar;
    std::shared_ptr<PushToTalk> m_pPushToTalk;
    bool m_bPushToTalkActive = false;
    std::shared_ptr<AlertsMgr> m_pAlertsMgr;
    std::shared_ptr<RecordingMgr> m_pRecordingMgr;
    std::shared_ptr<WatchTogetherMgr> m_pWatchMgr;
    std::shared_ptr<DeviceMgr> m_pDeviceMgr;
    // A presented frame asked for the paint that is coming: it shows the frame and asks for no new one.
    bool m_bFramePaint = false;
};

} // namespace VelmoUI
