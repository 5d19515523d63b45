#include "history/VCMngmntListCtrl.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "history/HistoryRows.h"
#include "history/ListRowSync.h"
#include "model/JabberCtx.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/PhoneNumber.h"
#include "platform/ui/gdi/Gdi.h"
#include "services/MainDlg.h"

using namespace win::ui;
using hist::CVCMgrEntry;

namespace {

constexpr UINT kTextFlags = DT_END_ELLIPSIS | DT_NOPREFIX;

using i18n::Tr;

std::u16string Formatted(const std::u16string& number)
{
    std::u16string text;
    FormatPhoneNumber(number, text);
    return text;
}

// A social-network chat contact that has no name of its own shows as "Facebook friend".
bool IsNamelessFacebookFriend(CGUIUser& c)
{
    return c.GetUserType() == USER_FACEBOOK && c.GetGuiName() == c.GetUserName();
}

// " (mobile phone)" and the like: the kind's label after a space; nothing for another kind.
std::u16string SpacedKindLabel(CGUIUser& c)
{
    const std::u16string label = c.GetPhoneKindLabel();
    return label.empty() || label[0] == u' ' ? label : u" " + label;
}

// One party as column 1 names it.
std::u16string PartyPart(CGUIUser& c)
{
    if (c.IsPhoneUser()) {
        if (c.GetBaseUser())
            return c.GetGuiName() + SpacedKindLabel(c);
        return Formatted(c.GetGuiName());
    }
    if (IsNamelessFacebookFriend(c))
        return Tr(u"Facebook friend");
    return c.GetGuiName();
}

// The phone-kind label without its leading space.
std::u16string KindLabel(CGUIUser& c)
{
    std::u16string label = c.GetPhoneKindLabel();
    return !label.empty() && label[0] == u' ' ? label.substr(1) : label;
}

// One party's tool-tip text; `several` picks the one-line form of a phone entry.
std::u16string TipPart(CGUIUser& c, bool several)
{
    const int type = c.GetUserType();
    if (type == USER_PHONE_NUMBER) {
        const std::u16string number = c.GetPhoneNumber(0);
        return number.empty() ? Formatted(c.GetGuiName()) : c.GetGuiName() + u" " + Formatted(number);
    }
    if (type == USER_MOBILE) {
        const CObjPtr<CGUIUser> owner = c.GetBaseUser();
        if (!owner)
            return {};
        const std::u16string number = Formatted(owner->GetPhoneNumber(c.GetPhoneKind()));
        return several ? c.GetGuiName() + SpacedKindLabel(c) + u" " + number
                       : c.GetGuiName() + u"\n" + KindLabel(c) + u"\n" + number;
    }
    if (IsNamelessFacebookFriend(c))
        return Tr(u"Facebook friend");
    return c.GetGuiName();
}

// Missed first, then incoming, then outgoing; a call of no known kind last.
int KindOrder(int kind)
{
    switch (kind) {
    case CVCMgrEntry::kKindMissed: return 0;
    case CVCMgrEntry::kKindIncoming: return 1;
    case CVCMgrEntry::kKindOutgoing: return 2;
    default: return 3;
    }
}

ULONGLONG Duration(const CVCMgrEntry& e) { return e.m_ftEnd ? e.m_ftEnd - e.m_ftStart : 0; }

// The later start first, whatever the direction.
int NewestFirst(const CVCMgrEntry& a, const CVCMgrEntry& b)
{
    return a.m_ftStart > b.m_ftStart ? -1 : a.m_ftStart < b.m_ftStart ? 1 : 0;
}

} // namespace

CVCMngmntListCtrl::CVCMngmntListCtrl()
{
    m_pfnCompare = [](LPARAM a, LPARAM b, LPARAM list) {
        const auto* self = reinterpret_cast<CVCMngmntListCtrl*>(list);
        return Compare(*reinterpret_cast<CVCMgrEntry*>(a), *reinterpret_cast<CVCMgrEntry*>(b), self->GetSortColumn(),
                       self->GetSortDirection());
    };
    m_Kinds.LoadPngResource(nullptr, kKindStrip);
    m_Several.LoadPngResource(nullptr, kSeveralPicture);
    m_Phone.LoadPngResource(nullptr, kPhonePicture);
    m_Applet.LoadPngResource(nullptr, kAppletPicture);
    m_Default.LoadPngResource(nullptr, kDefaultPicture);
}

CVCMngmntListCtrl::~CVCMngmntListCtrl()
{
    if (!IsDestroyed())
        Detach();
    DetachAll();
}

bool CVCMngmntListCtrl::IsInView(int view, int kind)
{
    return view == kViewAll ? true : view >= kViewIncoming && view <= kViewMissed && kind == view;
}

std::u16string CVCMngmntListCtrl::PartyHeader(int view)
{
    return view == kViewAll ? u"From/To" : view == kViewOutgoing ? u"To" : u"From";
}

std::u16string CVCMngmntListCtrl::PartyText(const CGUIUsers* users)
{
    std::u16string out;
    for (const CObjPtr<CGUIUser>& c : HistoryUsersOf(users)) {
        if (!out.empty())
            out += u"; ";
        out += PartyPart(*c);
    }
    return out;
}

std::u16string CVCMngmntListCtrl::PartyToolTip(const CGUIUsers* users)
{
    const auto parties = HistoryUsersOf(users);
    if (parties.size() == 1)
        return TipPart(*parties[0], false);
    std::u16string out;
    for (size_t i = 0; i < parties.size(); ++i)
        out += (i ? u"\r\n" : u"") + TipPart(*parties[i], true);
    return out;
}

int CVCMngmntListCtrl::Compare(const CVCMgrEntry& a, const CVCMgrEntry& b, int column, int d)
{
    switch (column) {
    case 0: {
        const int x = KindOrder(a.GetKind()), y = KindOrder(b.GetKind());
        return x < y ? d : x > y ? -d : NewestFirst(a, b);
    }
    case 1: return -(CompareHistoryTextNoCase(PartyText(a.m_pUsers.Get()), PartyText(b.m_pUsers.Get())) * d);
    case 2: return a.m_ftStart < b.m_ftStart ? d : a.m_ftStart > b.m_ftStart ? -d : 0;
    case 3: {
        const ULONGLONG x = Duration(a), y = Duration(b);
        return x < y ? d : x > y ? -d : NewestFirst(a, b);
    }
    default: return 0;
    }
}

void CVCMngmntListCtrl::SetDefaultSortDirection(int column)
{
    m_nSortDirection = column == 1 || column == 3 ? -1 : 1;
}

CVCMgrEntry* CVCMngmntListCtrl::GetEntry(int row) const
{
    return row < 0 || row >= GetItemCount() ? nullptr : reinterpret_cast<CVCMgrEntry*>(GetItemData(row));
}

void CVCMngmntListCtrl::InsertColumns()
{
    const int view = GetCurrentView();
    InsertColumn(0, u"", LVCFMT_LEFT, 34);
    InsertColumn(1, Tr(PartyHeader(view)), LVCFMT_LEFT, 215);
    InsertColumn(2, Tr(u"Date & Time"), LVCFMT_LEFT, 110);
    if (view != kViewMissed)
        InsertColumn(3, Tr(u"Duration (min.)"), LVCFMT_LEFT, 91);
}

void CVCMngmntListCtrl::ApplyColumnTexts()
{
    const std::u16string texts[] = {Tr(PartyHeader(GetCurrentView())), Tr(u"Date & Time"), Tr(u"Duration (min.)")};
    for (int i = 1; i <= 3 && i < GetColumnCount(); ++i) {
        LVCOLUMNW column;
        column.mask = LVCF_TEXT;
        column.text = texts[i - 1];
        SetColumn(i, column);
    }
}

void CVCMngmntListCtrl::Fill()
{
    hist::CHistoryMgr<hist::CVCMgr>::Events::Attach();
    IMainDlgHost* host = GetMainDlgHost();
    IJabberCtx* jabber = host ? host->MainJabberCtx() : nullptr;
    SendMessage(WM_SETREDRAW, FALSE, 0);
    CListRowSync sync(*this, true);
    hist::GetVCMgr()->ForEach([&](CVCMgrEntry* call) {
        if (!IsInView(GetCurrentView(), call->GetKind()))
            return;
        const auto parties = HistoryUsersOf(call->m_pUsers.Get());
        if (jabber && parties.size() == 1 && parties[0]->GetUserType() == USER_REGULAR)
            jabber->GetVCard(parties[0], true);
        for (const CObjPtr<CGUIUser>& party : parties)
            party->Attach(this);
        sync.Put(call);
    });
    sync.End();
    SetSort(1, 2);
}

void CVCMngmntListCtrl::Detach()
{
    hist::CHistoryMgr<hist::CVCMgr>::Events::Detach();
    DeleteAllItems();
}

void CVCMngmntListCtrl::ReleaseItem(LPARAM itemData)
{
    auto* call = reinterpret_cast<CVCMgrEntry*>(itemData);
    if (!call)
        return;
    for (const CObjPtr<CGUIUser>& party : HistoryUsersOf(call->m_pUsers.Get()))
        party->Detach(this);
    call->Release();
}

CObjPtr<CGUIUsers> CVCMngmntListCtrl::GetItemUsers(int row)
{
    const CVCMgrEntry* call = GetEntry(row);
    return call ? call->m_pUsers : CObjPtr<CGUIUsers>();
}

void CVCMngmntListCtrl::OnNotify(CEvtBase* event)
{
    try {
        auto* changed = event && event->GetType() == CEvtUserChange::kType
                            ? dynamic_cast<CGUIUser*>(event->GetSubject())
                            : nullptr;
        for (int row = 0; changed && row < GetItemCount(); ++row) {
            const CVCMgrEntry* call = GetEntry(row);
            if (call->m_pUsers && call->m_pUsers->Lookup(changed->GetUserName()))
                RedrawItems(row, row);
        }
    } catch (...) {
    }
    CObserver::OnNotify(event);
}

void CVCMngmntListCtrl::DrawItemContent(HDC dc, int row, const RECT&)
{
    const CVCMgrEntry* call = GetEntry(row);
    if (!call)
        return;
    CDCEx out(dc);
    GdiTFont font(u"Tahoma", 11, (call->m_dwFlags & CVCMgrEntry::kFlagNewMissedInHistory) ? 1 : 0);

    RECT cell = HistoryCellRect(*this, row, 0);
    if (!m_Kinds.IsEmpty()) {
        const int w = m_Kinds.GetWidth() / 4;
        m_Kinds.DrawPart(dc, cell.left + 4, cell.top + 3, w, m_Kinds.GetHeight(), call->GetKind() * w, 0, w,
                         m_Kinds.GetHeight());
    }

    cell = HistoryCellRect(*this, row, 1);
    const auto parties = HistoryUsersOf(call->m_pUsers.Get());
    if (!parties.empty()) {
        const int x2 = cell.right - cell.left < 35 ? cell.right + 2 : cell.left + 37;
        const RECT area{cell.left + 2, cell.top + 1, x2, cell.top + 30};
        bool framed = false;
        if (parties.size() == 1) {
            CGUIUser& c = *parties[0];
            if (c.IsPhoneUser()) {
                m_Phone.DrawInRect(dc, area);
            } else if (c.IsAppletUser()) {
                m_Applet.DrawInRect(dc, area);
            } else {
                DrawHistoryFramedPicture(dc, HistoryPictureOf(c, m_Default), area);
                framed = true;
            }
        } else {
            m_Several.DrawInRect(dc, area);
        }
        const RECT text = framed ? RECT{x2 + 7, cell.top + 8, cell.right - 3, cell.top + 23}
                                 : RECT{x2 + 8, cell.top + 7, cell.right - 3, cell.top + 22};
        out.DrawPlainText(PartyText(call->m_pUsers.Get()), font, text, DT_SINGLELINE | kTextFlags, 0x000000, true);
    }

    const UINT rtl = i18n::IsRightToLeft() ? DT_RTLREADING : 0;
    cell = HistoryCellRect(*this, row, 2);
    out.DrawPlainText(call->GetStartTimeText(), font, RECT{cell.left + 2, cell.top + 2, cell.right - 3, cell.top + 27},
                      kTextFlags | rtl, 0x000000);
    if (GetColumnCount() > 3 && call->GetKind() != CVCMgrEntry::kKindMissed) {
        cell = HistoryCellRect(*this, row, 3);
        out.DrawPlainText(call->GetDurationText(), font, RECT{cell.left + 2, cell.top + 8, cell.right - 3, cell.top + 23},
                          kTextFlags | rtl, 0x000000);
    }
}

std::u16string CVCMngmntListCtrl::GetToolTipText(int row, int column)
{
    const CVCMgrEntry* call = GetEntry(row);
    return call && column == 1 ? PartyToolTip(call->m_pUsers.Get()) : std::u16string();
}
