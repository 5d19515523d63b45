// Type ids of the client's observer events: one constant for each event class, named after it and
// grouped by the family that defines it, so that an observer watching several subjects can dispatch on
// the id alone. Every event class answers GetType with its constant from here. Ids missing inside a
// family (5-10, 17, 21, 8102, 11004, 11014, 11015, 11017, 11022, 12009, 12010, 15007, 16003-16005)
// belong to no class.
#pragma once

#include "platform/win/WinTypes.h"

namespace EvtId {

// The base event, and the common base of the device arrival and removal events.
inline constexpr WORD CEvtBase = 65535;
inline constexpr WORD CEvtPnp = 65535;

// Call and media (the call manager's subject).
inline constexpr WORD CEvt_CLIENT_UP = 1;
inline constexpr WORD CEvt_CLIENT_DOWN = 2;
inline constexpr WORD CEvt_CLIENT_STATUS = 3;
inline constexpr WORD CEvt_CLIENT_FRAME = 4;
inline constexpr WORD CEvt_CALL_ACCEPTED = 11;
inline constexpr WORD CEvt_MIC_ACTIVITY = 12;
inline constexpr WORD CEvt_CLIENT_VOLUME = 13;
inline constexpr WORD CEvt_CALL_STATUS = 14;
inline constexpr WORD CEvt_CHAT_STATUS = 15;
inline constexpr WORD CEvt_VIEWRENDER_MODE_CHANGED = 16;
inline constexpr WORD CEvt_USER_STATE = 18;
inline constexpr WORD CEvt_VCLR_STATUS = 19;
inline constexpr WORD CEvt_SHARING_MODE_CHANGED = 20;
inline constexpr WORD CEvt_RENDER_CHANGED = 22;
inline constexpr WORD CEvt_WATCH_TOGETHER_NOTIFICATION = 23;

// In-call controller.
namespace VelmoUI {
inline constexpr WORD EvtAlertChanged = 500;
inline constexpr WORD EvtRecordingChanged = 501;
inline constexpr WORD EvtRecordingViewChanged = 507;
inline constexpr WORD EvtWatchTogetherActiveChanged = 508;
inline constexpr WORD EvtWatchTogetherEnableButtonChanged = 509;
inline constexpr WORD EvtWatchTogetherMessageChanged = 510;
inline constexpr WORD EvtWatchTogetherMovePushToTalk = 511;
inline constexpr WORD EvtWatchTogetherSearchWndChanged = 512;
inline constexpr WORD EvtWatchTogetherShowAloneMsg = 513;
inline constexpr WORD EvtWatchTogetherShowFacebookPost = 514;
} // namespace VelmoUI
inline constexpr WORD EvtDeviceStateChanging = 502;
inline constexpr WORD EvtDeviceStateChanged = 503;
inline constexpr WORD EvtMicDeviceAutoConfig = 504;
inline constexpr WORD EvtDeviceMgrConnected = 505;
inline constexpr WORD EvtVolumeChanged = 506;

// A contact changed.
inline constexpr WORD CEvtUserChange = 1000;

// Histories.
inline constexpr WORD CHistoryEvt_CUSER_LOGIN = 3000;

// The call window's menu.
inline constexpr WORD CEvt_VCMENU = 5000;

// Device arrival and removal.
inline constexpr WORD CEvtPnpAddAudioDev = 6001;
inline constexpr WORD CEvtPnpDelAudioDev = 6002;
inline constexpr WORD CEvtPnpAddVideoDev = 6003;
inline constexpr WORD CEvtPnpDelVideoDev = 6004;

// A dialog was minimised, restored, maximised, hidden or shown (the sender tells which dialog).
inline constexpr WORD CEvtDlgEx_Minimized = 7001;
inline constexpr WORD CEvtDlgEx_Restored = 7002;
inline constexpr WORD CEvtDlgEx_Maximized = 7003;
inline constexpr WORD CEvtDlgEx_Hide = 7004;
inline constexpr WORD CEvtDlgEx_Show = 7005;

// Network and chat connection.
inline constexpr WORD CEvtIntDetectionConnected = 8100;
inline constexpr WORD CEvtIntDetectionDisconnected = 8101;
inline constexpr WORD CEvtJabberConnected = 8103;
inline constexpr WORD CEvtJabberDisconnected = 8104;

// The application-wide GUI notifier.
inline constexpr WORD CEvtLangChanged = 8250;
inline constexpr WORD CEvtTrafficChanged = 8251;
inline constexpr WORD CEvtDownloadEnded = 8252;

// The local database (extended roster and phone book).
inline constexpr WORD CEvtOnDBPhoneBookGet = 10001;
inline constexpr WORD CEvtOnDBPhoneBookInsert = 10002;
inline constexpr WORD CEvtOnDBPhoneBookUpdate = 10003;
inline constexpr WORD CEvtOnDBPhoneBookDelete = 10004;
inline constexpr WORD CEvtOnDBLastDialedNumbersGet = 10005;
inline constexpr WORD CEvtOnDBLastDialedNumberInsert = 10006;
inline constexpr WORD CEvtOnDBLastDialedNumbersDelete = 10007;
inline constexpr WORD CEvtPhoneBookUISetState = 10008;
inline constexpr WORD CEvtOnDBPhoneBookValidateInsert = 10009;
inline constexpr WORD CEvtOnDBPhoneBookValidateUpdate = 10010;
inline constexpr WORD CEvtFirstTimeActivitySendReport = 10011;
inline constexpr WORD CEvtDBInitDone = 10012;

// Settings. 11018 is the camera choice that call control hears beside the audio devices' 11019.
inline constexpr WORD CEvSU_ChangeStatusToAway = 11002;
inline constexpr WORD CEvSU_SignInAutomatically = 11003;
inline constexpr WORD CEvSU_ShowEmoticons = 11005;
inline constexpr WORD CEvSU_RemoveChatHistory = 11006;
inline constexpr WORD CEvSU_AskVideoMessageStates = 11007;
inline constexpr WORD CEvSU_UpdateEditMyCard = 11008;
inline constexpr WORD CEvSU_SetPrivacyFlags = 11009;
inline constexpr WORD CEvSU_RecordedFilesLocationChanged = 11010;
inline constexpr WORD CEvSU_AskRecordingStates = 11011;
inline constexpr WORD CEvSU_AskVideoCallLinkInitParams = 11012;
inline constexpr WORD CEvSU_SetVideoCallLinkParams = 11013;
inline constexpr WORD CEvSU_AudioDevsChanged = 11016;
inline constexpr WORD CEvtVideoDevChanged = 11018;
inline constexpr WORD CEvtAudioDevChanged = 11019;
inline constexpr WORD CEvSU_UnblockUsers = 11020;
inline constexpr WORD CEvSU_RemoveUsers = 11021;
inline constexpr WORD CEvSU_AskHardwareAcceleration = 11023;

// Friend finder.
inline constexpr WORD CEvAFU_RequestSubscribtion = 12002;
inline constexpr WORD CEvAFU_APIUserState = 12003;
inline constexpr WORD CEvAFU_MaxAllowedUnknownUsers = 12004;
inline constexpr WORD CEvAFU_UnknownUserCount = 12005;
inline constexpr WORD CEvAFU_UserCount = 12006;
inline constexpr WORD CEvAFU_AllowSubscribtion = 12007;
inline constexpr WORD CEvAFU_BlockUser = 12008;
inline constexpr WORD CEvAFU_MaxAllowedRoserUsers = 12011;
inline constexpr WORD CEvAFU_AdviseUser = 12012;

// General GUI: what any module window asks of the main window or tells it.
inline constexpr WORD CEvGEN_UpdateStatistics = 14001;
inline constexpr WORD CEvGEN_FindUserID = 14002;
inline constexpr WORD CEvGEN_FindUserJID = 14003;
inline constexpr WORD CEvGEN_SetSavedTree = 14004;
inline constexpr WORD CEvGEN_ShowModule = 14005;
inline constexpr WORD CEvGEN_SetModelUsersMenu = 14006;
inline constexpr WORD CEvGEN_StartVideoCall = 14007;
inline constexpr WORD CEvGEN_ModuleIsClosing = 14008;
inline constexpr WORD CEvGEN_PostMessage = 14009;
inline constexpr WORD CEvGEN_DrawMessageStrip = 14010;
inline constexpr WORD CEvGEN_LoginOK = 14011;
inline constexpr WORD CEvGEN_UpdateStatisticsText = 14012;
inline constexpr WORD CEvGEN_IsJabberConnected = 14013;
inline constexpr WORD CEvGEN_IsJabberNetUsageValid = 14014;
inline constexpr WORD CEvGEN_GetVELMOMode = 14015;
inline constexpr WORD CEvGEN_ShowMenuXP = 14016;
inline constexpr WORD CEvGEN_ChangeStatusInTray = 14017;
inline constexpr WORD CEvGEN_GetVCard = 14018;

// Chat windows.
inline constexpr WORD CEvChat_GetConnectionSecureState = 15001;
inline constexpr WORD CEvChat_GetFilesSendPermission = 15002;
inline constexpr WORD CEvChat_GetShowBanner = 15003;
inline constexpr WORD CEvChat_CloseChatPopup = 15004;
inline constexpr WORD CEvChat_PostChatMsg = 15005;
inline constexpr WORD CEvChat_ShowChatInTray = 15006;
inline constexpr WORD CEvChat_IsHistoryAvailable = 15008;
inline constexpr WORD CEvChat_AddHistory = 15009;
inline constexpr WORD CEvChat_GetChatUsers = 15010;
inline constexpr WORD CEvChat_CheckAllUsersOnline = 15011;
inline constexpr WORD CEvChat_CheckAnyUserUnknownOrFacebook = 15012;
inline constexpr WORD CEvChat_ShowBlockedWarning = 15013;
inline constexpr WORD CEvChat_DrawEmoticonsImage = 15014;
inline constexpr WORD CEvChat_GetEmoticonsImage = 15015;
inline constexpr WORD CEvChat_GetResourceIdleInterval = 15016;
inline constexpr WORD CEvChat_UpdateStatistics = 15017;

// Welcome centre.
inline constexpr WORD CEvWelcome_SetSelfPicture = 16001;
inline constexpr WORD CEvWelcome_SetCameraInUse = 16002;
inline constexpr WORD CEvWelcome_IsBiz = 16006;

} // namespace EvtId
