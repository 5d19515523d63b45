// Only one window of the client uses the camera at a time: the main window keeps the camera-in-use
// mask, asks before anything that needs the camera opens, and creates or brings up the call window.
// The call side's messages about the call window, the incoming-call notice and the relay session id
// arrive here too.
#include "app/Direct3DProbe.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/MainWindowIds.h"

#include "devices/MediaDeviceMgr.h"
#include "guidlgs/MessageBoxWnd.h"
#include "guidlgs/VMsgWnd.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/WindowHelpers.h"
#include "relayserver/AvsServerPlus.h"
#include "rosterui/AddContactsDlg.h"
#include "render/D3DProbes.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "settings/WelcomeCenterDlg.h"
#include "vcall/CallHosts.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/Ribbon.h"
#include "vcalldlg/VCallDlg.h"
#include "vcalldlg/VCAppBar.h"

#include <QWindow>

#include <array>
#include <stdexcept>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

// The usage statistic of the machine's 3D probe, and the call window's alerts for a failed probe.
constexpr DWORD kStatistic3DProbe = 224;
constexpr int kAlert3DFails = 18, kAlert3DMissing = 19;

// The camera box rows of one purpose, in the order they are tried: the video call, the video-message
// window, the display-photo window, the audio and video check. A null text is no row.
struct CameraPurpose {
    int purpose;
    const char16_t* caption;
    std::array<const char16_t*, 4> texts;
};

constexpr const char16_t* kCloseVMForCall =
    u"In order to start a video conversation, you have to close the video message window.";
constexpr const char16_t* kClosePhotoForCall =
    u"In order to start a video conversation, you have to close the 'Change display photo' window.";
constexpr const char16_t* kCloseCheckForCall =
    u"In order to start a video conversation, you need to close the 'Check audio and video' window.";

const CameraPurpose kCameraPurposes[] = {
    {1, u"Record & send video message",
     {u"You cannot record a video message when you are in a video conversation.",
      u"In order to record a new video message, you need to close the open video message window.",
      u"Your camera is currently being used in the 'Change display photo' window.\nIn order to record a new video "
      u"message, you need to close the window.",
      u"In order to record a new video message, you need to close the 'Check audio and video' window."}},
    {2, u"Record & send video message",
     {u"You cannot view a video message during a video conversation.",
      u"You cannot open a new video message window while another video message window is open.",
      u"Your camera is currently being used by the 'Change display photo' window.\nIn order to open the video "
      u"message window, you need to close the window.",
      u"You cannot open the video message when you check your audio and video."}},
    {31, u"Change display photo",
     {u"You cannot change your display picture when you are in a video conversation.",
      u"You cannot change your display picture when the video message window is open.", nullptr,
      u"Your camera is currently being used in the \"Check audio and video\" window.\nIn order to change your "
      u"display photo, you need to close the \"Check audio and video\" window."}},
    // The video call's row of purpose 35 is the invite question.
    {35, u"Velmo video call", {nullptr, kCloseVMForCall, kClosePhotoForCall, kCloseCheckForCall}},
    {39, u"Velmo video call", {nullptr, kCloseVMForCall, kClosePhotoForCall, kCloseCheckForCall}},
    {45, u"Video chat rooms",
     {u"In order to enter the video chat room, you have to close the video call window.",
      u"In order to enter the video chat room, you have to close the video message window.",
      u"In order to enter the video chat room, you have to close the 'Change display photo' window.",
      u"In order to enter the video chat room, you have to close the 'Check audio and video' window."}},
    {47, u"Chat History", {u"In order to open the chat history window, you have to close the video call window.", nullptr,
                           nullptr, nullptr}},
    {52, u"Check audio and video",
     {u"In order to check your audio and video, you have to close the video call window.",
      u"In order to check your audio and video, you have to close the video message window.",
      u"In order to check your audio and video, you have to close the 'Change display photo' window.", nullptr}},
};

constexpr int kPurposeAnswerCall = 3, kPurposeSettings = 7;

bool CameraPresent() { return g_pMediaDeviceMgr && g_pMediaDeviceMgr->GetVideoDeviceCount() > 0; }

// The program's call window behind the main window's face; a new window object for each call once
// the last one's window has gone.
class CCallWindowModule final : public CModuleCallWindow {
public:
    win::ui::Window* Window() override { return HasWindow() ? m_dlg.get() : nullptr; }
    void SetUsers(CGUIUsers* users) override { Object().SetUsers(users); }
    void SetSecondUsers(CGUIUsers* users) override { Object().SetSecondUsers(users); }
    void SetRoom(CConnectToRoom* room) override { Object().SetRoom(room); }
    bool HasWindow() override { return m_dlg && m_bCreated && !m_dlg->IsDestroyed(); }
    bool Create() override
    {
        m_bCreated = Object().CreateModeless() != FALSE;
        return m_bCreated;
    }
    void AddAlert(int alert, bool on) override
    {
        if (HasWindow())
            m_dlg->AddAlert(alert, on);
    }
    bool IsSideBarOpen() override { return HasWindow() && m_dlg->IsSideBarOpen(); }
    // A changed credit balance: the telephone page of the window's add-to-call panel shows it.
    void RefreshCredits() override
    {
        if (HasWindow())
            m_dlg->RefreshAddContactsCredits();
    }
    // The main window's credits update: the window's credits items and low-credit alerts.
    void OnCreditsUpdate(WPARAM seconds, LPARAM cents) override
    {
        if (HasWindow())
            m_dlg->OnCreditsUpdate(static_cast<DWORD>(seconds), static_cast<LONG>(cents));
    }
    // The invitation's room: the user is asked whether the running call may end for it.
    void JoinRoom(CAObject* room) override
    {
        if (auto* params = dynamic_cast<ROOMPARAM*>(room); params && HasWindow())
            m_dlg->RequestRoomJoin(params);
    }
    void ForwardDialerCountry(int country) override
    {
        if (HasWindow())
            m_dlg->ForwardToAddContacts(country);
    }
    void SetBroadcastLink(const std::u16string& link) override
    {
        if (HasWindow())
            m_dlg->OnBroadcastLink(link);
    }
    void SetCallMeLink(const std::u16string& link, int enabled) override
    {
        if (HasWindow())
            m_dlg->OnCallMeLink(link, enabled);
    }
    void ClosePhonePicker() override
    {
        if (!HasWindow())
            return;
        // While the side bar shows, the call's telephone picker is the one docked beside the bar.
        const auto phonePage = [](win::ui::Window* panel) {
            auto* picker = dynamic_cast<CAddContactsDlg*>(panel);
            return picker && !picker->IsDestroyed() && picker->m_nPages == CAddContactsDlg::PAGE_PHONE;
        };
        const CVCAppBar* bar = m_dlg->GetSideBar();
        if (phonePage(m_dlg->GetAddToCallPanel()) ||
            (bar && !bar->IsDestroyed() && bar->isVisible() && phonePage(bar->GetAddContactsPanel()))) {
            m_dlg->CloseAddToCallPanel();
            return;
        }
        CVCPhonesPanel& phones = m_dlg->PhonesPanel();
        if (!phones.IsDestroyed() && phones.isVisible())
            phones.hide();
    }
    void ToggleSideBar() override
    {
        if (HasWindow())
            m_dlg->ShowSideBar(!m_dlg->IsSideBarOpen());
    }
    // The window's own end of the call: the survey decision, its controls disabled, the call manager
    // told.
    void ReportCallEnd(int reason, int extra) override
    {
        if (HasWindow())
            m_dlg->SendMessage(WM_VC_END_OF_CALL, static_cast<WPARAM>(reason), static_cast<LPARAM>(extra));
    }
    void DestroyNow() override
    {
        if (HasWindow())
            m_dlg->DestroyWindow();
    }
    // The full-window state is the full-screen window's; the panel window is not there yet.
    bool IsFullWindow() override { return HasWindow() && m_dlg->GetFullScreenWnd() != nullptr; }
    bool HasLivePlayerWindow() override
    {
        win::ui::Window* player = HasWindow() ? m_dlg->GetPlayerWnd() : nullptr;
        return player && !player->IsDestroyed();
    }
    // A participant's watch-together command (or the own one of the desktop command) for the player.
    void ApplyWatchTogetherCommand(const std::u16string& command, CVCUser* participant) override
    {
        if (HasWindow())
            m_dlg->RelayWatchTogetherCommand(command, participant);
    }
    void ShowWatchTogether() override
    {
        if (HasWindow())
            m_dlg->PostMessage(WM_CALLUI_WATCH_TOGETHER, 1, 0);
    }
    // The call window keeps no full-desktop sharing state of its own yet: that sharing reads as off
    // and not available.
    MenuStates GetMenuStates() override
    {
        MenuStates states;
        if (!HasWindow())
            return states;
        const incall::IDialerPanel* dialer = m_dlg->GetDialerPanel();
        states.dialpadVisible = dialer && dialer->IsWindow() && dialer->IsVisible();
        states.broadcasting = m_dlg->GetRibbon() && m_dlg->GetRibbon()->IsBroadcasting();
        states.fullDesktopSharing = m_dlg->IsFullAreaSharing();
        states.fullDesktopAvailable = m_dlg->IsSharingActive();
        return states;
    }

private:
    CVCallDlg& Object()
    {
        if (!m_dlg || (m_bCreated && m_dlg->IsDestroyed())) {
            m_dlg = std::make_unique<CVCallDlg>();
            m_bCreated = false;
        }
        return *m_dlg;
    }
    std::unique_ptr<CVCallDlg> m_dlg;
    bool m_bCreated = false;
};

} // namespace

std::unique_ptr<CModuleCallWindow> MakeProgramCallWindow() { return std::make_unique<CCallWindowModule>(); }

bool CVelmoDlg::CheckCameraAvailable(int purpose, CGUIUsers* users)
{
    const DWORD mask = m_dwCameraInUse;
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CheckCameraAvailable() : m_nCameraInUseState [%ld]", long(mask));
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CheckCameraAvailable() : FLAGS - VC[%ld],VM[%ld],DISPLAY_PIC[%ld]",
             long((mask & kCameraVideoCall) != 0), long((mask & kCameraVideoMessage) != 0),
             long((mask & kCameraDisplayPicture) != 0));
    const bool camera = CameraPresent();
    const bool videoCall = (mask & kCameraVideoCall) != 0;
    const bool videoMessage = (mask & kCameraVideoMessage) != 0;
    // The display-photo window and the audio and video check hold a camera only when there is one.
    const bool displayPicture = camera && (mask & kCameraDisplayPicture) != 0;
    const bool checkAudioVideo = camera && (mask & kCameraCheckAudioVideo) != 0;

    if (purpose == kPurposeSettings)
        return videoCall || videoMessage || (mask & kCameraCheckAudioVideo) != 0 || displayPicture;

    if (purpose == kPurposeAnswerCall) {
        // The call takes the camera from the windows that hold it.
        CModuleRegistry& reg = Modules();
        bool closed = false;
        if (videoMessage && reg.videoMessage.object && reg.videoMessage.window) {
            // Closed for the call: no question, and a new recording stays a draft.
            reg.videoMessage.object->SetCloseWithoutAsking(true);
            if (reg.videoMessage.window->isVisible())
                reg.videoMessage.window->SendMessage(WM_CLOSE, 0, 0);
            closed = true;
        }
        if (displayPicture && m_pDisplayPictureWnd) {
            m_pDisplayPictureWnd->SendMessage(WM_CLOSE, 0, 0);
            closed = true;
        }
        if (checkAudioVideo && reg.welcomeCenter.window) {
            reg.welcomeCenter.window->SendMessage(WM_CLOSE, 0, 0);
            closed = true;
        }
        if (closed && m_pCameraBox)
            m_pCameraBox->EndDialog(IDCANCEL);
        return true;
    }

    const CameraPurpose* rows = nullptr;
    for (const CameraPurpose& p : kCameraPurposes)
        if (p.purpose == purpose)
            rows = &p;
    if (!rows)
        return true;

    if (purpose == kPurposeStartCall && videoCall) {
        // A call runs: the users may be invited into it.
        CObjPtr<CGUIUsers> invited(users);
        if (!invited)
            invited = GetTargetUsers();
        std::u16string text;
        if (invited && invited->GetCount() == 1) {
            CObjPtr<CGUIUser> only = invited->GetAt(0);
            text = i18n::FormatPositionalText(
                i18n::MsgCatalog::GetText(u"Would you like to invite\n%s\nto join this video conversation?"),
                only ? only->GetGuiName().c_str() : u"");
        } else {
            text = i18n::MsgCatalog::GetText(u"Would you like to invite the selected contacts to join this video "
                                             u"conversation?");
        }
        if (m_pInviteBox)
            m_pInviteBox->EndDialog(IDCANCEL);
        // From the call window itself the user chose to invite already.
        if (m_nTargetSource == 3)
            return true;
        HWND owner = m_savedTree.owner ? static_cast<HWND>(m_savedTree.owner) : GetSafeHwnd();
        CCameraMsgBox box(owner, kMsgBoxYesNoKind, i18n::MsgCatalog::GetText(u"Velmo video call"), text, false);
        box.m_bCloseOthers = true;
        m_pInviteBox = &box;
        const int result = box.DoModal();
        if (m_pInviteBox == &box)
            m_pInviteBox = nullptr;
        return result == IDYES;
    }

    const bool held[4] = {videoCall, videoMessage, displayPicture, checkAudioVideo};
    for (size_t i = 0; i < 4; ++i) {
        if (!held[i] || !rows->texts[i])
            continue;
        if (m_pCameraBox)
            return false;
        HWND owner = m_savedTree.owner ? static_cast<HWND>(m_savedTree.owner) : GetSafeHwnd();
        CCameraMsgBox box(owner, kMsgBoxOk, i18n::MsgCatalog::GetText(rows->caption),
                          i18n::MsgCatalog::GetText(rows->texts[i]), false);
        m_pCameraBox = &box;
        box.DoModal();
        if (m_pCameraBox == &box)
            m_pCameraBox = nullptr;
        return false;
    }
    return true;
}

int CVelmoDlg::CreateVideoCallDlg(CGUIUsers* users, CGUIUsers* secondUsers, CConnectToRoom* room)
{
    CModuleRegistry& reg = Modules();
    const ModuleFactories& factories = CurrentModuleFactories();
    try {
        int probe = 0;
        if (!reg.callWindow) {
            if (!factories.makeCallWindow)
                return 1;
            probe = ProgramDirect3DSupport();
            PostStatistic(kStatistic3DProbe, static_cast<DWORD>(probe));
            reg.callWindow = factories.makeCallWindow();
            if (!reg.callWindow)
                return 1;
        }
        CModuleCallWindow& call = *reg.callWindow;
        if (users)
            call.SetUsers(users);
        else if (secondUsers)
            call.SetSecondUsers(secondUsers);
        else if (room)
            call.SetRoom(room);
        if (call.HasWindow()) {
            win::ui::Window* window = call.Window();
            if (window->isMinimized())
                window->showNormal();
            window->show();
            if (QWindow* handle = window->windowHandle())
                BringWindowToForeground(handle);
        } else {
            if (!call.Create() || !call.HasWindow()) {
                reg.callWindow.reset();
                LogWrite(VELMODLG_LOG(LOG_ERROR), u"VCALL: Creating VideoCall dialog failed");
                return 1;
            }
            CGuiNotifier::NotifyTrafficChanged(true);
            if (probe == RenderEngine::kDirect3DFails)
                call.AddAlert(kAlert3DFails, true);
            else if (probe == RenderEngine::kDirect3DMissing)
                call.AddAlert(kAlert3DMissing, true);
            // Shown as the active window, with the keyboard once it is on the screen.
            BringToFront(call.Window());
        }
        SetCameraInUseState(kCameraVideoCall, false);
        return 0;
    } catch (...) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"VCALL: Exception: Creating VideoCall dialog failed");
        reg.callWindow.reset();
        return 1;
    }
}

LRESULT CVelmoDlg::OnShowCallWindowMsg(WPARAM, LPARAM) { return CreateVideoCallDlg(nullptr, nullptr); }

LRESULT CVelmoDlg::OnShowCallPopupMsg(WPARAM text, LPARAM kind)
{
    const auto* caller = reinterpret_cast<const std::u16string*>(text);
    if (!caller || caller->empty())
        return 0;
    // The ring of an incoming call: sound 0.
    if (const ModuleFactories& factories = CurrentModuleFactories(); factories.playSound)
        factories.playSound(0);
    const int module = kind >= 7 && kind <= 10 ? MODULE_CALL_NOTIFICATION : MODULE_POP_DLG;
    // The call side keeps the window's id to update and close it.
    win::ui::Window* shown = ShowModule(module, nullptr, u"", nullptr, static_cast<DWORD>(kind), *caller, 0);
    return shown ? reinterpret_cast<LRESULT>(shown->GetSafeHwnd()) : 0;
}

LRESULT CVelmoDlg::OnNewSessionIdMsg(WPARAM text, LPARAM)
{
    const auto* id = reinterpret_cast<const std::u16string*>(text);
    if (m_pAvsServer && id)
        m_pAvsServer->SetGroupId(*id);
    return 0;
}
