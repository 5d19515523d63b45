#include "AddInviteDlgs/SearchVelmoFriendsDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/AppHelpers.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/UrlEncoding.h"
#include "model/XmlChildReaders.h"
#include "platform/win/Format.h"
#include "platform/win/Rect.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/SoapMethods.h"

namespace {

const LogSite* SearchSite(DWORD level)
{
    return level == LOG_ERROR ? LOG_SITE_NAMED("addf", u"SearchVelmoFriendsDlg", LOG_ERROR)
                              : LOG_SITE_NAMED("addf", u"SearchVelmoFriendsDlg", LOG_INFO);
}

using i18n::Tr;

std::u16string NameOf(NETUtils::IXmlNamedNode* node)
{
    SYSUtils::WStrRef name;
    node->GetName(name);
    return std::u16string(name.View());
}

} // namespace

std::vector<CObjPtr<CAddFriendsUser>> ReadSearchFriendsReply(NETUtils::IXmlNamedNode* reply,
                                                             const std::u16string& pictureStore, size_t limit)
{
    std::vector<CObjPtr<CAddFriendsUser>> people;
    ComQIPtr<NETUtils::IXmlElement> root(reply);
    if (!root)
        return people;
    NETUtils::IXmlNamedNode* query = NameOf(root.Get()) == u"query" ? root.Get() : FindChildElement(root.Get(), u"query");
    ComQIPtr<NETUtils::IXmlElement> list(query);
    if (!list)
        return people;
    for (NETUtils::IXmlNamedNode* child = list->GetFirstChild(); child && people.size() < limit; child = child->GetNext()) {
        ComQIPtr<NETUtils::IXmlElement> person(child);
        if (!person)
            continue;
        std::u16string uid, searchable;
        ReadXmlChildText(child, u"uid", uid);
        if (CAddFriendsTree::IsOwnOrContact(uid))
            continue;
        ReadXmlChildText(child, u"searchable", searchable);
        if (searchable != u"1")
            continue;
        CObjPtr<CAddFriendsUser> user = ParseAddFriendsUser(child, AFS_USER_SEARCH, true);
        if (!user)
            continue;
        // The uid is one path segment of the store's address.
        if (user->m_sPictureUrl.empty())
            user->m_sPictureUrl = pictureStore + u"/" + win::Utf8ToUtf16(UrlPercentEncode(uid)) + u"/s.jpeg";
        people.push_back(std::move(user));
    }
    return people;
}

CSearchVelmoFriendsDlg::CSearchVelmoFriendsDlg(win::ui::Window* parent) : CSearchBaseDlg(IDD, parent)
{
    m_picStart.LoadPngResource(nullptr, kStartPicture);
    m_nState = STATE_START;
    m_nSearchMode = SEARCH_ON_DEMAND;
}

CSearchVelmoFriendsDlg::~CSearchVelmoFriendsDlg()
{
    // A late answer finds no page.
    m_SearchFriendsUsage.Abort();
    m_picStart.Destroy();
}

BOOL CSearchVelmoFriendsDlg::OnInitDialog()
{
    m_Tree.Init(TRUE);
    SetupControls();
    CreateProgress();
    Layout();
    OnControlsCreated();
    ShowStart();
    return FALSE;
}

void CSearchVelmoFriendsDlg::ShowStart()
{
    m_editSearch.setFocus();
    StopProgress();
    m_Progress.hide();
    m_Tree.hide();
    m_nState = STATE_START;
    Invalidate();
}

void CSearchVelmoFriendsDlg::Reset()
{
    // The answer of a search left running belongs to no search now.
    m_SearchFriendsUsage.Abort();
    ShowSearch();
    ShowStart();
}

void CSearchVelmoFriendsDlg::GetCueText(std::u16string& text) { text = Tr(u"Search Velmo contacts"); }

void CSearchVelmoFriendsDlg::GetMessageText(std::u16string& text) { text = Tr(u"Failed to connect."); }

void CSearchVelmoFriendsDlg::vSearchUsers()
{
    PostStatistic(kStatSearch, 0);
    m_Progress.show();
    RunProgress();
    m_Tree.hide();
    m_nState = STATE_SEARCHING;
    Invalidate();

    const std::u16string text = m_editSearch.GetWindowText();
    m_Tree.Clear();
    try {
        SOAPUtils::AddFriends::CInput_SearchFriends request;
        request.Group("base")["value"] = text;
        request.Group("fbtoken")["value"] = CGlobalParams::GetInstance()->m_Facebook.m_sAccessToken;
        LogWrite(SearchSite(LOG_INFO), u"CSearchVelmoFriendsDlg::vSearchUsers m_SearchFriends");
        // A new token drops the answer of the search before.
        m_SearchFriendsUsage.Init(GUID{});
        request.Send(&m_SearchFriends, SOAPUtils::COwner{m_SearchFriendsUsage});
    } catch (...) {
        LogWrite(SearchSite(LOG_ERROR), u"CSearchVelmoFriendsDlg::vSearchUsers");
        m_SearchFriendsUsage.Abort();
        ShowMessage();
    }
}

void CSearchVelmoFriendsDlg::CSearchFriends::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    LogWrite(SearchSite(LOG_INFO), u"CSearchVelmoFriendsDlg::CSearchFriends::OnSoapRes");
    CSearchVelmoFriendsDlg& page = m_owner;
    const std::u16string typed = page.m_editSearch.GetWindowText();
    page.m_Tree.SetSearchEmail(IsValidEmailAddress(typed) ? typed : std::u16string());
    page.StopProgress();
    page.m_Progress.hide();
    page.m_Tree.show();
    page.m_nState = STATE_RESULTS;
    page.Invalidate();

    std::vector<CObjPtr<CAddFriendsUser>> people;
    try {
        people = ReadSearchFriendsReply(result, CGlobalParams::GetInstance()->GetPictureStoreUrl(), kMaxResults);
    } catch (...) {
        LogWrite(SearchSite(LOG_ERROR), u"CSearchVelmoFriendsDlg::CSearchFriends::OnSoapRes");
    }
    page.m_Tree.BeginUpdate();
    for (const CObjPtr<CAddFriendsUser>& person : people)
        page.m_Tree.AddUserNoGroup(person.Get());
    page.m_Tree.EndUpdate(u"", u"");
    page.Invalidate();
}

void CSearchVelmoFriendsDlg::CSearchFriends::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(SearchSite(LOG_INFO), u"CSearchVelmoFriendsDlg::CSearchFriends::OnWebErr");
    m_owner.ShowMessage();
}

void CSearchVelmoFriendsDlg::DrawExtra(HDC dc)
{
    CDCEx out(dc);
    const RECT c = GetClientRect();
    if (m_nState == STATE_START) {
        const QRect edit = m_editSearch.geometry();
        const int top = edit.top() + edit.height() + 10;
        if (!m_picStart.IsEmpty())
            m_picStart.DrawAt(dc, c.left + 56, top);
        const int bottom = top + (m_picStart.IsEmpty() ? 0 : m_picStart.GetHeight());
        GdiTFont font(u"Arial", 15, 0);
        out.DrawText(Tr(u"Enter your friend's name, Velmo ID, or email to find them on Velmo."), font,
                     RECT{c.left + 40, bottom, c.right - 40, bottom + 40}, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX, kText);
        return;
    }
    if (m_nState != STATE_RESULTS)
        return;
    const int treeTop = kTreeTop;
    out.FillSolidRect(kBand, RECT{c.left, treeTop - 21, c.right, treeTop - 1});
    const int count = static_cast<int>(m_Tree.GetItemIndex().GetCount());
    const std::u16string title = count > kCountShown ? Tr(u"Search results (+200)")
                                                     : win::FormatW(Tr(u"Search results (%d)").c_str(), count);
    GdiTFont bold(u"Arial", 12, 1);
    out.DrawText(title, bold, RECT{c.left, treeTop - 21, c.right, treeTop - 1},
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, kText);
    if (count == 0) {
        m_Tree.hide();
        GdiTFont small(u"Arial", 11, 0);
        out.DrawText(Tr(u"No Names matched your search. Please try again."), small,
                     RECT{c.left + 30, treeTop + 9, c.right - 30, treeTop + 44},
                     DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX, kText);
    }
}
