// The links of the call window's toolbars and alert balloons: help pages opened in the browser, the
// add-to-call panel and the recording switch.
#include "vcalldlg/VCallDlg.h"
#include "vcalldlg/VCAppBar.h"

#include "guidlgs/HelpTopics.h"
#include "rosterui/AddContactsDlg.h"
#include "runtime/SettingsReg.h"
#include "vcall/VideoCallMgr.h"

namespace {

// Help topics of the links.
constexpr int kTopicParticipate = 80, kTopicSound = 12, kTopicMicrophone = 78, kTopicMicrophoneOff = 32,
              kTopicCameraOff = 30, kTopicBandwidth = 34, kTopicCpu = 48, kTopicLowMemory = 83,
              kTopic3DAcceleration = 82;
// The add-to-call panel page that lists the users it is given.
constexpr WORD kPageGivenUsers = 8;
constexpr char16_t kQualityPage[] = u"Help/Video Quality.aspx";
constexpr char16_t kHighResolutionPage[] = u"How-To-Velmo/High%20Resolution%20Video.aspx";

void OpenTopic(int topic) { OpenUrl(GetHelpTopicUrl(topic)); }

// A page of the web portal.
void OpenPortalPage(std::u16string_view path)
{
    CSettingsReg::CConn conn;
    conn.Reset();
    conn.Load();
    // Portal paths hold spaces, which the browser opener refuses unescaped.
    OpenUrl(EscapeAddressSpaces(CWebEndpoint::MakeUrl(conn.WebPortal, path)));
}

} // namespace

LRESULT CVCallDlg::OnItemEvent(WPARAM wParam, LPARAM)
{
    switch (static_cast<UINT>(wParam)) {
    case 0: OpenTopic(kTopicParticipate); break;
    case 1: OpenTopic(kTopicSound); break;
    case 2: OpenTopic(kTopicMicrophone); break;
    case 3: OpenTopic(kTopicMicrophoneOff); break;
    case 4: OpenTopic(kTopicCameraOff); break;
    case 5: {
        // The quality meter's bars (0-6) of the score; a poor connection gets the bandwidth topic.
        const int score = std::max(GetQualityScore(), 0);
        int bars = (score * 6 / 10 + 5) / 10;
        if (bars == 0)
            bars = 1;
        if (bars > 2)
            OpenPortalPage(kQualityPage);
        else
            OpenTopic(kTopicBandwidth);
        break;
    }
    case 6: OpenTopic(kTopicCpu); break;
    case 9:
    case 10: OpenPortalPage(kHighResolutionPage); break;
    case 11: ShowAddToCallPanel(CAddContactsDlg::PAGE_CALLME_LINK, nullptr, u""); break;
    case 12:
    case 16: ShowAddToCallPanel(CAddContactsDlg::PAGE_CONTACTS, nullptr, u""); break;
    case 13: ToggleRecording(); break;
    case 14: OpenTopic(kTopicLowMemory); break;
    case 15: OpenTopic(kTopic3DAcceleration); break;
    default: break;
    }
    return 0;
}

void CVCallDlg::ShowAddToCallPanel(WORD page, CGUIUsers* users, const std::u16string& text)
{
    // While the side bar shows (the call window is hidden then), the bar docks the panel beside it on
    // the same page through its own menu command. The given users and the broadcast link have no such
    // command: their panel opens here, so that neither is lost.
    if (m_pSideBar && !m_pSideBar->IsDestroyed() && m_pSideBar->isVisible()) {
        UINT command = 0;
        if (page == CAddContactsDlg::PAGE_CONTACTS)
            command = CVCAppBar::kCmdContacts;
        else if (page == CAddContactsDlg::PAGE_PHONE)
            command = CVCAppBar::kCmdPhone;
        else if (page == CAddContactsDlg::PAGE_CALLME_LINK)
            command = CVCAppBar::kCmdLink;
        if (command) {
            m_pSideBar->SendMessage(WM_COMMAND, command, 0);
            return;
        }
    }
    if (m_pAddContactsDlg && !m_pAddContactsDlg->IsDestroyed())
        m_pAddContactsDlg->SendMessage(WM_CLOSE, 0, 0);
    m_pAddContactsDlg = nullptr;
    CObjPtr<CGUIUsers> existing;
    if (page == kPageGivenUsers && users)
        existing = CObjPtr<CGUIUsers>(users);
    else if (CVideoCallMgr* mgr = GetVideoCallMgr())
        existing = mgr->GetInCallUsers();
    // The panel owns itself and tells the window when it goes (WM_VC_ADDCONTACTS_CLOSED).
    auto* panel = new CAddContactsDlg(this, existing.Get(), CAddContactsDlg::MODE_CALL, page);
    if (page == CAddContactsDlg::PAGE_BROADCAST_LINK)
        panel->m_strLinkText = text;
    if (!panel->Create())
        return;
    m_pAddContactsDlg = panel;
    // The telephone page takes the typing at once.
    if (page == CAddContactsDlg::PAGE_PHONE && panel->m_phonePage)
        if (win::ui::Window* number = panel->m_phonePage->GetWindow())
            number->setFocus();
}
