#include "AddInviteDlgs/AddFacebookFriendsDlg.h"

#include "AddInviteDlgs/BrowserShareDlg.h"
#include "AddInviteDlgs/FriendsReply.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/UrlEncoding.h"
#include "netutils/JabberStanza.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

namespace {

const LogSite* FacebookSite(DWORD level)
{
    return level == LOG_ERROR ? LOG_SITE_NAMED("addf", u"AddFacebookFriendsDlg", LOG_ERROR)
                              : LOG_SITE_NAMED("addf", u"AddFacebookFriendsDlg", LOG_INFO);
}

using i18n::Tr;

const char16_t kFacebookMembers[] = u"Facebook contacts who have Velmo";
const char16_t kFacebookOthers[] = u"Facebook contacts without Velmo";
const char16_t kFacebookMembersEmpty[] = u"None of your Facebook contacts are currently using Velmo.\nYou can invite them to join you.";

// The matching method of the catalogue.
class MatchingInput : public SOAPUtils::CInputTable {
public:
    MatchingInput() : CInputTable("Matching::CInput_FacebookMatching") {}
};

} // namespace

bool ReadFacebookMatching(NETUtils::IXmlNamedNode* reply, std::map<std::u16string, std::u16string>& ids,
                          std::map<std::u16string, std::u16string>& domains, size_t limit)
{
    NETUtils::IXmlElement* contacts = NETUtils::JabberXml::FindElement(reply, u"contacts");
    if (!contacts)
        return false;
    size_t read = 0;
    for (NETUtils::IXmlNamedNode* entry = contacts->GetFirstChild(); entry && read < limit; entry = entry->GetNext(), ++read) {
        if (!ComQIPtr<NETUtils::IXmlElement>(entry))
            break;
        const std::u16string fbid = DetailText(entry, u"fbid"), velmoid = DetailText(entry, u"velmoid"),
                             domain = DetailText(entry, u"domain");
        if (fbid.empty() || velmoid.empty() || domain.empty())
            continue;
        ids[fbid] = velmoid;
        domains[velmoid] = domain;
    }
    return true;
}

CAddFacebookFriendsDlg::CAddFacebookFriendsDlg() : CShareLinkFriendsDlg(IDD, u"Post to your wall", kLinkPicture) {}

CAddFacebookFriendsDlg::~CAddFacebookFriendsDlg() { AbortQuietly(m_FindUsage); }

BOOL CAddFacebookFriendsDlg::OnInitDialog()
{
    // The base sets up the controls, the progress animation and the layout.
    CSearchBaseDlg::OnInitDialog();
    m_Tree.m_bAddAllOffered = 1;
    FindFacebookFriends();
    return TRUE;
}

void CAddFacebookFriendsDlg::GetCueText(std::u16string& text) { text = Tr(u"Search Facebook contacts"); }

void CAddFacebookFriendsDlg::GetMessageText(std::u16string& text) { text = Tr(u"Failed to connect to Facebook."); }

void CAddFacebookFriendsDlg::FindFacebookFriends()
{
    const FacebookParams& facebook = CGlobalParams::GetInstance()->m_Facebook;
    if (facebook.m_sFriends.empty())
        return;
    try {
        std::u16string user, password, key;
        GetSignedInCredentials(user, password, key);
        const SYSUtils::WStrRef own = NETUtils::JabberXml::MakeText(facebook.m_sFacebookId),
                                list = NETUtils::JabberXml::MakeText(facebook.m_sFriends);
        ComPtr<NETUtils::IXmlElement> fbid = NETUtils::JabberXml::NewElement(u"fbid");
        fbid->SetFirstChild(NETUtils::JabberXml::NewText(own).Get());
        ComPtr<NETUtils::IXmlElement> fblist = NETUtils::JabberXml::NewElement(u"fblist");
        fblist->SetFirstChild(NETUtils::JabberXml::NewText(list).Get());
        fbid->SetNext(fblist.Get());
        MatchingInput request;
        std::u16string text;
        SOAPUtils::XmlToStr_UserPass(fbid.Get(), user, password, key, u"", text, u"-1");
        request.text() = text;
        LogWrite(FacebookSite(LOG_INFO), u"CAddFacebookFriendsDlg::FindFacebookFriends CFindFacebookVelmoFriends");
        m_FindUsage.Init(GUID{});
        request.Send(&m_FindFacebookVelmoFriends, SOAPUtils::COwner{m_FindUsage});
    } catch (...) {
        LogWrite(FacebookSite(LOG_ERROR), u"CAddFacebookFriendsDlg::FindFacebookFriends");
        ShowMessage();
    }
}

void CAddFacebookFriendsDlg::BuildFriendsTree()
{
    const ComPtr<NETUtils::IXmlElement> root = ReadFriendDetails(CGlobalParams::GetInstance()->m_Facebook.m_sNonUserFriends);
    if (!root)
        return;
    const std::u16string members = Tr(kFacebookMembers), others = Tr(kFacebookOthers);
    m_Tree.FindOrCreateGroup(members, nullptr, TRUE);
    m_Tree.FindOrCreateGroup(others, nullptr, FALSE);
    m_Tree.BeginUpdate();
    size_t read = 0;
    for (NETUtils::IXmlNamedNode* child = root->GetFirstChild(); child && read < kMaxFoundFriends; child = child->GetNext()) {
        if (!ComQIPtr<NETUtils::IXmlElement>(child))
            continue;
        ++read;
        const std::u16string id = DetailText(child, u"id"), name = DetailText(child, u"name"),
                             picture = DetailText(child, u"pic");
        std::u16string account, domain;
        if (DetailText(child, u"isvelmouser") == u"true") {
            const auto found = m_mapVelmoIds.find(id);
            if (found == m_mapVelmoIds.end()) {
                LogWrite(FacebookSite(LOG_INFO),
                         u"CAddFacebookFriendsDlg::BuildFriendsTree() - user [%s - %s] was not found on Velmo Matching",
                         name.c_str(), id.c_str());
            } else {
                account = found->second;
                if (CAddFriendsTree::IsOwnOrContact(account))
                    continue;
                domain = m_mapDomains[account];
            }
        }
        const bool member = !account.empty();
        CObjPtr<CAddFriendsUser> user(new CAddFriendsUser(member ? members : others, name, account, account, id,
                                                          AFS_FACEBOOK, member ? 1 : 0));
        user->m_sPictureUrl = picture;
        user->m_sXmppDomain = domain;
        m_Tree.AddUser(user.Get(), user->m_sGroupName);
    }
    m_Tree.EndUpdate(members, Tr(kFacebookMembersEmpty));
}

std::u16string CAddFacebookFriendsDlg::WallAddress(const std::u16string& shareLink, const std::u16string& callMeLink)
{
    // The Call Me link is one query value: "&" or "#" in it no longer cut the address.
    return shareLink + u"?new=1&link=" + win::Utf8ToUtf16(UrlPercentEncodeUnreserved(callMeLink));
}

void CAddFacebookFriendsDlg::OpenSharePage()
{
    IMainDlgHost* host = GetMainDlgHost();
    const std::u16string address =
        WallAddress(CGlobalParams::GetInstance()->m_Facebook.m_sLink, host ? host->CallMeLink() : std::u16string());
    CBrowserShareDlg share(this, address, CBrowserShareDlg::NETWORK_FACEBOOK);
    share.DoModal();
    share.DestroyWindow();
}

void CAddFacebookFriendsDlg::CFindFacebookVelmoFriends::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    LogWrite(FacebookSite(LOG_INFO), u"CAddFacebookFriendsDlg::CFindFacebookVelmoFriends::OnSoapRes");
    CAddFacebookFriendsDlg& page = m_owner;
    page.m_mapVelmoIds.clear();
    page.m_mapDomains.clear();
    try {
        if (!ReadFacebookMatching(result, page.m_mapVelmoIds, page.m_mapDomains))
            return;
        page.BuildFriendsTree();
    } catch (...) {
        LogWrite(FacebookSite(LOG_ERROR), u"CAddFacebookFriendsDlg::CFindFacebookVelmoFriends::OnSoapRes");
    }
}

void CAddFacebookFriendsDlg::CFindFacebookVelmoFriends::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(FacebookSite(LOG_INFO), u"CAddFacebookFriendsDlg::CFindFacebookVelmoFriends::OnWebErr");
    m_owner.ShowMessage();
}
