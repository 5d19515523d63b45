#include "history/FilesMngmntListCtrl.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "history/HistoryRows.h"
#include "history/ListRowSync.h"
#include "model/FormatFileSize.h"
#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/VCMgr.h"
#include "platform/ui/gdi/Gdi.h"
#include "services/MainDlg.h"

using namespace win::ui;
using hist::CFilesMgrEntry;

namespace {

constexpr UINT kTextFlags = DT_END_ELLIPSIS | DT_NOPREFIX;

using i18n::Tr;

constexpr const char16_t* kHeaders[] = {u"From", u"Date & Time", u"Files", u"Size"};

} // namespace

CFilesMngmntListCtrl::CFilesMngmntListCtrl()
{
    m_pfnCompare = [](LPARAM a, LPARAM b, LPARAM list) {
        const auto* self = reinterpret_cast<CFilesMngmntListCtrl*>(list);
        return Compare(*reinterpret_cast<CFilesMgrEntry*>(a), *reinterpret_cast<CFilesMgrEntry*>(b),
                       self->GetSortColumn(), self->GetSortDirection());
    };
    m_File.LoadPngResource(nullptr, kFileIcon);
    m_FileInUse.LoadPngResource(nullptr, kFileInUseIcon);
    m_Default.LoadPngResource(nullptr, kDefaultPicture);
    m_Overlay.LoadPngResource(nullptr, kInUseOverlay);
}

CFilesMngmntListCtrl::~CFilesMngmntListCtrl()
{
    if (!IsDestroyed())
        Detach();
    DetachAll();
}

std::u16string CFilesMngmntListCtrl::FileNames(const CFilesMgrEntry& offer, const std::u16string& separator)
{
    std::u16string out;
    for (const auto& file : offer.m_Files) {
        if (!out.empty())
            out += separator;
        out += file.m_sName;
    }
    return out;
}

int CFilesMngmntListCtrl::Compare(const CFilesMgrEntry& a, const CFilesMgrEntry& b, int column, int d)
{
    const auto order = [d](int c) { return c < 0 ? d : c > 0 ? -d : 0; };
    switch (column) {
    case 1: {
        // A row without a sender has the empty name: it comes before every named one.
        const std::u16string na = a.m_pUser ? a.m_pUser->GetGuiName() : std::u16string();
        const std::u16string nb = b.m_pUser ? b.m_pUser->GetGuiName() : std::u16string();
        return order(CompareHistoryTextNoCase(na, nb));
    }
    case 2: return order(a.m_ftTime < b.m_ftTime ? -1 : a.m_ftTime > b.m_ftTime ? 1 : 0);
    case 3: return order(CompareHistoryTextNoCase(FileNames(a, u"; "), FileNames(b, u"; ")));
    case 4: return order(a.m_nSize < b.m_nSize ? -1 : a.m_nSize > b.m_nSize ? 1 : 0);
    default: return 0;
    }
}

void CFilesMngmntListCtrl::SetDefaultSortDirection(int column)
{
    m_nSortDirection = column == 1 || column == 3 || column == 4 ? -1 : 1;
}

CFilesMgrEntry* CFilesMngmntListCtrl::GetEntry(int row) const
{
    return row < 0 || row >= GetItemCount() ? nullptr : reinterpret_cast<CFilesMgrEntry*>(GetItemData(row));
}

void CFilesMngmntListCtrl::InsertColumns()
{
    InsertColumn(0, u"", LVCFMT_LEFT, 33);
    const int widths[] = {127, 100, 119, 70};
    for (int i = 0; i < 4; ++i)
        InsertColumn(i + 1, Tr(kHeaders[i]), LVCFMT_LEFT, widths[i]);
}

void CFilesMngmntListCtrl::ApplyColumnTexts()
{
    for (int i = 1; i <= 4 && i < GetColumnCount(); ++i) {
        LVCOLUMNW column;
        column.mask = LVCF_TEXT;
        column.text = Tr(kHeaders[i - 1]);
        SetColumn(i, column);
    }
}

void CFilesMngmntListCtrl::Fill()
{
    hist::CHistoryMgr<hist::CFilesMgr>::Events::Attach();
    IMainDlgHost* host = GetMainDlgHost();
    IJabberCtx* jabber = host && host->MainDlg() ? host->MainJabberCtx() : nullptr;
    SendMessage(WM_SETREDRAW, FALSE, 0);
    CListRowSync sync(*this, true);
    hist::GetFilesMgr()->ForEach([&](CFilesMgrEntry* offer) {
        if (offer->m_pUser && offer->m_pUser->GetUserType() == USER_REGULAR) {
            offer->m_pUser->Attach(this);
            if (jabber)
                jabber->GetVCard(offer->m_pUser, true);
        }
        sync.Put(offer);
    });
    sync.End();
    SetSort(1, 2);
}

void CFilesMngmntListCtrl::Detach()
{
    hist::CHistoryMgr<hist::CFilesMgr>::Events::Detach();
    DeleteAllItems();
}

void CFilesMngmntListCtrl::ReleaseItem(LPARAM itemData)
{
    auto* offer = reinterpret_cast<CFilesMgrEntry*>(itemData);
    if (!offer)
        return;
    if (offer->m_pUser)
        offer->m_pUser->Detach(this);
    offer->Release();
}

CObjPtr<CGUIUsers> CFilesMngmntListCtrl::GetItemUsers(int row)
{
    const CFilesMgrEntry* offer = GetEntry(row);
    if (!offer || !offer->m_pUser)
        return {};
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(offer->m_pUser->GetUserName(), offer->m_pUser);
    return users;
}

void CFilesMngmntListCtrl::OnNotify(CEvtBase* event)
{
    try {
        auto* changed = event && event->GetType() == CEvtUserChange::kType
                            ? dynamic_cast<CGUIUser*>(event->GetSubject())
                            : nullptr;
        for (int row = 0; changed && row < GetItemCount(); ++row) {
            const CFilesMgrEntry* offer = GetEntry(row);
            if (offer->m_pUser && offer->m_pUser->GetJid() == changed->GetJid())
                RedrawItems(row, row);
        }
    } catch (...) {
    }
    CObserver::OnNotify(event);
}

void CFilesMngmntListCtrl::DrawItemContent(HDC dc, int row, const RECT&)
{
    const CFilesMgrEntry* offer = GetEntry(row);
    if (!offer)
        return;
    CDCEx out(dc);
    const bool inUse = offer->IsInUse();
    const COLORREF colour = inUse ? kInUseText : 0x000000;
    GdiTFont font(u"Tahoma", 11, 0);

    RECT cell = HistoryCellRect(*this, row, 0);
    const BitmapCore& icon = inUse ? m_FileInUse : m_File;
    if (!icon.IsEmpty())
        icon.DrawAt(dc, cell.left + 1, cell.top + 4);

    cell = HistoryCellRect(*this, row, 1);
    if (offer->m_pUser) {
        const int right = cell.right - cell.left < 35 ? cell.right + 2 : cell.left + 37;
        const RECT frame{cell.left + 2, cell.top + 1, right, cell.top + 30};
        DrawHistoryFramedPicture(dc, HistoryPictureOf(*offer->m_pUser, m_Default), frame);
        if (inUse && !m_Overlay.IsEmpty())
            m_Overlay.Draw(dc, frame.left + 1, frame.top + 1, frame.right - frame.left - 2, frame.bottom - frame.top - 2);
        const int dy = inUse ? 1 : 0;
        out.DrawPlainText(offer->m_pUser->GetGuiName(), font,
                          RECT{frame.right + 7, cell.top + 8 + dy, cell.right - 3, cell.top + 23 + dy},
                          DT_SINGLELINE | kTextFlags, colour);
    }

    cell = HistoryCellRect(*this, row, 2);
    out.DrawPlainText(hist::FileTimeText(offer->m_ftTime), font,
                      RECT{cell.left + 2, cell.top + 2, cell.right - 3, cell.top + 27}, kTextFlags, colour);
    cell = HistoryCellRect(*this, row, 3);
    out.DrawPlainText(FileNames(*offer, u"; "), font, RECT{cell.left + 2, cell.top + 8, cell.right - 3, cell.top + 23},
                      DT_SINGLELINE | kTextFlags, colour);
    cell = HistoryCellRect(*this, row, 4);
    out.DrawPlainText(FormatFileSize(offer->m_nSize), font,
                      RECT{cell.left + 2, cell.top + 8, cell.right - 3, cell.top + 23}, DT_SINGLELINE | kTextFlags,
                      colour);
}

std::u16string CFilesMngmntListCtrl::GetToolTipText(int row, int column)
{
    const CFilesMgrEntry* offer = GetEntry(row);
    if (!offer)
        return {};
    if (column == 1)
        return offer->m_pUser ? offer->m_pUser->GetGuiName() : std::u16string();
    if (column == 3)
        return FileNames(*offer, u"\r\n");
    return {};
}
