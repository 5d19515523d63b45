#include "rosterui/PhoneBookMngmntListCtrl.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/ListUpdateBatch.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/PhoneNumber.h"
#include "model/VCard.h"
#include "platform/ui/HeaderCtrl.h"
#include "platform/ui/gdi/Gdi.h"

#include <QChar>

using namespace win::ui;

namespace {

struct PhoneBookMngmntListColumn {
    const char16_t* caption;
    int width;
};
constexpr PhoneBookMngmntListColumn kColumnSpecs[CPhoneBookMngmntListCtrl::kColumns] = {
    {u"Name", 95}, {u"Mobile", 117}, {u"Home", 113}, {u"Office", 102}, {u"E-mail", 102},
};

CGUIUser* ContactOf(LPARAM data) { return dynamic_cast<CGUIUser*>(reinterpret_cast<CAObject*>(data)); }

char16_t Folded(char16_t c) { return static_cast<char16_t>(QChar::toLower(static_cast<char32_t>(c))); }

// Folded to lower case, compared character by character: below 0, 0 or above 0.
int CompareCaseBlind(const std::u16string& a, const std::u16string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = Folded(a[i]), y = Folded(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

CPhoneBookMngmntListCtrl::CPhoneBookMngmntListCtrl() { m_pfnCompare = &CPhoneBookMngmntListCtrl::CompareRows; }

CPhoneBookMngmntListCtrl::~CPhoneBookMngmntListCtrl()
{
    // No store event may reach a list that is going.
    DetachAll();
    m_bAttached = false;
    if (!IsDestroyed())
        DeleteAllItems();
}

std::u16string CPhoneBookMngmntListCtrl::RowName(CGUIUser& contact)
{
    return contact.GetUserType() == USER_PHONEBOOK ? contact.GetDisplayName() : contact.GetGuiName();
}

std::array<std::u16string, CPhoneBookMngmntListCtrl::kColumns> CPhoneBookMngmntListCtrl::RowTexts(CGUIUser& contact)
{
    std::array<std::u16string, kColumns> texts;
    texts[kNameColumn] = RowName(contact);
    // One entry at a time under the vector's lock; the count is read again after each entry.
    for (size_t i = 0; i < contact.m_ExtraData.GetCount(); ++i) {
        const CObjPtr<CGUIUser::CUserExtraData> entry = contact.m_ExtraData.GetAt(i);
        if (!entry || entry->m_nType < PHONE_MOBILE || entry->m_nType > PHONE_OTHER)
            continue;
        std::u16string& cell = texts[static_cast<size_t>(entry->m_nType) + 1];
        if (entry->m_nType == PHONE_OTHER)
            cell = entry->m_sNumber;
        else
            FormatPhoneNumber(entry->m_sNumber, cell);
    }
    return texts;
}

CObjPtr<CGUIUser> CPhoneBookMngmntListCtrl::GetContact(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return {};
    return CObjPtr<CGUIUser>(ContactOf(GetItemData(row)));
}

// ---- sorting ---------------------------------------------------------------------------------------

void CPhoneBookMngmntListCtrl::SetDefaultSortDirection(int column) { m_nSortDirection = column == kNameColumn ? -1 : 0; }

int CPhoneBookMngmntListCtrl::CompareRows(LPARAM first, LPARAM second, LPARAM list)
{
    const auto* self = reinterpret_cast<const CPhoneBookMngmntListCtrl*>(list);
    if (!self || self->GetSortColumn() != kNameColumn)
        return 0;
    CGUIUser* a = ContactOf(first);
    CGUIUser* b = ContactOf(second);
    if (!a || !b)
        return 0;
    int order = CompareCaseBlind(RowName(*a), RowName(*b));
    HDITEMW item;
    item.mask = HDI_FORMAT;
    if (HeaderCtrl* header = self->GetHeaderCtrl(); header && header->GetItem(kNameColumn, item) &&
                                                     (item.fmt & HDF_SORTDOWN))
        order = -order;
    return order;
}

// ---- drawing and tips ------------------------------------------------------------------------------

void CPhoneBookMngmntListCtrl::DrawItemContent(HDC dc, int row, const RECT&)
{
    const CObjPtr<CGUIUser> contact = GetContact(row);
    if (!contact)
        return;
    const std::array<std::u16string, kColumns> texts = RowTexts(*contact);
    CDCEx out(dc);
    GdiTFont font(u"Tahoma", 11, 0);
    const UINT format = DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    for (int column = 0, n = std::min(GetColumnCount(), kColumns); column < n; ++column) {
        RECT cell{};
        if (!GetSubItemRect(row, column, &cell))
            continue;
        cell.left += 3;
        const std::u16string& text = texts[static_cast<size_t>(column)];
        if (column == kNameColumn || column == kEmailColumn)
            out.DrawPlainText(text, font, cell, format, 0x000000);
        else if (!text.empty())
            out.DrawText(text, font, cell, format, 0x000000, CLR_INVALID, true, true);
    }
}

std::u16string CPhoneBookMngmntListCtrl::GetToolTipText(int row, int column)
{
    const CObjPtr<CGUIUser> contact = GetContact(row);
    if (!contact || column < 0 || column >= kColumns)
        return {};
    return RowTexts(*contact)[static_cast<size_t>(column)];
}

// ---- rows ------------------------------------------------------------------------------------------

void CPhoneBookMngmntListCtrl::InsertColumns()
{
    for (int i = 0; i < kColumns; ++i)
        InsertColumn(i, i18n::MsgCatalog::GetText(kColumnSpecs[i].caption), LVCFMT_LEFT, kColumnSpecs[i].width);
}

void CPhoneBookMngmntListCtrl::Fill()
{
    CExtendedRosterMgr* store = CExtendedRosterMgr::GetInstance();
    if (!m_bAttached) {
        store->Attach(this);
        m_bAttached = true;
    }
    // Without a cached phone book the store starts loading it; the rows stay until its events.
    if (const CObjPtr<CGUIUsers> book = store->GetPhoneBookUsers())
        FillFromUsers(book.Get());
}

void CPhoneBookMngmntListCtrl::Detach()
{
    if (m_bAttached) {
        if (CExtendedRosterMgr* store = CExtendedRosterMgr::GetInstance())
            store->Detach(this);
        m_bAttached = false;
    }
    if (!IsDestroyed())
        DeleteAllItems();
}

void CPhoneBookMngmntListCtrl::ReleaseItem(LPARAM itemData)
{
    if (auto* object = reinterpret_cast<CAObject*>(itemData))
        object->ReleaseObj();
}

void CPhoneBookMngmntListCtrl::AfterChange()
{
    NotifyParent(-1, kHistRefilled);
    SortByColumn(kNameColumn, true);
}

void CPhoneBookMngmntListCtrl::FillFromUsers(CGUIUsers* users)
{
    if (!users)
        return;
    {
        CListUpdateBatch batch(this, true);
        for (const auto& [key, contact] : users->Entries())
            batch.AddOrMark(contact.Get(), -1);
        // The rows that were not named go when the batch ends, before the rows move by the sort.
    }
    AfterChange();
}

void CPhoneBookMngmntListCtrl::AddRows(CGUIUsers* users)
{
    if (!users)
        return;
    {
        CListUpdateBatch batch(this, false);
        for (const auto& [key, contact] : users->Entries())
            batch.AddOrMark(contact.Get(), -1);
    }
    AfterChange();
}

void CPhoneBookMngmntListCtrl::OnDBPhoneBookInsert(CGUIUsers* users) { AddRows(users); }

// The store's update carries its own cached contacts changed in place: a listed one keeps its row and
// is painted with its new values.
void CPhoneBookMngmntListCtrl::OnDBPhoneBookUpdate(CGUIUsers* users) { AddRows(users); }

void CPhoneBookMngmntListCtrl::OnDBPhoneBookDelete(CGUIUsers* users)
{
    if (!users)
        return;
    {
        CListUpdateBatch batch(this, false);
        for (const auto& [key, contact] : users->Entries())
            batch.Remove(contact.Get());
    }
    AfterChange();
}

void CPhoneBookMngmntListCtrl::OnChar(char16_t ch)
{
    const int rows = GetItemCount();
    for (int row = 0; row < rows; ++row) {
        const CObjPtr<CGUIUser> contact = GetContact(row);
        if (!contact)
            continue;
        const std::u16string name = RowName(*contact);
        if (name.empty() || Folded(name[0]) != Folded(ch))
            continue;
        SelectAll(false);
        SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        EnsureVisible(row, FALSE);
        return;
    }
}

LRESULT CPhoneBookMngmntListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == OCM_MEASUREITEM) {
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kPhoneBookRowHeight;
        return TRUE;
    }
    return CHistoryBaseListCtrl::WindowProc(message, wParam, lParam);
}
