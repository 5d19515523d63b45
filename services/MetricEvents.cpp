#include "services/MetricEvents.h"

#include <cstdio>
#include <iterator>
#include <utility>

const char* InviteSourceText(int32_t nSource)
{
    static const char* const kTexts[] = {
        "Twitter", "IM", "Email", "Search", "ConLst", "Email", "Email", "Video Window",
        "After Video", "Chat Window", "After Chat", "Facebook", "Gmail", "Outlook", "Yahoo",
        "AOL", "People you may know"};
    if (nSource < 0 || nSource >= static_cast<int32_t>(std::size(kTexts))) return "Email";
    return kTexts[nSource];
}

void AppendJsonEscaped(std::string& strOut, const std::string& strValue)
{
    for (char c : strValue) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            strOut += '\\';
            strOut += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            strOut += buf;
        } else {
            strOut += c;
        }
    }
}

CMetricAttributes& CMetricAttributes::Text(const char* szName, const std::string& strValue)
{
    if (!m_strText.empty()) m_strText += ',';
    m_strText += '"';
    m_strText += szName;
    m_strText += "\": \"";
    AppendJsonEscaped(m_strText, strValue);
    m_strText += '"';
    return *this;
}

CMetricAttributes& CMetricAttributes::Number(const char* szName, int32_t nValue)
{
    return Text(szName, std::to_string(nValue));
}

CMetricEventBase::CMetricEventBase(std::string strRtmGuid, std::string strOS,
                                   std::string strInstID, std::string strUserID,
                                   std::string strSource, std::string strClientVer,
                                   std::string strSubClientType, std::string strFBID,
                                   std::string strPlatform)
    : m_strRtmGuid(std::move(strRtmGuid)),
      m_strOS(std::move(strOS)),
      m_strInstID(std::move(strInstID)),
      m_strUserID(std::move(strUserID)),
      m_strFBID(std::move(strFBID)),
      m_strSource(std::move(strSource)),
      m_strClientVer(std::move(strClientVer)),
      m_strSubClientType(std::move(strSubClientType)),
      m_strPlatform(std::move(strPlatform))
{
}

std::string CMetricEventBase::Serialize(const std::string& strAttributes) const
{
    static const char kSep[] = ",\t\t\t\t\t ";
    std::string s = "{\"Event\": { ";
    auto member = [&s](const char* szKey, const std::string& strValue) {
        s += '"';
        s += szKey;
        s += "\": \"";
        AppendJsonEscaped(s, strValue);
        s += '"';
    };
    member("Type", "Usage");
    s += ", ";
    member("ID", m_strID);
    s += kSep;
    member("UserID", m_strUserID);
    s += kSep;
    member("FBID", m_strFBID);
    s += kSep;
    member("VelmoVer", m_strClientVer);
    s += ", \t\t\t\t\t ";
    member("OS", m_strOS);
    s += kSep;
    member("CT", "Windows");
    s += kSep;
    member("SubCT", m_strSubClientType);
    s += kSep;
    member("Manu", "");
    s += kSep;
    member("DeviceModel", "");
    s += kSep;
    member("InstID", m_strInstID);
    s += kSep;
    member("Platform", m_strPlatform);
    s += kSep;
    member("RTMGUID", m_strRtmGuid);
    s += " },\"Att\":{";
    s += strAttributes;
    s += "}}";
    return s;
}

#define VELMO_METRIC_CTOR(Class, Id)                                    \
    Class::Class(VELMO_METRIC_CTOR_ARGS) : CMetricEventBase(VELMO_METRIC_BASE_ARGS) \
    {                                                                    \
        m_strID = Id;                                                    \
    }

VELMO_METRIC_CTOR(CMetricEvent_AddFriends, "1010")
VELMO_METRIC_CTOR(CMetricEvent_InviteFromSource, "1011")
VELMO_METRIC_CTOR(CMetricEvent_InviteSent, "1013")
VELMO_METRIC_CTOR(CMetricEvent_ChatStarted, "1014")
VELMO_METRIC_CTOR(CMetricEvent_ChatEnded, "1015")
VELMO_METRIC_CTOR(CMetricEvent_FacebookConnect, "1016")
VELMO_METRIC_CTOR(CMetricEvent_WTPanel, "1024")
VELMO_METRIC_CTOR(CMetricEvent_WTSelectVideo, "1025")
VELMO_METRIC_CTOR(CMetricEvent_WTVideoEnded, "1026")
VELMO_METRIC_CTOR(CMetricEvent_VideoAdStart, "1027")
VELMO_METRIC_CTOR(CMetricEvent_VideoAdEnd, "1028")
VELMO_METRIC_CTOR(CMetricEvent_VMSent, "1030")

CMetricEvent_VideoStarted::CMetricEvent_VideoStarted(VELMO_METRIC_CTOR_ARGS, std::string strPlatform)
    : CMetricEventBase(VELMO_METRIC_BASE_ARGS, std::move(strPlatform))
{
    m_strID = "1020";
}

CMetricEvent_VideoEnded::CMetricEvent_VideoEnded(VELMO_METRIC_CTOR_ARGS, std::string strPlatform)
    : CMetricEventBase(VELMO_METRIC_BASE_ARGS, std::move(strPlatform))
{
    m_strID = "1021";
}

CMetricEventVMsgBase::CMetricEventVMsgBase(VELMO_METRIC_CTOR_ARGS, const char* szID)
    : CMetricEventBase(VELMO_METRIC_BASE_ARGS)
{
    m_strID = szID;
}

CMetricEvent_VMUploadYT::CMetricEvent_VMUploadYT(VELMO_METRIC_CTOR_ARGS)
    : CMetricEventVMsgBase(VELMO_METRIC_BASE_ARGS, "1031")
{
}

CMetricEvent_VMPlayed::CMetricEvent_VMPlayed(VELMO_METRIC_CTOR_ARGS)
    : CMetricEventVMsgBase(VELMO_METRIC_BASE_ARGS, "1035")
{
}

std::string CMetricEvent_InviteFromSource::Serialize(const std::string&) const
{
    return CMetricEventBase::Serialize(
        CMetricAttributes().Text("InviteFrom", InviteSourceText(m_nInviteSource)).Str());
}

std::string CMetricEvent_InviteSent::Serialize(const std::string&) const
{
    return CMetricEventBase::Serialize(CMetricAttributes()
                                           .Text("InviteFrom", InviteSourceText(m_nInviteSource))
                                           .Text("InviteesCount", m_strInviteesCount)
                                           .Text("IsVelmoID", m_strIsVelmoID)
                                           .Str());
}

std::string CMetricEvent_ChatStarted::Serialize(const std::string&) const
{
    return CMetricEventBase::Serialize(
        CMetricAttributes().Number("GUI", m_nGUI).Text("PartsID", m_strPartsID).Str());
}

std::string CMetricEvent_ChatEnded::Serialize(const std::string&) const
{
    return CMetricEventBase::Serialize(CMetricAttributes()
                                           .Text("Duration", m_strDuration)
                                           .Text("PartsCount", m_strPartsCount)
                                           .Str());
}

std::string CMetricEvent_FacebookConnect::Serialize(const std::string&) const
{
    return CMetricEventBase::Serialize(
        CMetricAttributes().Number("GUI", m_nGUI).Number("FirstAllow", m_nFirstAllow).Str());
}

std::string CMetricEvent_VideoStarted::Serialize(const std::string&) const
{
    return CMetricEventBase::Serialize(CMetricAttributes()
                                           .Text("ConfID", m_strConfID)
                                           .Text("CallerStatus", m_strCallerStatus)
                                           .Text("StartCallStatus", m_strStartCallStatus)
                                           .Number("GUI", m_nGUI)
                                           .Number("PartsCount", m_nPartsCount)
                                           .Text("PartsID", m_strPartsID)
                                           .Str());
}

std::string CMetricEvent_VideoEnded::Serialize(const std::string&) const
{
    return CMetricEventBase::Serialize(CMetricAttributes()
                                           .Text("ConfID", m_strConfID)
                                           .Text("Duration", m_strDuration)
                                           .Text("EndVideoReason", m_strEndVideoReason)
                                           .Number("PartsCount", m_nPartsCount)
                                           .Str());
}

std::string CMetricEvent_WTPanel::Serialize(const std::string&) const
{
    return CMetricEventBase::Serialize(
        CMetricAttributes().Text("ConfID", m_strConfID).Number("GUI", m_nGUI).Str());
}

std::string CMetricEvent_WTSelectVideo::Serialize(const std::string&) const
{
    return CMetricEventBase::Serialize(CMetricAttributes()
                                           .Text("ConfID", m_strConfID)
                                           .Text("CallerStatus", m_strCallerStatus)
                                           .Text("WatchVidType", m_strWatchVidType)
                                           .Number("PartsCount", m_nPartsCount)
                                           .Text("URL", m_strURL)
                                           .Number("ErrCode", m_nErrCode)
                                           .Str());
}

std::string CMetricEvent_WTVideoEnded::Serialize(const std::string&) const
{
    return CMetricEventBase::Serialize(CMetricAttributes()
                                           .Text("ConfID", m_strConfID)
                                           .Number("PartsCount", m_nPartsCount)
                                           .Text("URL", m_strURL)
                                           .Number("Duration", m_nDuration)
                                           .Number("TimelinePublish", m_nTimelinePublish)
                                           .Str());
}

std::string CMetricEvent_VideoAdStart::Serialize(const std::string&) const
{
    return CMetricEventBase::Serialize(CMetricAttributes()
                                           .Text("ConfID", m_strConfID)
                                           .Number("PartsCount", m_nPartsCount)
                                           .Text("AdID", m_strAdID)
                                           .Text("AdStartType", m_strAdStartType)
                                           .Str());
}

std::string CMetricEvent_VideoAdEnd::Serialize(const std::string&) const
{
    return CMetricEventBase::Serialize(CMetricAttributes()
                                           .Text("ConfID", m_strConfID)
                                           .Text("AdID", m_strAdID)
                                           .Text("AdEndReason", m_strAdEndReason)
                                           .Number("Duration", m_nDuration)
                                           .Str());
}

std::string CMetricEvent_VMSent::Serialize(const std::string&) const
{
    return CMetricEventBase::Serialize(CMetricAttributes()
                                           .Text("VMsgID", m_strVMsgID)
                                           .Number("PartsCount", m_nPartsCount)
                                           .Number("Duration", m_nDuration)
                                           .Text("TextIncluded", m_strTextIncluded)
                                           .Str());
}

std::string CMetricEventVMsgBase::Serialize(const std::string&) const
{
    return CMetricEventBase::Serialize(CMetricAttributes().Text("VMsgID", m_strVMsgID).Str());
}
