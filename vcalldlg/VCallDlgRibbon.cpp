// The call window's ribbon commands and view modes: the entry the user chose in the ribbon, the top
// button press, the operations behind the entries (also reached from the menus and toolbar links), the
// 3D and flat views, the render target, the F11 key and the addresses render engines ask to open.
#include "vcalldlg/VCallDlg.h"
#include "vcalldlg/VCAppBar.h"

#include "model/BitmapCore.h"
#include "model/MsgCatalog.h"
#include "platform/ui/OpenAddress.h"
#include "rosterui/AddContactsDlg.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/Ribbon.h"

#include <thread>

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

constexpr int kVirtualKeyF11 = 122;
// The chat module's value for a chat opened from the call window.
constexpr DWORD kRibbonChatFromCall = 20;
// The video modes of call control.
constexpr int kModeStandard = 0, kRibbonModeHigh = 1, kRibbonModeHD = 2, kModeLow = 3;

bool SameNoCase(const std::u16string& a, const char16_t* b)
{
    return QString::fromUtf16(a.c_str()).compare(QString::fromUtf16(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- The ribbon's messages ------------------------------------------------------------------------

LRESULT CVCallDlg::OnRibbonItem(WPARAM, LPARAM)
{
    // The entry's id travels as the message's owned payload; it is gone with the message.
    const std::shared_ptr<std::u16string> id = CallUiText();
    if (m_pRibbon)
        m_pRibbon->ResetButtons();
    if (!id)
        return 0;
    try {
        RunRibbonEntry(*id);
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CVCallDlg::OnRibbonItem");
    }
    return 0;
}

void CVCallDlg::RunRibbonEntry(const std::u16string& id)
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (SameNoCase(id, u"RIBBON_ITEM_CONTACTS")) {
        ShowAddToCallPanel(CAddContactsDlg::PAGE_CONTACTS, nullptr, u"");
    } else if (SameNoCase(id, u"RIBBON_ITEM_PHONE")) {
        if (IMainDlgHost* host = GetMainDlgHost())
            host->CloseContactListPopup();
        ShowAddToCallPanel(CAddContactsDlg::PAGE_PHONE, nullptr, u"");
    } else if (SameNoCase(id, u"RIBBON_ITEM_CALL ME LINK")) {
        ShowAddToCallPanel(CAddContactsDlg::PAGE_CALLME_LINK, nullptr, u"");
    } else if (SameNoCase(id, u"RIBBON_ITEM_MODERATOR PANEL")) {
        OpenModeratorPanel();
    } else if (SameNoCase(id, u"RIBBON_ITEM_BROADCAST")) {
        ToggleBroadcast();
    } else if (SameNoCase(id, u"RIBBON_ITEM_3D")) {
        SetView3D(true);
    } else if (SameNoCase(id, u"RIBBON_ITEM_2D")) {
        SetView3D(false);
    } else if (SameNoCase(id, u"RIBBON_ITEM_FULL SCREEN")) {
        ReacquireRenderService();
        if (m_pRenderMgr && !m_RenderWnd.IsDestroyed())
            m_pRenderMgr->SetFullScreenMode(m_RenderWnd.GetSafeHwnd(), nullptr, true, true, false);
    } else if (SameNoCase(id, u"RIBBON_ITEM_SIDEBAR")) {
        ShowSideBar(true);
    } else if (SameNoCase(id, u"RIBBON_ITEM_CHAT")) {
        OpenChat();
    } else if (SameNoCase(id, u"RIBBON_ITEM_RECORD")) {
        ToggleRecording();
    } else if (SameNoCase(id, u"RIBBON_ITEM_TAKE SNAPSHOT")) {
        OnTakeSnapshot();
    } else if (SameNoCase(id, u"RIBBON_ITEM_SCREEN SHARING")) {
        ToggleScreenSharing();
    } else if (SameNoCase(id, u"RIBBON_ITEM_DIALPAD")) {
        ToggleDialerPanel();
    } else if (SameNoCase(id, u"RIBBON_ITEM_LOW RESOLUTION")) {
        if (mgr)
            mgr->SetMeRenderMode(kModeLow, false, true);
    } else if (SameNoCase(id, u"RIBBON_ITEM_STANDARD RESOLUTION")) {
        if (mgr)
            mgr->SetMeRenderMode(kModeStandard, false, true);
    } else if (SameNoCase(id, u"RIBBON_ITEM_HIGH RESOLUTION")) {
        if (!ConfirmHighQuality())
            return;
        const CObjPtr<CVCUser> own = mgr ? mgr->GetSelfUser() : CObjPtr<CVCUser>();
        if (!own || own->m_Status.VideoQuality() != kRibbonModeHigh)
            SetVideoQuality(kRibbonModeHigh);
    } else if (SameNoCase(id, u"RIBBON_ITEM_HD")) {
        if (!ConfirmHighQuality())
            return;
        const CObjPtr<CVCUser> own = mgr ? mgr->GetSelfUser() : CObjPtr<CVCUser>();
        if (own && own->m_Status.VideoQuality() == kRibbonModeHD)
            return;
        SetVideoQuality(kRibbonModeHD);
    }
}

LRESULT CVCallDlg::OnRibbonButton(WPARAM, LPARAM)
{
    setFocus();
    if (m_pAddContactsDlg && !m_pAddContactsDlg->IsDestroyed())
        m_pAddContactsDlg->PostMessage(WM_CLOSE, 0, 0);
    return 0;
}

// ---- The add-to-call panel ------------------------------------------------------------------------

void CVCallDlg::CloseAddToCallPanel()
{
    auto* panel = dynamic_cast<CAddContactsDlg*>(m_pAddContactsDlg);
    if (panel && !panel->IsDestroyed() && (panel->m_nPages & CAddContactsDlg::PAGE_PHONE))
        panel->SendMessage(WM_CLOSE, 0, 0);
    else if (m_pSideBar && !m_pSideBar->IsDestroyed() && m_pSideBar->isVisible())
        // While the side bar shows, the telephone page is the one docked beside the bar.
        m_pSideBar->CloseAddContactsPhonePage();
    m_pAddContactsDlg = nullptr;
}

void CVCallDlg::OnCallMeLink(const std::u16string& text, int value)
{
    if (auto* panel = dynamic_cast<CAddContactsDlg*>(m_pAddContactsDlg); panel && !panel->IsDestroyed())
        panel->SetPageLink(text, value);
    // The side bar's docked panel shows the link too, also while the bar is kept hidden.
    if (m_pSideBar && !m_pSideBar->IsDestroyed())
        m_pSideBar->SetAddContactsLink(text, value);
}

void CVCallDlg::ForwardToAddContacts(int value)
{
    if (auto* panel = dynamic_cast<CAddContactsDlg*>(m_pAddContactsDlg); panel && !panel->IsDestroyed())
        if (panel->m_phonePage)
            panel->SetDialerCountry(value);
}

void CVCallDlg::RefreshAddContactsCredits()
{
    if (auto* panel = dynamic_cast<CAddContactsDlg*>(m_pAddContactsDlg); panel && !panel->IsDestroyed())
        if (panel->m_phonePage)
            panel->m_phonePage->LayoutCredits();
}

// ---- The operations behind the entries -------------------------------------------------------------

void CVCallDlg::OpenChat()
{
    IMainDlgHost* host = GetMainDlgHost();
    if (!host)
        return;
    CObjPtr<CGUIUsers> users = CollectCallWindowUsers();
    if (!host->ConfirmBlockedUsers(users.Get(), GetSafeHwnd()))
        return;
    if (users->GetCount() >= 2) {
        const auto entries = users->Entries();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->second && it->second->IsMobilePushReachable())
                users->SetAt(it->first, CObjPtr<CGUIUser>());
    }
    host->ShowModule(MODULE_CHAT, users.Get(), u"", nullptr, 0, u"", kRibbonChatFromCall);
}

void CVCallDlg::OnTakeSnapshot()
{
    try {
        ReacquireRenderService();
        const BitmapCore* shot = m_pRenderMgr ? m_pRenderMgr->GetSnapShot(GetRenderTarget()) : nullptr;
        SaveSnapshot(shot, this);
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"Unexpected error by creating snapshot");
    }
}

void CVCallDlg::ToggleBroadcast()
{
    const bool broadcasting = m_pRibbon && m_pRibbon->IsBroadcasting();
    if (broadcasting)
        m_pRibbon->SetBroadcasting(false);
    CVideoCallMgr* mgr = GetVideoCallMgr();
    IMainDlgHost* host = GetMainDlgHost();
    if (!mgr || !host)
        return;
    int kind = 0;
    // The broadcast goes on only when the service's link arrives (OnBroadcastLink).
    host->SendBroadcastVideo(mgr->GetCallPeerName(kind), mgr->GetConferenceId(), broadcasting);
}

bool CVCallDlg::ConfirmHighQuality()
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    // The view user is the participant that sends in a high mode.
    if (!mgr || !mgr->GetViewUser() || mgr->GetRegularUsersCount() <= 1)
        return true;
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, i18n::MsgCatalog::GetText(u"Velmo video call"),
                       i18n::MsgCatalog::GetText(
                           u"Someone is already sending high quality video.\nDo you want to send your video instead?"),
                       false);
    ModalScope modal(*this);
    return box.DoModal() == IDYES;
}

bool CVCallDlg::IsMultiProcessor() const { return std::thread::hardware_concurrency() > 1; }

bool CVCallDlg::IsHDCamera() const
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    return mgr && mgr->IsCameraHD();
}

void CVCallDlg::SetVideoQuality(int mode)
{
    if ((mode == kRibbonModeHigh || mode == kRibbonModeHD) && !IsHDCamera() && !IsMultiProcessor()) {
        ShowDualCoreNotice();
        return;
    }
    if (CVideoCallMgr* mgr = GetVideoCallMgr())
        mgr->SetMeRenderMode(mode, false, true);
}

bool CVCallDlg::IsToolbarItemEnabled(const std::u16string& id) const
{
    return m_pToolbar && m_pToolbar->IsItemEnabled(id);
}

// ---- View modes ---------------------------------------------------------------------------------------

void CVCallDlg::SetView3D(bool threeD)
{
    if (threeD == (m_nViewMode == 1))
        return;
    m_nViewMode = threeD ? 1 : 2;
    if (m_pRibbon) {
        m_pRibbon->SetItemChecked(VelmoUI::kRibbonView, u"3D", threeD);
        m_pRibbon->SetItemChecked(VelmoUI::kRibbonView, u"2D", !threeD);
    }
    ReacquireRenderService();
    CVideoCallMgr* mgr = GetVideoCallMgr();
    const CObjPtr<CVCUser> sender = mgr ? mgr->GetViewUser() : CObjPtr<CVCUser>();
    if (m_pRenderMgr && !m_RenderWnd.IsDestroyed())
        m_pRenderMgr->SetRenderMode(m_RenderWnd.GetSafeHwnd(), 0, sender.Get(), threeD);
}

HWND CVCallDlg::GetRenderTarget() const
{
    if (m_pFullScreenWnd && !m_pFullScreenWnd->IsDestroyed())
        return m_pFullScreenWnd->GetSafeHwnd();
    // While the side bar shows, the call is drawn in the bar's own render window.
    if (m_pSideBar && !m_pSideBar->IsDestroyed() && m_pSideBar->isVisible() && !m_pSideBar->RenderWnd().IsDestroyed())
        return m_pSideBar->RenderWnd().GetSafeHwnd();
    return m_RenderWnd.IsDestroyed() ? nullptr : m_RenderWnd.GetSafeHwnd();
}

bool CVCallDlg::OnFullScreenKey(int virtualKey, bool modifierHeld, bool repeat)
{
    if (repeat || virtualKey != kVirtualKeyF11 || modifierHeld)
        return false;
    ReacquireRenderService();
    if (m_pRenderMgr && !m_RenderWnd.IsDestroyed())
        m_pRenderMgr->SetFullScreenMode(m_RenderWnd.GetSafeHwnd(), nullptr, true, true, false);
    return true;
}

// ---- Layout messages and the engines' addresses ---------------------------------------------------------

LRESULT CVCallDlg::OnLayoutDialerMsg(WPARAM, LPARAM)
{
    UpdateDialerPanel();
    return 0;
}

LRESULT CVCallDlg::OnRenderOpenUrl(WPARAM, LPARAM)
{
    // The address comes from a render engine (a downloaded sponsor document in the end): the
    // platform's opener takes web addresses only.
    if (const std::shared_ptr<std::u16string> address = CallUiText(); address && !address->empty())
        if (win::ui::OpenAddress(*address) == win::ui::OpenResult::Refused)
            LogWrite(VCAL_SITE(LOG_WARNING), u"VCDLG: refused to open [%s]", address->c_str());
    return 0;
}
