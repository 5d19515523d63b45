#include "vcalldlg/VCallDlgWindows.h"

#include "platform/threads/MsgQueue.h"
#include "platform/ui/Window.h"
#include "vcall/DeviceMgr.h"
#include "vcalldlg/VCallDlg.h"

CVCallDlg* CVCallDlgWindows::Call()
{
    CVCallDlg* call = CVCallDlg::GetOpenCallDlg();
    return call && !call->IsDestroyed() ? call : nullptr;
}

bool CVCallDlgWindows::HasCallWindow() { return Call() != nullptr; }

void CVCallDlgWindows::SendToPopup(WPARAM popup, UINT message, const std::u16string& text, LPARAM kind,
                                   DWORD timeoutMs)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(reinterpret_cast<HWND>(popup), message, reinterpret_cast<WPARAM>(&text), kind, timeoutMs,
                        &result);
}

bool CVCallDlgWindows::IncomingPopupVisible(WPARAM popup)
{
    const win::ui::Window* window = win::ui::Window::FromHandle(reinterpret_cast<HWND>(popup));
    return window && !window->IsDestroyed() && window->isVisible();
}

void CVCallDlgWindows::RestoreCallWindow()
{
    if (CVCallDlg* call = Call(); call && call->isMinimized())
        call->showNormal();
}

bool CVCallDlgWindows::PostToCallWindow(UINT message, WPARAM wParam, LPARAM lParam)
{
    CVCallDlg* call = Call();
    return call && call->PostMessage(message, wParam, lParam);
}

void CVCallDlgWindows::RefreshCaption()
{
    if (CVCallDlg* call = Call())
        call->RefreshTitle();
}

void CVCallDlgWindows::AddCallDevices(IAVDeviceControl* control)
{
    if (CVCallDlg* call = Call())
        call->GetDeviceMgr()->AddCallDevices(control);
}

void CVCallDlgWindows::RefreshDevice(const std::u16string& name)
{
    if (CVCallDlg* call = Call())
        call->GetDeviceMgr()->RefreshDevice(name);
}

void CVCallDlgWindows::SetDeviceOff(const std::u16string& name)
{
    if (CVCallDlg* call = Call())
        call->GetDeviceMgr()->SetDeviceOff(name);
}

bool CVCallDlgWindows::HasCameraDevice()
{
    CVCallDlg* call = Call();
    return call && call->GetDeviceMgr()->GetDevice(u"CAMERA") != nullptr;
}

void CVCallDlgWindows::SetCallAlert(int alert, bool on)
{
    if (CVCallDlg* call = Call())
        call->AddAlert(alert, on);
}

void CVCallDlgWindows::ShowNotice(int notice)
{
    if (CVCallDlg* call = Call())
        call->AddAlert(notice, true);
}

void CVCallDlgWindows::MarkRenderModeEntry(int mode)
{
    if (CVCallDlg* call = Call())
        call->UpdateResolutionChecks(mode);
}

void CVCallDlgWindows::SetCallWindowState(int item, LONG value)
{
    if (CVCallDlg* call = Call())
        call->OnCallCommand(item, value);
}

void CVCallDlgWindows::CallWindowCommand(int code, LONG value)
{
    if (CVCallDlg* call = Call())
        call->OnCallCommand(code, value);
}

void CVCallDlgWindows::SetCallWindowButton(int item, bool enabled)
{
    if (CVCallDlg* call = Call())
        call->AddAlert(item, enabled);
}

bool CVCallDlgWindows::CallWindowAllowsMicrophone()
{
    CVCallDlg* call = Call();
    return call && call->MayMicBeOpenDuringWatch();
}

void CVCallDlgWindows::SetFullScreen(bool on, CVCUser* user, bool endCall)
{
    if (CVCallDlg* call = Call())
        call->SetFullScreen(on, user, endCall);
}

void CVCallDlgWindows::RefreshParticipants()
{
    if (CVCallDlg* call = Call())
        call->RefreshParticipantPanels();
}

bool CVCallDlgWindows::CallWindowShowsAdvert()
{
    CVCallDlg* call = Call();
    return call && call->IsShowingAdvert();
}

bool CVCallDlgWindows::BlockingChildShown()
{
    CVCallDlg* call = Call();
    return call && call->IsBlockingChildShown();
}

bool CVCallDlgWindows::ParticipantViewActive()
{
    CVCallDlg* call = Call();
    return call && call->IsParticipantViewActive();
}

bool CVCallDlgWindows::CallWindowChildAlive()
{
    CVCallDlg* call = Call();
    return call && call->IsSideBarOpen();
}

void CVCallDlgWindows::CloseWatchTogetherView()
{
    if (CVCallDlg* call = Call())
        call->CloseWatchTogetherView();
}

std::u16string CVCallDlgWindows::MonitorName(int monitor)
{
    CVCallDlg* call = Call();
    return call ? call->MonitorNameById(monitor) : std::u16string();
}

int CVCallDlgWindows::ActiveMonitors()
{
    CVCallDlg* call = Call();
    return call ? call->ActiveMonitors() : 1;
}

void CVCallDlgWindows::RestartSharing(int mode)
{
    if (CVCallDlg* call = Call()) {
        if (mode == 1)
            call->StartSharingArea();
        else
            call->StartSharingInSideBar();
    }
}

void CVCallDlgWindows::WatchTogetherStatusRequest(CVCUser* from)
{
    if (CVCallDlg* call = Call())
        call->RelayWatchTogetherStatusRequest(from);
}

void CVCallDlgWindows::SetSpeakersMuted(bool muted)
{
    if (CVCallDlg* call = Call())
        call->RelaySpeakersMuted(muted);
}

void CVCallDlgWindows::ShowVideoAd(const std::u16string& campaignId, const std::u16string& sharerName, bool)
{
    if (CVCallDlg* call = Call())
        call->StartVideoAd(campaignId, sharerName, 1);
}

void CVCallDlgWindows::ShowInCallAd(const std::u16string& campaignId, const std::u16string& sharer, bool)
{
    if (CVCallDlg* call = Call())
        call->StartVideoAd(campaignId, sharer, 0);
}

void CVCallDlgWindows::EndInCallAd(bool closePlayer, bool closeAdWindow)
{
    if (CVCallDlg* call = Call())
        call->EndVideoAd(closePlayer, closeAdWindow);
}

int CVCallDlgWindows::DeviceButtonState(const std::u16string& name)
{
    CVCallDlg* call = Call();
    return call ? call->DeviceButtonState(name) : -1;
}

void CVCallDlgWindows::SetDeviceButtonState(const std::u16string& name, int state)
{
    if (CVCallDlg* call = Call())
        call->SetDeviceButtonState(name, state);
}

void CVCallDlgWindows::CloseSidePanel()
{
    if (CVCallDlg* call = Call())
        call->CloseSidePanels();
}

void CVCallDlgWindows::SetRoomText(const std::u16string& text, bool room)
{
    if (CVCallDlg* call = Call())
        call->SetRoomText(text, room);
}

std::u16string CVCallDlgWindows::RoomText()
{
    CVCallDlg* call = Call();
    return call ? call->GetRoomText() : std::u16string();
}
