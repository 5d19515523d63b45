#include "AddInviteDlgs/AddMailFriendsDlg.h"

#include "AddInviteDlgs/FriendsReply.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "netutils/JabberStanza.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/SoapMethods.h"

namespace {

const LogSite* MailSite(DWORD level)
{
    return level == LOG_ERROR ? LOG_SITE_NAMED("addf", u"AddMailFriendsDlg", LOG_ERROR)
                              : LOG_SITE_NAMED("addf", u"AddMailFriendsDlg", LOG_INFO);
}

using i18n::Tr;

// A web method of the catalogue by its class name.
class CatalogueInput : public SOAPUtils::CInputTable {
public:
    explicit CatalogueInput(std::string_view className) : CInputTable(className) {}
};

CEMail& GmailRecord() { return CGlobalParams::GetInstance()->m_Gmail; }
CEMail& YahooRecord() { return CGlobalParams::GetInstance()->m_Yahoo; }
CEMail& AolRecord() { return CGlobalParams::GetInstance()->m_Aol; }

} // namespace

const MailFriendsSource kGmailFriends = {
    14024, CSearchBaseDlg::FILTER_WHILE_TYPING, AFS_GMAIL, "Common6::CInput_LinkGMailID", u"gmailUsr", u"3", 259, true,
    u"Search Gmail contacts", u"Failed to connect to Gmail.", u"Gmail contacts who have Velmo",
    u"Gmail contacts without Velmo",
    u"None of your Gmail contacts are currently using Velmo.\nYou can invite them to join you.",
    u"CAddGmailFriendsDlg::CallLinkGmailAccount m_LinkGmail", u"CAddGmailFriendsDlg::CLinkGmail::OnSoapRes",
    u"CAddGmailFriendsDlg::CLinkGmail::OnWebErr", u"CAddGmailFriendsDlg::FindGmailFriends m_FindGmailFriends",
    u"CAddGmailFriendsDlg::CFindGmailFriends::OnSoapRes", u"CAddGmailFriendsDlg::CFindGmailFriends::OnWebErr",
    &GmailRecord};

const MailFriendsSource kYahooFriends = {
    14025, CSearchBaseDlg::FILTER_WHILE_TYPING, AFS_YAHOO, "Common6::CInput_LinkYahooID", u"yahooUsr", u"4", 0, true,
    u"Search Yahoo contacts", u"Failed to connect to Yahoo.", u"Yahoo contacts who have Velmo",
    u"Yahoo contacts without Velmo",
    u"None of your Yahoo contacts are currently using Velmo.\nYou can invite them to join you.",
    u"CAddYahooFriendsDlg::CallLinkYahooAccount m_LinkYahoo", u"CAddYahooFriendsDlg::CLinkYahoo::OnSoapRes",
    u"CAddYahooFriendsDlg::CLinkYahoo::OnWebErr", u"CAddYahooFriendsDlg::FindYahooFriends m_FindYahooFriends",
    u"CAddYahooFriendsDlg::CFindYahooFriends::OnSoapRes", u"CAddYahooFriendsDlg::CFindYahooFriends::OnWebErr",
    &YahooRecord};

const MailFriendsSource kAolFriends = {
    14026, CSearchBaseDlg::SEARCH_ON_DEMAND, AFS_AOL, "Common6::CInput_LinkAOLID", u"aolUsr", u"5", 0, false,
    u"Search AOL contacts", u"Failed to connect to AOL.", u"AOL contacts who have Velmo", u"AOL contacts without Velmo",
    u"None of your AOL contacts are currently using Velmo.\nYou can invite them to join you.",
    u"CAddAOLFriendsDlg::CallLinkAOLAccount() m_LinkAOL", u"CAddAOLFriendsDlg::CLinkAOL::OnSoapRes",
    u"CAddAOLFriendsDlg::CLinkAOL::OnWebErr", nullptr, u"CAddAOLFriendsDlg::CFindAOLFriends::OnSoapRes",
    u"CAddAOLFriendsDlg::CFindAOLFriends::OnWebErr", &AolRecord};

std::u16string BuildMailLinkRequest(const std::u16string& linkElement, const std::u16string& ownId)
{
    std::u16string user, password, key;
    GetSignedInCredentials(user, password, key);
    using NETUtils::JabberXml::AddChild;
    using NETUtils::JabberXml::MakeText;
    ComPtr<NETUtils::IXmlElement> vcard = NETUtils::JabberXml::NewElement(u"vcard");
    const SYSUtils::WStrRef id = MakeText(user), pwd = MakeText(password), auth = MakeText(key), own = MakeText(ownId);
    AddChild(vcard.Get(), u"velmoid", &id);
    AddChild(vcard.Get(), u"password", &pwd);
    AddChild(vcard.Get(), u"authkey", &auth);
    ComPtr<NETUtils::IXmlElement> service = NETUtils::JabberXml::NewElement(linkElement.c_str());
    AddChild(service.Get(), u"id", &own);
    vcard->SetNext(service.Get());
    std::u16string text;
    SOAPUtils::XmlToStr_UserPass(vcard.Get(), u"", u"", u"", u"", text, u"-1");
    return text;
}

std::u16string BuildFindFriendsRequest(const std::u16string& source, const std::u16string& contacts)
{
    std::u16string user, password, key;
    GetSignedInCredentials(user, password, key);
    ComPtr<NETUtils::IXmlElement> data = NETUtils::JabberXml::NewElement(u"data");
    NETUtils::JabberXml::AddAttribute(data.Get(), u"source", NETUtils::JabberXml::MakeText(source));
    if (!contacts.empty())
        data->SetFirstChild(NETUtils::JabberXml::NewText(NETUtils::JabberXml::MakeText(contacts)).Get());
    std::u16string text;
    SOAPUtils::XmlToStr_UserPass(data.Get(), user, password, key, u"", text, u"-1");
    return text;
}

CAddMailFriendsDlg::CAddMailFriendsDlg(const MailFriendsSource& source)
    : CSearchBaseDlg(source.templateId, nullptr), m_source(source)
{
    m_nSearchMode = source.searchMode;
}

CAddMailFriendsDlg::~CAddMailFriendsDlg()
{
    // Late answers find no page.
    AbortQuietly(m_FindUsage);
    AbortQuietly(m_LinkUsage);
}

BOOL CAddMailFriendsDlg::OnInitDialog()
{
    // The base sets up the controls, the progress animation and the layout.
    CSearchBaseDlg::OnInitDialog();
    m_Tree.m_bAddAllOffered = 1;
    if (!m_source.record().m_sOwnId.empty())
        CallLinkAccount();
    else
        FindFriends();
    return TRUE;
}

void CAddMailFriendsDlg::GetCueText(std::u16string& text) { text = Tr(m_source.cue); }

void CAddMailFriendsDlg::GetMessageText(std::u16string& text) { text = Tr(m_source.failure); }

void CAddMailFriendsDlg::CallLinkAccount()
{
    try {
        CatalogueInput request(m_source.linkMethod);
        request.text() = BuildMailLinkRequest(m_source.linkElement, m_source.record().m_sOwnId);
        LogWrite(MailSite(LOG_INFO), m_source.logLinkSent);
        m_LinkUsage.Init(GUID{});
        request.Send(&m_Link, SOAPUtils::COwner{m_LinkUsage});
    } catch (...) {
        LogWrite(MailSite(LOG_ERROR), u"CAddMailFriendsDlg::CallLinkAccount");
        FindFriends();
    }
}

void CAddMailFriendsDlg::FindFriends()
{
    if (m_source.statistic)
        PostStatistic(m_source.statistic, 0);
    if (m_source.spinner)
        ShowProgress(true);
    try {
        SOAPUtils::AddFriends::CInput_GetFriends request;
        request.text() = BuildFindFriendsRequest(m_source.findSource, m_source.record().m_sFriends);
        if (m_source.logFindSent)
            LogWrite(MailSite(LOG_INFO), m_source.logFindSent);
        m_FindUsage.Init(GUID{});
        request.Send(&m_Find, SOAPUtils::COwner{m_FindUsage});
    } catch (...) {
        LogWrite(MailSite(LOG_ERROR), u"CAddMailFriendsDlg::FindFriends");
        ShowMessage();
    }
}

void CAddMailFriendsDlg::ShowPeople(NETUtils::IXmlNamedNode* result)
{
    bool hasQuery = false;
    std::vector<CObjPtr<CAddFriendsUser>> people;
    try {
        people = ReadGetFriendsReply(result, m_source.kind, &hasQuery);
    } catch (...) {
        LogWrite(MailSite(LOG_ERROR), m_source.logFindRes);
    }
    if (hasQuery) {
        if (m_source.kind == AFS_GMAIL) {
            const std::u16string& token = CGlobalParams::GetInstance()->m_Gmail.m_sAccessToken;
            for (const CObjPtr<CAddFriendsUser>& user : people)
                user->m_sPictureUrl = PictureWithGoogleToken(user->m_sPictureUrl, token);
        }
        FillFriendsGroups(m_Tree, people, Tr(m_source.members), Tr(m_source.others), Tr(m_source.membersEmpty));
    }
    // Without a "query" too: the (empty) tree in place of the animation.
    ShowProgress(false);
}

void CAddMailFriendsDlg::CLink::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    LogWrite(MailSite(LOG_INFO), m_owner.m_source.logLinkRes);
    m_owner.FindFriends();
}

void CAddMailFriendsDlg::CLink::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(MailSite(LOG_INFO), m_owner.m_source.logLinkErr);
    m_owner.FindFriends();
}

void CAddMailFriendsDlg::CFind::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    LogWrite(MailSite(LOG_INFO), m_owner.m_source.logFindRes);
    m_owner.ShowPeople(result);
}

void CAddMailFriendsDlg::CFind::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(MailSite(LOG_INFO), m_owner.m_source.logFindErr);
    m_owner.ShowMessage();
}
