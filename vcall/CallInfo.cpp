// The call list: the calls placed inside the running call (caller, callee, telephone or not), kept in
// the order they were placed, and the render notices about them. GUI thread only.
#include "model/GUIUsers.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/VideoCallMgr.h"

#define VC_LOG(level) LOG_SITE("velm", level)

// ---- The ring timer of an own call ----------------------------------------------------------------

void CCallInfo::StartRing(CVideoCallMgr* owner, UINT elapse)
{
    m_pRingOwner = owner;
    SetTimer(elapse);
}

void CCallInfo::StopRing()
{
    KillTimer();
    m_pRingOwner = nullptr;
}

void CCallInfo::OnTimer()
{
    // The cancel takes the call out of the list, which may hold the last reference.
    CObjPtr<CCallInfo> hold(this);
    KillTimer();
    if (CVideoCallMgr* owner = m_pRingOwner)
        owner->OnRingTimeout(m_To, m_bPhone != 0);
}

// ---- The list -------------------------------------------------------------------------------------

bool CVideoCallMgr::IsLocalUserId(const std::u16string& id) const
{
    return !id.empty() && m_pSelfUser && !m_pSelfUser->GetId().empty() &&
           IsSameUserId(id, m_pSelfUser->GetId()) >= 0;
}

void CVideoCallMgr::zAddCall(const std::u16string& from, const std::u16string& to, bool phone)
{
    try {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Add Call %s->%s", from.c_str(), to.c_str());
        if (!zFindCall(from, to)) {
            CObjPtr<CCallInfo> call(new CCallInfo(from, to, phone));
            const DWORD seconds = CallWindows().RingSeconds();
            if (IsLocalUserId(from) && seconds != 0)
                call->StartRing(this, seconds * 1000);
            m_Calls.push_back(call);
        }
        zDumpCalls();
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Unexpected error in zAddCall");
    }
}

void CVideoCallMgr::zAddCallTo(CGUIUsers* users, bool phone)
{
    try {
        if (!users)
            return;
        const std::u16string own = GetLocalCallId();
        for (size_t i = 0; i < users->GetCount(); ++i) {
            if (CObjPtr<CGUIUser> user = users->GetAt(i))
                zAddCall(own, user->GetJid(), phone);
        }
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Unexpected error in zAddCallTo");
    }
}

template <class Match>
void CVideoCallMgr::RemoveCalls(Match match)
{
    // From the end, so that a removal never shifts an entry still to be looked at.
    for (size_t i = m_Calls.size(); i-- > 0;) {
        if (i >= m_Calls.size())
            continue;
        CObjPtr<CCallInfo> call = m_Calls[i];
        if (call && match(*call)) {
            call->StopRing();
            m_Calls.erase(m_Calls.begin() + static_cast<ptrdiff_t>(i));
        }
    }
}

void CVideoCallMgr::zDelCall(const std::u16string& from, const std::u16string& to)
{
    try {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Del Call %s->%s", from.c_str(), to.c_str());
        RemoveCalls([&](const CCallInfo& c) { return IsSameUserId(c.m_From, from) >= 0 && IsSameUserId(c.m_To, to) >= 0; });
        zDumpCalls();
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Unexpected error in zDelCall");
    }
}

void CVideoCallMgr::zDelCallTo(const std::u16string& to)
{
    try {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Del Call To %s", to.c_str());
        RemoveCalls([&](const CCallInfo& c) { return c.m_To == to; });
        zDumpCalls();
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Unexpected error in zDelCallTo");
    }
}

void CVideoCallMgr::zDelCallFrom(const std::u16string& from)
{
    try {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Del Call From %s", from.c_str());
        RemoveCalls([&](const CCallInfo& c) { return c.m_From == from; });
        zDumpCalls();
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Unexpected error in zDelCallFrom");
    }
}

void CVideoCallMgr::zDelOwnCallTo(const std::u16string& to)
{
    try {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Del Own Call To %s", to.c_str());
        RemoveCalls([&](const CCallInfo& c) { return IsLocalUserId(c.m_From) && IsSameUserId(c.m_To, to) >= 0; });
        zDumpCalls();
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Unexpected error in zDelOwnCallTo");
    }
}

CObjPtr<CCallInfo> CVideoCallMgr::zFindCall(const std::u16string& from, const std::u16string& to)
{
    try {
        for (const auto& call : m_Calls) {
            if (call && call->m_From == from && call->m_To == to)
                return call;
        }
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Unexpected error in zFindCall");
    }
    return nullptr;
}

bool CVideoCallMgr::UserInCallList(const std::u16string& id)
{
    try {
        for (const auto& call : m_Calls) {
            if (call && (call->m_From == id || call->m_To == id))
                return true;
        }
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Unexpected error in UserInCallListl");
    }
    return false;
}

int CVideoCallMgr::zCountMyCalls(bool ordinary, bool phone)
{
    int count = 0;
    try {
        for (const auto& call : m_Calls) {
            if (!call || !IsLocalUserId(call->m_From))
                continue;
            if ((ordinary && !call->m_bPhone) || (phone && call->m_bPhone))
                ++count;
        }
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"Unexpected error in zCountMyCalls");
    }
    return count;
}

void CVideoCallMgr::zDumpCalls()
{
    try {
        if (m_Calls.empty()) {
            LogWrite(VC_LOG(LOG_INFO), u"VCALL: Call list is empty");
            return;
        }
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Call list:");
        for (const auto& call : m_Calls) {
            if (call)
                LogWrite(VC_LOG(LOG_INFO), u"VCALL:    %s->%s %s", call->m_From.c_str(), call->m_To.c_str(),
                         call->m_bPhone ? u"phone" : u"ordinal");
        }
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Unexpected error in zDumpCalls");
    }
}

void CVideoCallMgr::DropCallsPlacedBy(const std::u16string& id)
{
    for (size_t i = m_Calls.size(); i-- > 0;) {
        if (i >= m_Calls.size())
            continue;
        CObjPtr<CCallInfo> call = m_Calls[i];
        if (!call || call->m_From != id)
            continue;
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Found active call %s->%s", call->m_From.c_str(), call->m_To.c_str());
        call->StopRing();
        m_Calls.erase(m_Calls.begin() + static_cast<ptrdiff_t>(i));
        RemoveFromList(call->m_To, true);
        RemoveFromList(call->m_To, false);
        CallRender().CancelCall(call->m_From, call->m_To);
    }
    zDumpCalls();
}

void CVideoCallMgr::ClearCallList()
{
    for (const auto& call : m_Calls)
        call->StopRing();
    m_Calls.clear();
}

// ---- Call-info notifications ---------------------------------------------------------------------

// A call that was answered, refused or cancelled is over: its users leave the list unless another call
// still names them; a call left without users ends, unless it is a room or hosted here.
void CVideoCallMgr::LeaveListAfterCall(const std::u16string& from, const std::u16string& to, bool phone)
{
    for (const std::u16string* id : {&to, &from}) {
        if (!UserInCallList(*id))
            RemoveFromList(*id, phone);
    }
    if (m_UserInfos.GetCount() != 0 || m_bRoomCall || m_bLocalServerCall)
        return;
    if (!IsLocalUserId(to) && IsLocalUserId(from))
        SetRejectedUsers(!m_bAccepted, to);
    ProcessEvent(vcEndOfCall, nullptr);
}

void CVideoCallMgr::OnCallInfo(const std::u16string& from, const std::u16string& to, WORD code)
{
    // Call information comes over IM from any contact: only the local user and users of the call speak
    // about calls.
    if (!IsLocalUserId(from) && !FindCallUser(from)) {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: %s not in our call, ignored", from.c_str());
        return;
    }
    for (const std::u16string* id : {&from, &to}) {
        int created = 0;
        if (CObjPtr<CGUIUser> contact = GetOrCreateUser(*id, created, false))
            SetPhoneUserName(contact.Get());
    }
    const bool phone = code >= vcPhoneCall && code <= vcPhoneBusy;
    switch (code) {
    case vcReject:
    case vcPhoneReject:
        zDelCall(from, to);
        NotifyCallAccepted(from, to, false);
        if (IsLocalUserId(from))
            SendCallInfo(from, to, static_cast<BYTE>(code));
        LeaveListAfterCall(from, to, phone);
        SoundChange(vcCallAnswer);
        break;
    case vcBusy:
    case vcPhoneBusy:
        zDelCall(from, to);
        NotifyCallBusy(from, to);
        LeaveListAfterCall(from, to, phone);
        break;
    case vcCall:
    case vcPhoneCall:
        if (!IsLegInCall(from, false)) {
            LogWrite(VC_LOG(LOG_INFO), u"VCALL: %s not in our call, ignored", from.c_str());
            break;
        }
        zAddCall(from, to, phone);
        if (!phone && !IsLocalUserId(from))
            AddUserToList(from, false, 0);
        if (IsLocalUserId(to))
            break;
        AddUserToList(to, phone, 0);
        ShowCallUI(from, to, phone);
        break;
    case vcCancel:
    case vcPhoneCancel:
        zDelCall(from, to);
        NotifyCallCancel(from, to);
        LeaveListAfterCall(from, to, phone);
        SoundChange(vcCallAnswer);
        break;
    case vcConnFail:
        RemoveFromCall(from, false);
        break;
    case vcEndOfCallForce:
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Force end of call");
        ProcessEvent(vcEndOfCall, nullptr);
        break;
    case vcPhoneAccept:
        zDelCallTo(to);
        [[fallthrough]];
    case vcAccept:
        NotifyCallAccepted(from, to, true);
        if (!IsLocalUserId(to))
            AddUserToList(to, code == vcPhoneAccept, 0);
        break;
    default:
        break;
    }
}

// ---- Render notices -------------------------------------------------------------------------------

void CVideoCallMgr::NotifyCallAccepted(const std::u16string& from, const std::u16string& to, bool accepted)
{
    CallRender().CallAccepted(from, to, accepted);
}

void CVideoCallMgr::NotifyCallBusy(const std::u16string& from, const std::u16string& to)
{
    CallRender().CallBusy(from, to);
}

void CVideoCallMgr::NotifyCallCancel(const std::u16string& from, const std::u16string& to)
{
    CallRender().CancelCall(from, to);
}

void CVideoCallMgr::ShowCallUI(const std::u16string& from, const std::u16string& to, bool phone)
{
    CObjPtr<CVCUser> caller = GetCVCUser(from);
    CObjPtr<CVCUser> callee = GetCVCUser(to);
    CallRender().ShowCallUI(caller.Get(), callee.Get(), phone);
}

// ---- Cancelling an own call -----------------------------------------------------------------------

void CVideoCallMgr::OnRingTimeout(const std::u16string& callee, bool phone) { CancelCall(callee, phone, 1); }

