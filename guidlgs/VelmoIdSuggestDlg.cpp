#include "guidlgs/VelmoIdSuggestDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Messages.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CVelmoIdSuggestDlg, win::ui::Dialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_MESSAGE(WM_KILLFOCUS, &CVelmoIdSuggestDlg::OnLoseFocus)
ON_MESSAGE(WM_ACTIVATE, &CVelmoIdSuggestDlg::OnActivate)
END_MESSAGE_MAP()

CVelmoIdSuggestDlg::CVelmoIdSuggestDlg(win::ui::Window* parent) : Dialog(parent)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    ModifyStyle(0, WS_POPUP);
    setMouseTracking(true);
}

BOOL CVelmoIdSuggestDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    return TRUE;
}

void CVelmoIdSuggestDlg::ShowAt(POINT anchor)
{
    show();
    int widest = 0;
    {
        GdiTFont font(u"Arial", kFontHeight, 0);
        HDC screen = win::ui::GetDC(nullptr);
        CDCEx measure(screen);
        for (const std::u16string& s : m_aSuggestions)
            widest = std::max<int>(widest, measure.MeasureText(s.c_str(), static_cast<int>(s.size()), font).cx);
        win::ui::ReleaseDC(nullptr, screen);
    }
    const int width = widest + kExtraWidth;
    const int height = kRowHeight * static_cast<int>(m_aSuggestions.size()) + kExtraHeight;
    m_anchor = anchor;
    setGeometry(anchor.x - width, anchor.y, width, height);
    raise();
    Invalidate();
}

void CVelmoIdSuggestDlg::MoveTo(POINT anchor)
{
    m_anchor = anchor;
    move(anchor.x - width(), anchor.y);
}

int CVelmoIdSuggestDlg::RowHeight() const
{
    const RECT client = GetClientRect();
    return std::max<int>(1, (client.bottom - client.top) / (static_cast<int>(m_aSuggestions.size()) + 1));
}

void CVelmoIdSuggestDlg::OnPaint()
{
    const RECT client = GetClientRect();
    CMemDcAuto dc(PaintDC(), &client);
    CDCEx out(dc);
    out.FillSolidRect(kBack, client);
    const int row = RowHeight();
    auto rowRect = [&](int i) { return RECT{client.left, client.top + i * row, client.right, client.top + (i + 1) * row}; };
    if (m_nHoverRow >= 0 && m_nHoverRow <= static_cast<int>(m_aSuggestions.size()))
        out.FillSolidRect(kHover, rowRect(m_nHoverRow));
    out.FillSolidRect(kHeader, rowRect(0));
    GdiTFont bold(u"Arial", kFontHeight, 1);
    out.DrawText(i18n::MsgCatalog::GetText(u"Suggestions"), bold, rowRect(0), DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                 RGB(0, 0, 0), CLR_INVALID, true);
    GdiTFont plain(u"Arial", kFontHeight, 0);
    for (size_t i = 0; i < m_aSuggestions.size(); ++i) {
        RECT r = rowRect(static_cast<int>(i) + 1);
        r.left += kTextLeft;
        out.DrawText(m_aSuggestions[i], plain, r, DT_LEFT | DT_VCENTER | DT_SINGLELINE, RGB(255, 255, 255), CLR_INVALID,
                     true);
    }
}

void CVelmoIdSuggestDlg::OnMouseMove(UINT, POINT pt)
{
    const int row = pt.y < 0 ? -1 : pt.y / RowHeight();
    if (row == m_nHoverRow)
        return;
    m_nHoverRow = row;
    Invalidate();
}

void CVelmoIdSuggestDlg::OnLButtonUp(UINT, POINT)
{
    if (m_nHoverRow >= 1 && m_nHoverRow <= static_cast<int>(m_aSuggestions.size())) {
        m_strChosenId = m_aSuggestions[static_cast<size_t>(m_nHoverRow - 1)];
        m_nHoverRow = -1;
    }
    if (win::ui::Window* parent = GetParentWindow())
        parent->PostMessage(WM_ID_SUGGESTION_CHOSEN);
}

LRESULT CVelmoIdSuggestDlg::OnLoseFocus(WPARAM, LPARAM)
{
    LoseFocus();
    return 0;
}

LRESULT CVelmoIdSuggestDlg::OnActivate(WPARAM state, LPARAM)
{
    if (LOWORD(state) == WA_INACTIVE)
        LoseFocus();
    return 0;
}

void CVelmoIdSuggestDlg::LoseFocus()
{
    if (isVisible())
        hide();
    m_nHoverRow = -1;
}

void CVelmoIdSuggestDlg::PostNcDestroy() { deleteLater(); }
