// The vCards of the own-service context: requests by revision and expiry (the roster store first, then
// the server through the request queue), the server's answers, the mapping to the vCard element, and
// the publishing of the own picture and card.
#include "im/JabberCtxVelmo.h"

#include "im/VCardXml.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"

#define VCARD_LOG(level) LOG_SITE_NAMED("velm", u"JabberCtxVelmo", level)
#define BASE_LOG(level) LOG_SITE_NAMED("velm", u"JabberCtxBase", level)
#define TRAFFIC_LOG LOG_SITE_NAMED("jtrf", u"JabberCtxVelmo", LOG_INFO)

// ---- publishing (both contexts) --------------------------------------------------------------------------

void CJabberCtxBase::SaveSelfPic()
{
    try {
        UploadSelfPicture();
    } catch (...) {
        LogWrite(BASE_LOG(LOG_ERROR), u"CJabberCtxBase::SaveSelfPic - the picture could not be sent");
    }
    LogWrite(BASE_LOG(LOG_INFO), u"Finished executing CJabberCtxBase::SaveSelfPic");
}

void CJabberCtxBase::UploadSelfPicture()
{
    if (!m_usage.GetToken())
        return;
    CObjPtr<CGUIUser> me = GetSignedInUser();
    if (!me)
        return;
    // The upload keeps itself alive in the list of picture transfers until its reply; Disconnect
    // aborts it there.
    ComPtr<CPicULoad> upload(new CPicULoad(this));
    upload->Start(me.Get());
}

void CJabberCtxBase::SaveSelfVCard(int flag)
{
    try {
        if (IsConnected())
            SelfVCardUpdate(flag);
        else
            LogWrite(BASE_LOG(LOG_ERROR),
                     u"################## SaveSelfVCard - Jabber is not connected! #######################");
    } catch (...) {
    }
}

// ---- requests ----------------------------------------------------------------------------------------------

void CJabberCtxVelmo::GetVCard(CObjPtr<CGUIUser> contact, bool fromStore)
{
    if (!contact)
        return;
    const std::u16string jid = contact->GetJid();
    LogWrite(BASE_LOG(LOG_INFO), u"CJabberCtxBase::GetVCard : jid : %s", jid.c_str());
    if (m_rosterState != GR_ALREADY_GOT) {
        LogWrite(BASE_LOG(LOG_INFO), u"CJabberCtxBase::GetVCard !GR_ALREADY_GOT");
        return;
    }
    if (contact->m_dwVCardRequestState != kVCardRequestIdle) {
        LogWrite(BASE_LOG(LOG_INFO), u"CJabberCtxBase::GetVCard() - vcard is currently in process --> ignore");
        return;
    }
    if (!fromStore) {
        LogWrite(BASE_LOG(LOG_INFO), u"CJabberCtxBase::GetVCard() - request vcard from jabber server");
        EnqueueVCardRequest(contact.Get());
        return;
    }
    if (contact->m_nRevision != -1 && contact->IsContactOrSelf()) {
        contact->RefreshPicture(true, true, false);
        return;
    }
    LogWrite(BASE_LOG(LOG_INFO), u"CJabberCtxBase::GetVCard() - request vcard from local db");
    contact->m_dwVCardRequestState = kVCardRequestFromStore;
    m_roster.IsVCardAlive(contact);
}

void CJabberCtxVelmo::OnDBGetUserVCard(CVCard* card) { OnVCard(card, true); }

void CJabberCtxVelmo::OnDBVCardNotAlive(CGUIUser* contact)
{
    if (!contact)
        return;
    contact->m_nNeededRevision = -1;
    contact->m_dwVCardRequestState = kVCardRequestIdle;
    GetVCard(CObjPtr<CGUIUser>(contact), false);
}

// ---- answers -----------------------------------------------------------------------------------------------

void CJabberCtxVelmo::OnJabberVCard(Element* vcard, const WStrRef& jid, bool own, bool second)
{
    CJabberCtxBase::OnJabberVCard(vcard, jid, own, second);
    if (own && m_rosterState == GR_ALREADY_GOT)
        SetPresence(true);
}

void CJabberCtxVelmo::OnVCard(CVCard* card, bool fromStore)
{
    if (!card)
        return;
    const std::u16string jid = card->GetJid();
    LogWrite(VCARD_LOG(LOG_INFO), u"CJabberCtxVelmo::OnVCard() - User [%s]", jid.c_str());
    CObjPtr<CGUIUser> contact = GetUser(jid, false, 0);
    if (!contact)
        return;
    contact->SetVCard(*card);
    contact->m_dwVCardRequestState = kVCardRequestIdle;
    if (fromStore) {
        if (VCardNeedsRefetch(*contact, contact->m_nRevision)) {
            LogWrite(VCARD_LOG(LOG_INFO),
                     u"CJabberCtxVelmo::OnVCard() - needed vcard revision [%ld] differ from user vcard revision[%ld] "
                     u"--> go fetch from jabber server",
                     static_cast<long>(contact->m_nNeededRevision), static_cast<long>(contact->m_nRevision));
            contact->m_nNeededRevision = -1;
            GetVCard(contact, false);
        } else {
            contact->RefreshPicture(true, true, false);
        }
        return;
    }
    LogWrite(TRAFFIC_LOG, u"<<VCARD>> Response OK for [%s]", jid.c_str());
    m_roster.UpdateUserVCard(contact);
    if (!contact->IsSignedInUser()) {
        m_vcardQueue.StopTimeOut();
        m_vcardQueue.PopFront();
    }
    RequestNextVCard();
    contact->RefreshPicture(true, true, false);
}

void CJabberCtxVelmo::OnJabberVCardError(Element*, const WStrRef& from, bool own)
{
    const std::u16string jid(from.View());
    LogWrite(TRAFFIC_LOG, u"<<VCARD>> Response ERROR for [%s]", jid.c_str());
    if (CObjPtr<CGUIUser> contact = GetUser(jid, false, 0)) {
        if (!own) {
            m_vcardQueue.StopTimeOut();
            m_vcardQueue.PopFront();
        }
        contact->m_nNeededRevision = -1;
        contact->m_dwVCardRequestState = kVCardRequestIdle;
    }
    RequestNextVCard();
}

void CJabberCtxVelmo::OnJabberRcvUnknown(const WStrRef& from, bool own)
{
    const std::u16string jid(from.View());
    LogWrite(TRAFFIC_LOG, u"<<VCARD>> Response UNKNOWN for [%s]", jid.c_str());
    if (jid.empty() || own)
        return;
    CObjPtr<CGUIUser> first = m_vcardQueue.Front();
    if (!first || !contact_text::EqualsNoCase(first->GetJid(), jid) ||
        first->m_dwVCardRequestState != kVCardRequestAsking)
        return;
    m_vcardQueue.StopTimeOut();
    m_vcardQueue.PopFront();
    first->m_nNeededRevision = -1;
    first->m_dwVCardRequestState = kVCardRequestIdle;
    RequestNextVCard();
}

// ---- the element mapping -------------------------------------------------------------------------------------

CObjPtr<CVCard> CJabberCtxVelmo::Xml2VCard(Element* first, const WStrRef& jid)
{
    try {
        CObjPtr<CVCard> card(new CVCard);
        card->m_sJid = std::u16string(jid.View());
        if (!ReadVCardXml(first, *card))
            LogWrite(VCARD_LOG(LOG_ERROR), u"CJabberCtxVelmo::Xml2VCard");
        return card;
    } catch (...) {
        LogWrite(BASE_LOG(LOG_ERROR), u"CJabberCtxBase::Xml2VCard");
        return {};
    }
}

bool CJabberCtxVelmo::VCard2Xml(CGUIUser* contact, ComPtr<NETUtils::IXmlElement>& first)
{
    try {
        if (!contact)
            return false;
        first = MakeVCardXml(*contact);
        return true;
    } catch (...) {
        LogWrite(BASE_LOG(LOG_ERROR), u"CJabberCtxBase::VCard2Xml");
        return false;
    }
}

// ---- the own card and picture ----------------------------------------------------------------------------

void CJabberCtxVelmo::SelfVCardUpdate(int flag)
{
    CObjPtr<CGUIUser> me = GetSignedInUser();
    ComPtr<NETUtils::IXmlElement> first;
    if (!me || !VCard2Xml(me.Get(), first))
        return;
    ++me->m_nRevision;
    m_roster.UpdateUserVCard(me);
    ComPtr<CTaskEx> publish(new CTaskEx_JabOut_SelfVCardUpdate(first.Get(), flag != 0, me->m_nRevision));
    Post(publish.Get());
}

void CJabberCtxVelmo::OnPicUploaded() { SaveSelfVCard(1); }

void CJabberCtxVelmo::OnPicUploadFailed()
{
    using i18n::MsgCatalog;
    CMessageBoxDlg box(nullptr, kMsgBoxOk, MsgCatalog::GetText(u"Velmo"),
                       MsgCatalog::GetText(u"The picture could not be saved on the server.\n") +
                           MsgCatalog::GetText(u"The operation has failed. please try again"),
                       false);
    box.DoModal();
}
