#include "im/JabberCtxFacebook.h"

#include "im/JabberCtxHelpers.h"
#include "im/JabberSettings.h"
#include "model/BitmapCore.h"
#include "model/GlobalParams.h"
#include "model/IncomingChatMsg.h"
#include "model/MsgCatalog.h"
#include "model/UserDataFile.h"
#include "model/VCard.h"
#include "netutils/JabberStanza.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "services/MainDlg.h"

#include <stdexcept>

#define FB_LOG(level) LOG_SITE_NAMED("velm", u"JabberCtxFacebook", level)
#define FB_TRF_LOG(level) LOG_SITE_NAMED("jtrf", u"JabberCtxFacebook", level)

namespace jx = NETUtils::JabberXml;
using NETUtils::IXmlElement;

const GUID CJabberCtxFacebook::kContextGuid = MakeGuid("6103F7BD-E557-4B49-9540-D5F31BDCF42D");

namespace {


std::u16string Attr(IXmlElement* e, const char16_t* name)
{
    SYSUtils::WStrRef v;
    jx::GetAttribute(e, name, v);
    return std::u16string(v.View());
}

std::u16string ChildText(IXmlElement* parent, const char16_t* name, bool* present = nullptr)
{
    IXmlElement* child = jx::ChildElement(parent, name);
    if (present)
        *present = child != nullptr;
    return child ? std::u16string(jx::TextOf(child).View()) : std::u16string();
}

// The social network's chat port: the Conn value when it holds a port, else 5222.
uint16_t SocialChatPort()
{
    CRegSettings settings;
    if (!settings.OpenSection(u"Conn", false, KEY_QUERY_VALUE))
        return CJabberCtxFacebook::kSocialChatPortDefault;
    const DWORD stored = settings.ReadDword(CJabberCtxFacebook::kSocialChatPortValue);
    return stored != 0 && stored <= 0xFFFF ? static_cast<uint16_t>(stored) : CJabberCtxFacebook::kSocialChatPortDefault;
}

// The friend's cached picture and the picture id stored with it.
void LoadCachedPicture(CGUIUser* contact)
{
    bool custom = false;
    std::u16string id;
    CGUIUser::LoadCachedPicture(contact->GetUserName(), contact->m_Picture, custom, false, &id, false);
    contact->m_sCachedPictureId = id;
}

} // namespace

CJabberCtxFacebook::CJabberCtxFacebook() : m_contacts(new CGUIUsers)
{
    m_serviceDomain = GetSocialChatDomain();
    SetServiceName(kJabberServiceFacebook);
    m_rosterState = GR_NONE;
    m_hasConnected = 0;
}

CJabberCtxFacebook::~CJabberCtxFacebook()
{
    Disconnect(true);
    m_loggedInTimer.KillTimer();
}

void CJabberCtxFacebook::Post(CTaskEx* task)
{
    if (onPost)
        onPost(task);
    PostToWorker(task);
}

void CJabberCtxFacebook::LoggedInTimer::OnTimer()
{
    LogWrite(FB_LOG(LOG_INFO), u"CJabberCtxFacebook::FacebookUserLoggedInTimer::OnTimer() - received timer for "
                               u"logged in facebook user");
    KillTimer();
}

void CJabberCtxFacebook::Disconnect(bool clearServers)
{
    m_hasConnected = 0;
    m_loggedInTimer.KillTimer();
    m_serverListReady = 0;
    CJabberCtxBase::Disconnect(clearServers);
}

void CJabberCtxFacebook::InitGuarded(const std::u16string& user, const std::u16string& credentials,
                                     const std::u16string& resourceText, bool silent)
{
    Disconnect(false);
    if (!silent) {
        m_resourceText = resourceText;
        m_userName = user;
        m_credentials = credentials;
    }
    m_tunnelConnected = 0;
    m_host = GetSocialChatDomain();
    const std::u16string resource =
        contact_text::ToLower(CGlobalParams::GetInstance()->m_bMultiLogin ? u"facebook" : u"home");
    CUserDataFile(kCustomPicFileSuffix, true).InitFolder(true);
    if (CObjPtr<CGUIUser> me = GetSignedInUser())
        me->NotifyChanged(USER_CHANGE_NAME);
    IMainDlgHost* host = GetMainDlgHost();
    const bool requestOwnVCard = !(host && host->IsNewRegistration());
    const uint16_t port = SocialChatPort();
    LogWrite(FB_LOG(LOG_INFO), u"CJabberCtxFacebook::InitGuarded - connecting to jabber. %s:%u, proxy type:%d",
             m_host.c_str(), static_cast<unsigned>(port), m_proxyType);
    StartConnection(win::Utf16ToUtf8(m_serviceDomain), win::Utf16ToUtf8(m_userName), win::Utf16ToUtf8(m_credentials),
                    win::Utf16ToUtf8(resource), win::Utf16ToUtf8(m_host), port, requestOwnVCard);
    m_serverListReady = 1;
    if (!m_loggedInTimer.IsArmed())
        m_loggedInTimer.SetTimer(kLoggedInTimerMs);
}

bool CJabberCtxFacebook::BuildConnectionParams(bool& disconnect)
{
    if (!m_serverListReady)
        m_serverListReady = 1;
    if (m_proxyType == CSettingsReg::CConn::kProxyNone) {
        ComPtr<CTaskEx_GetProxy> discovery(new CTaskEx_GetProxy(m_host));
        int32_t found = CSettingsReg::CConn::kProxyNone;
        // Without an owner token the task would never run: nothing to wait for then.
        if (PostToWorker(discovery.Get())) {
            while (!discovery->Wait(60000)) {
            }
            found = discovery->ProxyType();
        }
        if (found != CSettingsReg::CConn::kProxyNone) {
            m_proxyType = found;
            return true;
        }
    }
    disconnect = true;
    m_connected = 0;
    m_proxyType = CSettingsReg::CConn::kProxyNone;
    m_serverListReady = 0;
    return false;
}

void CJabberCtxFacebook::SetPresence(bool)
{
    if (!m_connected) {
        LogWrite(FB_LOG(LOG_ERROR), u"######################## CJabberCtx::SetPresence() - Jabber is not "
                                    u"connected! ##########################");
        return;
    }
    if (CObjPtr<CGUIUser> me = GetSignedInUser())
        LogWrite(FB_LOG(LOG_INFO), u"CJabberCtxFacebook::SetPresence() - StatusDesc : %s,Status : %ld",
                 me->m_sStatusText.c_str(), static_cast<long>(me->m_nPresence));
    ComPtr<IXmlElement> presence = jx::NewElement(u"presence");
    ComPtr<CTaskEx> send(new CTaskEx_JabOut_Send(presence.Get()));
    Post(send.Get());
}

void CJabberCtxFacebook::GetVCard(CObjPtr<CGUIUser> contact, bool)
{
    if (!contact)
        return;
    if (contact->m_dwVCardRequestState != 0) {
        LogWrite(FB_LOG(LOG_INFO), u"CJabberCtxBase::GetVCard() - vcard is currently in process --> ignore");
        return;
    }
    LogWrite(FB_LOG(LOG_INFO), u"CJabberCtxBase::GetVCard() - request vcard from jabber server");
    EnqueueVCardRequest(contact.Get());
}

int CJabberCtxFacebook::CountAndClearContacts()
{
    const int count = static_cast<int>(m_contacts->GetCount());
    m_contacts->RemoveAll();
    return count;
}

void CJabberCtxFacebook::OnError(SYSUtils::IErrorInfoEx* error)
{
    m_tunnelConnected = 0;
    SYSUtils::WStrRef description;
    if (error)
        error->GetDescription(description);
    const std::u16string text(description.View());
    LogWrite(FB_LOG(LOG_ERROR), u"OnError : [%s]", text.c_str());
    m_serverListReady = 0;
    OnGuiError(error);
    if (IMainDlgHost* host = GetMainDlgHost())
        host->UpdateSocialBanner();
}

void CJabberCtxFacebook::OnJabberBind(const WStrRef& jid)
{
    const std::u16string_view text = jid.View();
    const size_t slash = text.find(u'/');
    m_ownJid = slash == std::u16string_view::npos ? std::u16string() : std::u16string(text.substr(0, slash));
}

void CJabberCtxFacebook::OnJabberConnected()
{
    LogWrite(FB_LOG(LOG_INFO), u"JWrap --- OnJabberConnected");
    m_connected = 1;
    m_hasConnected = 1;
    m_roster.SetListener(&m_rosterEvents);
    ComPtr<CTaskEx> roster(new CTaskEx_JabOut_DoAuthorization(NETUtils::ILayerJabber::FETCH_ROSTER));
    Post(roster.Get());
    m_vcardQueue.Clear();
    if (IMainDlgHost* host = GetMainDlgHost()) {
        host->UpdateFacebookConnectEntry(false);
        host->SendOfflineFacebookChats();
    }
}

void CJabberCtxFacebook::OnJabberRoster(Element*, Element* firstItem)
{
    LogWrite(FB_LOG(LOG_INFO), u"==> OnJabberRoster - receiving roster from jabber");
    m_rosterState = GR_ALREADY_GOT;
    CObjPtr<CGUIUsers> received(new CGUIUsers);
    IMainDlgHost* host = GetMainDlgHost();
    for (IXmlElement* item = jx::FindElement(firstItem); item; item = jx::FindElement(item->GetNext())) {
        const std::u16string jid = Attr(item, u"jid");
        const std::u16string name = Attr(item, u"name");
        CObjPtr<CGUIUser> contact = GetUser(jid, false, 1);
        if (!contact) {
            // The friends taken so far stay known to the context; nothing goes to the main window.
            LogWrite(FB_LOG(LOG_ERROR), u"CJabberCtxFacebook::OnJabberRoster - no contact for [%s]", jid.c_str());
            return;
        }
        contact->m_arrGroups.clear();
        contact->m_arrGroups.push_back(i18n::MsgCatalog::GetText(u"All"));
        if (host)
            host->ApplyFacebookFriendGroup(contact.Get());
        if (!contact->IsInGroup(u"Facebook"))
            contact->m_arrGroups.push_back(u"Facebook");
        contact->m_nPreviousPresence = contact->m_nPresence;
        contact->m_nPresence = PRESENCE_OFFLINE;
        contact->SetSubscriptionFlags(contact->m_dwSubscription | kSubscriptionFrom);
        contact->SetSubscriptionFlags(contact->m_dwSubscription | kSubscriptionTo);
        {
            CriticalSectionLock lock(contact->GetCardLock());
            contact->m_sRosterName = contact_text::Trim(name);
        }
        const std::u16string key = contact->GetUserName();
        received->SetAt(key, contact);
        m_contacts->SetAt(key, contact);
        LoadCachedPicture(contact.Get());
        if (contact->m_Picture.IsEmpty())
            GetVCard(contact, false);
    }
    SetPresence(false);
    if (host) {
        if (host->TakeSocialBannerRefreshMark())
            host->UpdateSocialBanner();
        host->AddUsers(received.Get(), false);
    }
}

void CJabberCtxFacebook::OnJabberPresence(Element* presence, const WStrRef& jid, const WStrRef&, int32_t,
                                          const WStrRef&, const WStrRef&)
{
    const std::u16string from(jid.View());
    LogWrite(FB_LOG(LOG_INFO), u"OnJabberPresence==> [%s]", from.c_str());
    CObjPtr<CGUIUser> contact = GetUser(from, false, 1);
    if (!contact || !presence)
        return;
    bool hasShow = false;
    const std::u16string show = ChildText(presence, u"show", &hasShow);
    const std::u16string type = Attr(presence, u"type");
    IXmlElement* x = jx::ChildElement(presence, u"x");
    IXmlElement* photo = x ? jx::ChildElement(x, u"photo") : nullptr;
    contact->m_nPreviousPresence = contact->m_nPresence;
    if (type == u"unavailable") {
        contact->m_nPresence = PRESENCE_OFFLINE;
    } else {
        contact->m_nPresence = PRESENCE_ONLINE;
        if (hasShow && show == u"away") {
            contact->m_nPreviousPresence = contact->m_nPresence;
            contact->m_nPresence = PRESENCE_AWAY;
        }
        if (photo) {
            const std::u16string hash(jx::TextOf(photo).View());
            LoadCachedPicture(contact.Get());
            if (hash != contact->m_sCachedPictureId) {
                contact->m_sPictureId = hash;
                GetVCard(contact, false);
            } else {
                contact->NotifyChanged(USER_CHANGE_PHOTO);
            }
        }
    }
    contact->NotifyChanged(USER_CHANGE_STATUS);
    IMainDlgHost* host = GetMainDlgHost();
    if (host && !contact->m_sSocialId.empty() && contact->m_nPresence == PRESENCE_ONLINE && host->BuddyListView() == 1)
        host->UpdateSocialBanner();
}

void CJabberCtxFacebook::OnJabberMsg(Element* message, const WStrRef& from, const WStrRef& resource,
                                     const WStrRef& body, const WStrRef& type, bool composing, const WStrRef& chatId,
                                     bool rightToLeft)
{
    if (body.View() == u"vc:message-type")
        return;
    CIncomingChatMsg chat(message, std::u16string(from.View()), std::u16string(resource.View()),
                          std::u16string(body.View()), std::u16string(type.View()), composing,
                          std::u16string(chatId.View()), rightToLeft, 0, this);
    chat.Process();
}

void CJabberCtxFacebook::OnJabberVCard(Element* vcard, const WStrRef& jid, bool own, bool second)
{
    const std::u16string from(jid.View());
    if (contact_text::EqualsNoCase(from, m_ownJid))
        return;
    CJabberCtxBase::OnJabberVCard(vcard, jid, own, second);
    LogWrite(FB_LOG(LOG_INFO), u"OnJabberVCard ==> [%s]", from.c_str());
    if (CObjPtr<CGUIUser> contact = GetUser(from, false, 0)) {
        contact->m_dwVCardRequestState = 0;
        contact->NotifyChanged(USER_CHANGE_STATUS);
    }
}

CObjPtr<CVCard> CJabberCtxFacebook::ReadVCard(Element* vcard, std::u16string_view jid, std::string& picture,
                                              bool& pictureFailed)
{
    picture.clear();
    pictureFailed = false;
    if (!vcard)
        return {};
    CObjPtr<CVCard> card(new CVCard);
    card->m_sJid = std::u16string(jid);
    IXmlElement* title = jx::FindElement(vcard, u"TITLE");
    card->m_nRevision = title ? static_cast<int32_t>(LeadingDecimal(jx::TextOf(title).View())) : 0;
    if (IXmlElement* name = jx::FindElement(vcard, u"FN"))
        card->SetDisplayName(jx::TextOf(name).View());
    if (IXmlElement* photo = jx::FindElement(vcard, u"PHOTO")) {
        const std::u16string binval = ChildText(photo, u"BINVAL");
        pictureFailed = !DecodeVCardPhoto(binval, kMaxPictureBytes, picture);
    }
    return card;
}

CObjPtr<CVCard> CJabberCtxFacebook::Xml2VCard(Element* vcard, const WStrRef& jid)
{
    bool failed = false;
    CObjPtr<CVCard> card = ReadVCard(vcard, jid.View(), m_picture, failed);
    if (!card || failed)
        LogWrite(FB_LOG(LOG_ERROR), u"CJabberCtxFacebook::Xml2VCard");
    return card;
}

void CJabberCtxFacebook::OnVCard(CVCard* card, bool)
{
    if (!card)
        return;
    LogWrite(FB_LOG(LOG_INFO), u"CJabberCtxFacebook::OnVCard() - User [%s]", card->m_sJid.c_str());
    if (card->m_sJid == m_ownJid)
        return;
    CObjPtr<CGUIUser> contact = GetUser(card->m_sJid, false, 0);
    if (!contact)
        return;
    contact->SetDisplayName(card->GetDisplayName());
    if (!m_picture.empty()) {
        const auto* bytes = reinterpret_cast<const BYTE*>(m_picture.data());
        contact->m_Picture.LoadFromImageBytes(bytes, m_picture.size());
        contact->SaveCachedPicture(contact->m_sPictureId, bytes, m_picture.size(), false);
        m_picture.clear();
    }
    m_vcardQueue.StopTimeOut();
    m_vcardQueue.PopFront();
    RequestNextVCard();
    LogWrite(FB_TRF_LOG(LOG_INFO), u"<<VCARD>> Response OK for [%s]", contact->GetJid().c_str());
    contact->NotifyChanged(USER_CHANGE_PHOTO);
}

void CJabberCtxFacebook::OnJabberVCardError(Element*, const WStrRef& jid, bool flag)
{
    const std::u16string from(jid.View());
    LogWrite(FB_TRF_LOG(LOG_INFO), u"<<VCARD>> Response ERROR for [%s]", from.c_str());
    if (CObjPtr<CGUIUser> contact = GetUser(from, false, 0)) {
        if (!flag) {
            m_vcardQueue.StopTimeOut();
            m_vcardQueue.PopFront();
        }
        contact->m_nNeededRevision = -1;
        contact->m_dwVCardRequestState = 0;
    }
    RequestNextVCard();
}

void CJabberCtxFacebook::OnJabberRcvUnknown(const WStrRef& jid, bool flag)
{
    const std::u16string from(jid.View());
    LogWrite(FB_TRF_LOG(LOG_INFO), u"<<VCARD>> Response UNKNOWN for [%s]", from.c_str());
    if (from.empty() || flag)
        return;
    CObjPtr<CGUIUser> first = m_vcardQueue.Front();
    if (!first || !contact_text::EqualsNoCase(first->GetJid(), from) || first->m_dwVCardRequestState != 2)
        return;
    m_vcardQueue.StopTimeOut();
    m_vcardQueue.PopFront();
    first->m_nNeededRevision = -1;
    first->m_dwVCardRequestState = 0;
    RequestNextVCard();
}
