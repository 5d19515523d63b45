// Call event and call answer codes, their texts, and the small tables that map call quality and video
// formats to each other.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

// The events that drive the call-state machine.
enum enCallEvent : int {
    vcCallTo = 0,
    vcCalleeInfo,
    vcConnectOK,
    vcConnectFail,
    vcCaleeConnectOK,
    vcCaleeConnectFail,
    vcCallAnswer,
    vcCallAnswerSelf,
    vcCallQuery,
    vcCallQueryAlien,
    vcBeginConnect,
    vcConnected,
    vcCallCancel,
    vcConnectToServer,
    vcDlgCreated,
    vcClientUp,
    vcClientDown,
    vcAudioInOnRes,
    vcAudioInOffRes,
    vcAudioOutOnRes,
    vcAudioOutOffRes,
    vcVideoOutOffRes,
    vcVideoOutOnRes,
    vcVideoInOffRes,
    vcVideoInOnRes,
    vcAudioRenderA,
    vcAudioRenderNA,
    vcAudioCaptureA,
    vcAudioCaptureNA,
    vcVideoCaptureA,
    vcVideoCaptureNA,
    vcAVSError,
    vcCustomMsg,
    vcJabCustomMsg,
    vcQOSProblem,
    vcEndOfCall,
    vcCallInfo,
    vcSendCall,
    vcUserChanged,
    vcCloseDlg,
    vcDelayedQuery,
    vcAudDevChg,
    vcVidDevChg,
    vcAddVidDev,
    vcConnectToRoom,
};

// Answers carried in call answers and call-info messages.
enum enCallAnswer : int {
    vcAccept = 0,
    vcChat = 1,
    vcReject = 2,
    vcBusy = 3,
    vcCall = 4,
    vcCancel = 5,
    vcConnFail = 6,
    vcConnOk = 7,
    vcEndOfCallForce = 8,
    vcPhoneCall = 9,
    vcPhoneCancel = 10,
    vcPhoneAccept = 11,
    vcPhoneReject = 12,
    vcPhoneBusy = 13,
    vcSwitchingToStd = 14,
    vcSwitchingToHQ = 15,
    vcSwitchingToHQFail = 16,
    vcSwitchingToHD = 17,
    vcSwitchingToHDFail = 18,
    vcFullRoom = 20,
    // Sent to the others when the own join on the central server fails; receivers take no action.
    vcOwnCentralJoinFailed = 35,
};

// The event's name, or its decimal number for any other code.
std::u16string CallEventName(int code);
// The answer's name, or its decimal number for any other code.
std::u16string CallAnswerName(int code);

// The video format index for a call quality level.
int QualityToVideoFormat(int level);
// "Standard", "High", "Super", "Small", "Fullscreen", else "Unsupported".
std::u16string RenderModeName(int mode);
// The render mode a video format is shown in.
int VideoFormatToRenderMode(int format);
