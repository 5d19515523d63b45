#include "guidlgs/SendToListCtrl.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"

#include <algorithm>

using namespace win::ui;

namespace {
constexpr DWORD kSendToListLvsTypemask = 0x0003;
constexpr UINT kDefaultPicture = 17011;
constexpr UINT kSendToListTextFormat = DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
} // namespace

CSendToListCtrl::CSendToListCtrl()
{
    EnsureSkinPictures();
    m_DefaultPicture.LoadPngResource(nullptr, kDefaultPicture);
}

void CSendToListCtrl::PreSubclassWindow()
{
    ModifyStyle(kSendToListLvsTypemask, LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_OWNERDRAWFIXED);
    LayoutHeader();
    MeasureOwnerDrawnRows();
}

int CSendToListCtrl::AddUser(CGUIUser* user) { return m_Users.AddRow(*this, user); }

CGUIUser* CSendToListCtrl::GetUser(int row) const
{
    return row >= 0 && row < GetItemCount() ? m_Users.Find(GetItemData(row)) : nullptr;
}

BOOL CSendToListCtrl::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto dc(target, &client);
    CDCEx(dc).FillSolidRect(0xFFFFFF, client);
    return TRUE;
}

void CSendToListCtrl::DrawItem(HDC target, int row, const RECT& rect)
{
    CMemDcAuto dc(target, &rect);
    CDCEx out(dc);
    out.FillSolidRect(0xFFFFFF, rect);
    CGUIUser* user = GetUser(row);
    if (!user)
        return;
    const int l = rect.left, t = rect.top, b = rect.bottom;
    GdiTPen outline(0x000000, 1);
    out.FrameRect(outline, RECT{l + 7, t + 5, l + 43, t + 35});
    const BitmapCore& picture = user->m_Picture.IsEmpty() ? m_DefaultPicture : user->m_Picture;
    picture.Draw(dc, l + 8, t + 6, 34, 28);
    GdiTFont caption(u"Arial", 9, 1);
    out.DrawText(i18n::Locale::Translate(u"Suggest friends to"), caption, RECT{l + 51, t + 7, l + 255, t + 24},
                 kSendToListTextFormat, kCaptionText, CLR_INVALID, true);
    GdiTFont name(u"Arial", 13, 1);
    out.DrawPlainText(user->GetGuiName(), name, RECT{l + 51, b - 17, l + 255, b}, kSendToListTextFormat, 0x000000);
}

LRESULT CSendToListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        return OnEraseBkgnd(reinterpret_cast<HDC>(wParam));
    case OCM_MEASUREITEM:
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kRowHeight;
        return TRUE;
    case OCM_DRAWITEM: {
        const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (draw && draw->CtlType == ODT_LISTVIEW)
            DrawItem(draw->hDC, static_cast<int>(draw->itemID), draw->rcItem);
        return TRUE;
    }
    case OCM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (nm && nm->hdr.code == LVN_DELETEITEM) {
            m_Users.Drop(*this, nm->lParam);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return ListCtrl::WindowProc(message, wParam, lParam);
}
