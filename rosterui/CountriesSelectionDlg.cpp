#include "rosterui/CountriesSelectionDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/CountryTable.h"
#include "model/ExtendedRosterItems.h"
#include "model/MsgCatalog.h"
#include "model/WindowHelpers.h"
#include "platform/ui/Screen.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <vector>

using namespace win::ui;

namespace {

constexpr DWORD kCountriesSelectionLvsTypemask = 0x0003;
constexpr UINT kNameFormat = DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
constexpr COLORREF kPopupFill = RGB(0xF5, 0xF5, 0xF5), kPopupFrame = RGB(0x97, 0x97, 0x97),
                   kEmptyText = RGB(0x49, 0x49, 0x49), kCountriesSelectionBlack = RGB(0, 0, 0), kCountriesSelectionWhite = RGB(0xFF, 0xFF, 0xFF);
// The country pop-up: its height, the offsets of opening above the anchor, the room beside the name.
constexpr int kCountriesHeight = 166, kAboveOffset = 168, kFlippedAbove = 190, kBelowOffset = 24,
              kBesideName = 107;

QString ToQString(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// The row text of a country: its translated name, behind "_" when it may be chosen.
std::u16string RowText(int32_t index, bool markAll)
{
    const std::u16string code = GetCountryCode(static_cast<uint32_t>(index));
    const std::u16string name = GetCountryNameByCode(code);
    bool marked = markAll;
    if (!marked) {
        try {
            if (IMainDlgHost* host = GetMainDlg() ? GetMainDlgHost() : nullptr)
                marked = host->IsCreditsDestination(GetCountryDialCode(code));
        } catch (...) {
            marked = false; // an answer that failed leaves the country grey
        }
    }
    return marked ? u"_" + name : name;
}

void FramePopup(HDC dc, const RECT& client)
{
    CDCEx out(dc);
    out.FillSolidRect(kPopupFill, client);
    GdiTPen frame(kPopupFrame, 1);
    out.FrameRect(frame, client);
}

// The list fills the pop-up inside its 1-pixel frame.
void FitList(const Window& popup, Window& list)
{
    const RECT c = popup.GetClientRect();
    list.setGeometry(1, 1, std::max<int>(c.right - 2, 0), std::max<int>(c.bottom - 2, 0));
}

Qt::WindowFlags PopupFlags() { return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint; }

} // namespace

RECT PlacePopupRect(const RECT& work, int virtualWidth, int x, int y, int width, int height, int limitBottom,
                    int fallbackY)
{
    if (y < work.top)
        y = work.top;
    if (x < work.left)
        x = work.left;
    if (x + width > virtualWidth)
        x = virtualWidth - width;
    if (y + height > limitBottom)
        y = fallbackY;
    return RECT{x, y, x + width, y + height};
}

// ---- the country list ----------------------------------------------------------------------------

CCountriesSelectionList::CCountriesSelectionList() = default;

void CCountriesSelectionList::PreSubclassWindow()
{
    ModifyStyle(kCountriesSelectionLvsTypemask, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER |
                                  WS_VISIBLE | WS_TABSTOP);
    LayoutHeader();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    MeasureOwnerDrawnRows();
    InsertColumn(0, u"", LVCFMT_LEFT, 100);
    // Choosable countries first, each part in the order of the names in the UI language.
    std::vector<std::pair<std::u16string, int32_t>> rows;
    rows.reserve(kCountryCount);
    for (int32_t i = 0; i < kCountryCount; ++i)
        rows.emplace_back(RowText(i, m_bMarkAllRows), i);
    QCollator collator{QLocale(ToQString(i18n::MsgCatalog::GetLanguage()))};
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        if (IsMarked(a.first) != IsMarked(b.first))
            return IsMarked(a.first);
        return collator.compare(ToQString(a.first), ToQString(b.first)) < 0;
    });
    for (const auto& [text, index] : rows) {
        const int row = InsertItem(GetItemCount(), text);
        SetItemData(row, index);
    }
}

bool CCountriesSelectionList::IsChoosable(int row) const
{
    return row >= 0 && row < GetItemCount() && (m_bAcceptAnyRow || IsMarked(GetItemText(row, 0)));
}

void CCountriesSelectionList::DrawRow(const DRAWITEMSTRUCT& draw)
{
    const int row = static_cast<int>(draw.itemID);
    const RECT r = draw.rcItem;
    CDCEx out(draw.hDC);
    out.FillSolidRect(kBackground, r);
    const std::u16string text = GetItemText(row, 0);
    const bool marked = IsMarked(text);
    if (row == m_nHotRow && (marked || m_bAcceptAnyRow)) {
        const RECT hot{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
        out.FillSolidRect(kHotFill, hot);
        GdiTPen frame(kHotFrame, 1);
        out.FrameRect(frame, hot);
    }
    const int index = static_cast<int>(GetItemData(row));
    const BitmapCore& flags = GetCountryFlagsImage();
    if (!flags.IsEmpty())
        flags.DrawPart(draw.hDC, r.left + 6, r.top + 3, kCountryFlagSize, kCountryFlagSize, index * kCountryFlagSize, 0,
                       kCountryFlagSize, kCountryFlagSize);
    GdiTFont font(u"Tahoma", 11, 0);
    const COLORREF colour = marked ? kCountriesSelectionBlack : kGreyText;
    const RECT name{r.left + 30, r.top, r.left + 30 + m_nWidestName + 2, r.bottom};
    out.DrawText(marked ? text.substr(1) : text, font, name, kNameFormat, colour, CLR_INVALID, true);
    const CountryRow* country = GetCountryRow(static_cast<uint32_t>(index));
    if (!country)
        return;
    const std::u16string code = u"(+" + std::u16string(country->dialCode) + u")";
    out.DrawText(code, font, RECT{name.right + 5, r.top, r.right, r.bottom}, kNameFormat, colour, CLR_INVALID, true, true);
}

void CCountriesSelectionList::OnMouseMove(POINT point)
{
    LVHITTESTINFO hit;
    hit.pt = point;
    const int row = HitTest(hit);
    if (row == -1 && m_nHotRow == -1)
        return;
    const int previous = m_nHotRow;
    m_nHotRow = row;
    if (previous >= 0)
        RedrawItems(previous, previous);
    if (row >= 0)
        RedrawItems(row, row);
}

void CCountriesSelectionList::SearchLetter(char16_t ch)
{
    try {
        const int n = GetItemCount();
        int current = GetNextItem(-1, LVNI_SELECTED);
        if (current < 0)
            current = 0;
        const char16_t typed[2] = {ch, 0};
        int first = -1, found = -1;
        for (int i = 0; i < n && found < 0; ++i) {
            const std::u16string text = GetItemText(i, 0);
            const size_t at = IsMarked(text) ? 1 : 0;
            if (text.size() <= at)
                continue;
            const char16_t initial[2] = {text[at], 0};
            if (win::WStrICmp(initial, typed) != 0)
                continue;
            if (first == -1)
                first = i;
            if (i > current)
                found = i;
        }
        if (found < 0)
            found = first;
        // A letter that begins no name leaves the selection where it is.
        if (found < 0)
            return;
        if (found != current)
            SetItemState(current, 0, LVIS_SELECTED | LVIS_FOCUSED);
        SetItemState(found, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        EnsureVisible(found, TRUE);
        Invalidate();
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("guts", u"CountriesSelectionList", LOG_ERROR), u"CCountriesSelectionList::PreTranslateMessage");
    }
}

void CCountriesSelectionList::ClosePopup()
{
    // A hidden parent is closing already (hiding it took the focus from the list).
    Window* parent = GetParentWindow();
    if (parent && !parent->IsDestroyed() && parent->isVisible())
        parent->DestroyWindow();
}

LRESULT CCountriesSelectionList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_SIZE: {
        const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
        SetColumnWidth(0, LOWORD(static_cast<uintptr_t>(lParam)));
        return r;
    }
    case WM_ERASEBKGND:
        CDCEx(reinterpret_cast<HDC>(wParam)).FillSolidRect(kBackground, GetClientRect());
        return 1;
    case OCM_MEASUREITEM:
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kRowHeight;
        return TRUE;
    case OCM_DRAWITEM:
        DrawRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case OCM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (nm->hdr.code == LVN_ITEMCHANGED && nm->iItem != -1) {
            m_nHotRow = nm->iItem;
            RedrawItems(nm->iItem, nm->iItem);
            return 0;
        }
        break;
    }
    case WM_MOUSEMOVE:
        OnMouseMove(point);
        break;
    case WM_LBUTTONDOWN: {
        const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
        LVHITTESTINFO hit;
        hit.pt = point;
        const int row = HitTest(hit);
        if (IsChoosable(row)) {
            m_nChosenRow = row;
            ClosePopup();
        }
        return r;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN && IsChoosable(m_nHotRow)) {
            // The choice closes the pop-up, which reports it once.
            m_nChosenRow = m_nHotRow;
            ClosePopup();
            return 0;
        }
        if (wParam == VK_ESCAPE) {
            if (Window* parent = GetParentWindow())
                parent->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam != 13 && wParam != 27) {
            SearchLetter(static_cast<char16_t>(wParam));
            return 0;
        }
        break;
    case WM_KILLFOCUS: {
        const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
        ClosePopup();
        return r;
    }
    default:
        break;
    }
    return ListCtrl::WindowProc(message, wParam, lParam);
}

// ---- the country pop-up --------------------------------------------------------------------------

CCountriesSelectionDlg::CCountriesSelectionDlg(HWND picker, bool openBelow, bool acceptAnyRow, bool markAllRows,
                                               int anchorX, int anchorY)
    : m_bAcceptAnyRow(acceptAnyRow), m_bOpenBelow(openBelow), m_hPicker(picker), m_nAnchorX(anchorX),
      m_nAnchorY(anchorY)
{
    setWindowFlags(PopupFlags());
    m_list.m_bMarkAllRows = markAllRows;
    m_list.setParent(this);
    m_list.SetDlgCtrlID(kListId);
}

BOOL CCountriesSelectionDlg::Create() { return CreateModeless(); }

BOOL CCountriesSelectionDlg::OnInitDialog()
{
    EnsureSkinPictures();
    m_list.PreSubclassWindow();
    // The names' column is as wide as the widest translated name.
    {
        CClientDC screen(nullptr);
        CDCEx measure(screen);
        GdiTFont font(u"Tahoma", 11, 0);
        for (uint32_t i = 0; i < static_cast<uint32_t>(kCountryCount); ++i) {
            const std::u16string name = GetCountryName(i);
            m_nWidestName = std::max<int>(m_nWidestName, measure.MeasureText(name.c_str(), static_cast<int>(name.size()), font).cx);
        }
    }
    m_list.m_nWidestName = m_nWidestName;
    if (m_bAcceptAnyRow)
        m_list.m_bAcceptAnyRow = true;
    PlacePopup();
    show();
    BringWindowToForeground(windowHandle());
    m_list.setFocus(Qt::OtherFocusReason);
    return FALSE;
}

RECT CCountriesSelectionDlg::PopupRect(const RECT& work, int virtualWidth) const
{
    const int y = m_bOpenBelow ? m_nAnchorY : m_nAnchorY - kAboveOffset;
    const int limit = m_bOpenBelow ? work.bottom : m_nAnchorY;
    const int fallback = m_bOpenBelow ? m_nAnchorY - kFlippedAbove : m_nAnchorY + kBelowOffset;
    return PlacePopupRect(work, virtualWidth, m_nAnchorX, y, m_nWidestName + kBesideName, kCountriesHeight, limit,
                          fallback);
}

void CCountriesSelectionDlg::PlacePopup()
{
    const RECT r = PopupRect(GetWorkArea(), GetSystemMetrics(SM_CXVIRTUALSCREEN));
    setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CCountriesSelectionDlg::OnOK() { m_list.SendMessage(WM_KEYDOWN, VK_RETURN, 0); }

void CCountriesSelectionDlg::OnCancel() { DestroyWindow(); }

void CCountriesSelectionDlg::PostNcDestroy() { deleteLater(); }

LRESULT CCountriesSelectionDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE: {
        const LRESULT r = Dialog::WindowProc(message, wParam, lParam);
        FitList(*this, m_list);
        return r;
    }
    case WM_ERASEBKGND:
        FramePopup(reinterpret_cast<HDC>(wParam), GetClientRect());
        return 1;
    case WM_DESTROY: {
        const LRESULT r = Dialog::WindowProc(message, wParam, lParam);
        if (!m_bReported) {
            m_bReported = true;
            const int chosen = m_list.m_nChosenRow;
            const int value = chosen == -1 ? -2 : static_cast<int>(m_list.GetItemData(chosen));
            if (Window* picker = Window::FromHandle(m_hPicker))
                picker->SendMessage(WM_COUNTRY_SELECTED, static_cast<WPARAM>(value), 0);
        }
        m_list.DestroyWindow();
        return r;
    }
    default:
        return Dialog::WindowProc(message, wParam, lParam);
    }
}

// ---- the dialled-numbers pop-up ------------------------------------------------------------------

CCountriesHistoryDlg::CCountriesHistoryDlg(IHistoryDlgOwner* owner, int anchorX, int anchorY)
    : m_pOwner(owner), m_nAnchorX(anchorX), m_nAnchorY(anchorY), m_list(false, true)
{
    setWindowFlags(PopupFlags());
    EnsureSkinPictures();
    m_Picture.LoadPngResource(nullptr, kEmptyPicture);
    m_list.setParent(this);
    m_list.SetDlgCtrlID(kListId);
}

BOOL CCountriesHistoryDlg::Create() { return CreateModeless(); }

void CCountriesHistoryDlg::InitList()
{
    m_list.PreSubclassWindow();
    // Column 2 gives room to the vertical scroll bar.
    m_list.m_nAdjustedColumn = 2;
    m_list.m_nWidthWithScrollBar = 78;
    m_list.m_nWidthWithoutScrollBar = 95;
    m_list.InsertColumn(0, u"", LVCFMT_LEFT, 26);
    m_list.InsertColumn(1, u"", LVCFMT_LEFT, 99);
    m_list.InsertColumn(2, u"", LVCFMT_LEFT, 95);
    m_list.m_crBackground = kCountriesSelectionWhite;
    m_list.m_crText = kCountriesSelectionBlack;
    m_list.m_crHotText = kCountriesSelectionBlack;
    m_list.m_crRowFill = RGB(0xEB, 0xEB, 0xEB);
    m_list.m_crSelectedTop = m_list.m_crSelectedBottom = CCountriesSelectionList::kHotFill;
    m_list.m_crSelectedFrame = CCountriesSelectionList::kHotFrame;
    m_list.m_crHotTop = m_list.m_crHotBottom = CCountriesSelectionList::kHotFill;
    m_list.m_crHotFrame = CCountriesSelectionList::kHotFrame;
    m_list.LoadHistory();
    m_list.setVisible(m_list.GetItemCount() > 0);
}

BOOL CCountriesHistoryDlg::OnInitDialog()
{
    InitList();
    PlacePopup();
    show();
    BringWindowToForeground(windowHandle());
    m_list.setFocus(Qt::OtherFocusReason);
    return FALSE;
}

RECT CCountriesHistoryDlg::PopupRect(const RECT& work, int virtualWidth) const
{
    const int n = m_list.GetItemCount();
    int height = n * m_list.m_nRowHeight + 2;
    if (height > kMaxHeight)
        height = kMaxHeight;
    if (n == 0)
        height = kEmptyHeight;
    return PlacePopupRect(work, virtualWidth, m_nAnchorX - kWidth, m_nAnchorY - height - 2, kWidth, height, m_nAnchorY,
                          m_nAnchorY + kBelowOffset);
}

void CCountriesHistoryDlg::PlacePopup()
{
    const RECT r = PopupRect(GetWorkArea(), GetSystemMetrics(SM_CXVIRTUALSCREEN));
    setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CCountriesHistoryDlg::PaintBackground(HDC dc)
{
    const RECT client = GetClientRect();
    FramePopup(dc, client);
    if (m_list.isVisible())
        return;
    const int width = client.right - client.left;
    m_Picture.DrawAt(dc, (width - m_Picture.GetWidth()) / 2, 14);
    const std::u16string text = i18n::MsgCatalog::GetText(u"No dialed numbers\nwere found");
    GdiTFont bold(u"Tahoma", 11, 1);
    CDCEx out(dc);
    const SIZE size = out.MeasureText(text.c_str(), static_cast<int>(text.size()), bold);
    const int left = (width - size.cx) / 2;
    out.DrawText(text, bold, RECT{left, 26, left + size.cx + 5, size.cy + 28}, DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP,
                 kEmptyText, CLR_INVALID, true);
}

void CCountriesHistoryDlg::PostNcDestroy() { deleteLater(); }

LRESULT CCountriesHistoryDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE: {
        const LRESULT r = Dialog::WindowProc(message, wParam, lParam);
        FitList(*this, m_list);
        return r;
    }
    case WM_ERASEBKGND:
        PaintBackground(reinterpret_cast<HDC>(wParam));
        return 1;
    case WM_DIALER_LIST_CHANGED:
        // Rows that came after the pop-up opened: the list shows and the pop-up takes their height.
        m_list.setVisible(m_list.GetItemCount() > 0);
        PlacePopup();
        Invalidate();
        return 0;
    case WM_DESTROY: {
        if (!m_bReported) {
            m_bReported = true;
            CLastDialedNumber* picked = m_list.GetEntry(m_list.GetCurItem());
            if (m_pOwner) {
                if (picked)
                    picked->AddRefObj();
                m_pOwner->OnHistoryDlgClosed(picked);
            }
        }
        const LRESULT r = Dialog::WindowProc(message, wParam, lParam);
        m_list.DestroyWindow();
        return r;
    }
    default:
        return Dialog::WindowProc(message, wParam, lParam);
    }
}
