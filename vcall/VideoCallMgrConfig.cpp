// The call manager's configuration: the developer options of "velmo.ini" beside the program, read
// fresh before every call, the codecs the client announces, the default render mode, and the rules
// that turn a render mode and a video format into the outgoing video's bit rate and frame rate.
#include "platform/registry/PrivateProfile.h"
#include "platform/win/ShellFolders.h"
#include "runtime/CpuInfo.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "netutils/ResolutionBitFromIndex.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/RenderModes.h"
#include "vcall/VideoCallMgr.h"

#include <algorithm>
#include <utility>

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

// The normal video format of the calls until the call options say otherwise.
constexpr int kNormalVideoFormat = 3;
// The longest "Servers" list read.
constexpr DWORD kServersMax = 1024;
// Codec ids of the outgoing video and of the desktop view.
constexpr DWORD kVideoCodecH264 = 1;
constexpr DWORD kVideoCodecVP7 = 3;
constexpr DWORD kVideoCodecVP8 = 11;
constexpr char16_t kHardwareCodecInfo[] = u"r=all;vc=h264;dv=1";

int g_NormalVideoFormat = kNormalVideoFormat;

std::u16string CallConfigFile() { return win::GetProgramFolder() + u"/velmo.ini"; }

// A text of the call options, at most `limit` characters.
std::u16string ReadCallOption(const char16_t* key, DWORD limit = 4095)
{
    std::u16string buffer(limit + 1, u'\0');
    const DWORD n = GetPrivateProfileStringW(u"config", key, u"", buffer.data(), static_cast<DWORD>(buffer.size()),
                                             CallConfigFile().c_str());
    buffer.resize(std::min<DWORD>(n, limit));
    return buffer;
}

// A number of the call options, or `missing` when the key is absent or empty.
int ReadCallNumber(const char16_t* key, int missing)
{
    return static_cast<int>(GetPrivateProfileIntW(u"config", key, missing, CallConfigFile().c_str()));
}

// The codec ids of a first-codec bit: outgoing video and desktop view. No bit keeps the outgoing codec
// (first false) and gives the desktop view VP7.
struct FirstCodecIds {
    bool known;
    DWORD id;
};
FirstCodecIds CodecIdOfBit(DWORD bit)
{
    if (bit == VideoCapabilityInfo::CodecFromName(u"h264"))
        return {true, kVideoCodecH264};
    if (bit == VideoCapabilityInfo::CodecFromName(u"vp7"))
        return {true, kVideoCodecVP7};
    if (bit == VideoCapabilityInfo::CodecFromName(u"vp8"))
        return {true, kVideoCodecVP8};
    return {false, kVideoCodecVP7};
}

} // namespace

int CVideoCallMgr::GetNormalVideoFormat() { return g_NormalVideoFormat; }

void CVideoCallMgr::LoadCallConfig()
{
    m_ServersOverride = ReadCallOption(u"Servers", kServersMax);
    if (!m_ServersOverride.empty())
        UpdateServerList(m_ServersOverride, true);
    m_bConfOnly = ReadCallNumber(u"ConfOnly", 0) == 1 ? 1 : 0;
    if (m_bConfOnly)
        m_bSelfCanHost = 0;
    const std::u16string normalFormat = ReadCallOption(u"NormalVideoFormat");
    const std::u16string codecInfo = ReadCallOption(u"CodecInfo");
    const int format = ParseVideoFormat(normalFormat);
    g_NormalVideoFormat = format < 0 ? kNormalVideoFormat : format;

    const int hw = ReadCallNumber(u"hw", -1);
    m_pMediaParams->m_Hardware = hw > 0 ? 1 : 0;
    CSettingsReg::CVideo video;
    video.Reset();
    video.Load();
    const DWORD vp8 = VideoCapabilityInfo::CodecFromName(u"vp8");
    if (CallWindows().HardwareAccelerationAllowed() && video.UseHardwareAcceleration != 0 &&
        CallDevices().HardwareH264Available()) {
        m_VideoCaps.Parse(kHardwareCodecInfo);
        m_pMediaParams->m_Hardware = (hw < 0 || hw == 1) ? 1 : 0;
    } else {
        m_VideoCaps.m_Codecs |= vp8;
    }
    m_VideoCaps.m_DvCodecs |= vp8;
    std::u16string announced = m_VideoCaps.ToString();
    if (!announced.empty())
        m_pAvsClient->SetCodecInfo(announced);

    if (!codecInfo.empty()) {
        m_VideoCaps.Parse(codecInfo);
        announced = m_VideoCaps.ToString();
        if (!announced.empty())
            m_pAvsClient->SetCodecInfo(announced);
        CVideoOutParams& out = *m_pMediaParams->m_pVideoOut;
        const FirstCodecIds outgoing = CodecIdOfBit(m_VideoCaps.GetFirstCodec(u"vc"));
        if (outgoing.known)
            out.m_EncoderCodec = outgoing.id;
        out.m_DecoderCodec = CodecIdOfBit(m_VideoCaps.GetFirstCodec(u"dvc")).id;
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: CodecInfo = '%s'", announced.c_str());
    }

    m_nRenderMode = m_nDefaultRenderMode = video.DefResolution;
    if (!normalFormat.empty()) {
        const int mode = VideoFormatToRenderMode(g_NormalVideoFormat);
        if (mode != m_nDefaultRenderMode)
            m_nRenderMode = m_nDefaultRenderMode = mode;
    }
    m_OutsideCallBridge = ReadCallOption(u"OutsideCallBridge");
}

DWORD CVideoCallMgr::GetVideoBitrate(int mode, bool hd)
{
    const int row = RenderModeRow(mode);
    if (!hd) {
        const int configured = ReadCallNumber(u"Bitrate", -1);
        if (configured >= 0)
            return static_cast<DWORD>(configured) * 1000;
    }
    return CallQuality().Bitrate(row, hd);
}

int CVideoCallMgr::GetFrameRateForFormat(int format)
{
    const std::u16string name = VideoCapabilityInfo::ResolutionName(ResolutionBitFromIndex(static_cast<DWORD>(format)));
    const int perResolution = name.empty() ? -1 : m_VideoCaps.GetResolutionParamInt(name);
    const int frameRate = CallQuality().FrameRate();
    // Unsigned, so that "no value" (-1) never wins.
    const int result = static_cast<unsigned>(perResolution) < static_cast<unsigned>(frameRate) ? perResolution : frameRate;
    return result == 0 ? frameRate : result;
}

void CVideoCallMgr::SetSupportedVideoFormats()
{
    static constexpr char kCodes[][5] = {"NV12", "YV12", "I420", "IYUV", "YUY2", "UYVY"};
    try {
        std::vector<DWORD>& formats = m_pMediaParams->m_AcceptedFormats;
        formats.clear();
        IVCallRender& render = CallRender();
        if (render.Check3DSupport() && render.CheckPixelShader2Support()) {
            for (const char* code : kCodes)
                formats.push_back(DWORD(BYTE(code[0])) | DWORD(BYTE(code[1])) << 8 | DWORD(BYTE(code[2])) << 16 |
                                  DWORD(BYTE(code[3])) << 24);
        }
        std::u16string text;
        for (DWORD f : formats) {
            for (int i = 0; i < 4; ++i)
                text += char16_t((f >> (8 * i)) & 0xFF);
            text += u' ';
        }
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Supported video formats: %s", text.c_str());
        render.SetVideoFormats(formats);
    } catch (...) {
    }
}

void CVideoCallMgr::ReverseServerList() { std::reverse(m_AvsServers.begin(), m_AvsServers.end()); }

std::u16string CVideoCallMgr::GetOwnServerAddress() const
{
    return m_LocalAddress.empty() ? m_ExternalAddress : m_LocalAddress;
}

std::u16string CVideoCallMgr::GetCallerAddress() const
{
    return m_pAnsweredQuery ? m_pAnsweredQuery->m_ExternalAddress : m_ExternalAddress;
}

bool CVideoCallMgr::AnyParticipantBannerFlag() const
{
    const CObjPtr<CVCUsers> active = GetActiveParticipants();
    for (size_t i = 0; i < active->GetCount(); ++i)
        if (CObjPtr<CVCUser> user = active->GetAt(i); user && user->m_bBanner)
            return true;
    return false;
}

void CVideoCallMgr::GetRelayServerInfo(std::u16string& host, int& kind) const
{
    kind = m_nServerKind;
    host.clear();
    switch (kind) {
    case 1: host = GetOwnServerAddress(); break;
    case 2:
        if (m_pAnsweredQuery)
            host = m_pAnsweredQuery->m_LocalAddress;
        break;
    case 3: host = m_CenterServer; break;
    default: break;
    }
}
