// The desktop viewer: the top-level window in which a call participant's shared screen is shown, fitted,
// at its own size with scroll bars, or over the whole desktop. The call window makes it when a remote
// participant starts sharing and destroys it when the sharing ends; the user cannot close it, only
// minimize it. The caption carries the sharer's name and a strip with the current mode, whose button
// opens the mode menu. The picture itself comes from the desktop-view engine of the body's render
// child (CScrollDesktopDlg). GUI thread only.
#pragma once

#include "guidlgs/InCallWindows.h"
#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "render/RenderMgr.h"
#include "runtime/ComPtr.h"

#include <memory>
#include <string>

class CScrollDesktopDlg;

enum DesktopViewMode : int { DVM_FIT_TO_SIZE = 0, DVM_ACTUAL_SIZE = 1, DVM_FULL_SCREEN = 2 };

class CDesktopViewDlg : public CVelmoBaseDlg, public CGuiNotifier, public incall::IDesktopViewWnd {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 12006;
    static constexpr UINT kModeButtonId = 12018, kModeButtonStrip = 12025, kModeIcons = 12023, kMenuIcons = 12024;
    static constexpr UINT kMenuId = 12021;
    static constexpr UINT ID_ACTUAL_SIZE = 12017, ID_FIT_TO_SIZE = 12019, ID_FULL_SCREEN = 12020;
    static constexpr UINT ID_ACTUAL_SIZE_KEY = 12008, ID_FIT_TO_SIZE_KEY = 12009, ID_FULL_SCREEN_KEY = 12011;
    static constexpr int kMinButtonX = 197, kButtonGap = 106, kStripLeft = 60, kModeTextLeft = 96;
    static constexpr float kOverlayTime = 3.0f;

    // `mgr`: the render manager the viewer and its body work with (null: the process's).
    explicit CDesktopViewDlg(ComPtr<RenderEngine::IRenderMgr> mgr = {});
    ~CDesktopViewDlg() override;

    // incall::IDesktopViewWnd: the window is made on the desktop whatever `parent` is, shown maximized.
    void SetSharerName(const std::u16string& name) override { m_sSharerName = name; }
    bool Create(win::ui::Window* parent) override;
    void Destroy() override;
    bool IsWindow() const override { return m_bCreated && !IsDestroyed(); }
    void Place(const RECT& screen) override;
    RECT GetWindowRect() const override { return win::ui::Window::GetWindowRect(); }
    void Show() override { show(); }
    void Hide() override { hide(); }
    bool IsVisible() const override { return isVisible(); }
    void SetParent(win::ui::Window*) override {}

    // What the body reports after the engine switched the mode itself.
    void ShowViewMode(DesktopViewMode mode);

    DesktopViewMode GetMode() const { return m_nMode; }
    bool IsFullScreen() const { return m_bFullScreen; }
    const std::u16string& GetSharerName() const { return m_sSharerName; }
    std::u16string GetTitle() const;
    int GetWidestModeText() const { return m_nWidestText; }
    CBtnEx& GetModeButton() { return m_ModeBtn; }
    CScrollDesktopDlg* GetScrollChild() const { return m_pScroll.get(); }
    // The mode strip in window coordinates (the caption's).
    RECT GetModeStripRect() const;
    // The mode button's right edge in client coordinates.
    int GetModeButtonRight() const;
    static std::u16string ModeText(DesktopViewMode mode);

    // Re-translates the texts and places the mode button again.
    void UpdateLayout();
    void OnLangChanged() override;

    void GetBodyRect(RECT* rect) const override;
    void DrawBackground(HDC dc, const RECT& rect) override;
    void DrawCaptionText(HDC dc, const RECT& rect) override;
    void DrawCaption(HDC dc, const RECT& window) override;
    void DrawBorder(HDC dc, const RECT& outer, const RECT& body) override;
    void DrawBodyBackground(HDC dc, const RECT& rect) override;

    void OnFitToSize();
    void OnActualSize();
    void OnFullScreen();
    void OnModeMenu();

    // Enter and Space are swallowed; Escape leaves full screen. True when the key was taken.
    bool PreTranslateKey(WPARAM key);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;

    LRESULT OnClose(WPARAM, LPARAM) { return 0; }
    LRESULT OnShowOverlay(WPARAM type, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    void OnSize(UINT kind, int cx, int cy);

private:
    void SwitchTo(DesktopViewMode mode);
    void LeaveFullScreen();
    void PlaceScrollChild();
    void RepaintModeStrip();

    ComPtr<RenderEngine::IRenderMgr> m_pRenderMgr;
    std::u16string m_sSharerName;
    bool m_bFullScreen = false;
    bool m_bCreated = false;
    DesktopViewMode m_nMode = DVM_ACTUAL_SIZE;
    CBtnEx m_ModeBtn;
    std::unique_ptr<CScrollDesktopDlg> m_pScroll;
    BitmapCore m_ModeIcons;
    int m_nWidestText = 0;
};
