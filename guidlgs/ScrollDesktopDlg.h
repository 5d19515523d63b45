// The body of the desktop viewer: a child window that holds the render child the desktop-view engine
// draws a shared screen into, with the dark scroll bars around it. It keeps the shared screen's frame
// size as the engine reports it and the scroll offsets in frame pixels, and tells the engine whether
// to fit the picture or to show it at its own size from those offsets. GUI thread only; the engine
// reaches it only through the messages it posts (the frame size and a mode it switched itself).
#pragma once

#include "guiutils/SkinScrollbars.h"
#include "platform/ui/Window.h"
#include "render/RenderMgr.h"
#include "runtime/ComPtr.h"

#include <memory>

class CDesktopViewDlg;

namespace VelmoUI {
class CRenderWnd;
}

class CScrollDesktopDlg : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 12013;
    static constexpr int kRenderChildId = 1;
    static constexpr int kLineStepVert = 20, kLineStepHorz = 1;
    // Mouse messages on which the render child takes and gives back the mouse (left button down, up).
    static constexpr WORD kCaptureMask = 2, kReleaseMask = 1;

    // Makes the child window of `owner` at once; `mgr` is the render manager to work with (null: the
    // process's). IsDestroyed() tells afterwards whether the window could be made.
    CScrollDesktopDlg(CDesktopViewDlg* owner, ComPtr<RenderEngine::IRenderMgr> mgr = {});
    ~CScrollDesktopDlg() override;

    void FitToSize();
    void ActualSize();
    // The process's render manager with a reference for the caller; null when there is none.
    static ComPtr<RenderEngine::IRenderMgr> ProcessRenderMgr();

    bool IsFitting() const { return m_bFit; }
    SIZE GetFrameSize() const { return SIZE{m_nWidth, m_nHeight}; }
    POINT GetOffset() const { return POINT{m_nX, m_nY}; }
    VelmoUI::CRenderWnd* GetRenderChild() const { return m_pRender.get(); }
    bool HasEngine() const { return m_bEngine; }

    // The bar's range: 0 to max(value, page - 1), the page the client height (vertical) or width
    // (horizontal), position 0 (and its offset 0).
    void SetBarRange(int bar, int value);
    void UpdateScrollRanges(bool fit);

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);
    LRESULT OnFrameSize(WPARAM width, LPARAM height);
    LRESULT OnModeChanged(WPARAM fit, LPARAM position);
    LRESULT OnVScroll(WPARAM code, LPARAM);
    LRESULT OnHScroll(WPARAM code, LPARAM);
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }

private:
    // One bar's step: the new offset (clamped to 0..limit) for a scroll code; false when nothing moves.
    bool Step(int bar, WORD code, int thumb, int line, int limit, int& offset);

    CDesktopViewDlg* m_pOwner;
    std::unique_ptr<VelmoUI::CRenderWnd> m_pRender;
    SkinScrollState m_Scroll;
    ComPtr<RenderEngine::IRenderMgr> m_pRenderMgr;
    int m_nWidth = 0, m_nHeight = 0;
    int m_nX = 0, m_nY = 0;
    bool m_bFit = false;
    bool m_bEngine = false;
};
