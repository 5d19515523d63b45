#include "guiutils/AnimGifCntrl.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/ValidatePaint.h"
#include "guiutils/SkinPictures.h"

namespace {
constexpr UINT_PTR kFrameTimer = 1;
} // namespace

BEGIN_MESSAGE_MAP(CAnimGifCntrl, win::ui::Window)
ON_MESSAGE(WM_CREATE, &CAnimGifCntrl::OnCreate)
ON_WM_TIMER()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

CAnimGifCntrl::CAnimGifCntrl() : win::ui::Window(nullptr) { setAttribute(Qt::WA_NoSystemBackground); }

BOOL CAnimGifCntrl::Create(const std::u16string& label, const RECT& rect, win::ui::Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(~0u, WS_CHILD);
    SetWindowText(label);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    if (WindowProc(WM_CREATE, 0, 0) == -1)
        return FALSE;
    show();
    return TRUE;
}

LRESULT CAnimGifCntrl::OnCreate(WPARAM wParam, LPARAM lParam)
{
    DefWindowProc(WM_CREATE, wParam, lParam);
    if (m_nResId) {
        EnsureSkinPictures();
        const bool loaded = m_Anim.LoadResource(nullptr, m_nResId, m_strResType.c_str());
        m_Anim.m_hOwner = GetSafeHwnd();
        m_Anim.m_x = 0;
        m_Anim.m_y = 0;
        m_Anim.m_bPlaying = loaded;
    }
    Play();
    return 0;
}

void CAnimGifCntrl::Play()
{
    if (IsDestroyed() || !m_Anim.m_bPlaying)
        return;
    if (m_Anim.GetCurrentFrame() != 0)
        m_Anim.SelectFrame(0);
    {
        win::ui::CClientDC dc(this);
        DrawAnim(dc, true);
    }
    if (m_bRunning && m_Anim.GetFrameCount() > 1)
        SetTimer(kFrameTimer, m_nFrameDelay);
    else
        KillTimer(kFrameTimer);
}

void CAnimGifCntrl::OnTimer(UINT_PTR id)
{
    if (id != kFrameTimer)
        return;
    win::ui::CClientDC dc(this);
    DrawAnim(dc, true);
}

LRESULT CAnimGifCntrl::OnEraseBkgnd(HDC dc)
{
    DrawAnim(dc, false);
    return TRUE;
}

void CAnimGifCntrl::OnPaint()
{ ValidatePaint(this); }

void CAnimGifCntrl::DrawAnim(HDC target, bool advance)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(target, &client);
    CDCEx dcx(mem);
    const int x = (RectWidth(client) - m_Anim.GetWidth()) / 2;
    int y = (RectHeight(client) - m_Anim.GetHeight()) / 2;
    dcx.FillSolidRect(m_crBack, client);
    const std::u16string label = GetWindowText();
    if (!label.empty()) {
        y -= 10;
        GdiTFont font(u"Tahoma", 11, m_bBoldLabel ? 1 : 0);
        dcx.DrawText(label, font, RECT{client.left, y + m_Anim.GetHeight(), client.right, client.bottom},
                     DT_CENTER | DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP, m_crLabel, CLR_INVALID, true);
    }
    m_Anim.m_x = x;
    m_Anim.m_y = y;
    if (advance)
        m_Anim.DrawNextFrame(mem);
    else
        m_Anim.Draw(mem);
}
