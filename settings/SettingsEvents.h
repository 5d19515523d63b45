// The settings events: how a settings page tells the main window that a setting changed, or asks it
// for state that only the main window knows. A page sends them synchronously through the settings
// window's subject (CSettingsPageBase::SendSettingsEvent); the main window, the subject's observer,
// acts on each and writes the answer fields of a question before Notify returns, so the page reads
// them right after the call. Answer fields hold their "nobody answered" values until then.
#pragma once

#include "model/GUIUsers.h"
#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"
#include "runtime/Observer.h"

#include <string>

// The away-when-idle option was saved (the main window does nothing with it).
class CEvSU_ChangeStatusToAway final : public CEvtOfType<EvtId::CEvSU_ChangeStatusToAway> {
public:
    explicit CEvSU_ChangeStatusToAway(bool away) : m_bAway(away) {}
    const bool m_bAway;
};

// The automatic sign-in option was saved: the sign-in pane shows it again.
class CEvSU_SignInAutomatically final : public CEvtOfType<EvtId::CEvSU_SignInAutomatically> {};

// Every open chat window takes the new show-emoticons value.
class CEvSU_ShowEmoticons final : public CEvtOfType<EvtId::CEvSU_ShowEmoticons> {
public:
    explicit CEvSU_ShowEmoticons(bool show) : m_bShow(show) {}
    const bool m_bShow;
};

// The user confirmed deleting all chat history; the sending page's window hears when it is done.
class CEvSU_RemoveChatHistory final : public CEvtOfType<EvtId::CEvSU_RemoveChatHistory> {
public:
    explicit CEvSU_RemoveChatHistory(HWND page) : m_hPage(page) {}
    const HWND m_hPage;
};

// Question: whether video messages are being downloaded or recorded (first), and whether the video
// message window is open (second).
class CEvSU_AskVideoMessageStates final : public CEvtOfType<EvtId::CEvSU_AskVideoMessageStates> {
public:
    DWORD m_dwBusy = 0;
    DWORD m_dwWindowOpen = 0;
};

// The profile was saved: the profile editor window, when open, takes the object (one reference held).
class CEvSU_UpdateEditMyCard final : public CEvtOfType<EvtId::CEvSU_UpdateEditMyCard> {
public:
    explicit CEvSU_UpdateEditMyCard(CAObject* object) : m_pObject(object) {}
    const CObjPtr<CAObject> m_pObject;
};

// The privacy choices of the video call page: show my video automatically, accept calls from anyone.
class CEvSU_SetPrivacyFlags final : public CEvtOfType<EvtId::CEvSU_SetPrivacyFlags> {
public:
    CEvSU_SetPrivacyFlags(BYTE showVideoAuto, BYTE acceptAnyCalls)
        : m_ShowVideoAuto(showVideoAuto), m_AcceptAnyCalls(acceptAnyCalls)
    {
    }
    const BYTE m_ShowVideoAuto;
    const BYTE m_AcceptAnyCalls;
};

// The folder of recorded calls changed: the recorded-calls store reads its folder again.
class CEvSU_RecordedFilesLocationChanged final : public CEvtOfType<EvtId::CEvSU_RecordedFilesLocationChanged> {};

// Question: whether the call recorder has work in progress (first), and the main window's recording
// flag (second).
class CEvSU_AskRecordingStates final : public CEvtOfType<EvtId::CEvSU_AskRecordingStates> {
public:
    DWORD m_dwRecorderBusy = 0;
    DWORD m_dwRecording = 0;
};

// Question: whether the Call Me link is enabled and its password.
class CEvSU_AskVideoCallLinkInitParams final : public CEvtOfType<EvtId::CEvSU_AskVideoCallLinkInitParams> {
public:
    bool m_bEnabled = false;
    std::u16string m_strPassword;
};

// The Call Me link was saved on the service: its enable text ("1" or "0") and its password.
class CEvSU_SetVideoCallLinkParams final : public CEvtOfType<EvtId::CEvSU_SetVideoCallLinkParams> {
public:
    CEvSU_SetVideoCallLinkParams(std::u16string enabled, std::u16string password)
        : m_strEnabled(std::move(enabled)), m_strPassword(std::move(password))
    {
    }
    const std::u16string m_strEnabled;
    const std::u16string m_strPassword;
};

// The chosen audio devices: microphone, speakers, speakers for the program's sounds.
class CEvSU_AudioDevsChanged final : public CEvtOfType<EvtId::CEvSU_AudioDevsChanged> {
public:
    CEvSU_AudioDevsChanged(const GUID& mic, const GUID& speakers, const GUID& appSpeakers)
        : m_Mic(mic), m_Speakers(speakers), m_AppSpeakers(appSpeakers)
    {
    }
    const GUID m_Mic;
    const GUID m_Speakers;
    const GUID m_AppSpeakers;
};

// The contacts to unblock (one reference of the list held).
class CEvSU_UnblockUsers final : public CEvtOfType<EvtId::CEvSU_UnblockUsers> {
public:
    explicit CEvSU_UnblockUsers(CGUIUsers* users) : m_pUsers(users) {}
    const CObjPtr<CGUIUsers> m_pUsers;
};

// Question: whether the service permits hardware acceleration (non-zero).
class CEvSU_AskHardwareAcceleration final : public CEvtOfType<EvtId::CEvSU_AskHardwareAcceleration> {
public:
    DWORD m_dwResult = 0;
};
