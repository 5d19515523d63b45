#include "AddInviteDlgs/AddTwitterFriendsDlg.h"

#include "AddInviteDlgs/AddMailFriendsDlg.h"
#include "AddInviteDlgs/BrowserShareDlg.h"
#include "AddInviteDlgs/FriendsReply.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/Log.h"
#include "services/SoapMethods.h"

namespace {

const LogSite* TwitterSite(DWORD level)
{
    return level == LOG_ERROR ? LOG_SITE_NAMED("addf", u"AddTwitterFriendsDlg", LOG_ERROR)
                              : LOG_SITE_NAMED("addf", u"AddTwitterFriendsDlg", LOG_INFO);
}

using i18n::Tr;

const char16_t kTwitterMembers[] = u"Twitter contacts who have Velmo";
const char16_t kTwitterOthers[] = u"Twitter contacts without Velmo";
const char16_t kTwitterMembersEmpty[] = u"None of your Twitter contacts are currently using Velmo.\nYou can invite them to join you.";

class LinkInput : public SOAPUtils::CInputTable {
public:
    LinkInput() : CInputTable("Common6::CInput_LinkTwitterID") {}
};

} // namespace

int ReadTwitterFriendDetails(const std::u16string& text, std::map<std::u16string, TwitterFriend>& friends, size_t limit)
{
    const ComPtr<NETUtils::IXmlElement> root = ReadFriendDetails(text);
    if (!root)
        return 0;
    int count = 0;
    for (NETUtils::IXmlNamedNode* child = root->GetFirstChild(); child; child = child->GetNext()) {
        if (!ComQIPtr<NETUtils::IXmlElement>(child))
            break;
        ++count;
        std::u16string uid = DetailText(child, u"uid");
        if (friends.size() >= limit && !friends.count(uid))
            continue;
        friends[std::move(uid)] =
            TwitterFriend{DetailText(child, u"name"), DetailText(child, u"screenname"), DetailText(child, u"pic")};
    }
    return count;
}

CAddTwitterFriendsDlg::CAddTwitterFriendsDlg() : CShareLinkFriendsDlg(IDD, u"Tweet about it", kLinkPicture) {}

CAddTwitterFriendsDlg::~CAddTwitterFriendsDlg()
{
    AbortQuietly(m_FindUsage);
    AbortQuietly(m_LinkUsage);
}

BOOL CAddTwitterFriendsDlg::OnInitDialog()
{
    // The base sets up the controls, the progress animation and the layout.
    CSearchBaseDlg::OnInitDialog();
    m_Tree.m_bAddAllOffered = 1;
    if (!CGlobalParams::GetInstance()->m_Twitter.m_sAccessTokenSecret.empty())
        CallLinkTwitterAccount();
    else
        FindTwitterFriends();
    return TRUE;
}

void CAddTwitterFriendsDlg::GetCueText(std::u16string& text) { text = Tr(u"Search Twitter contacts"); }

void CAddTwitterFriendsDlg::GetMessageText(std::u16string& text) { text = Tr(u"Failed to connect to Twitter."); }

void CAddTwitterFriendsDlg::CallLinkTwitterAccount()
{
    try {
        LinkInput request;
        request.text() = BuildMailLinkRequest(u"twUsr", CGlobalParams::GetInstance()->m_Twitter.m_sTwitterId);
        m_LinkUsage.Init(GUID{});
        request.Send(&m_LinkTwitter, SOAPUtils::COwner{m_LinkUsage});
    } catch (...) {
        LogWrite(TwitterSite(LOG_ERROR), u"CAddTwitterFriendsDlg::CallLinkTwitterAccount");
        FindTwitterFriends();
    }
}

void CAddTwitterFriendsDlg::FindTwitterFriends()
{
    try {
        SOAPUtils::AddFriends::CInput_GetFriends request;
        request.text() = BuildFindFriendsRequest(u"2", CGlobalParams::GetInstance()->m_Twitter.m_sFriends);
        LogWrite(TwitterSite(LOG_INFO), u"CAddTwitterFriendsDlg::FindTwitterFriends m_FindTwitterFriends");
        m_FindUsage.Init(GUID{});
        request.Send(&m_FindTwitterFriends, SOAPUtils::COwner{m_FindUsage});
    } catch (...) {
        LogWrite(TwitterSite(LOG_ERROR), u"CAddTwitterFriendsDlg::FindTwitterFriends");
        ShowMessage();
    }
}

void CAddTwitterFriendsDlg::ShowPeople(NETUtils::IXmlNamedNode* result)
{
    const int count = ReadTwitterFriendDetails(CGlobalParams::GetInstance()->m_Twitter.m_sFriendsView, m_mapFriends);
    LogWrite(TwitterSite(LOG_INFO), u"CAddTwitterFriendsDlg::CFindTwitterFriends::OnSoapRes found %d friends", count);
    bool hasQuery = false;
    std::vector<CObjPtr<CAddFriendsUser>> people = ReadGetFriendsReply(result, AFS_TWITTER, &hasQuery);
    if (!hasQuery)
        return;
    for (const CObjPtr<CAddFriendsUser>& user : people) {
        // A member is found by the Twitter id it was matched with, anyone else by its key.
        const auto found = m_mapFriends.find(user->m_bServiceUser ? user->m_sContactValue : user->GetKey());
        if (found == m_mapFriends.end())
            continue;
        user->m_sPictureUrl = found->second.picture;
        user->m_sDisplayName = found->second.name;
        if (user->m_bServiceUser)
            user->m_sContactValue = found->second.screenName;
        else
            user->m_sShownId = u"@" + found->second.screenName;
    }
    FillFriendsGroups(m_Tree, people, Tr(kTwitterMembers), Tr(kTwitterOthers), Tr(kTwitterMembersEmpty));
    LogWrite(TwitterSite(LOG_INFO), u"CAddTwitterFriendsDlg::CFindTwitterFriends::OnSoapRes after tree");
}

void CAddTwitterFriendsDlg::OpenSharePage()
{
    CBrowserShareDlg share(this, CGlobalParams::GetInstance()->GetTwitterPageUrl(), CBrowserShareDlg::NETWORK_TWITTER);
    share.DoModal();
    share.DestroyWindow();
}

void CAddTwitterFriendsDlg::CLinkTwtitter::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    LogWrite(TwitterSite(LOG_INFO), u"CAddTwitterFriendsDlg::CLinkTwtitter::OnSoapRes");
    m_owner.FindTwitterFriends();
}

void CAddTwitterFriendsDlg::CLinkTwtitter::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(TwitterSite(LOG_INFO), u"CAddTwitterFriendsDlg::CLinkTwtitter::OnWebError");
    m_owner.FindTwitterFriends();
}

void CAddTwitterFriendsDlg::CFindTwitterFriends::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    LogWrite(TwitterSite(LOG_INFO), u"CAddTwitterFriendsDlg::CFindTwitterFriends::OnSoapRes");
    try {
        m_owner.ShowPeople(result);
    } catch (...) {
        LogWrite(TwitterSite(LOG_ERROR), u"CAddTwitterFriendsDlg::CFindTwitterFriends::OnSoapRes");
    }
}

void CAddTwitterFriendsDlg::CFindTwitterFriends::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(TwitterSite(LOG_INFO), u"CAddTwitterFriendsDlg::CFindTwitterFriends::OnWebError");
    m_owner.ShowMessage();
}
