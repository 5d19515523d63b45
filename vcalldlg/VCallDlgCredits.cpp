// The call window's credit balance for calls to telephones: the credits items of its three toolbars
// while telephone participants are in the call, their low-balance look and the low-credit alerts;
// the connection alert; and the switch from a running call into the user's own video chat room.
#include "vcalldlg/VCallDlg.h"

#include "vcalldlg/VCAppBar.h"

#include "model/MsgCatalog.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "vcall/AlertsMgr.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/CallItems.h"
#include "vcall/ui/ControllerFullScreen.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/ControllerSidebar.h"

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

// The alerts of this part: the connection alert, the paid time running out, the credit used up.
constexpr int kAlertConnection = 10, kAlertLowTelBalance = 13, kAlertCreditOut = 14;
constexpr UINT kConnectionQuietMs = 600000;

} // namespace

void CVCallDlg::OnCreditsUpdate(DWORD seconds, LONG hundredths)
{
    m_nCreditSeconds = seconds;
    m_nCreditHundredths = hundredths;
    if (seconds != 0)
        m_nLastNonZeroSeconds = seconds;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    IMainDlgHost* host = GetMainDlgHost();
    const bool phones = mgr && !mgr->m_bNoCall && mgr->CountPhoneParticipants() > 0;
    // The three toolbars that carry a credits item: the window's own, the side bar's while it shows
    // and the full-screen window's while it exists.
    std::vector<VelmoUI::Controller*> bars;
    if (m_pToolbar)
        bars.push_back(m_pToolbar.get());
    if (m_pSideBar && m_pSideBar->isVisible() && m_pSideBar->GetToolbar())
        bars.push_back(m_pSideBar->GetToolbar());
    if (m_pFullScreenWnd && m_pFullScreenWnd->GetToolbar())
        bars.push_back(m_pFullScreenWnd->GetToolbar());
    auto showAll = [&](int kind, bool show) {
        for (VelmoUI::Controller* bar : bars)
            bar->ShowCredits(kind, show);
    };
    if (phones != m_bHasPhoneParticipants) {
        m_bHasPhoneParticipants = phones;
        showAll(VelmoUI::Credits::kAmount, phones);
    }
    if (phones) {
        const double left = mgr->GetAvailableCredits();
        for (VelmoUI::Controller* bar : bars)
            bar->SetCredits(left > 0 ? left : 0.0);
    }
    const double balance = hundredths * 0.01;
    const bool autoRecharge = host && host->IsAutoRecharge();
    const bool sideBarOpen = m_pSideBar != nullptr;
    if (m_bCreditAlertRaised && !phones && seconds == 0) {
        // The telephones are gone and no paid time is left: the low-credit alerts go.
        m_bCreditAlertRaised = false;
        AddAlert(kAlertLowTelBalance, false);
        AddAlert(kAlertCreditOut, false);
    }
    const double minimum = host ? host->GetMinCreditBalance() : 0.0;
    if (phones && balance > 0 && balance <= minimum) {
        if (!autoRecharge) {
            m_bLowBalanceMarked = true;
            showAll(VelmoUI::Credits::kWarningKind, true);
        }
    } else if (m_bLowBalanceMarked) {
        m_bLowBalanceMarked = false;
        showAll(VelmoUI::Credits::kAmount, true);
        if (!phones)
            showAll(VelmoUI::Credits::kAmount, false);
    }
    if (seconds != 0) {
        const DWORD minTel = host ? host->GetMinTelBalance() : 0;
        if (seconds <= minTel && !m_bCreditAlertRaised && !autoRecharge && !sideBarOpen && balance == 0) {
            AddAlert(kAlertLowTelBalance, true);
            m_bCreditAlertRaised = true;
        }
    } else if (balance > 0 && !m_bCreditAlertRaised && !autoRecharge && phones && !sideBarOpen &&
               !m_bLowBalanceMarked && m_nLastNonZeroSeconds != 0) {
        AddAlert(kAlertCreditOut, true);
        m_bCreditAlertRaised = true;
    }
    if (!IsDestroyed()) {
        const RECT client = GetClientRect();
        OnSizeMsg(IsMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED,
                  static_cast<LPARAM>((RectHeight(client) & 0xFFFF) << 16 | (RectWidth(client) & 0xFFFF)));
    }
}

void CVCallDlg::AddConnectionAlert() { AddAlert(kAlertConnection, true); }

void CVCallDlg::RequestRoomJoin(ROOMPARAM* room)
{
    m_pRoomSwitch = CObjPtr<ROOMPARAM>(room);
    PostMessage(WM_VC_ROOM_JOIN_REQUEST, 0, 0);
}

LRESULT CVCallDlg::OnRoomJoinRequest(WPARAM, LPARAM)
{
    CObjPtr<ROOMPARAM> room = m_pRoomSwitch;
    if (!room)
        return 0;
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNo, i18n::MsgCatalog::GetText(u"End call"),
                       i18n::MsgCatalog::GetText(u"In order to join your video chat room this call must be ended.\n\n"
                                                 u"Are you sure that you want to end this call?"),
                       false);
    box.m_nDefaultButton = 2;
    ModalScope modal(*this);
    if (box.DoModal() != IDYES) {
        m_pRoomSwitch = nullptr;
        return 0;
    }
    LogWrite(VCAL_SITE(LOG_INFO), u"CVCallDlg::OnRoomJoinRequest() - the call moves into the room");
    // Call control ends the running call and enters the room on its server and group.
    if (CVideoCallMgr* mgr = GetVideoCallMgr())
        mgr->StartRoomCall(room->m_Text1, room->m_Text2, room->m_RoomId);
    m_pRoomSwitch = nullptr;
    UpdateTitle();
    return 0;
}

LRESULT CVCallDlg::OnConnectionQuiet(WPARAM, LPARAM)
{
    if (!m_pAlertsMgr)
        return 0;
    if (m_pAlertsMgr->HasAlert(kAlertConnection))
        m_nTimer13 = SetTimer(kTimerQualityQuiet, kConnectionQuietMs);
    m_pAlertsMgr->Clear();
    return 0;
}
