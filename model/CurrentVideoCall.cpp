#include "model/CurrentVideoCall.h"

#include "model/GUIUser.h"
#include "model/GlobalParams.h"
#include "model/MFCMgr.h"
#include "model/VCMgr.h"
#include "platform/threads/Tick.h"
#include "runtime/Log.h"
#include "services/AppIds.h"
#include "services/AppShell.h"
#include "services/CallMgr.h"

#define CVC_LOG(...) LogWrite(LOG_SITE_NAMED("hist", u"CurrentVideoCall", LOG_ERROR), __VA_ARGS__)

using hist::CVCMgrEntry;

namespace {

const WCHAR* AnswerText(int answer)
{
    return answer == CCurrentVideoCall::kAccept ? u"Accept" : answer == CCurrentVideoCall::kReject ? u"Reject" : u"Timeout";
}

bool IsPhoneType(CGUIUser* u)
{
    const int t = u->GetUserType();
    return t == USER_PHONE_NUMBER || t == USER_MOBILE;
}

// A user of the social network's chat stands for the contact of its '-' id.
CObjPtr<CGUIUser> MapUser(CGUIUser* user)
{
    CObjPtr<CGUIUser> given(user);
    CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!user || !params || params->m_Facebook.m_sXmppDomain.empty())
        return given;
    const std::u16string jid = user->GetJid();
    if (jid.find(params->m_Facebook.m_sXmppDomain, 1) == std::u16string::npos)
        return given;
    std::u16string id = jid;
    if (id.empty() || id[0] != u'-')
        id.insert(id.begin(), u'-');
    int created = 0;
    CObjPtr<CGUIUser> contact = GetOrCreateUser(id, created, false);
    return contact ? contact : given;
}

} // namespace

CCurrentVideoCall::~CCurrentVideoCall()
{
    OnEndCall();
    ClearIncoming();
}

size_t CCurrentVideoCall::Append(CGUIUser* user, BYTE outgoing)
{
    CObjPtr<Entry> e(new Entry);
    e->m_pUser = MapUser(user);
    e->m_bOutgoing = outgoing;
    m_Participants.push_back(e);
    return m_Participants.size() - 1;
}

// Call control names a participant by the id a message came from, which is the instance's full id
// where the service's call protocol has one: the entry's user, a bare id, is that person.
long CCurrentVideoCall::Find(const Positions& v, const std::u16string& id) const
{
    for (size_t i = 0; i < v.size(); ++i) {
        const CObjPtr<Entry>& e = m_Participants[v[i]];
        if (e && e->m_pUser && IsSameUserId(e->m_pUser->GetJid(), id) >= 0)
            return static_cast<long>(i);
    }
    return -1;
}

void CCurrentVideoCall::Connect(Entry& e)
{
    if (!e.m_bConnected)
        return;
    e.m_dwConnectTick = GetTickCount();
    if (m_Connected.empty()) {
        m_CallStart = hist::NowFileTime();
        m_dwCallStart = e.m_dwConnectTick;
    }
}

void CCurrentVideoCall::UpdateMax()
{
    int n = 0;
    for (size_t p : m_Connected) {
        const CObjPtr<Entry>& e = m_Participants[p];
        if (e && e->m_pUser && !IsPhoneType(e->m_pUser.Get()) && e->m_dwDisconnectTick == 0)
            ++n;
    }
    m_nMaxParticipants = std::max(m_nMaxParticipants, n);
}

void CCurrentVideoCall::RecordSingle(size_t pos, int kind, DWORD flags, bool notify)
{
    CObjPtr<Entry> e = m_Participants[pos];
    m_Participants[pos] = nullptr;
    hist::DynObjPtr<CVCMgrEntry> h(new CVCMgrEntry);
    h->m_pszId = MakeUniqueName();
    h->SetKind(kind);
    h->m_dwFlags = flags;
    if (e && e->m_pUser)
        h->m_pUsers->SetAt(e->m_pUser->GetUserName(), e->m_pUser);
    hist::GetVCMgr()->AddEntry(h.Get(), notify);
}

void CCurrentVideoCall::PutOutgoing(CGUIUsers* users)
{
    try {
        CMFCMgr::CountCall(users);
        if (m_nDirection == 0 && m_Outgoing.empty()) {
            m_nDirection = 2;
            m_ftQueryTime = hist::NowFileTime();
        }
        if (users)
            for (size_t i = 0; i < users->GetCount(); ++i)
                if (CObjPtr<CGUIUser> u = users->GetAt(i))
                    m_Outgoing.push_back(Append(u.Get(), 1));
    } catch (...) {
        CVC_LOG(u"CCurrentVideoCall::PutOutgoing()");
    }
}

void CCurrentVideoCall::PutIncoming(CGUIUser* user)
{
    try {
        m_Incoming.push_back(Append(user, 0));
    } catch (...) {
        CVC_LOG(u"CCurrentVideoCall::PutIncoming(%s)", user ? user->GetJid().c_str() : u"");
    }
}

void CCurrentVideoCall::PutAccepted(CGUIUser* user)
{
    try {
        const std::u16string id = MapUser(user) ? MapUser(user)->GetJid() : std::u16string();
        if (Find(m_Connected, id) >= 0 || Find(m_Outgoing, id) >= 0)
            return;
        m_Connected.push_back(Append(user, 0));
        UpdateMax();
    } catch (...) {
        CVC_LOG(u"CCurrentVideoCall::PutAccepted(%s)", user ? user->GetJid().c_str() : u"");
    }
}

void CCurrentVideoCall::OnOutgoing(const std::u16string& userId, int answer)
{
    try {
        const long i = Find(m_Outgoing, userId);
        if (i < 0)
            return;
        const size_t pos = m_Outgoing[i];
        Entry& e = *m_Participants[pos];
        if (answer == kAccept) {
            PostStatistic(4, 0);
            if (e.m_pUser->IsPhoneUser())
                PostStatistic(87, 0);
            Connect(e);
            m_Outgoing.erase(m_Outgoing.begin() + i);
            m_Connected.push_back(pos);
            UpdateMax();
        } else if (m_nDirection == 1) {
            m_Outgoing.erase(m_Outgoing.begin() + i);
            RecordSingle(pos, CVCMgrEntry::kKindOutgoing, 0, true);
        }
    } catch (...) {
        CVC_LOG(u"CCurrentVideoCall::OnOutgouing(%s,%s)", userId.c_str(), AnswerText(answer));
    }
}

void CCurrentVideoCall::OnIncoming(const std::u16string& userId, int answer)
{
    try {
        const long i = Find(m_Incoming, userId);
        if (i < 0)
            return;
        const size_t pos = m_Incoming[i];
        m_Incoming.erase(m_Incoming.begin() + i);
        if (answer == kReject) {
            RecordSingle(pos, CVCMgrEntry::kKindIncoming, 0, true);
        } else if (answer == kTimeout) {
            RecordSingle(pos, CVCMgrEntry::kKindMissed, 3, true);
        } else {
            if (m_nDirection == 0 && m_Outgoing.empty())
                m_nDirection = 1;
            Connect(*m_Participants[pos]);
            m_Connected.push_back(pos);
            UpdateMax();
        }
    } catch (...) {
        CVC_LOG(u"CCurrentVideoCall::OnIncoming(%s,%s)", userId.c_str(), AnswerText(answer));
    }
}

void CCurrentVideoCall::OnConnected(const std::u16string& userId, bool connected)
{
    long i = Find(m_Outgoing, userId);
    if (i >= 0) {
        m_Participants[m_Outgoing[i]]->m_bConnected = connected;
        return;
    }
    if ((i = Find(m_Incoming, userId)) >= 0) {
        m_Participants[m_Incoming[i]]->m_bConnected = connected;
        return;
    }
    if ((i = Find(m_Connected, userId)) < 0)
        return;
    Entry& e = *m_Participants[m_Connected[i]];
    if (e.m_bConnected && !connected) {
        e.m_dwDisconnectTick = GetTickCount();
        e.m_bConnected = 0;
    } else if (!e.m_bConnected && connected) {
        if (e.m_dwConnectTick == 0) {
            e.m_dwConnectTick = GetTickCount();
            if (m_CallStart == 0) {
                m_CallStart = hist::NowFileTime();
                m_dwCallStart = e.m_dwConnectTick;
            }
        } else {
            e.m_dwDisconnectTick = 0;
        }
        e.m_bConnected = 1;
    }
}

DWORD CCurrentVideoCall::GetPhoneTime(bool incremental)
{
    DWORD total = 0;
    const DWORD now = GetTickCount();
    for (size_t p : m_Connected) {
        const CObjPtr<Entry>& ep = m_Participants[p];
        if (!ep || !ep->m_pUser || !ep->m_pUser->IsPhoneUser() || !ep->m_bOutgoing || !ep->m_dwConnectTick)
            continue;
        Entry& e = *ep;
        if (!incremental) {
            if (!e.m_dwReportedTick) {
                if (!e.m_dwDisconnectTick)
                    e.m_dwDisconnectTick = now;
                total += e.m_dwDisconnectTick - e.m_dwConnectTick;
            } else if (!e.m_dwReportedEnd) {
                const DWORD end = e.m_dwDisconnectTick ? e.m_dwDisconnectTick : now;
                total += end - e.m_dwReportedTick;
            }
            e.m_dwReportedTick = e.m_dwReportedEnd = 0;
            continue;
        }
        const DWORD from = e.m_dwReportedTick ? e.m_dwReportedTick : e.m_dwConnectTick;
        if (e.m_dwReportedTick && e.m_dwReportedEnd)
            continue;
        if (e.m_dwDisconnectTick) {
            total += e.m_dwDisconnectTick - from;
            e.m_dwReportedTick = e.m_dwReportedTick ? now : e.m_dwConnectTick;
            e.m_dwReportedEnd = e.m_dwDisconnectTick;
        } else {
            total += now - from;
            e.m_dwReportedTick = now;
        }
    }
    return total;
}

void CCurrentVideoCall::OnEndCall()
{
    if (m_nDirection == 0)
        return;
    try {
        hist::DynObjPtr<CVCMgrEntry> h(new CVCMgrEntry);
        h->m_pszId = MakeUniqueName();
        h->SetKind(m_nDirection);
        bool phoneCall = !m_Connected.empty();
        for (size_t p : m_Connected) {
            Entry& e = *m_Participants[p];
            if (!e.m_dwDisconnectTick)
                e.m_dwDisconnectTick = e.m_bConnected ? GetTickCount() : e.m_dwConnectTick;
            h->m_pUsers->SetAt(e.m_pUser->GetUserName(), e.m_pUser);
            if (e.m_bConnected && !e.m_pUser->IsPhoneUser())
                phoneCall = false;
        }
        for (size_t p : m_Outgoing)
            if (const CObjPtr<Entry>& e = m_Participants[p]; e && e->m_pUser)
                h->m_pUsers->SetAt(e->m_pUser->GetUserName(), e->m_pUser);
        PostStatistic(91, GetPhoneTime(false));
        if (phoneCall)
            PostStatistic(88, 0);
        if (m_nDirection == 2) {
            if (!m_Connected.empty())
                PostStatistic(114, 0);
            if (m_Connected.size() == 1 && !phoneCall)
                PostStatistic(115, 0);
            int kind = 0;
            if (!m_Connected.empty() && !phoneCall && GetCallMgr()) {
                GetCallMgr()->GetCallPeerName(kind);
                if (kind == 3)
                    PostStatistic(116, 0);
            }
        }
        if (m_nMaxParticipants >= 1 && m_nMaxParticipants <= 5)
            PostStatistic(116 + m_nMaxParticipants, 0);
        else if (m_nMaxParticipants >= 6 && m_nMaxParticipants <= 11)
            PostStatistic(224 + m_nMaxParticipants, 0);
        m_nMaxParticipants = 0;
        if (m_CallStart) {
            h->m_ftStart = m_CallStart;
            h->m_ftEnd = m_CallStart + ULONGLONG(GetTickCount() - m_dwCallStart) * 10000ull;
        } else if (m_ftQueryTime) {
            h->m_ftStart = m_ftQueryTime;
            h->m_ftEnd = 0;
        }
        m_ftQueryTime = m_CallStart = 0;
        m_dwCallStart = 0;
        hist::GetVCMgr()->AddEntry(h.Get(), true);
    } catch (...) {
        CVC_LOG(u"CCurrentVideoCall::OnEndCall()");
    }
    m_nDirection = 0;
    Drop(m_Connected);
    Drop(m_Outgoing);
    m_Connected.clear();
    m_Outgoing.clear();
}

void CCurrentVideoCall::Drop(const std::vector<size_t>& positions)
{
    for (size_t p : positions)
        m_Participants[p] = nullptr;
}

void CCurrentVideoCall::ClearIncoming()
{
    try {
        const Positions incoming = std::exchange(m_Incoming, {});
        for (size_t p : incoming)
            RecordSingle(p, CVCMgrEntry::kKindMissed, 3, false);
        if (!incoming.empty())
            hist::GetVCMgr()->OnChanged(0);
    } catch (...) {
        CVC_LOG(u"ClearIncoming()");
    }
}

CObjPtr<CGUIUsers> CCurrentVideoCall::GetConnectedUsers()
{
    CObjPtr<CGUIUsers> out(new CGUIUsers);
    for (size_t p : m_Connected)
        if (const CObjPtr<Entry>& e = m_Participants[p]; e && e->m_pUser)
            out->SetAt(e->m_pUser->GetUserName(), e->m_pUser);
    return out;
}

void CCurrentVideoCall::Reset()
{
    m_nDirection = 0;
    m_ftQueryTime = m_CallStart = 0;
    m_dwCallStart = 0;
    m_nMaxParticipants = 0;
    m_Outgoing.clear();
    m_Connected.clear();
    m_Incoming.clear();
    m_Participants.clear();
}
