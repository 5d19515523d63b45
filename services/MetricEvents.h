// Usage-metric events: one JSON text per thing the user did, sent at once to
// the analytics web service.  Each kind adds its id and its attributes to the
// fields every event carries.
#pragma once

#include <cstdint>
#include <string>


// Text of an invitation source number; unknown numbers count as "Email".
const char* InviteSourceText(int32_t nSource);

// Builds the attribute text of an event: "name": "value" pairs joined by a
// comma, values JSON-escaped, numbers as signed decimal inside quotes.
class CMetricAttributes {
public:
    CMetricAttributes& Text(const char* szName, const std::string& strValue);
    CMetricAttributes& Number(const char* szName, int32_t nValue);
    const std::string& Str() const { return m_strText; }

private:
    std::string m_strText;
};

// Appends strValue to strOut with quote, backslash and control characters
// escaped, so that any value yields valid JSON.
void AppendJsonEscaped(std::string& strOut, const std::string& strValue);

class CMetricEventBase {
public:
    CMetricEventBase(std::string strRtmGuid, std::string strOS, std::string strInstID,
                     std::string strUserID, std::string strSource, std::string strClientVer,
                     std::string strSubClientType, std::string strFBID,
                     std::string strPlatform = "Client");
    virtual ~CMetricEventBase() = default;

    CMetricEventBase(const CMetricEventBase&) = delete;
    CMetricEventBase& operator=(const CMetricEventBase&) = delete;

    std::string GetID() const { return m_strID; }

    // The whole event as JSON.  Kinds with attributes ignore strAttributes
    // and pass their own.
    virtual std::string Serialize(const std::string& strAttributes) const;

protected:
    std::string m_strRtmGuid;
    std::string m_strOS;
    std::string m_strInstID;
    std::string m_strID;
    std::string m_strUserID;
    std::string m_strFBID;
    std::string m_strSource;
    std::string m_strClientVer;
    std::string m_strSubClientType;
    std::string m_strPlatform;
};

#define VELMO_METRIC_CTOR_ARGS                                                               \
    std::string strRtmGuid, std::string strOS, std::string strInstID, std::string strUserID, \
        std::string strSource, std::string strClientVer, std::string strSubClientType,       \
        std::string strFBID
#define VELMO_METRIC_BASE_ARGS                                                         \
    std::move(strRtmGuid), std::move(strOS), std::move(strInstID), std::move(strUserID), \
        std::move(strSource), std::move(strClientVer), std::move(strSubClientType),      \
        std::move(strFBID)

class CMetricEvent_AddFriends : public CMetricEventBase {
public:
    explicit CMetricEvent_AddFriends(VELMO_METRIC_CTOR_ARGS);
};

class CMetricEvent_InviteFromSource : public CMetricEventBase {
public:
    explicit CMetricEvent_InviteFromSource(VELMO_METRIC_CTOR_ARGS);
    std::string Serialize(const std::string& strAttributes) const override;
    int32_t m_nInviteSource = 0;
};

class CMetricEvent_InviteSent : public CMetricEventBase {
public:
    explicit CMetricEvent_InviteSent(VELMO_METRIC_CTOR_ARGS);
    std::string Serialize(const std::string& strAttributes) const override;
    void SetInviteesCount(std::string str) { m_strInviteesCount = std::move(str); }
    void SetIsVelmoID(bool b) { m_strIsVelmoID = b ? "1" : "0"; }
    int32_t m_nInviteSource = 0;
    std::string m_strInviteesCount;
    std::string m_strIsVelmoID;
};

class CMetricEvent_ChatStarted : public CMetricEventBase {
public:
    explicit CMetricEvent_ChatStarted(VELMO_METRIC_CTOR_ARGS);
    std::string Serialize(const std::string& strAttributes) const override;
    int32_t m_nGUI = 0;
    std::string m_strPartsID;
};

class CMetricEvent_ChatEnded : public CMetricEventBase {
public:
    explicit CMetricEvent_ChatEnded(VELMO_METRIC_CTOR_ARGS);
    std::string Serialize(const std::string& strAttributes) const override;
    std::string m_strDuration;
    std::string m_strPartsCount;
};

class CMetricEvent_FacebookConnect : public CMetricEventBase {
public:
    explicit CMetricEvent_FacebookConnect(VELMO_METRIC_CTOR_ARGS);
    std::string Serialize(const std::string& strAttributes) const override;
    int32_t m_nGUI = 0;
    int32_t m_nFirstAllow = 0;
};

class CMetricEvent_VideoStarted : public CMetricEventBase {
public:
    CMetricEvent_VideoStarted(VELMO_METRIC_CTOR_ARGS, std::string strPlatform);
    std::string Serialize(const std::string& strAttributes) const override;
    std::string m_strConfID;
    std::string m_strCallerStatus;
    std::string m_strStartCallStatus;
    int32_t m_nGUI = 0;
    int32_t m_nPartsCount = 0;
    std::string m_strPartsID;
};

class CMetricEvent_VideoEnded : public CMetricEventBase {
public:
    CMetricEvent_VideoEnded(VELMO_METRIC_CTOR_ARGS, std::string strPlatform);
    std::string Serialize(const std::string& strAttributes) const override;
    std::string m_strConfID;
    std::string m_strDuration;
    std::string m_strEndVideoReason;
    int32_t m_nPartsCount = 0;
};

class CMetricEvent_WTPanel : public CMetricEventBase {
public:
    explicit CMetricEvent_WTPanel(VELMO_METRIC_CTOR_ARGS);
    std::string Serialize(const std::string& strAttributes) const override;
    void SetConfID(std::string str) { m_strConfID = std::move(str); }
    std::string m_strConfID;
    int32_t m_nGUI = 0;
};

class CMetricEvent_WTSelectVideo : public CMetricEventBase {
public:
    explicit CMetricEvent_WTSelectVideo(VELMO_METRIC_CTOR_ARGS);
    std::string Serialize(const std::string& strAttributes) const override;
    std::string m_strConfID;
    std::string m_strCallerStatus;
    std::string m_strWatchVidType;
    int32_t m_nPartsCount = 0;
    std::string m_strURL;
    int32_t m_nErrCode = 0;
};

class CMetricEvent_WTVideoEnded : public CMetricEventBase {
public:
    explicit CMetricEvent_WTVideoEnded(VELMO_METRIC_CTOR_ARGS);
    std::string Serialize(const std::string& strAttributes) const override;
    std::string m_strConfID;
    int32_t m_nPartsCount = 0;
    std::string m_strURL;
    int32_t m_nDuration = 0;
    int32_t m_nTimelinePublish = 0;
};

class CMetricEvent_VideoAdStart : public CMetricEventBase {
public:
    explicit CMetricEvent_VideoAdStart(VELMO_METRIC_CTOR_ARGS);
    std::string Serialize(const std::string& strAttributes) const override;
    std::string m_strConfID;
    int32_t m_nPartsCount = 0;
    std::string m_strAdID;
    std::string m_strAdStartType;
};

class CMetricEvent_VideoAdEnd : public CMetricEventBase {
public:
    explicit CMetricEvent_VideoAdEnd(VELMO_METRIC_CTOR_ARGS);
    std::string Serialize(const std::string& strAttributes) const override;
    std::string m_strConfID;
    std::string m_strAdID;
    std::string m_strAdEndReason;
    int32_t m_nDuration = 0;
};

class CMetricEvent_VMSent : public CMetricEventBase {
public:
    explicit CMetricEvent_VMSent(VELMO_METRIC_CTOR_ARGS);
    std::string Serialize(const std::string& strAttributes) const override;
    std::string m_strVMsgID;
    int32_t m_nPartsCount = 0;
    int32_t m_nDuration = 0;
    std::string m_strTextIncluded;
};

// Video-message events that carry only the message id.
class CMetricEventVMsgBase : public CMetricEventBase {
public:
    CMetricEventVMsgBase(VELMO_METRIC_CTOR_ARGS, const char* szID);
    std::string Serialize(const std::string& strAttributes) const override;
    std::string m_strVMsgID;
};

class CMetricEvent_VMUploadYT : public CMetricEventVMsgBase {
public:
    explicit CMetricEvent_VMUploadYT(VELMO_METRIC_CTOR_ARGS);
};

class CMetricEvent_VMPlayed : public CMetricEventVMsgBase {
public:
    explicit CMetricEvent_VMPlayed(VELMO_METRIC_CTOR_ARGS);
};

