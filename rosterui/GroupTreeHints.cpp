// The contact tree's hover hints: one tooltip tool that shows the hot row's text (name, presence and
// status message) or, over an action button, what the button does. The tip's text is plain text.
#include "model/GUIUser.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "rosterui/GroupTree.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

using namespace win::ui;

#define TREE_LOG(level) LOG_SITE_NAMED("rstr", u"GroupTree", level)

namespace {

constexpr UINT kTool = 1;
constexpr int kRowText = 100; // the hint kind of the row text; a button hint's kind is its button

// The row and the kind of hint shown last, by any tree of the process.
HTREEITEM s_hHintRow = nullptr;
int s_nHintKind = -1;

using i18n::Tr;

// A translated format with one %s.
std::u16string GroupTreeHintsFill(const std::u16string& format, const std::u16string& value)
{
    const size_t at = format.find(u"%s");
    return at == std::u16string::npos ? format : format.substr(0, at) + value + format.substr(at + 2);
}

} // namespace

void CGroupTree::CreateHintTip()
{
    if (m_ToolTip.IsCreated()) {
        // A tree reset at sign-out gave its tool back; its next set-up brings it again.
        if (!m_ToolTip.HasTool(kTool))
            m_ToolTip.AddTool(kTool, RECT{}, std::u16string());
        return;
    }
    m_ToolTip.Create(this, TTS_ALWAYSTIP | TTS_NOPREFIX);
    m_ToolTip.AddTool(kTool, RECT{}, std::u16string());
    m_ToolTip.SetMaxTipWidth(1024);
    m_ToolTip.Activate(true);
    m_ToolTip.SetTopmost();
}

std::u16string CGroupTree::RowHintText(CGUIUser* u)
{
    if (u->IsBuddyUser() || u->IsConnectFacebookUser())
        return u->GetDisplayName();
    if (u->IsPhoneBookUser()) {
        std::u16string number;
        for (size_t i = 0; i < u->m_ExtraData.GetCount(); ++i) {
            CObjPtr<CGUIUser::CUserExtraData> entry = u->m_ExtraData.GetAt(i);
            if (entry && entry->m_nType != 3) {
                number = entry->m_sNumber;
                break;
            }
        }
        return u->GetGuiName() + u"\n" + number;
    }
    if (u->IsYouTubeUser())
        return u->GetGuiName();
    if (u->IsEmailUser() || u->IsPhoneUser()) {
        const std::u16string display = u->GetDisplayName();
        return display.empty() ? u->GetUserName() : display;
    }
    if (u->IsMobilePushReachable())
        return u->GetGuiName() + u" - " + Tr(u"On mobile");
    std::u16string presence;
    if (IMainDlgHost* main = GetMainDlgHost())
        presence = main->GetStatusText(u->m_nPresence == PRESENCE_INVISIBLE ? 0 : u->m_nPresence, true);
    if (!presence.empty() && presence.front() == u'(')
        presence.erase(0, 1);
    if (!presence.empty() && presence.back() == u')')
        presence.pop_back();
    std::u16string text;
    if (u->IsFacebookUser())
        text = u->GetGuiName() + u" (Facebook friend) - " + presence;
    else if (u->m_nPresence == PRESENCE_UNKNOWN)
        text = u->GetGuiName() + u" - " + Tr(u"This user has not added you to his/her contact list.");
    else
        text = u->GetGuiName() + u" - " + presence;
    if (!u->m_sStatusText.empty())
        text += u"\r\n'" + u->m_sStatusText + u"'";
    return text;
}

void CGroupTree::UpdateHint(POINT point)
{
    try {
        if (!m_ToolTip.IsCreated())
            return;
        CGroupTreeItem* record = GetRecord(m_hHot);
        if (!record)
            return;
        if (!record->m_spUser) {
            s_nHintKind = -1;
            m_ToolTip.AddTool(kTool, m_ToolTip.GetToolRect(kTool), std::u16string());
            return;
        }
        CGUIUser* u = record->m_spUser.Get();
        const RECT row = ScreenRect(m_hHot);
        std::u16string text;
        if (PtInRect(&row, point.x, point.y))
            text = RowHintText(u);

        // The button under the point whose hint applies, by precedence.
        int kind = kRowText;
        if (m_bShowActionButtons) {
            const bool subscribed = IsSubscribed(u), reachable = IsReachable(u);
            const auto over = [&](int b) { return IsOverSpecialButton(b, point, row, record) != FALSE; };
            const bool video = (over(0) || over(1)) &&
                               ((subscribed && reachable) || u->IsSkypeUser() || (u->IsFacebookUser() && reachable));
            const bool chat = over(3) && (subscribed || u->IsFacebookUser());
            const bool room = over(11) && subscribed && u->IsRegularUser() && reachable && HasParlorRoom(u);
            const bool callMe = over(5) && (u->IsSkypeUser() || u->IsPhoneBookUser());
            const bool videoMessage = over(2) && subscribed && !u->IsFacebookUser();
            const bool phone = over(7) && subscribed && u->IsPhoneBookUser();
            const bool invitation = over(4) && !(u->m_dwSubscription & 1) && !u->IsPhoneBookUser();
            const bool connect = over(12) && u->IsConnectFacebookUser();
            const bool open = over(8) && u->IsBuddyUser() && u->m_bHasVideoMessage;
            const bool edit = over(9) && u->IsPhoneBookUser();
            if (video) {
                kind = 0;
                text = Tr(u"Start video call");
            } else if (phone) {
                kind = 7;
                text = Tr(u"Phone call");
            } else if (chat) {
                kind = 3;
                text = Tr(reachable ? u"Start chat" : u"Send an offline chat message");
            } else if (room) {
                kind = 11;
                text = GroupTreeHintsFill(Tr(u"Enter %s's Parlor"), u->GetGuiName());
            } else if (u->IsConnectFacebookUser() && connect) {
                kind = 12;
                text = Tr(u"Connect with Facebook");
            } else if (u->IsBuddyUser() && open) {
                kind = 8;
                text = Tr(u"Open Velmo video message");
            } else if (videoMessage || invitation) {
                kind = subscribed ? 2 : 4;
                text = subscribed ? Tr(u"Record & send video message")
                                  : Tr(u->IsSkypeUser() ? u"Send invitation" : u"Resend an invitation to communicate");
            } else if (callMe && !u->IsSkypeUser()) {
                kind = 5;
                text = Tr(u"Send Call Me link");
            } else if (edit) {
                kind = 9;
                text = Tr(u"Edit phone book contact");
            }
        }
        if (m_hHot != s_hHintRow) {
            s_hHintRow = m_hHot;
            s_nHintKind = -1;
        }
        if (kind == s_nHintKind)
            return;
        s_nHintKind = kind;
        m_ToolTip.AddTool(kTool, kind == kRowText ? row : GetSpecialBtnRect(kind, row, record), text);
    } catch (...) {
        LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::OnMouseMove");
    }
}
