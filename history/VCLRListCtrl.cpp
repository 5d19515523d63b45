#include "history/VCLRListCtrl.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "history/ListRowSync.h"
#include "model/GUIUser.h"
#include "model/MsgCatalog.h"
#include "model/PhoneNumber.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <algorithm>

using hist::CVCLRMgr;
using hist::CVCLRMgrEntry;
using namespace win::ui;

namespace {

const LogSite* NotifyFailedSite()
{
    static const LogSite site{LogTag("hist"), u"VCLRMngmtDlg", 232, LOG_ERROR};
    return &site;
}

std::u16string Formatted(const std::u16string& number)
{
    std::u16string text;
    FormatPhoneNumber(number, text);
    return text;
}

int CompareNoCase(const std::u16string& a, const std::u16string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = win::WCharToLower(a[i]), y = win::WCharToLower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The participants in the collection's order.
std::vector<CObjPtr<CGUIUser>> Participants(const CVCLRMgrEntry* entry)
{
    std::vector<CObjPtr<CGUIUser>> out;
    if (!entry || !entry->m_pUsers)
        return out;
    for (size_t i = 0; CObjPtr<CGUIUser> u = entry->m_pUsers->GetAt(i); ++i)
        out.push_back(u);
    return out;
}

// The phone-kind text with its leading blank (empty for another kind).
std::u16string KindSuffix(CGUIUser& user)
{
    const std::u16string label = user.GetPhoneKindLabel();
    return label.empty() ? label : u" " + label;
}

} // namespace

CVCLRListCtrl::CVCLRListCtrl()
{
    m_States.LoadPngResource(nullptr, kStateStrip);
    m_pfnCompare = &CVCLRListCtrl::CompareItems;
}

CVCLRListCtrl::~CVCLRListCtrl()
{
    if (!IsDestroyed())
        DeleteAllItems();
    DetachAll();
    if (m_pStore) {
        m_pStore = nullptr;
        hist::CHistoryMgr<CVCLRMgr>::Events::Detach();
    }
}

// ---- views and texts -----------------------------------------------------------------------------

bool CVCLRListCtrl::IsInView(const CVCLRMgrEntry* entry, int view)
{
    const int s = entry->m_nStatus;
    switch (view) {
    case kViewLocal: return s != CVCLRMgrEntry::kStatusFailed && s != CVCLRMgrEntry::kStatusLive && !entry->m_sName.empty();
    case kViewInProcess: return s == CVCLRMgrEntry::kStatusFailed || s == CVCLRMgrEntry::kStatusLive;
    case kViewUploading:
        return s == CVCLRMgrEntry::kStatusUploading || s == CVCLRMgrEntry::kStatusUploadStopped ||
               s == CVCLRMgrEntry::kStatusUploaded;
    case kViewUploaded: return s == CVCLRMgrEntry::kStatusOnServer || s == CVCLRMgrEntry::kStatusDownloading;
    default: return false;
    }
}

int CVCLRListCtrl::GetStateImageIndex(const CVCLRMgrEntry* entry) const
{
    switch (entry->m_nStatus) {
    case CVCLRMgrEntry::kStatusOnServer:
    case CVCLRMgrEntry::kStatusDownloading: return 3;
    case CVCLRMgrEntry::kStatusFailed: return 2;
    case CVCLRMgrEntry::kStatusLive: return 1;
    default: break;
    }
    if (m_nCurrentView == kViewUploading) {
        switch (entry->m_nStatus) {
        case CVCLRMgrEntry::kStatusUploading: return 4;
        case CVCLRMgrEntry::kStatusUploaded: return 5; // paused
        case CVCLRMgrEntry::kStatusUploadStopped: return 6;
        default: break;
        }
    }
    return 0;
}

std::u16string CVCLRListCtrl::GetShownName(const CVCLRMgrEntry* entry) const
{
    return m_nCurrentView == kViewUploading || m_nCurrentView == kViewUploaded ? entry->m_sTitle : entry->m_sName;
}

std::u16string CVCLRListCtrl::BuildParticipantsText(const CVCLRMgrEntry* entry)
{
    std::u16string text;
    for (const CObjPtr<CGUIUser>& user : Participants(entry)) {
        if (!text.empty())
            text += u"; ";
        const int type = user->GetUserType();
        if (type == USER_PHONE_NUMBER || type == USER_MOBILE) {
            if (user->GetBaseUser())
                text += user->GetGuiName() + KindSuffix(*user);
            else
                text += Formatted(user->GetGuiName());
        } else {
            text += user->GetGuiName();
        }
    }
    return text;
}

std::u16string CVCLRListCtrl::BuildParticipantsToolTip(const CVCLRMgrEntry* entry)
{
    const std::vector<CObjPtr<CGUIUser>> users = Participants(entry);
    auto ownerNumber = [](CGUIUser& user, CGUIUser& owner) {
        return Formatted(owner.GetPhoneNumber(user.GetPhoneKind()));
    };
    if (users.size() == 1) {
        CGUIUser& user = *users.front();
        const int type = user.GetUserType();
        if (type == USER_PHONE_NUMBER)
            return Formatted(user.GetGuiName());
        if (type == USER_MOBILE) {
            const CObjPtr<CGUIUser> owner = user.GetBaseUser();
            if (!owner)
                return {};
            return user.GetGuiName() + u"\n" + user.GetPhoneKindLabel() + u"\n" + ownerNumber(user, *owner);
        }
        return user.GetGuiName();
    }
    std::u16string tip;
    for (size_t i = 0; i < users.size(); ++i) {
        if (i)
            tip += u"\r\n";
        CGUIUser& user = *users[i];
        const int type = user.GetUserType();
        if (type == USER_PHONE_NUMBER) {
            tip += Formatted(user.GetGuiName());
        } else if (type == USER_MOBILE) {
            if (const CObjPtr<CGUIUser> owner = user.GetBaseUser())
                tip += user.GetGuiName() + KindSuffix(user) + u" " + ownerNumber(user, *owner);
        } else {
            tip += user.GetGuiName();
        }
    }
    return tip;
}

CVCLRMgrEntry* CVCLRListCtrl::GetEntry(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<CVCLRMgrEntry*>(GetItemData(row));
}

// ---- sorting -------------------------------------------------------------------------------------

void CVCLRListCtrl::SetDefaultSortDirection(int column) { m_nSortDirection = column == 1 || column == 3 ? -1 : 1; }

int CVCLRListCtrl::CompareItems(LPARAM a, LPARAM b, LPARAM list)
{
    const auto* self = reinterpret_cast<const CVCLRListCtrl*>(list);
    const auto* x = reinterpret_cast<const CVCLRMgrEntry*>(a);
    const auto* y = reinterpret_cast<const CVCLRMgrEntry*>(b);
    const int d = self->m_nSortDirection;
    auto byDate = [&] { return x->m_ftTime > y->m_ftTime ? -d : x->m_ftTime < y->m_ftTime ? d : 0; };
    switch (self->m_nSortColumn) {
    case 0: {
        const int i = self->GetStateImageIndex(x), j = self->GetStateImageIndex(y);
        return i < j ? d : i > j ? -d : 0;
    }
    case 1: return -(CompareNoCase(self->GetShownName(x), self->GetShownName(y)) * d);
    case 2: return byDate();
    case 3: return x->m_nDuration < y->m_nDuration ? d : x->m_nDuration > y->m_nDuration ? -d : byDate();
    case 4: return -(CompareNoCase(BuildParticipantsText(x), BuildParticipantsText(y)) * d);
    default: return 0;
    }
}

// ---- input ---------------------------------------------------------------------------------------

LRESULT CVCLRListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    constexpr WPARAM kVkF2 = 0x71;
    if (message == WM_KEYDOWN && wParam == kVkF2) {
        if (Window* parent = GetParentWindow())
            parent->SendMessage(WM_KEYDOWN, wParam, lParam);
        return 0;
    }
    return CHistoryBaseListCtrl::WindowProc(message, wParam, lParam);
}

// ---- filling -------------------------------------------------------------------------------------

void CVCLRListCtrl::InsertColumns()
{
    InsertColumn(0, u"", LVCFMT_LEFT, 44);
    InsertColumn(1, i18n::MsgCatalog::GetText(u"File name"), LVCFMT_LEFT, 112);
    InsertColumn(2, i18n::MsgCatalog::GetText(u"Date & Time"), LVCFMT_LEFT, 112);
    InsertColumn(3, i18n::MsgCatalog::GetText(u"Duration (min.)"), LVCFMT_LEFT, 90);
    InsertColumn(4, i18n::MsgCatalog::GetText(u"Participants"), LVCFMT_LEFT, 80);
}

void CVCLRListCtrl::Fill()
{
    CVCLRMgr* store = hist::GetVCLRMgr();
    const hist::CHistoryMgrPtr<CVCLRMgr> keep(store);
    if (store->m_bNeedsServerRefresh) {
        store->m_bNeedsServerRefresh = false;
        if (Window* parent = GetParentWindow())
            parent->SendMessage(WM_STATESTATIC_CLICK, 0, 0);
    }
    if (!m_pStore) {
        hist::CHistoryMgr<CVCLRMgr>::Events::Attach();
        m_pStore = store;
    }
    SendMessage(WM_SETREDRAW, FALSE);
    {
        CListRowSync sync(*this, true);
        store->ForEach([&](CVCLRMgrEntry* e) {
            if (!IsInView(e, m_nCurrentView))
                return;
            WatchParticipants(e, true);
            sync.Put(e);
        });
    }
    if (m_nCurrentView == m_nLastView) {
        SortByColumn(m_nSortColumn, true);
    } else {
        m_nLastView = m_nCurrentView;
        SetSort(1, 2);
    }
    Invalidate();
}

void CVCLRListCtrl::Detach()
{
    if (m_pStore) {
        m_pStore = nullptr;
        hist::CHistoryMgr<CVCLRMgr>::Events::Detach();
    }
    DeleteAllItems();
}

void CVCLRListCtrl::ReleaseItem(LPARAM itemData)
{
    auto* entry = reinterpret_cast<CVCLRMgrEntry*>(itemData);
    if (!entry)
        return;
    WatchParticipants(entry, false);
    entry->Release();
}

void CVCLRListCtrl::WatchParticipants(CVCLRMgrEntry* entry, bool watch)
{
    for (const CObjPtr<CGUIUser>& user : Participants(entry)) {
        if (watch)
            user->Attach(this);
        else
            user->Detach(this);
    }
}

void CVCLRListCtrl::OnNotify(CEvtBase* event)
{
    try {
        if (event && event->GetType() == CEvtUserChange::kType) {
            auto* user = dynamic_cast<CGUIUser*>(event->GetSubject());
            if (user) {
                const std::u16string name = user->GetUserName();
                for (int row = 0, n = GetItemCount(); row < n; ++row) {
                    const CVCLRMgrEntry* entry = GetEntry(row);
                    if (entry && entry->m_pUsers && entry->m_pUsers->Lookup(name)) {
                        RedrawRow(row);
                        break;
                    }
                }
            }
        }
    } catch (...) {
        LogWrite(NotifyFailedSite(), u"CVCLRListCtrl::OnNotify()");
    }
    CObserver::OnNotify(event);
}

// ---- painting ------------------------------------------------------------------------------------

std::u16string CVCLRListCtrl::GetToolTipText(int row, int column)
{
    const CVCLRMgrEntry* entry = GetEntry(row);
    if (!entry)
        return {};
    if (column == 1)
        return GetShownName(entry) + u"\n" + entry->GetStatusText();
    if (column == 4)
        return BuildParticipantsToolTip(entry);
    return {};
}

void CVCLRListCtrl::DrawItemContent(HDC dc, int row, const RECT& rect)
{
    const CVCLRMgrEntry* entry = GetEntry(row);
    if (!entry)
        return;
    CDCEx out(dc);
    GdiTFont font(u"Tahoma", 11, 0);
    constexpr UINT kFormat = DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
    const bool open = entry->m_nPlayer != 0;
    const COLORREF text = open ? kOpenInPlayer : 0x000000;
    for (int column = 0, n = GetColumnCount(); column < n; ++column) {
        RECT c{};
        if (!GetSubItemRect(row, column, &c))
            continue;
        c.top = rect.top;
        c.bottom = rect.bottom;
        switch (column) {
        case 0: {
            if (m_States.IsEmpty())
                break;
            const int w = std::min<int>(c.right - c.left, kFrameWidth);
            const int h = std::min<int>(c.bottom - c.top, kFrameHeight);
            const int frame = m_States.GetWidth() / kStateFrames;
            m_States.DrawPart(dc, c.left, c.top, w, h, frame * GetStateImageIndex(entry), 0, w, h);
            break;
        }
        case 1: {
            const bool dim = entry->m_nStatus == CVCLRMgrEntry::kStatusFailed || entry->m_nStatus == CVCLRMgrEntry::kStatusLive;
            out.DrawPlainText(GetShownName(entry), font, RECT{c.left + 2, c.top + 2, c.right - 3, c.top + 17}, kFormat,
                              open ? kOpenInPlayer : dim ? kNotConverted : 0x000000);
            out.DrawPlainText(entry->GetStatusText(), font, RECT{c.left + 2, c.top + 17, c.right - 3, c.top + 32},
                              kFormat, text);
            break;
        }
        case 2:
            out.DrawPlainText(entry->GetDateText(), font, RECT{c.left + 2, c.top + 2, c.right - 3, c.top + 27}, kFormat,
                              text);
            break;
        case 3:
            out.DrawPlainText(entry->GetDurationText(), font, RECT{c.left + 2, c.top + 8, c.right - 3, c.top + 23},
                              kFormat, text);
            break;
        case 4:
            out.DrawPlainText(BuildParticipantsText(entry), font, RECT{c.left + 7, c.top + 6, c.right - 3, c.top + 21},
                              kFormat, text);
            break;
        default: break;
        }
    }
}
