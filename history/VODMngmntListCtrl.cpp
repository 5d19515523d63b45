#include "history/VODMngmntListCtrl.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "history/HistoryRows.h"
#include "history/ListRowSync.h"
#include "model/FormatFileSize.h"
#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Text.h"
#include "services/MainDlg.h"

#include <algorithm>

using namespace win::ui;
using hist::CVODMgrEntry;

namespace {

constexpr UINT kTextFlags = DT_END_ELLIPSIS | DT_NOPREFIX;

using i18n::Tr;

// A party as the list names it: phone contacts by their id, others by their shown name.
std::u16string PartyName(CGUIUser& user)
{
    return user.IsPhoneUser() ? user.GetUserName() : user.GetGuiName();
}

int CompareNoCase(const std::u16string& a, const std::u16string& b) { return CompareHistoryTextNoCase(a, b); }

bool HasEmailMark(const CVODMgrEntry& m)
{
    return (m.m_dwFlags & (CVODMgrEntry::kFlagEmailOnly | CVODMgrEntry::kFlagAllByEmail)) != 0;
}

} // namespace

CVODMngmntListCtrl::CVODMngmntListCtrl()
{
    m_pfnCompare = [](LPARAM a, LPARAM b, LPARAM list) {
        const auto* self = reinterpret_cast<CVODMngmntListCtrl*>(list);
        return Compare(*reinterpret_cast<CVODMgrEntry*>(a), *reinterpret_cast<CVODMgrEntry*>(b),
                       self->GetSortColumn(), self->GetSortDirection());
    };
    LoadPictures();
}

CVODMngmntListCtrl::~CVODMngmntListCtrl()
{
    if (!IsDestroyed())
        Detach();
    DetachAll();
}

void CVODMngmntListCtrl::LoadPictures()
{
    m_Status.LoadPngResource(nullptr, kStatusStrip);
    m_Default.LoadPngResource(nullptr, kDefaultPicture);
    m_Several.LoadPngResource(nullptr, kSeveralPicture);
    m_Email.LoadPngResource(nullptr, kEmailPicture);
    m_YouTube.LoadPngResource(nullptr, kYouTubePicture);
    m_Buddy.LoadPngResource(nullptr, kBuddyPicture);
}

bool CVODMngmntListCtrl::IsInView(int view, int state)
{
    switch (view) {
    case kViewReceived: return state == CVODMgrEntry::kStateReceived || state == CVODMgrEntry::kStateDownloaded;
    case kViewSent: return state == CVODMgrEntry::kStateSent;
    case kViewOutbox: return state == CVODMgrEntry::kStateOutbox;
    case kViewDraft: return state == CVODMgrEntry::kStateDraft;
    default: return false;
    }
}

std::u16string CVODMngmntListCtrl::PartyHeader(int view) { return view == kViewReceived ? u"From" : u"To"; }

std::u16string CVODMngmntListCtrl::TimeHeader(int view)
{
    return view == kViewReceived ? u"Received" : view == kViewSent ? u"Sent" : u"Created";
}

int CVODMngmntListCtrl::StatusFrame(const CVODMgrEntry& m)
{
    const int audio = (m.m_dwFlags & CVODMgrEntry::kFlagAudioOnly) ? 1 : 0;
    return audio + (HasEmailMark(m) ? 4 : m.GetState() == CVODMgrEntry::kStateReceived ? 2 : 0);
}

std::u16string CVODMngmntListCtrl::PartyNames(const CGUIUsers* users, const std::u16string& separator)
{
    std::u16string out;
    for (const CObjPtr<CGUIUser>& user : HistoryUsersOf(users)) {
        if (!out.empty())
            out += separator;
        out += PartyName(*user);
    }
    return out;
}

int CVODMngmntListCtrl::Compare(const CVODMgrEntry& a, const CVODMgrEntry& b, int column, int d)
{
    const auto byTime = [&] { return a.m_ftTime < b.m_ftTime ? d : a.m_ftTime > b.m_ftTime ? -d : 0; };
    switch (column) {
    case 0: return a.GetState() < b.GetState() ? d : a.GetState() > b.GetState() ? -d : 0;
    case 1: {
        const auto pa = HistoryUsersOf(a.m_pUsers.Get()), pb = HistoryUsersOf(b.m_pUsers.Get());
        if (pa.empty() || pb.empty())
            return 0;
        if ((pa.size() == 1) != (pb.size() == 1))
            return pa.size() == 1 ? -d : d;
        for (size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
            const int c = CompareNoCase(pa[i]->GetGuiName(), pb[i]->GetGuiName());
            if (c != 0)
                return c < 0 ? d : -d;
        }
        if (pa.size() != pb.size())
            return pa.size() < pb.size() ? d : -d;
        return byTime();
    }
    case 2: return byTime();
    case 3: {
        const int c = CompareNoCase(a.m_sSubject, b.m_sSubject);
        return c < 0 ? d : c > 0 ? -d : 0;
    }
    case 4: return a.m_nSize < b.m_nSize ? d : a.m_nSize > b.m_nSize ? -d : 0;
    default: return 0;
    }
}

void CVODMngmntListCtrl::SetDefaultSortDirection(int column)
{
    m_nSortDirection = column == 1 || column == 3 || column == 4 ? -1 : 1;
}

CVODMgrEntry* CVODMngmntListCtrl::GetEntry(int row) const
{
    return row < 0 || row >= GetItemCount() ? nullptr : reinterpret_cast<CVODMgrEntry*>(GetItemData(row));
}

void CVODMngmntListCtrl::InsertColumns()
{
    const int view = GetCurrentView();
    InsertColumn(0, u"", LVCFMT_LEFT, 40);
    InsertColumn(1, Tr(PartyHeader(view)), LVCFMT_LEFT, 127);
    InsertColumn(2, Tr(TimeHeader(view)), LVCFMT_LEFT, 105);
    InsertColumn(3, Tr(u"Short message"), LVCFMT_LEFT, 110);
    InsertColumn(4, Tr(u"Size"), LVCFMT_LEFT, 67);
}

void CVODMngmntListCtrl::ApplyColumnTexts()
{
    const int view = GetCurrentView();
    const std::u16string texts[] = {Tr(PartyHeader(view)), Tr(TimeHeader(view)), Tr(u"Short message"), Tr(u"Size")};
    for (int i = 1; i <= 4 && i < GetColumnCount(); ++i) {
        LVCOLUMNW column;
        column.mask = LVCF_TEXT;
        column.text = texts[i - 1];
        SetColumn(i, column);
    }
}

void CVODMngmntListCtrl::Fill()
{
    hist::CHistoryMgr<hist::CVODMgr>::Events::Attach();
    hist::CVODMgr* store = hist::GetVODMgr();
    IMainDlgHost* host = GetMainDlgHost();
    IJabberCtx* jabber = host ? host->MainJabberCtx() : nullptr;
    SendMessage(WM_SETREDRAW, FALSE, 0);
    {
        CListRowSync sync(*this, true);
        store->ForEach([&](CVODMgrEntry* m) {
            if (!IsInView(GetCurrentView(), m->GetState()))
                return;
            const auto parties = HistoryUsersOf(m->m_pUsers.Get());
            if (jabber && parties.size() == 1 && parties[0]->GetUserType() == USER_REGULAR &&
                !(m->m_dwFlags & CVODMgrEntry::kFlagAllByEmail))
                jabber->GetVCard(parties[0], true);
            for (const CObjPtr<CGUIUser>& party : parties)
                party->Attach(this);
            sync.Put(m);
        });
        sync.End();
        SetSort(1, 2);
    }
}

void CVODMngmntListCtrl::Detach()
{
    hist::CHistoryMgr<hist::CVODMgr>::Events::Detach();
    DeleteAllItems();
}

void CVODMngmntListCtrl::ReleaseItem(LPARAM itemData)
{
    auto* m = reinterpret_cast<CVODMgrEntry*>(itemData);
    if (!m)
        return;
    for (const CObjPtr<CGUIUser>& party : HistoryUsersOf(m->m_pUsers.Get()))
        party->Detach(this);
    m->Release();
}

CObjPtr<CGUIUsers> CVODMngmntListCtrl::GetItemUsers(int row)
{
    const CVODMgrEntry* m = GetEntry(row);
    return m ? m->m_pUsers : CObjPtr<CGUIUsers>();
}

void CVODMngmntListCtrl::OnNotify(CEvtBase* event)
{
    try {
        if (event && event->GetType() == CEvtUserChange::kType) {
            auto* changed = dynamic_cast<CGUIUser*>(event->GetSubject());
            for (int row = 0; changed && row < GetItemCount(); ++row)
                for (const CObjPtr<CGUIUser>& party : HistoryUsersOf(GetEntry(row)->m_pUsers.Get()))
                    if (party.Get() == changed) {
                        RedrawItems(row, row);
                        break;
                    }
        }
    } catch (...) {
    }
    CObserver::OnNotify(event);
}

void CVODMngmntListCtrl::DrawItemContent(HDC dc, int row, const RECT&)
{
    const CVODMgrEntry* m = GetEntry(row);
    if (!m)
        return;
    CDCEx out(dc);
    const bool bold = m->GetState() == CVODMgrEntry::kStateReceived;
    const COLORREF colour = m->IsInUse() ? kInUseText : 0x000000;
    GdiTFont font(u"Tahoma", 11, bold ? 1 : 0);
    const int inset = bold ? 2 : 0;

    RECT cell = HistoryCellRect(*this, row, 0);
    if (!m_Status.IsEmpty())
        m_Status.DrawPart(dc, cell.left + 4, cell.top + 3, kStatusFrameWidth, m_Status.GetHeight(),
                          StatusFrame(*m) * kStatusFrameWidth, 0, kStatusFrameWidth, m_Status.GetHeight());

    cell = HistoryCellRect(*this, row, 1);
    const auto parties = HistoryUsersOf(m->m_pUsers.Get());
    if (!parties.empty()) {
        const int right = cell.right - cell.left < 35 ? cell.right + 2 : cell.left + 37;
        const RECT area{cell.left + 2, cell.top + 1, right, cell.top + 30};
        const auto emailHalf = [&] {
            if (!m_Email.IsEmpty())
                m_Email.DrawPart(dc, area.left, area.top, m_Email.GetWidth() / 2, m_Email.GetHeight(), 0, 0,
                                 m_Email.GetWidth() / 2, m_Email.GetHeight());
        };
        std::u16string text;
        if (parties.size() == 1) {
            CGUIUser& c = *parties[0];
            if (c.IsYouTubeUser())
                DrawHistoryFramedPicture(dc, m_YouTube, area);
            else if (c.IsBuddyUser())
                DrawHistoryFramedPicture(dc, m_Buddy, area);
            else if (HasEmailMark(*m))
                emailHalf();
            else
                DrawHistoryFramedPicture(dc, HistoryPictureOf(c, m_Default), area);
            text = c.IsYouTubeUser() ? std::u16string(u"YouTube") : PartyName(c);
        } else {
            if (HasEmailMark(*m))
                emailHalf();
            else
                DrawHistoryFramedPicture(dc, m_Several, area);
            text = PartyNames(m->m_pUsers.Get(), u"; ");
        }
        out.DrawPlainText(text, font, RECT{cell.left + 43, cell.top + 5, cell.right - (bold ? 4 : 2), cell.bottom},
                          DT_SINGLELINE | DT_VCENTER | kTextFlags, colour);
    }

    cell = HistoryCellRect(*this, row, 2);
    cell.right -= inset;
    out.DrawPlainText(m->GetTimeText(), font, cell, kTextFlags, colour);

    cell = HistoryCellRect(*this, row, 3);
    cell.right -= inset;
    if (m->m_sSubject.find_first_of(u"\r\n") != std::u16string::npos)
        out.DrawPlainText(m->m_sSubject, font, RECT{cell.left + 2, cell.top + 3, cell.right, cell.bottom}, kTextFlags,
                          colour);
    else
        out.DrawPlainText(m->m_sSubject, font, RECT{cell.left + 2, cell.top + 5, cell.right, cell.bottom},
                          DT_SINGLELINE | DT_VCENTER | kTextFlags, colour);

    cell = HistoryCellRect(*this, row, 4);
    cell.right -= inset;
    out.DrawPlainText(FormatFileSize(m->m_nSize), font, RECT{cell.left + 4, cell.top + 5, cell.right, cell.bottom},
                      DT_SINGLELINE | DT_VCENTER | kTextFlags, colour);
}

std::u16string CVODMngmntListCtrl::GetToolTipText(int row, int column)
{
    const CVODMgrEntry* m = GetEntry(row);
    if (!m)
        return {};
    if (column == 1)
        return PartyNames(m->m_pUsers.Get(), u"\n");
    if (column == 3) {
        std::u16string subject = m->m_sSubject;
        std::replace_if(subject.begin(), subject.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }, u' ');
        return subject;
    }
    return {};
}
