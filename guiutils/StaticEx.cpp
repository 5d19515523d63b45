#include "guiutils/StaticEx.h"

#include "guiutils/DCEx.h"
#include "guiutils/MemDc.h"
#include "guiutils/ValidatePaint.h"
#include "platform/ui/Edit.h"
#include "platform/ui/OpenAddress.h"
#include "platform/ui/TreeCtrl.h"

#include <QPainter>

BEGIN_MESSAGE_MAP(CStaticEx, win::ui::Window)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

CStaticEx::CStaticEx() : win::ui::Window(nullptr) { setAttribute(Qt::WA_NoSystemBackground); }

BOOL CStaticEx::Create(const std::u16string& text, DWORD style, const RECT& rect, win::ui::Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(~0u, (style | WS_CHILD | SS_OWNERDRAW) & ~WS_VISIBLE);
    SetWindowText(text);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    show();
    return TRUE;
}

void CStaticEx::SetIcon(std::unique_ptr<BitmapCore> icon)
{
    m_icon = std::move(icon);
    Invalidate();
}

LRESULT CStaticEx::OnEraseBkgnd(HDC dc)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(dc, &client);
    COLORREF text = isEnabled() ? m_crText : m_crDisabledText;
    COLORREF back = m_bOwnBack ? m_crBack : 0xF0F0F0;
    if (m_nPreset == 1) {
        text = 0x3D3333;
        back = 0xF0F0F0;
    } else if (m_nPreset == 2) {
        text = 0xFFFFFF;
        back = 0xB8ABAB;
    }
    CDCEx dcx(mem);
    dcx.FillSolidRect(back, client);
    const int style = m_bBold ? 1 : m_bUnderline ? 4 : 0;
    GdiTFont font(u"Tahoma", m_nFontHeight, style);
    UINT format = DT_NOPREFIX;
    if (m_bEndEllipsis)
        format |= DT_END_ELLIPSIS;
    format |= m_nAlign == 1 ? DT_CENTER : m_nAlign == 2 ? DT_RIGHT : DT_LEFT;
    if (m_bWordWrap)
        format |= DT_WORDBREAK;
    dcx.DrawText(GetWindowText(), font, client, format, text, CLR_INVALID, true, m_bNoRtl);
    if (m_icon && !m_icon->IsEmpty())
        if (QPainter* painter = win::gdi::PreparePainter(mem))
            m_icon->Draw(*painter, QRect(0, 0, 16, 16));
    return TRUE;
}

void CStaticEx::OnPaint()
{ ValidatePaint(this); }

BEGIN_MESSAGE_MAP(CLinkCtrlEx, win::ui::Window)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_MESSAGE(WM_MOUSELEAVE, &CLinkCtrlEx::OnMouseLeave)
END_MESSAGE_MAP()

CLinkCtrlEx::CLinkCtrlEx() : win::ui::Window(nullptr) { setAttribute(Qt::WA_NoSystemBackground); }

BOOL CLinkCtrlEx::Create(const std::u16string& text, const std::u16string& address, const RECT& rect,
                         win::ui::Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(~0u, WS_CHILD | WS_TABSTOP);
    SetWindowText(text);
    m_strAddress = address;
    setCursor(Qt::PointingHandCursor);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    show();
    return TRUE;
}

void CLinkCtrlEx::SetLinkFont(const std::u16string&, int height, int weight)
{
    LOGFONTW lf{};
    lf.lfHeight = -height;
    lf.lfWeight = weight;
    const std::u16string face = u"Arial";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    m_font = std::make_unique<GdiTFont>(lf);
    Invalidate();
}

void CLinkCtrlEx::SetToolTipText(const std::u16string& text)
{
    if (!m_ToolTip.IsCreated())
        m_ToolTip.Create(this, win::ui::TTS_ALWAYSTIP);
    m_ToolTip.Activate(true);
    m_strToolTip = text;
}

LRESULT CLinkCtrlEx::OnEraseBkgnd(HDC dc)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(dc, &client);
    CDCEx dcx(mem);
    HBRUSH back = nullptr;
    if (win::ui::Window* parent = GetParentWindow())
        back = reinterpret_cast<HBRUSH>(
            parent->SendMessage(WM_CTLCOLOR, reinterpret_cast<WPARAM>(mem.GetSafeHdc()), reinterpret_cast<LPARAM>(GetSafeHwnd())));
    if (back)
        dcx.FillRect(back, client);
    else
        dcx.FillSolidRect(0xF0F0F0, client);
    if (!m_font)
        SetLinkFont({}, 11, FW_NORMAL);
    LOGFONTW lf = m_font->GetLogFont();
    lf.lfUnderline = 1;
    GdiTFont font(lf);
    dcx.DrawText(ShownText(GetWindowText()), font, client, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, 0xCC6600,
                 CLR_INVALID, true);
    return TRUE;
}

void CLinkCtrlEx::OnPaint()
{ ValidatePaint(this); }

void CLinkCtrlEx::OnMouseMove(UINT, POINT pt)
{
    if (!m_ToolTip.IsCreated())
        return;
    const RECT client = GetClientRect();
    if (PtInRect(&client, pt.x, pt.y))
        m_ToolTip.HoverTool(this, client, m_strToolTip, pt);
    else
        m_ToolTip.LeaveTool();
}

LRESULT CLinkCtrlEx::OnMouseLeave(WPARAM, LPARAM)
{
    m_ToolTip.LeaveTool();
    return 0;
}

void CLinkCtrlEx::OnLButtonUp(UINT, POINT pt)
{
    const RECT client = GetClientRect();
    if (!PtInRect(&client, pt.x, pt.y))
        return;
    if (!m_strAddress.empty())
        win::ui::OpenAddress(m_strAddress);
    win::ui::NMHDR hdr;
    win::ui::NotifyReflected(*this, hdr, NM_CLICK);
}

std::u16string CLinkCtrlEx::ShownText(const std::u16string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const bool open = text.compare(i, 2, u"<a") == 0 && i + 2 < text.size() && (text[i + 2] == u'>' || text[i + 2] == u' ');
        const bool close = text.compare(i, 4, u"</a>") == 0;
        if (open || close) {
            const size_t end = text.find(u'>', i);
            if (end != std::u16string::npos) {
                i = end + 1;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}
