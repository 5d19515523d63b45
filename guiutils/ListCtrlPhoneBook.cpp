#include "guiutils/ListCtrlPhoneBook.h"

#include "guiutils/ComboBoxPhoneNumbers.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/ListUpdateBatch.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/PhoneNumber.h"
#include "platform/ui/ScrollBars.h"
#include "platform/win/Text.h"
#include "services/MainDlg.h"

#include <algorithm>

using namespace win::ui;

namespace {

constexpr char16_t kHeaderProperty[] = u"CHeaderCtrlEx";
constexpr WPARAM kPhoneBookVkDelete = 0x2E;
constexpr DWORD kPhoneBookTypeMask = 0x0003;
constexpr UINT kFormat = DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER;

bool StartsWithCaseBlind(const std::u16string& text, const std::u16string& prefix)
{
    if (prefix.size() > text.size())
        return false;
    return win::WStrICmp(text.substr(0, prefix.size()).c_str(), prefix.c_str()) == 0;
}

CGUIUser* ContactOf(LPARAM data) { return dynamic_cast<CGUIUser*>(reinterpret_cast<CAObject*>(data)); }
LPARAM DataOf(CGUIUser* contact) { return reinterpret_cast<LPARAM>(static_cast<CAObject*>(contact)); }

// The chooser's label of a kind, with its trailing blank; other kinds have none.
std::u16string ChooserLabel(int kind)
{
    switch (kind) {
    case 0: return i18n::Locale::Translate(u"Mobile ");
    case 1: return i18n::Locale::Translate(u"Home ");
    case 2: return i18n::Locale::Translate(u"Office ");
    default: return {};
    }
}

std::u16string TipLabel(int kind)
{
    switch (kind) {
    case 0: return i18n::Locale::Translate(u"Mobile: ");
    case 1: return i18n::Locale::Translate(u"Home: ");
    case 2: return i18n::Locale::Translate(u"Office: ");
    default: return {};
    }
}

std::u16string Formatted(const std::u16string& number)
{
    std::u16string text;
    FormatPhoneNumber(number, text);
    return text;
}

} // namespace

// ---- the header --------------------------------------------------------------------------------------

CHeaderCtrlEx::CHeaderCtrlEx()
{
    EnsureSkinPictures();
    m_Separator.LoadPngResource(nullptr, kSeparatorPicture);
    m_ArrowNormal.LoadPngResource(nullptr, kNormalArrowPicture);
    m_ArrowReversed.LoadPngResource(nullptr, kReversedArrowPicture);
}

CHeaderCtrlEx::~CHeaderCtrlEx() { UnsubclassWindow(); }

bool CHeaderCtrlEx::SubclassWindow(HeaderCtrl* header)
{
    if (m_header || !header)
        return false;
    m_header = header;
    SetPropW(header->GetSafeHwnd(), kHeaderProperty, this);
    m_previous = header->SetSubclassProc(&CHeaderCtrlEx::Proc);
    header->Invalidate();
    return true;
}

void CHeaderCtrlEx::UnsubclassWindow()
{
    if (!m_header)
        return;
    if (!m_header->IsDestroyed()) {
        m_header->SetSubclassProc(m_previous);
        RemovePropW(m_header->GetSafeHwnd(), kHeaderProperty);
    }
    m_header = nullptr;
    m_previous = nullptr;
}

RECT CHeaderCtrlEx::GetArrowRect() const
{
    RECT item{};
    if (!m_header || !m_header->GetItemRect(0, &item))
        return RECT{};
    const BitmapCore& arrow = m_nSortToggle ? m_ArrowReversed : m_ArrowNormal;
    const int x = item.right - 34, y = item.top + 7;
    return RECT{x, y, x + arrow.GetWidth(), y + arrow.GetHeight()};
}

void CHeaderCtrlEx::ToggleSortDirection()
{
    m_nSortToggle = 1 - m_nSortToggle;
    if (m_header) {
        const RECT arrow = GetArrowRect();
        m_header->InvalidateRect(&arrow);
    }
}

void CHeaderCtrlEx::Paint(HDC target)
{
    const RECT client = m_header->GetClientRect();
    CMemDcAuto dc(target, &client);
    CDCEx out(dc);
    out.FillSolidRect(kBand, client);
    GdiTFont font(u"Tahoma", 11, 0);
    for (int i = 0; i < m_header->GetItemCount(); ++i) {
        RECT item{};
        m_header->GetItemRect(i, &item);
        if (i == 0) {
            const BitmapCore& arrow = m_nSortToggle ? m_ArrowReversed : m_ArrowNormal;
            arrow.DrawPart(dc, item.right - 34, item.top + 7, arrow.GetWidth(), arrow.GetHeight(), 0, 0, arrow.GetWidth(),
                           arrow.GetHeight());
        }
        m_Separator.DrawPart(dc, item.right - 3, item.top + 2, m_Separator.GetWidth(), m_Separator.GetHeight(), 0, 0,
                             m_Separator.GetWidth(), m_Separator.GetHeight());
        const std::u16string title = i18n::Locale::Translate(i == 0 ? u"Name" : u"Number");
        out.DrawText(title, font, RECT{item.left + 7, item.top + 3, item.right - 5, 15}, kFormat, kTitle, CLR_INVALID, true);
    }
    GdiTPen light(kLightLine, 1), dark(kDarkLine, 1);
    out.DrawLine(light, POINT{client.left, client.top + 18}, POINT{client.right, client.top + 18});
    out.DrawLine(dark, POINT{client.left, client.top + 19}, POINT{client.right, client.top + 19});
}

LRESULT CHeaderCtrlEx::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = static_cast<CHeaderCtrlEx*>(GetPropW(hwnd, kHeaderProperty));
    if (!self)
        return 0;
    const WNDPROC previous = self->m_previous;
    switch (message) {
    case WM_PAINT: {
        // Painted in the erase step; the paint only validates.
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        self->Paint(reinterpret_cast<HDC>(wParam));
        return 1;
    case OCM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && hdr->code == HDN_TRACKW && self->m_header)
            self->m_header->repaint(); // at once while a divider is dragged
        break;
    }
    case WM_DESTROY: {
        const LRESULT r = CallWindowProcW(previous, hwnd, message, wParam, lParam);
        self->UnsubclassWindow();
        return r;
    }
    default:
        break;
    }
    return CallWindowProcW(previous, hwnd, message, wParam, lParam);
}

// ---- the list ------------------------------------------------------------------------------------------

CListCtrlPhoneBook::CListCtrlPhoneBook()
{
    EnsureSkinPictures();
    m_KindPictures.LoadPngResource(nullptr, kKindPicture);
    m_DropArrow.LoadPngResource(nullptr, kArrowPicture);
}

CListCtrlPhoneBook::~CListCtrlPhoneBook()
{
    DetachAll();
    m_Header.UnsubclassWindow();
}

void CListCtrlPhoneBook::PreSubclassWindow()
{
    if (HeaderCtrl* header = GetHeaderCtrl()) {
        m_Header.SubclassWindow(header);
        for (int i = 0; i < header->GetItemCount(); ++i) {
            HDITEMW item;
            item.mask = HDI_FORMAT;
            header->GetItem(i, item);
            item.fmt |= HDF_OWNERDRAW;
            header->SetItem(i, item);
        }
    }
    ModifyStyle(kPhoneBookTypeMask | LVS_SHOWSELALWAYS, LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDRAWFIXED);
    LayoutHeader();
    SetWindowTheme(GetSafeHwnd(), u"", u" ");
    setFocusPolicy(Qt::StrongFocus);
    MeasureOwnerDrawnRows();

    m_pChooser = std::make_unique<CComboBoxPhoneNumbers>(1);
    m_pChooser->Create(WS_CHILD, RECT{0, 0, 150, 150}, this, kChooserId);
    m_pChooser->hide();

    if (!m_ToolTip.IsCreated())
        m_ToolTip.Create(this, TTS_ALWAYSTIP);
    m_ToolTip.Activate(false);

    if (!m_bAttached) {
        CExtendedRosterMgr::GetInstance()->Attach(this);
        m_bAttached = true;
    }
}

CGUIUser* CListCtrlPhoneBook::GetContact(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return ContactOf(GetItemData(row));
}

std::u16string CListCtrlPhoneBook::ShownName(CGUIUser* contact)
{
    if (!contact)
        return {};
    return contact->GetUserType() == USER_PHONEBOOK ? contact->GetDisplayName() : contact->GetGuiName();
}

int CListCtrlPhoneBook::CompareNames(LPARAM first, LPARAM second, LPARAM list)
{
    const auto* self = reinterpret_cast<CListCtrlPhoneBook*>(list);
    const int r = win::WStrICmp(ShownName(ContactOf(first)).c_str(), ShownName(ContactOf(second)).c_str());
    return self && self->m_Header.GetSortToggle() == 1 ? -r : r;
}

void CListCtrlPhoneBook::Reload()
{
    CObjPtr<CGUIUsers> book = CExtendedRosterMgr::GetInstance()->GetPhoneBookUsers();
    if (book)
        SetContacts(book.Get());
}

void CListCtrlPhoneBook::SetContacts(CGUIUsers* contacts) { Refresh(contacts, false, true); }

void CListCtrlPhoneBook::Refresh(CGUIUsers* contacts, bool deleteMode, bool refill)
{
    {
        CListUpdateBatch batch(this, refill);
        const size_t count = contacts ? contacts->GetCount() : 0;
        for (size_t i = 0; i < count; ++i) {
            CObjPtr<CGUIUser> contact = contacts->GetAt(i);
            if (!contact)
                continue;
            if (deleteMode) {
                LVFINDINFOW find;
                find.flags = LVFI_PARAM;
                find.lParam = DataOf(contact.Get());
                const int row = FindItem(find);
                if (row >= 0)
                    DeleteItem(row);
            } else if (StartsWithCaseBlind(ShownName(contact.Get()), m_sFilter)) {
                batch.AddOrMark(contact.Get(), GetItemCount());
            } else if (!refill) {
                batch.Remove(contact.Get());
            }
        }
        // The batch ends here: the rows not named go by the indexes they had at its start, so the
        // rows are sorted only after it.
    }
    SortItems(&CListCtrlPhoneBook::CompareNames, reinterpret_cast<LPARAM>(this));
    if (Window* parent = GetParentWindow())
        parent->PostMessage(kRefreshed, 0, 0);
}

void CListCtrlPhoneBook::OnDBPhoneBookDelete(CGUIUsers* users)
{
    Refresh(users, true, false);
    SendToGrandparent(kContactChosen, 0, 0);
}

void CListCtrlPhoneBook::SendToGrandparent(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (Window* parent = GetParentWindow())
        if (Window* grand = parent->GetParentWindow())
            grand->SendMessage(message, wParam, lParam);
}

std::u16string CListCtrlPhoneBook::GetToolTipText(int row)
{
    CGUIUser* contact = GetContact(row);
    if (!contact)
        return {};
    std::u16string second;
    if (CObjPtr<CGUIUser::CUserExtraData> number = contact->GetDefaultExtraData()) {
        second = TipLabel(number->m_nType);
        if (!second.empty())
            second += Formatted(number->m_sNumber);
    }
    return ShownName(contact) + u"\r\n" + second;
}

bool CListCtrlPhoneBook::OnItemClick(POINT point, bool doubleClick)
{
    if (IMainDlgHost* host = GetMainDlgHost())
        if (host->ShowPhoneBookUpdateDlg())
            return false; // only that window comes up
    const bool keyboard = point.x == -1 && point.y == -1;
    int row = m_nCurrentRow;
    if (!keyboard) {
        LVHITTESTINFO hit;
        hit.pt = point;
        row = HitTest(hit);
    }
    CGUIUser* contact = GetContact(row);
    if (!contact)
        return false;
    m_nCurrentRow = row;
    CObjPtr<CGUIUser> hold(contact);

    RECT cell{};
    if (!keyboard && m_pChooser && GetSubItemRect(row, 1, &cell) && PtInRect(&cell, point.x, point.y) &&
        contact->CountPhoneExtraData() > 1) {
        cell.left -= 1;
        cell.right -= 1;
        m_pChooser->ResetContent();
        GdiTFont font(u"Tahoma", 11, 0);
        CClientDC client(this);
        CDCEx measure(client);
        int widest = 0;
        const size_t count = contact->m_ExtraData.GetCount();
        for (size_t i = 0; i < count; ++i) {
            CObjPtr<CGUIUser::CUserExtraData> entry = contact->m_ExtraData.GetAt(i);
            if (!entry)
                continue;
            const std::u16string label = ChooserLabel(entry->m_nType);
            if (label.empty())
                continue;
            const std::u16string number = Formatted(entry->m_sNumber);
            if (number.empty())
                continue;
            const std::u16string text = label + number;
            const int index = m_pChooser->AddString(text);
            m_pChooser->SetItemHeight(index, 22);
            m_pChooser->SetItemData(index, entry->m_nType);
            if (entry->m_bIsDefault)
                m_pChooser->SetCurSel(index);
            widest = std::max<int>(widest, measure.MeasureText(text.c_str(), static_cast<int>(text.size()), font).cx);
        }
        m_pChooser->Place(cell, widest);
        if (m_pChooser->GetCount() == 0)
            return false;
        SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        PostMessage(kShowChooser, 0, 0);
        return true;
    }
    if (!keyboard)
        SendToGrandparent(kContactChosen, reinterpret_cast<WPARAM>(contact), doubleClick ? 1 : 0);
    return false;
}

LRESULT CListCtrlPhoneBook::OnNumberChosen()
{
    // One pick, one report: hiding the chooser may close its list again.
    if (!m_pChooser || !m_pChooser->isVisible())
        return 0;
    m_pChooser->hide();
    const int selection = m_pChooser ? m_pChooser->GetCurSel() : -1;
    CGUIUser* contact = GetContact(m_nCurrentRow);
    if (selection >= 0 && contact) {
        CObjPtr<CGUIUser> hold(contact);
        const int kind = static_cast<int>(m_pChooser->GetItemData(selection));
        CObjPtr<CGUIUser> reported(contact);
        CObjPtr<CGUIUser::CUserExtraData> entry = contact->GetExtraData(kind);
        if (entry && !entry->m_bIsDefault) {
            CObjPtr<CGUIUser> clone = contact->Clone();
            const size_t count = clone->m_ExtraData.GetCount();
            for (size_t i = 0; i < count; ++i)
                if (CObjPtr<CGUIUser::CUserExtraData> e = clone->m_ExtraData.GetAt(i))
                    e->m_bIsDefault = e->m_nType == kind ? 1 : 0;
            CExtendedRosterMgr::GetInstance()->DBPhoneBookUpdateUser(clone.Get());
            reported = clone;
        }
        SendToGrandparent(kContactChosen, reinterpret_cast<WPARAM>(reported.Get()), 0);
    }
    setFocus(Qt::OtherFocusReason);
    return 0;
}

void CListCtrlPhoneBook::DrawRow(const DRAWITEMSTRUCT& draw)
{
    CDCEx out(draw.hDC);
    RECT r = draw.rcItem;
    out.FillSolidRect(kBackground, r);
    r = RECT{r.left + 2, r.top + 1, r.right - 2, r.bottom - 1};
    out.FillSolidRect(kRowFill, r);
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    const int row = static_cast<int>(draw.itemID);
    if (draw.itemState & ODS_SELECTED) {
        out.FillSolidRect(kHoverFill, r);
        GdiTPen outline(kSelectedOutline, 1);
        out.FrameRect(outline, r);
    } else if (row == m_nHoverRow) {
        out.FillSolidRect(kHoverFill, r);
        GdiTPen outline(kHoverFill, 1);
        out.FrameRect(outline, r);
    }
    CGUIUser* contact = GetContact(row);
    if (!contact)
        return;
    GdiTFont font(u"Tahoma", 11, 0);
    RECT name{};
    GetSubItemRect(row, 0, &name);
    out.DrawText(ShownName(contact), font, RECT{name.left + 7, name.top + 4, name.left + 87, name.top + 19}, kFormat, kText,
                 CLR_INVALID, true);
    RECT cell{};
    if (!GetSubItemRect(row, 1, &cell))
        return;
    if (CObjPtr<CGUIUser::CUserExtraData> number = contact->GetDefaultExtraData()) {
        const int kind = number->m_nType;
        if (kind >= 0 && kind < 4)
            m_KindPictures.DrawPart(draw.hDC, cell.left - 2, cell.top + 4, 20, 15, kind * 20, 0, 20, 15);
        out.DrawText(GetPhoneKindName(kind), font, RECT{cell.left + 24, cell.top + 4, cell.right, cell.top + 19}, kFormat,
                     kText, CLR_INVALID, true);
    }
    if (contact->CountPhoneExtraData() > 1)
        m_DropArrow.DrawPart(draw.hDC, cell.right - 19, cell.top + 3, 15, 17, 0, 0, 15, 17);
}

void CListCtrlPhoneBook::OnMouseMove(POINT point)
{
    SetCapture();
    int row = -1;
    if (Window::WindowFromPoint(ClientToScreen(point)) == this) {
        LVHITTESTINFO hit;
        hit.pt = point;
        row = HitTest(hit);
    }
    if (row != m_nHoverRow) {
        m_ToolTip.DelTool(1);
        RECT old{};
        if (GetItemRect(m_nHoverRow, &old, LVIR_BOUNDS))
            InvalidateRect(&old);
        m_nHoverRow = row;
        if (row != -1) {
            m_ToolTip.AddTool(1, GetClientRect(), GetToolTipText(row));
            m_ToolTip.Activate(true);
            m_ToolTip.SetTopmost();
            m_ToolTip.SetMaxTipWidth(300);
            m_ToolTip.RelayEvent(WM_MOUSEMOVE, point);
            RECT now{};
            GetItemRect(row, &now, LVIR_BOUNDS);
            InvalidateRect(&now);
        }
    }
    // The header band is a window of its own: the pointer over it goes there, not to the rows.
    RECT rows = GetClientRect();
    rows.top += GetHeaderHeight();
    if (!PtInRect(&rows, point.x, point.y)) {
        m_ToolTip.DelTool(1);
        if (GetCapture() == this)
            ReleaseCapture();
    }
}

bool CListCtrlPhoneBook::OnKey(WPARAM key)
{
    switch (key) {
    case VK_RETURN:
        OnItemClick(POINT{-1, -1}, true);
        return true;
    case kPhoneBookVkDelete:
        if (Window* parent = GetParentWindow())
            parent->SendMessage(WM_COMMAND, kDeleteCommand, 0);
        return true;
    case VK_UP:
    case VK_DOWN:
        if (m_pChooser && !m_pChooser->hasFocus() && GetItemCount() > 0) {
            m_nCurrentRow = std::clamp(m_nCurrentRow + (key == VK_UP ? -1 : 1), 0, GetItemCount() - 1);
            if (CGUIUser* contact = GetContact(m_nCurrentRow))
                SendToGrandparent(kContactChosen, reinterpret_cast<WPARAM>(contact), 0);
        }
        return false; // the list moves its selection as usual
    default:
        return false;
    }
}

LRESULT CListCtrlPhoneBook::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_DESTROY: {
        DetachAll();
        m_bAttached = false;
        const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam); // the rows go with their references
        if (m_pChooser)
            m_pChooser->DestroyWindow();
        m_ToolTip.DelTool(1);
        m_pChooser.reset();
        return r;
    }
    case WM_ERASEBKGND:
        CDCEx(reinterpret_cast<HDC>(wParam)).FillSolidRect(kBackground, GetClientRect());
        return 1;
    case OCM_MEASUREITEM: {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        measure->itemHeight = kItemHeight;
        measure->itemWidth = static_cast<UINT>(std::max<int>(GetClientRect().right - 17, 0));
        return TRUE;
    }
    case OCM_DRAWITEM:
        DrawRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_MOUSEMOVE:
        OnMouseMove(point);
        break;
    case WM_LBUTTONDOWN:
        if (OnItemClick(point, false))
            return 0;
        break;
    case WM_LBUTTONDBLCLK: {
        const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
        OnItemClick(point, true);
        return r;
    }
    case WM_RBUTTONDOWN: {
        if (OnItemClick(point, false))
            return 0;
        const LRESULT r = ListCtrl::WindowProc(message, wParam, lParam);
        if (Window* parent = GetParentWindow())
            parent->SendMessage(kRightPressed, 0, 1);
        return r;
    }
    case WM_KEYDOWN:
        if (OnKey(wParam))
            return 0;
        break;
    case OCM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
        switch (nm->hdr.code) {
        case LVN_ITEMCHANGED:
            m_nCurrentRow = nm->iItem;
            if (nm->iItem == -1)
                Invalidate();
            else
                RedrawItems(nm->iItem, nm->iItem);
            return 0;
        case LVN_DELETEITEM:
            if (CAObject* object = reinterpret_cast<CAObject*>(nm->lParam))
                object->ReleaseObj();
            return 0;
        case LVN_COLUMNCLICK:
            if (nm->iSubItem == 0) {
                m_Header.ToggleSortDirection();
                SortItems(&CListCtrlPhoneBook::CompareNames, reinterpret_cast<LPARAM>(this));
            }
            return 0;
        default:
            break;
        }
        break;
    }
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && (hdr->code == HDN_BEGINTRACKW || hdr->code == HDN_DIVIDERDBLCLICKW))
            return 1; // the columns keep their widths
        break;
    }
    case WM_COMBO_CLOSEUP:
        return OnNumberChosen();
    case kShowChooser:
        if (m_pChooser) {
            m_pChooser->show();
            m_pChooser->setFocus(Qt::OtherFocusReason);
            m_pChooser->ShowDropDown(TRUE);
        }
        return 0;
    default:
        break;
    }
    return ListCtrl::WindowProc(message, wParam, lParam);
}
