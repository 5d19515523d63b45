// The call manager's requests to the service's web methods during call set-up (room parameters,
// telephone rate, account detection) and the timer node of watch-together. Each reply sink keeps the
// token of its request and aborts it when it goes, so the late reply of a replaced or abandoned request
// is dropped.
#pragma once

#include "services/NetUsage.h"
#include "services/Soap.h"
#include "services/TimerNode.h"
#include "vcall/VideoCallMgr.h"

// Aborts a request's token as its sink goes; without the web worker (nothing was queued) there is
// nothing to abort.
inline void AbortRequest(NetUsage& usage) noexcept
{
    try {
        usage.Abort();
    } catch (...) {
    }
}

class CVideoCallMgr::RequestRoomParams final : public SOAPUtils::CEvents {
public:
    explicit RequestRoomParams(CVideoCallMgr& mgr) : m_Mgr(mgr) {}
    ~RequestRoomParams() { AbortRequest(m_Usage); }
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    // Sends; false when the request could not be written or queued.
    bool Send(const std::u16string& roomId, const std::u16string& lang, const std::u16string& key,
              const std::u16string& owner);

private:
    CVideoCallMgr& m_Mgr;
    NetUsage m_Usage;
};

class CVideoCallMgr::GetRateRequest final : public SOAPUtils::CEvents {
public:
    GetRateRequest(CVideoCallMgr& mgr, CGUIUser* contact, DWORD kind);
    ~GetRateRequest() { AbortRequest(m_Usage); }
    bool Send();
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;

private:
    CVideoCallMgr& m_Mgr;
    CObjPtr<CGUIUser> m_pContact;
    const DWORD m_nKind;
    NetUsage m_Usage;
};

class CVideoCallMgr::CDetectVelmoID final : public SOAPUtils::CEvents {
public:
    explicit CDetectVelmoID(CVideoCallMgr& mgr) : m_Mgr(mgr) {}
    ~CDetectVelmoID() { AbortRequest(m_Usage); }
    bool Send(CGUIUser* contact);
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    // Replies and failures handled so far.
    DWORD GetAnswered() const { return m_nAnswered; }

private:
    DWORD m_nAnswered = 0;
    CVideoCallMgr& m_Mgr;
    NetUsage m_Usage;
};

// Fires the status-request step of watch-together on its call manager, which owns and outlives it.
class WatchTogetherGetStatusTimeout final : public CTimerNode {
public:
    explicit WatchTogetherGetStatusTimeout(CVideoCallMgr& owner) : m_Owner(owner) {}
    // The step may destroy this node: nothing of it is touched afterwards.
    void OnTimer() override;

private:
    CVideoCallMgr& m_Owner;
};
