// The smaller setting groups: video messages, call lists, general, notifications, recorded files,
// privacy and dialer.
#include "runtime/SettingsReg.h"

#include "runtime/RegSettings.h"
#include "runtime/SettingsRegRead.h"

using settingsreg::ReadOr;
using settingsreg::WriteGroupBool;

namespace {

constexpr WCHAR kGroupsVideo[] = u"Video";
constexpr WCHAR kGroupVideoMessages[] = u"VideoMessages";
constexpr WCHAR kGroupVideoCalls[] = u"VideoCalls";
constexpr WCHAR kGroupGeneral[] = u"General";
constexpr WCHAR kGroupNotifications[] = u"Notifications";
constexpr WCHAR kGroupRecordedFiles[] = u"RecordedFiles";
constexpr WCHAR kGroupPrivacy[] = u"Privacy";
constexpr WCHAR kGroupDialer[] = u"Dialer";

} // namespace

// ---- "VideoMessages" ---------------------------------------------------------------------------

void CSettingsReg::CVideoMessages::Reset()
{
    MaxSend = 50;
    MaxReceived = 50;
    MaxOutbox = 50;
    MaxDraft = 50;
    AutoSendOutbox = 0;
    AudioOnly = 0;
}

bool CSettingsReg::CVideoMessages::Load()
{
    // Over the defaults: the video-message window loads the group on its own, and a new user has
    // none stored.
    Reset();
    CRegSettings reg;
    if (!reg.OpenSection(kGroupVideoMessages, false, KEY_QUERY_VALUE))
        return false;
    MaxSend = ReadOr(reg, u"MaxSend", 50);
    MaxReceived = ReadOr(reg, u"MaxReceived", 50);
    MaxOutbox = ReadOr(reg, u"MaxOutbox", 50);
    MaxDraft = ReadOr(reg, u"MaxDraft", 50);
    AutoSendOutbox = ReadOr(reg, u"AutoSendOutbox", 0);
    AudioOnly = ReadOr(reg, u"AudioOnly", 0);
    return true;
}

bool CSettingsReg::CVideoMessages::Save() const
{
    CRegSettings reg;
    if (!reg.OpenSection(kGroupVideoMessages, true, KEY_SET_VALUE))
        return false;
    bool ok = reg.WriteDword(u"MaxSend", static_cast<DWORD>(MaxSend));
    ok &= reg.WriteDword(u"MaxReceived", static_cast<DWORD>(MaxReceived));
    ok &= reg.WriteDword(u"MaxOutbox", static_cast<DWORD>(MaxOutbox));
    ok &= reg.WriteDword(u"MaxDraft", static_cast<DWORD>(MaxDraft));
    ok &= WriteGroupBool(reg, u"AutoSendOutbox", AutoSendOutbox);
    ok &= WriteGroupBool(reg, u"AudioOnly", AudioOnly);
    return ok;
}

// ---- "VideoCalls" ------------------------------------------------------------------------------

void CSettingsReg::CVideoCalls::Reset()
{
    MaxIncomingCalls = 0;
    MaxOutgoingCalls = 0;
    MaxMissedCalls = 0;
}

bool CSettingsReg::CVideoCalls::Load()
{
    CRegSettings reg;
    if (!reg.OpenSection(kGroupVideoCalls, false, KEY_QUERY_VALUE))
        return false;
    MaxIncomingCalls = ReadOr(reg, u"MaxIncomingCalls", 0);
    MaxOutgoingCalls = ReadOr(reg, u"MaxOutgoingCalls", 0);
    MaxMissedCalls = ReadOr(reg, u"MaxMissedCalls", 0);
    return true;
}

// ---- "General" ---------------------------------------------------------------------------------

void CSettingsReg::CGeneral::Reset()
{
    ListHistoryChunks = 1000;
    IsSMBAdmin = 0;
    VCSurvey = 0;
    SignAuto = 1;
    SaveChatHistory = 1;
    ShowEmoticons = 1;
    BusyInCall = 0;
    SideBarAC = 1;
    VMAfterVCNew = -1;
    Fixed1 = 20000;
    Fixed2 = 3277;
    VCFrameRate = 1;
    VCNotifySharing = 0;
    VCIgnoreChunks = 5;
    VCDesktopSharingBitRate = 128;
    VCDSResendKeyFrame = 5000;
}

bool CSettingsReg::CGeneral::Load()
{
    CRegSettings reg;
    if (!reg.OpenSection(kGroupGeneral, false, KEY_QUERY_VALUE))
        return false;
    ListHistoryChunks = ReadOr(reg, u"ListHistoryChunks", 1000);
    IsSMBAdmin = ReadOr(reg, u"IsSMBAdmin", 0);
    VCSurvey = ReadOr(reg, u"VCSurvey", 0);
    SignAuto = ReadOr(reg, u"SignAuto", 1);
    if (reg.ReadDword(u"SaveChatHistory") == 0)
        SaveChatHistory = 0;
    ShowEmoticons = ReadOr(reg, u"ShowEmoticons", 1);
    SideBarAC = ReadOr(reg, u"SideBarAC", 1);
    VMAfterVCNew = static_cast<int32_t>(reg.ReadDword(u"VMAfterVCNew"));
    VCFrameRate = ReadOr(reg, u"VCFrameRate", 1);
    VCNotifySharing = ReadOr(reg, u"VCNotifySharing", 0);
    VCIgnoreChunks = ReadOr(reg, u"VCIgnoreChunks", 5);
    VCDesktopSharingBitRate = ReadOr(reg, u"VCDesktopSharingBitRate", 128);
    VCDSResendKeyFrame = ReadOr(reg, u"VCDSResendKeyFrame", 5000);
    return true;
}

bool CSettingsReg::CGeneral::Save() const
{
    CRegSettings reg;
    if (!reg.OpenSection(kGroupGeneral, true, KEY_SET_VALUE))
        return false;
    bool ok = reg.WriteDword(u"ListHistoryChunks", static_cast<DWORD>(ListHistoryChunks));
    ok &= reg.WriteDword(u"IsSMBAdmin", static_cast<DWORD>(IsSMBAdmin));
    ok &= WriteGroupBool(reg, u"VCSurvey", VCSurvey);
    ok &= WriteGroupBool(reg, u"SignAuto", SignAuto);
    ok &= WriteGroupBool(reg, u"SaveChatHistory", SaveChatHistory);
    ok &= WriteGroupBool(reg, u"ShowEmoticons", ShowEmoticons);
    ok &= WriteGroupBool(reg, u"BusyInCall", BusyInCall);
    ok &= WriteGroupBool(reg, u"SideBarAC", SideBarAC);
    ok &= reg.WriteDword(u"VMAfterVCNew", static_cast<DWORD>(VMAfterVCNew));
    ok &= reg.WriteDword(u"VCFrameRate", static_cast<DWORD>(VCFrameRate));
    ok &= WriteGroupBool(reg, u"VCNotifySharing", VCNotifySharing);
    ok &= reg.WriteDword(u"VCIgnoreChunks", static_cast<DWORD>(VCIgnoreChunks));
    ok &= reg.WriteDword(u"VCDesktopSharingBitRate", static_cast<DWORD>(VCDesktopSharingBitRate));
    ok &= reg.WriteDword(u"VCDSResendKeyFrame", static_cast<DWORD>(VCDSResendKeyFrame));
    return ok;
}

// ---- "Notifications" ---------------------------------------------------------------------------

void CSettingsReg::CNotifications::Reset()
{
    VideoMsg = 1;
    ChatMsg = 1;
    SendFiles = 1;
    LoggedIn = 1;
    ShowTips = 1;
    ShowCallNotify = 1;
}

bool CSettingsReg::CNotifications::Load()
{
    CRegSettings reg;
    if (!reg.OpenSection(kGroupNotifications, false, KEY_QUERY_VALUE))
        return false;
    // A missing flag reads 0 from the registry and 1 from Config.ini.
    VideoMsg = reg.ReadBool(u"VideoMsg");
    ChatMsg = reg.ReadBool(u"ChatMsg");
    SendFiles = reg.ReadBool(u"SendFiles");
    LoggedIn = reg.ReadBool(u"LoggedIn");
    ShowTips = reg.ReadBool(u"ShowTips");
    ShowCallNotify = reg.ReadDword(u"ShowCallNotify") == 0 ? 0 : 1;
    return true;
}

bool CSettingsReg::CNotifications::Save() const
{
    CRegSettings reg;
    if (!reg.OpenSection(kGroupNotifications, true, KEY_SET_VALUE))
        return false;
    bool ok = WriteGroupBool(reg, u"VideoMsg", VideoMsg);
    ok &= WriteGroupBool(reg, u"ChatMsg", ChatMsg);
    ok &= WriteGroupBool(reg, u"SendFiles", SendFiles);
    ok &= WriteGroupBool(reg, u"LoggedIn", LoggedIn);
    ok &= WriteGroupBool(reg, u"ShowTips", ShowTips);
    ok &= reg.WriteDword(u"ShowCallNotify", static_cast<DWORD>(ShowCallNotify));
    return ok;
}

// ---- "RecordedFiles" ---------------------------------------------------------------------------

void CSettingsReg::CRecordedFiles::Reset()
{
    ShowMsg = 1;
    RecordingQuality = 0;
    RecordingResolution = 0;
}

bool CSettingsReg::CRecordedFiles::Load()
{
    CRegSettings reg;
    if (!reg.OpenSection(kGroupRecordedFiles, false, KEY_QUERY_VALUE))
        return false;
    ShowMsg = ReadOr(reg, u"ShowMsg", ShowMsg);
    RecordingQuality = ReadOr(reg, u"RecordingQuality", 2);
    RecordingResolution = ReadOr(reg, u"RecordingResolution", 0);
    return true;
}

bool CSettingsReg::CRecordedFiles::Save() const
{
    CRegSettings reg;
    if (!reg.OpenSection(kGroupRecordedFiles, true, KEY_SET_VALUE))
        return false;
    bool ok = WriteGroupBool(reg, u"ShowMsg", ShowMsg);
    ok &= reg.WriteDword(u"RecordingQuality", static_cast<DWORD>(RecordingQuality));
    ok &= reg.WriteDword(u"RecordingResolution", static_cast<DWORD>(RecordingResolution));
    return ok;
}

// ---- "Privacy" ---------------------------------------------------------------------------------

void CSettingsReg::CPrivacy::Reset()
{
    AcceptAnyCalls = 0;
    ShowVideoAuto = 1;
}

bool CSettingsReg::CPrivacy::Load()
{
    {
        CRegSettings reg;
        if (reg.OpenSection(kGroupPrivacy, false, KEY_QUERY_VALUE)) {
            AcceptAnyCalls = ReadOr(reg, u"AcceptAnyCalls", 0);
            ShowVideoAuto = ReadOr(reg, u"ShowVideoAuto", 1);
            return true;
        }
    }
    // No "Privacy" group yet: an older installation kept ShowVideoAuto in "Video". The value leaves
    // "Video" only once the new group holds it, so a failed write loses nothing.
    CRegSettings video;
    bool moved = false;
    if (video.OpenSection(kGroupsVideo, true, KEY_QUERY_VALUE | KEY_SET_VALUE)) {
        DWORD v = video.ReadDword(u"ShowVideoAuto");
        if (v != static_cast<DWORD>(-1)) {
            ShowVideoAuto = static_cast<int32_t>(v);
            moved = true;
        }
    }
    if (Save() && moved)
        video.DeleteValue(u"ShowVideoAuto");
    return true;
}

bool CSettingsReg::CPrivacy::Save() const
{
    CRegSettings reg;
    if (!reg.OpenSection(kGroupPrivacy, true, KEY_SET_VALUE))
        return false;
    bool ok = WriteGroupBool(reg, u"AcceptAnyCalls", AcceptAnyCalls);
    ok &= WriteGroupBool(reg, u"ShowVideoAuto", ShowVideoAuto);
    return ok;
}

// ---- "Dialer" ----------------------------------------------------------------------------------

void CSettingsReg::CDialer::Reset() { DialingAccessCode = u"011"; }

bool CSettingsReg::CDialer::Load()
{
    CRegSettings reg;
    if (!reg.OpenSection(kGroupDialer, false, KEY_QUERY_VALUE))
        return false;
    WCHAR code[kRegTextChars] = {};
    reg.ReadStringBuf(u"DialingAccessCode", code);
    DialingAccessCode = code;
    return true;
}
