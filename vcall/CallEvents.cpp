#include "vcall/CallEvents.h"

#include "platform/win/Format.h"

#include <iterator>

namespace {

constexpr const char16_t* kEventNames[] = {
    u"vcCallTo",         u"vcCalleeInfo",     u"vcConnectOK",      u"vcConnectFail",    u"vcCaleeConnectOK",
    u"vcCaleeConnectFail", u"vcCallAnswer",   u"vcCallAnswerSelf", u"vcCallQuery",      u"vcCallQueryAlien",
    u"vcBeginConnect",   u"vcConnected",      u"vcCallCancel",     u"vcConnectToServer", u"vcDlgCreated",
    u"vcClientUp",       u"vcClientDown",     u"vcAudioInOnRes",   u"vcAudioInOffRes",  u"vcAudioOutOnRes",
    u"vcAudioOutOffRes", u"vcVideoOutOffRes", u"vcVideoOutOnRes",  u"vcVideoInOffRes",  u"vcVideoInOnRes",
    u"vcAudioRenderA",   u"vcAudioRenderNA",  u"vcAudioCaptureA",  u"vcAudioCaptureNA", u"vcVideoCaptureA",
    u"vcVideoCaptureNA", u"vcAVSError",       u"vcCustomMsg",      u"vcJabCustomMsg",   u"vcQOSProblem",
    u"vcEndOfCall",      u"vcCallInfo",       u"vcSendCall",       u"vcUserChanged",    u"vcCloseDlg",
    u"vcDelayedQuery",   u"vcAudDevChg",      u"vcVidDevChg",      u"vcAddVidDev",      u"vcConnectToRoom",
};

constexpr const char16_t* kAnswerNames[] = {
    u"vcAccept",         u"vcChat",         u"vcReject",        u"vcBusy",           u"vcCall",
    u"vcCancel",         u"vcConnFail",     u"vcConnOk",        u"vcEndOfCallForce", u"vcPhoneCall",
    u"vcPhoneCancel",    u"vcPhoneAccept",  u"vcPhoneReject",   u"vcPhoneBusy",      u"vcSwitchingToStd",
    u"vcSwitchingToHQ",  u"vcSwitchingToHQFail", u"vcSwitchingToHD", u"vcSwitchingToHDFail", nullptr,
    u"vcFullRoom",
};

std::u16string NameOr(const char16_t* const* names, size_t count, int code)
{
    if (code >= 0 && static_cast<size_t>(code) < count && names[code])
        return names[code];
    return win::FormatW(u"%d", code);
}

} // namespace

std::u16string CallEventName(int code) { return NameOr(kEventNames, std::size(kEventNames), code); }

std::u16string CallAnswerName(int code) { return NameOr(kAnswerNames, std::size(kAnswerNames), code); }

int QualityToVideoFormat(int level)
{
    switch (level) {
    case 0: return 3;
    case 1: return 10;
    case 2: return 12;
    default: return 2;
    }
}

std::u16string RenderModeName(int mode)
{
    constexpr const char16_t* kNames[] = {u"Standard", u"High", u"Super", u"Small", u"Fullscreen"};
    return mode >= 0 && mode < static_cast<int>(std::size(kNames)) ? kNames[mode] : u"Unsupported";
}

int VideoFormatToRenderMode(int format)
{
    switch (format) {
    case 0: case 1: case 2: return 3;
    case 4: case 5: case 10: case 11: case 13: case 16: return 1;
    case 6: case 7: case 8: case 12: case 20: return 2;
    default: return 0;
    }
}
