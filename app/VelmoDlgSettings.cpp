// The main window's answers to the settings window: each setting event a page sends reaches
// CVelmoDlg::OnJabberEvent synchronously, and the main window carries the change to the windows and
// stores it concerns, or writes the answer of a question into the event before the page reads it.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"

#include "guidlgs/ChatWnd.h"
#include "guidlgs/IMLoginDlg.h"
#include "guidlgs/VMsgWnd.h"
#include "im/ChatHistoryMgr.h"
#include "model/HistFile.h"
#include "model/JabberCtx.h"
#include "model/VCLRMgr.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "recording/Recorder.h"
#include "settings/SettingsEvents.h"
#include "vcall/CallHosts.h"

void CVelmoDlg::OnSettingsEvent(CEvtBase* event)
{
    switch (event->GetType()) {
    case EvtId::CEvSU_SignInAutomatically:
        if (m_pLoginDlg)
            m_pLoginDlg->ReloadSignAutoState();
        return;
    case EvtId::CEvSU_ShowEmoticons:
        PassToChatWindows(static_cast<CEvSU_ShowEmoticons*>(event)->m_bShow);
        return;
    case EvtId::CEvSU_RemoveChatHistory:
        CloseChatHistoryWindow();
        CChatHistoryMgr::Instance().RemoveAllChatInfo(static_cast<CEvSU_RemoveChatHistory*>(event)->m_hPage);
        return;
    case EvtId::CEvSU_AskVideoMessageStates: {
        auto* e = static_cast<CEvSU_AskVideoMessageStates*>(event);
        e->m_dwBusy = IsVideoMessageBusy() ? 1 : 0;
        e->m_dwWindowOpen = Modules().videoMessage.object ? 1 : 0;
        return;
    }
    case EvtId::CEvSU_UpdateEditMyCard: {
        Modules().Prune();
        if (CModuleEditMyCard* editor = Modules().editMyCard.object)
            editor->UpdateMyCard(static_cast<CEvSU_UpdateEditMyCard*>(event)->m_pObject.Get());
        return;
    }
    case EvtId::CEvSU_SetPrivacyFlags: {
        auto* e = static_cast<CEvSU_SetPrivacyFlags*>(event);
        if (IJabberCtx* jabber = MainJabberCtx())
            jabber->SetPrivacyFlags(e->m_AcceptAnyCalls != 0, e->m_ShowVideoAuto != 0);
        return;
    }
    case EvtId::CEvSU_RecordedFilesLocationChanged:
        // Signed out there is no user's history to read; the store reads the new folder when it is
        // made for the next user.
        if (hist::CVCLRMgr::HasInstance() && !hist::GetHistoryFilePath(hist::kHistVCLR).empty()) {
            const hist::CHistoryMgrPtr<hist::CVCLRMgr> mgr(hist::GetVCLRMgr());
            mgr->Load();
        }
        return;
    case EvtId::CEvSU_AskRecordingStates:
        // The main window keeps no recording mark of its own: only the call recorder answers.
        static_cast<CEvSU_AskRecordingStates*>(event)->m_dwRecorderBusy = CallRecorder().IsRecording() ? 1 : 0;
        return;
    case EvtId::CEvSU_AskVideoCallLinkInitParams: {
        auto* e = static_cast<CEvSU_AskVideoCallLinkInitParams*>(event);
        e->m_bEnabled = m_strCallMeState == u"1";
        e->m_strPassword = m_strCallMeLink;
        return;
    }
    case EvtId::CEvSU_SetVideoCallLinkParams: {
        auto* e = static_cast<CEvSU_SetVideoCallLinkParams*>(event);
        m_strCallMeState = e->m_strEnabled;
        m_strCallMeLink = e->m_strPassword;
        return;
    }
    case EvtId::CEvSU_AudioDevsChanged: {
        auto* e = static_cast<CEvSU_AudioDevsChanged*>(event);
        NotifyAudioDevChanged(e->m_Mic, e->m_Speakers, e->m_AppSpeakers);
        return;
    }
    case EvtId::CEvSU_UnblockUsers:
        if (CGUIUsers* users = static_cast<CEvSU_UnblockUsers*>(event)->m_pUsers.Get())
            for (const auto& [key, user] : users->Entries())
                if (user)
                    SetUserBlocked(user.Get(), false, false, true);
        if (IJabberCtx* jabber = MainJabberCtx())
            jabber->SetBlacklist();
        return;
    case EvtId::CEvSU_AskHardwareAcceleration:
        static_cast<CEvSU_AskHardwareAcceleration*>(event)->m_dwResult = m_bHardwareAcceleration ? 1 : 0;
        return;
    default: return;
    }
}

bool CVelmoDlg::IsVideoMessageBusy()
{
    Modules().Prune();
    const CVMsgWnd* window = Modules().videoMessage.object;
    if (!window)
        return false;
    // Only a message being made counts: a new one or a reply, while its recorder records.
    const int mode = window->GetMode();
    return (mode == CVMsgWnd::kModeNew || mode == CVMsgWnd::kModeReply) &&
           window->GetRecState() == CRecorderBase::rState_Recording;
}

bool CVelmoDlg::CloseChatHistoryWindow()
{
    Modules().Prune();
    win::ui::Window* window = Modules().chatHistory.window;
    if (!window)
        return false;
    window->SendMessage(WM_CLOSE, 0, 0);
    return true;
}
