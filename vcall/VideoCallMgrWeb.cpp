// The call manager's web requests during call set-up: the relay server, group and user limit of a
// video chat room, the rate of a telephone call, and whether a social-network chat contact has an
// account of the service (the call then goes to the account).
#include "vcall/CallWebRequests.h"

#include "model/GUIUsers.h"
#include "netutils/JabberStanza.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/StrRef.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

constexpr HRESULT kRoomNotActivated = -1411;
constexpr DWORD kRateKindPhone = 1;

bool IsServiceError(SYSUtils::IErrorInfoEx* error)
{
    if (!error)
        return false;
    GUID id{};
    error->GetGUID(id);
    return id == SOAPUtils::kSoapServiceErrorId;
}

HRESULT ErrorCode(SYSUtils::IErrorInfoEx* error) { return error ? error->GetHResult() : E_FAIL; }

// The text of the child element `name` of `parent`; empty when missing.
std::u16string ChildText(NETUtils::IXmlElement* parent, const WCHAR* name)
{
    return std::u16string(NETUtils::JabberXml::TextOf(NETUtils::JabberXml::ChildElement(parent, name)).View());
}

bool HasChild(NETUtils::IXmlElement* parent, const WCHAR* name)
{
    return NETUtils::JabberXml::ChildElement(parent, name) != nullptr;
}

// An unsigned decimal as "%I32u" reads it; text that is not a number leaves `out` unchanged.
void ScanUInt32(const std::u16string& text, DWORD& out)
{
    uint32_t value = 0;
    if (std::sscanf(win::Utf16ToUtf8(text).c_str(), "%" SCNu32, &value) == 1)
        out = value;
}

// A decimal integer or floating-point text; 0 for anything else.
long ToLong(const std::u16string& text) { return std::strtol(win::Utf16ToUtf8(text).c_str(), nullptr, 10); }
double ToDouble(const std::u16string& text) { return std::strtod(win::Utf16ToUtf8(text).c_str(), nullptr); }

bool IsBusyOnlineOrAway(long presence)
{
    return presence == PRESENCE_BUSY || presence == PRESENCE_ONLINE || presence == PRESENCE_AWAY;
}

ComPtr<NETUtils::IXmlElement> TextElement(const WCHAR* name, const std::u16string& text)
{
    ComPtr<NETUtils::IXmlElement> element = NETUtils::JabberXml::NewElement(name);
    if (!text.empty())
        element->SetFirstChild(NETUtils::JabberXml::NewText(SYSUtils::WStr(text)).Get());
    return element;
}

} // namespace

// ---- Room parameters ------------------------------------------------------------------------------

bool CVideoCallMgr::RequestRoomParams::Send(const std::u16string& roomId, const std::u16string& lang,
                                            const std::u16string& key, const std::u16string& owner)
{
    try {
        SOAPUtils::Rooms::CInput_RequestRoomParams input;
        SOAPUtils::CSoapElement& params = input.Group("params");
        params["roomid"] = roomId;
        params["lang"] = lang;
        params["key"] = key;
        params["title"] = u"";
        params["owner"] = owner;
        input.Send(this, SOAPUtils::COwner{m_Usage});
        return true;
    } catch (...) {
        return false;
    }
}

void CVideoCallMgr::SendRoomRequest(CConnectToRoom* request)
{
    if (!request)
        return;
    m_nRoomValue = request->m_Value;
    m_RoomId = request->m_RoomId;
    m_pRoomRequest.reset();
    m_pRoomRequest = std::make_unique<RequestRoomParams>(*this);
    CallRender().StartConnect();
    if (!m_pRoomRequest->Send(request->m_RoomId, request->m_Language, request->m_Key, request->m_Owner))
        m_pRoomRequest->OnWebErr(nullptr);
}

void CVideoCallMgr::RequestRoomParams::OnWebErr(SYSUtils::IErrorInfoEx* error)
{
    const HRESULT code = ErrorCode(error);
    if (IsServiceError(error) && code == kRoomNotActivated)
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Room not activated");
    else
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Request room parameters error #%u", static_cast<unsigned>(code));
    CVideoCallMgr& mgr = m_Mgr;
    // This request ends here (the steps below may start a new one).
    std::unique_ptr<RequestRoomParams> self =
        mgr.m_pRoomRequest.get() == this ? std::move(mgr.m_pRoomRequest) : nullptr;
    mgr.CallWindowCommand(0, 0);
    CallRender().CallFailed();
    mgr.ProcessEvent(vcEndOfCall, nullptr);
    if (code == kRoomNotActivated) {
        if (IMainDlgHost* host = GetMainDlgHost())
            host->PostToMainDlg(WM_ROOM_NOT_ACTIVE, 1, 0);
    }
}

void CVideoCallMgr::RequestRoomParams::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    CVideoCallMgr& mgr = m_Mgr;
    std::unique_ptr<RequestRoomParams> self =
        mgr.m_pRoomRequest.get() == this ? std::move(mgr.m_pRoomRequest) : nullptr;
    bool accepted = false;
    try {
        if (NETUtils::IXmlElement* params = NETUtils::JabberXml::FindElement(result, u"params")) {
            const std::u16string server = ChildText(params, u"avssrvce");
            const std::u16string group = ChildText(params, u"groupid");
            ScanUInt32(ChildText(params, u"maxusers"), mgr.m_nRoomMaxUsers);
            if (!server.empty() && !group.empty() && mgr.m_nRoomMaxUsers != 0) {
                if (mgr.m_CenterServer.empty() && mgr.m_ConfId.empty()) {
                    mgr.m_CenterServer = server;
                    mgr.m_ConfId = group;
                    accepted = true;
                } else if (server == mgr.m_CenterServer &&
                           win::WStrICmp(group.c_str(), mgr.m_ConfId.c_str()) == 0) {
                    accepted = true;
                } else {
                    LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Error check server/session for join room. Terminating call.");
                }
            }
        }
    } catch (...) {
        accepted = false;
    }
    if (accepted)
        mgr.ConnectTo(3);
    else
        mgr.ProcessEvent(vcEndOfCall, nullptr);
}

// ---- Telephone rate -------------------------------------------------------------------------------

CVideoCallMgr::GetRateRequest::GetRateRequest(CVideoCallMgr& mgr, CGUIUser* contact, DWORD kind)
    : m_Mgr(mgr), m_pContact(contact), m_nKind(kind)
{
}

bool CVideoCallMgr::GetRateRequest::Send()
{
    try {
        SOAPUtils::CDR::CInput_GetRate input;
        SOAPUtils::CSoapElement& params = input.Group("params");
        params["user"] = m_pContact ? m_pContact->GetJid() : std::u16string();
        params["type"] = win::Utf8ToUtf16(std::to_string(m_nKind));
        input.Send(this, SOAPUtils::COwner{m_Usage});
        return true;
    } catch (...) {
        return false;
    }
}

void CVideoCallMgr::RequestPhoneRate(CGUIUser* contact)
{
    if (m_pRateRequest)
        return;
    m_pRateRequest = std::make_unique<GetRateRequest>(*this, contact, kRateKindPhone);
    m_bRatePending = 1;
    if (!m_pRateRequest->Send())
        m_pRateRequest->OnWebErr(nullptr);
}

void CVideoCallMgr::GetRateRequest::OnWebErr(SYSUtils::IErrorInfoEx* error)
{
    if (IsServiceError(error))
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Billing: GetRateRequest failed");
    else
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Billing: GetRateRequest failed, error #%u ",
                 static_cast<unsigned>(ErrorCode(error)));
    CVideoCallMgr& mgr = m_Mgr;
    std::unique_ptr<GetRateRequest> self = mgr.m_pRateRequest.get() == this ? std::move(mgr.m_pRateRequest) : nullptr;
    mgr.m_bRatePending = 0;
    if (mgr.m_pPhoneUser)
        mgr.RejectPhoneCall(mgr.m_pPhoneUser.Get());
}

void CVideoCallMgr::GetRateRequest::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    CVideoCallMgr& mgr = m_Mgr;
    bool ok = false;
    try {
        if (NETUtils::IXmlElement* params = NETUtils::JabberXml::FindElement(result, u"params")) {
            const bool useCredit = ToLong(ChildText(params, u"usecredit")) != 0;
            const float rate = static_cast<float>(ToDouble(ChildText(params, u"rate")));
            if (m_nKind == kRateKindPhone && mgr.m_pPhoneUser) {
                mgr.m_fPhoneRate = rate;
                mgr.m_bPhoneFromCredits = useCredit ? 1 : 0;
                LogWrite(VC_LOG(LOG_INFO), u"VCALL: Billing: Getting rate for %s: %.2f",
                         m_pContact ? m_pContact->GetJid().c_str() : u"", static_cast<double>(rate));
                ok = true;
            }
        }
    } catch (...) {
        ok = false;
    }
    std::unique_ptr<GetRateRequest> self = mgr.m_pRateRequest.get() == this ? std::move(mgr.m_pRateRequest) : nullptr;
    mgr.m_bRatePending = 0;
    if (!ok) {
        if (mgr.m_pPhoneUser)
            mgr.RejectPhoneCall(mgr.m_pPhoneUser.Get());
        return;
    }
    // The relay connection came up while the rate was pending: the telephone call is placed now.
    if (mgr.m_OwnConnectState == 1 && m_nKind == kRateKindPhone && mgr.m_pPhoneUser)
        mgr.CheckPhoneCredits(true);
}

// ---- Account detection of a social-network contact -------------------------------------------------

void CVideoCallMgr::StartDetectVelmoID(CGUIUser* contact)
{
    if (!contact)
        return;
    if (!m_pSendCall) {
        CObjPtr<CSendCall> call(new CSendCall);
        call->m_pUsers = new CGUIUsers;
        call->m_pUsers->SetAt(contact->GetUserName(), contact);
        m_pSendCall = call;
    }
    if (!m_pDetectIdSink)
        m_pDetectIdSink = std::make_unique<CDetectVelmoID>(*this);
    m_pDetectIdSink->Send(contact);
}

DWORD CVideoCallMgr::GetDetectionsAnswered() const { return m_pDetectIdSink ? m_pDetectIdSink->GetAnswered() : 0; }

bool CVideoCallMgr::CDetectVelmoID::Send(CGUIUser* contact)
{
    try {
        std::u16string user, password, key;
        GetSignedInCredentials(user, password, key);
        ComPtr<NETUtils::IXmlElement> vcard = NETUtils::JabberXml::NewElement(u"vcard");
        ComPtr<NETUtils::IXmlElement> velmoId = TextElement(u"velmoid", user);
        ComPtr<NETUtils::IXmlElement> pwd = TextElement(u"password", password);
        ComPtr<NETUtils::IXmlElement> authKey = TextElement(u"authkey", key);
        vcard->SetFirstChild(velmoId.Get());
        velmoId->SetNext(pwd.Get());
        pwd->SetNext(authKey.Get());
        std::u16string socialId = contact->GetUserName();
        std::erase(socialId, u'-');
        ComPtr<NETUtils::IXmlElement> fbUser = NETUtils::JabberXml::NewElement(u"fbUsr");
        fbUser->SetFirstChild(TextElement(u"id", socialId).Get());
        vcard->SetNext(fbUser.Get());
        std::u16string text;
        SOAPUtils::XmlToStr_UserPass(vcard.Get(), u"", u"", u"", u"", text, u"-1");
        SOAPUtils::Common4::CInput_DetectVelmoID input;
        input.text() = text;
        input.Send(this, SOAPUtils::COwner{m_Usage});
        return true;
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: DetectVelmoID request failed");
        return false;
    }
}

void CVideoCallMgr::CDetectVelmoID::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    // The pending call stays as it is.
    ++m_nAnswered;
}

void CVideoCallMgr::CDetectVelmoID::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    CVideoCallMgr& mgr = m_Mgr;
    ++m_nAnswered;
    try {
        CObjPtr<CSendCall> call = mgr.m_pSendCall;
        CObjPtr<CGUIUser> social = call && call->m_pUsers ? call->m_pUsers->GetAt(0) : CObjPtr<CGUIUser>();
        if (!social)
            return;
        NETUtils::IXmlElement* vcard = NETUtils::JabberXml::FindElement(result, u"vcard");
        const std::u16string uid = ChildText(vcard, u"uid");
        const std::u16string domain = ChildText(vcard, u"domain");
        if (!HasChild(vcard, u"uid") || !HasChild(vcard, u"domain") || uid.empty() || domain.empty()) {
            // No account: the contact is invited when the timer fires.
            social->m_sAppLink = ChildText(vcard, u"fbappurl");
            mgr.StartDirOraTimeout();
            return;
        }
        const long presence = ToLong(ChildText(vcard, u"priority"));
        IMainDlgHost* host = GetMainDlgHost();
        CGUIUser* raw = host ? host->GetUserByIdAndDomain(uid, domain) : nullptr;
        CObjPtr<CGUIUser> account(raw);
        if (raw)
            raw->ReleaseObj(); // the host added one for us
        if (!account)
            return;
        const std::u16string selfId = mgr.m_pSelfUser ? mgr.m_pSelfUser->GetId() : std::u16string();
        if (mgr.IsIdInCall(account->GetJid())) {
            CallRender().CallBusy(selfId, social->GetJid());
            return;
        }
        {
            CriticalSectionLock g(account->GetCardLock());
            account->m_sRosterName = social->GetGuiName();
        }
        account->m_nPreviousPresence = account->m_nPresence;
        account->m_nPresence = static_cast<int32_t>(presence);
        if (!IsBusyOnlineOrAway(presence))
            return;
        // The call goes to the account instead.
        call->m_pUsers->SetAt(social->GetUserName(), nullptr);
        call->m_pUsers->SetAt(account->GetUserName(), account);
        mgr.zDelCallTo(social->GetJid());
        mgr.zAddCall(selfId, account->GetJid(), false);
        CallRender().SwitchUser(social->GetJid(), account->GetJid(), mgr.GetCVCUser(account->GetJid(), true).Get());
        if (mgr.GetRelayUsersCount() < 1) {
            mgr.m_pSendCall = nullptr;
            mgr.m_bDetectingId = 0;
            mgr.StartCall(call->m_pUsers.Get(), call->m_Conference, call->m_bPhone, call->m_bNoQuery);
        } else {
            CObjPtr<CGUIUsers> users(new CGUIUsers);
            users->SetAt(account->GetUserName(), account);
            mgr.m_pSendCall = nullptr;
            mgr.m_bDetectingId = 0;
            mgr.CallTo(users.Get(), nullptr, 0, mgr.m_SendCallOrigin);
        }
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: DetectVelmoID reply not read");
    }
}
