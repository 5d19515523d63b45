#include "im/RequestQueue.h"

#include "im/JabberCtxBase.h"
#include "im/JabberTasks.h"
#include "runtime/Log.h"

#define QUEUE_LOG LOG_SITE_NAMED("jtrf", u"RequestQueue", LOG_INFO)
#define BASE_TRAFFIC_LOG LOG_SITE_NAMED("jtrf", u"JabberCtxBase", LOG_INFO)

CRequestQueue::CServerRequestTimer::~CServerRequestTimer()
{
    m_contacts.clear();
    m_count = 0;
    KillTimer();
}

void CRequestQueue::CServerRequestTimer::PushBack(CGUIUser* contact)
{
    m_contacts.emplace_back(contact);
    ++m_count;
    const std::u16string jid = contact->GetJid();
    LogWrite(QUEUE_LOG, u"<<VCARD QUEUE>> Added [%s], queue size [%d]", jid.c_str(), m_count);
}

CObjPtr<CGUIUser> CRequestQueue::CServerRequestTimer::Front() const
{
    return m_contacts.empty() ? CObjPtr<CGUIUser>() : m_contacts.front();
}

void CRequestQueue::CServerRequestTimer::PopFront()
{
    if (m_contacts.empty())
        return;
    CObjPtr<CGUIUser> first = std::move(m_contacts.front());
    m_contacts.pop_front();
    --m_count;
    const std::u16string jid = first->GetJid();
    LogWrite(QUEUE_LOG, u"<<VCARD QUEUE>> Removed [%s], queue size [%d]", jid.c_str(), m_count);
}

void CRequestQueue::CServerRequestTimer::Clear()
{
    KillTimer();
    m_contacts.clear();
    m_count = 0;
}

void CRequestQueue::CServerRequestTimer::OnTimer()
{
    LogWrite(QUEUE_LOG, u"<<VCARD QUEUE>> Server request timeout queue size [%d]", m_count);
    Clear();
}

// ---- the context's use of the queue ----------------------------------------------------------------

void CJabberCtxBase::EnqueueVCardRequest(CGUIUser* contact)
{
    if (!contact)
        return;
    if (CObjPtr<CGUIUser> me = GetSignedInUser();
        me && contact_text::EqualsNoCase(contact->GetUserName(), me->GetUserName()))
        return;
    if (contact->m_dwVCardRequestState != 0)
        return;
    MarkVCardRequestQueued(*contact);
    m_vcardQueue.PushBack(contact);
    if (m_vcardQueue.Count() == 1)
        RequestNextVCard();
}

void CJabberCtxBase::RequestNextVCard()
{
    CObjPtr<CGUIUser> contact = m_vcardQueue.Front();
    if (!contact)
        return;
    const std::u16string jid = contact->GetJid();
    LogWrite(BASE_TRAFFIC_LOG, u"<<VCARD>> Requesting for [%s]", jid.c_str());
    m_vcardQueue.StartTimeOut();
    ComPtr<CTaskEx> request(new CTaskEx_JabOut_GetVCard(jid));
    PostOut(request.Get());
    contact->m_dwVCardRequestState = kVCardRequestAsking;
}
