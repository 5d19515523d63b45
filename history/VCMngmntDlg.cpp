#include "history/VCMngmntDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "history/HistoryRows.h"
#include "platform/win/Format.h"
#include "services/Dialogs.h"

#include <stdexcept>

using namespace win::ui;
using hist::CVCMgrEntry;

namespace {

constexpr const WCHAR* kLogFile = u"VCMngmntDlg";

struct ViewTexts {
    const char16_t* name;
    const char16_t* title;
    const char16_t* empty;
};
constexpr ViewTexts kViews[] = {
    {u"All", u"All calls", u"No calls were found."},
    {u"Incoming", u"Incoming calls", u"No incoming calls."},
    {u"Outgoing", u"Outgoing calls", u"No outgoing calls."},
    {u"Missed", u"Missed calls", u"No missed calls."},
};

bool ShowsMissed(int view) { return view == CVCMngmntListCtrl::kViewAll || view == CVCMngmntListCtrl::kViewMissed; }

} // namespace

CVCMngmntDlg::CVCMngmntDlg() : CHistoryBaseDlg(IDD)
{
    m_nKind = kKind;
    m_nHeaderStrip = kHeaderStrip;
    m_nSelectorIcons = kSelectorIcons;
    m_nActionImage = kActionImage;
    m_nRemoveImage = kRemoveImage;
    m_bActionOnSeveral = false;
    m_nListHeight = kListHeight;
    m_ptHeading = POINT{213, 22};
    m_ptHeader = POINT{173, 6};
    m_strTitle = u"Call history";
    m_strAction = u"Start video conversation";
    m_strNoItems = u"No calls were found.";
}

CVCMngmntDlg::~CVCMngmntDlg() = default;

void CVCMngmntDlg::FillViews()
{
    for (const ViewTexts& v : kViews)
        GetSelector().AddItem(Tr(v.name), true, 0);
    m_nInitialView = CVCMngmntListCtrl::kViewMissed;
}

std::u16string CVCMngmntDlg::GetViewTitle(int view)
{
    if (view < 0 || view >= CVCMngmntListCtrl::kViews)
        return {};
    m_strNoItems = kViews[view].empty;
    return Tr(kViews[view].title);
}

std::u16string CVCMngmntDlg::GetViewHeading(int view) { return GetViewTitle(view); }

void CVCMngmntDlg::UpdateViewCounts()
{
    const hist::CHistoryMgrPtr<hist::CVCMgr> store(hist::GetVCMgr());
    GetSelector().SetItemCount(CVCMngmntListCtrl::kViewAll, static_cast<unsigned>(store->GetCount()));
    for (int kind = CVCMgrEntry::kKindIncoming; kind <= CVCMgrEntry::kKindMissed; ++kind)
        GetSelector().SetItemCount(kind, static_cast<unsigned>(store->GetKindCount(kind)));
}

void CVCMngmntDlg::InitOwnControls() { m_btnAction.show(); }

void CVCMngmntDlg::ApplyOwnTexts()
{
    m_strNoItems = u"No calls were found.";
    const std::u16string action = Tr(m_strAction);
    GdiTFont font(u"Tahoma", 11, 0);
    // Measured on the screen: a text measured on no device has no size.
    HDC screen = win::ui::GetDC(nullptr);
    const SIZE size = CDCEx(screen).MeasureText(action.c_str(), static_cast<int>(action.size()), font);
    win::ui::ReleaseDC(nullptr, screen);
    const bool wide = size.cx > kActionTextMaxWidth;
    m_nActionTextHeight = wide ? 10 : 11;
    m_btnAction.m_nTextXOffset = wide ? 25 : 0;
    m_List.ApplyColumnTexts();
}

bool CVCMngmntDlg::IsCallable(CGUIUser& c)
{
    const int presence = c.m_nPresence;
    return c.IsPhoneUser() || presence == PRESENCE_BUSY || presence == PRESENCE_ONLINE ||
           presence == PRESENCE_AWAY || c.IsMobilePushReachable();
}

void CVCMngmntDlg::UpdateButtons()
{
    CHistoryBaseDlg::UpdateButtons();
    const CVCMgrEntry* call = m_List.GetEntry(m_List.GetFirstSelected());
    if (!m_btnAction.isEnabled() || !call)
        return;
    const auto parties = HistoryUsersOf(call->m_pUsers.Get());
    if (parties.size() >= 2 || (parties.size() == 1 && !IsCallable(*parties[0])))
        m_btnAction.setEnabled(false);
}

void CVCMngmntDlg::ShowCallBox(const std::u16string& text)
{
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Video conversation history"), text, false);
    box.DoModal();
}

void CVCMngmntDlg::OnBtnAction()
{
    try {
        IMainDlgHost* host = GetMainDlgHost();
        const hist::DynObjPtr<CVCMgrEntry> call(m_List.GetEntry(m_List.GetFirstSelected()));
        if (!host || !host->MainDlg() || !call)
            return;
        const auto parties = HistoryUsersOf(call->m_pUsers.Get());
        if (parties.size() != 1)
            return;
        CGUIUser& c = *parties[0];
        switch (c.GetUserType()) {
        case USER_PHONE_NUMBER: {
            const std::u16string number = c.GetPhoneNumber(0);
            if (!number.empty())
                host->CallPhoneNumber(c.GetDisplayName(), number, true);
            else
                host->CallPhoneNumber(u"", c.GetDisplayName(), true);
            break;
        }
        case USER_MOBILE: {
            const CObjPtr<CGUIUser> owner = c.GetBaseUser();
            if (!owner)
                throw std::runtime_error("a phone entry without its contact");
            const int kind = c.GetPhoneKind();
            host->DialToNumber(owner.Get(), owner->GetPhoneNumber(kind), kind, 0, 0, true);
            break;
        }
        case USER_APPLET: ShowCallBox(Tr(u"You cannot call non-Velmo users.")); break;
        default:
            if (c.IsMobilePushReachable() || c.m_nPresence == PRESENCE_BUSY || c.m_nPresence == PRESENCE_ONLINE ||
                c.m_nPresence == PRESENCE_AWAY) {
                const CObjPtr<CGUIUsers> copy = call->m_pUsers->Clone();
                host->SetTargetUsers(kKind, copy.Get());
                host->CanAddToCall(copy.Get());
            } else {
                const std::u16string name = c.GetUserType() == USER_FACEBOOK && c.GetGuiName() == c.GetUserName()
                                                ? Tr(u"Facebook friend")
                                                : c.GetGuiName();
                ShowCallBox(win::FormatW(Tr(u"Selected user '%s' is not available online").c_str(), name.c_str()));
            }
            break;
        }
    } catch (...) {
        LogWrite(HistoryLogSite<1146>(kLogFile), u"CVCMngmntDlg::OnBtnAction()");
    }
}

void CVCMngmntDlg::OnBtnRemove()
{
    try {
        const std::vector<int> rows = HistorySelectedRows(m_List);
        if (rows.empty() ||
            !AskRemoveHistoryRows(GetSafeHwnd(), Tr(u"Velmo video call"), static_cast<int>(rows.size())))
            return;
        std::vector<hist::DynObjPtr<CVCMgrEntry>> calls;
        for (int row : rows)
            calls.emplace_back(m_List.GetEntry(row));
        const hist::CHistoryMgrPtr<hist::CVCMgr> store(hist::GetVCMgr());
        for (const auto& call : calls)
            if (call)
                call->Remove();
        store->OnChanged(0);
    } catch (...) {
    }
}

void CVCMngmntDlg::OnItemRightClick()
{
    try {
        IMainDlgHost* host = GetMainDlgHost();
        if (!host || !host->MainDlg())
            return;
        const CObjPtr<CGUIUsers> parties =
            CollectHistoryMenuUsers(m_List, [](CGUIUser& c) { return c.IsPhoneUser() || c.IsAppletUser(); });
        ShowHistoryContactMenu(*host, kKind, parties.Get(), GetSafeHwnd());
    } catch (...) {
        LogWrite(HistoryLogSite<1247>(kLogFile), u"CVCMngmntDlg::OnListItemsMouseRBtnClick");
    }
}

void CVCMngmntDlg::OnViewChanging(int oldView, int newView)
{
    hist::CVCMgr* store = hist::GetVCMgr();
    const hist::CHistoryMgrPtr<hist::CVCMgr> keep(store);
    if (!ShowsMissed(oldView)) {
        if (ShowsMissed(newView)) {
            m_bMarksPending = true;
            store->ClearNewMissed(true);
        } else if (m_bMarksPending) {
            m_bMarksPending = false;
            store->ClearNewMissedInHistory(true);
        }
        return;
    }
    m_bMarksPending = false;
    store->ClearNewMissedInHistory(false);
    store->ClearNewMissed(false);
    store->OnChanged(1);
}

LRESULT CVCMngmntDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        m_List.Detach();
        hist::CVCMgr* store = hist::GetVCMgr();
        const hist::CHistoryMgrPtr<hist::CVCMgr> keep(store);
        store->ClearNewMissed(true);
        if (m_bMarksPending) {
            store->ClearNewMissedInHistory(true);
            m_bMarksPending = false;
        }
    }
    return CHistoryBaseDlg::WindowProc(message, wParam, lParam);
}
