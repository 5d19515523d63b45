#include "AddInviteDlgs/AddFriendsMainDlg.h"

#include "AddInviteDlgs/AddFacebookFriendsDlg.h"
#include "AddInviteDlgs/AddFriendsUser.h"
#include "AddInviteDlgs/AddMailFriendsDlg.h"
#include "AddInviteDlgs/AddOutlookFriendsDlg.h"
#include "AddInviteDlgs/InviteFriendsDlg.h"
#include "AddInviteDlgs/MAPIEx2.h"
#include "AddInviteDlgs/PeopleYouMayKnowDlg.h"
#include "AddInviteDlgs/SearchVelmoFriendsDlg.h"
#include "AddInviteDlgs/AddTwitterFriendsDlg.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/ClientMetric.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/XmlChildReaders.h"
#include "platform/win/Rect.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"
#include "services/MetricEvents.h"
#include "services/UsageReporting.h"

namespace {

const LogSite kSiteProbe = {LogTag("addf"), u"AddFriendsMainDlg", 100, LOG_INFO};
const LogSite kSiteGone = {LogTag("addf"), u"AddFriendsMainDlg", 122, LOG_INFO};

const LogSite* HubSite(DWORD level)
{
    return level == LOG_ERROR ? LOG_SITE_NAMED("addf", u"AddFriendsMainDlg", LOG_ERROR)
                              : LOG_SITE_NAMED("addf", u"AddFriendsMainDlg", LOG_INFO);
}

using i18n::Tr;

const char16_t* const kRowTexts[CAddFriendsMainDlg::kRows] = {
    u"Find friends from Facebook", u"Find friends from Twitter", u"Find friends from Gmail",
    u"Find friends from Yahoo!",   u"Find friends from AOL",     u"Find friends from Outlook",
    u"Search on Velmo",            u"Invite friends to Velmo",
};

AddFriendsSignInRunner& SignInRunner()
{
    static AddFriendsSignInRunner runner;
    return runner;
}

} // namespace

void SetAddFriendsSignInRunner(AddFriendsSignInRunner runner) { SignInRunner() = std::move(runner); }

const AddFriendsSignInRunner& GetAddFriendsSignInRunner() { return SignInRunner(); }

CObjPtr<CAddFriendsUser> ReadPeopleYouMayKnowUser(IUnknown* element)
{
    if (!element)
        return {};
    std::u16string displayName, domain, uid, location, birthday, gender, picture, value;
    ReadXmlChildText(element, u"displayname", displayName);
    ReadXmlChildText(element, u"jabberdomain", domain);
    ReadXmlChildText(element, u"uid", uid);
    ReadXmlChildText(element, u"location", location);
    ReadXmlChildText(element, u"birthday", birthday);
    ReadXmlChildText(element, u"gender", gender);
    ReadXmlChildText(element, u"picture_url", picture);
    ReadXmlChildText(element, u"value", value);
    std::u16string id, accountId;
    const bool member = !uid.empty();
    if (member) {
        id = uid;
        accountId = uid;
        if (displayName.empty())
            displayName = value;
    }
    CObjPtr<CAddFriendsUser> user(
        new CAddFriendsUser(std::u16string(), displayName, id, accountId, value, AFS_PEOPLE_YOU_MAY_KNOW, member ? 1 : 0));
    user->m_sXmppDomain = domain;
    user->SetBirthday(birthday);
    if (gender == u"female")
        user->m_sGender = Tr(u"Female");
    else if (gender == u"male")
        user->m_sGender = Tr(u"Male");
    else
        user->m_sGender = gender;
    user->m_sLocation = location;
    user->m_sPictureUrl = picture;
    return user;
}

std::u16string guid_to_string(const GUID& guid) { return win::GuidToString(guid); }

BEGIN_MESSAGE_MAP(CAddFriendsMainDlg, CAddFriendsBaseDlg)
ON_MESSAGE(WM_CREATE, &CAddFriendsMainDlg::OnCreate)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CAddFriendsMainDlg::CAddFriendsMainDlg(win::ui::Window* parent, int startSource) : CAddFriendsBaseDlg(IDD, parent)
{
    m_bShowCloseBtn = TRUE;
    m_bRowShown.fill(FALSE);
    m_rcRow.fill(RECT{});
    for (int row = 0; row < kRows; ++row) {
        m_imgRowIcon[row].LoadPngResource(nullptr, kRowIcons[row]);
        m_sRowText[row] = Tr(kRowTexts[row]);
    }
    m_imgColumn.LoadPngResource(nullptr, kColumnPicture);
    m_imgSelRow.LoadPngResource(nullptr, kSelectedRowPicture);

    CGlobalParams::GetInstance();
    for (int row = ROW_FACEBOOK; row <= ROW_AOL; ++row)
        m_bRowShown[row] = RowShareShown(row) ? TRUE : FALSE;
    m_bRowShown[ROW_SEARCH] = TRUE;
    m_bRowShown[ROW_INVITE] = TRUE;

    // No Outlook application to start here: the row stands for whether an address book can be read.
    const HRESULT hr = CMAPIEx2::CanRead();
    LogWrite(&kSiteProbe, u"CAddFriendsMainDlg::CAddFriendsMainDlg() - HRESULT is : %x", static_cast<uint32_t>(hr));
    m_bOutlookAvailable = SUCCEEDED(hr) ? TRUE : FALSE;
    m_bRowShown[ROW_OUTLOOK] = m_bOutlookAvailable;

    switch (startSource) {
    case START_FACEBOOK: m_nStartSource = m_bRowShown[ROW_FACEBOOK] ? startSource : START_NONE; break;
    case START_TWITTER: m_nStartSource = m_bRowShown[ROW_TWITTER] ? startSource : START_NONE; break;
    case START_GMAIL: m_nStartSource = m_bRowShown[ROW_GMAIL] ? startSource : START_NONE; break;
    case START_OUTLOOK: m_nStartSource = m_bOutlookAvailable ? startSource : START_NONE; break;
    case START_NONE:
    case START_SEARCH: m_nStartSource = startSource; break;
    default: m_nStartSource = startSource; break;
    }
}

CAddFriendsMainDlg::~CAddFriendsMainDlg()
{
    LogWrite(&kSiteGone, u"CAddFriendsMainDlg::~CAddFriendsMainDlg()");
    // Each page ends its own work (requests, the Outlook search) when its window goes.
    if (m_pPeopleYouMayKnow) {
        m_pPeopleYouMayKnow->DestroyWindow();
        m_pPeopleYouMayKnow.reset();
    }
    for (auto& page : m_pSourceDlg)
        if (page) {
            page->DestroyWindow();
            page.reset();
        }
    for (BitmapCore& icon : m_imgRowIcon)
        icon.Destroy();
    m_imgColumn.Destroy();
    m_imgSelRow.Destroy();
}

bool CAddFriendsMainDlg::RowShareShown(int row)
{
    const CGlobalParams* params = CGlobalParams::GetInstance();
    switch (row) {
    case ROW_FACEBOOK: return params->m_Facebook.m_bShow != 0;
    case ROW_TWITTER: return params->m_bShowTwitter != 0;
    case ROW_GMAIL: return params->m_Gmail.m_bShow != 0;
    case ROW_YAHOO: return params->m_Yahoo.m_bShow != 0;
    case ROW_AOL: return params->m_Aol.m_bShow != 0;
    default: return false;
    }
}

LRESULT CAddFriendsMainDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CAddFriendsBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    move(0, 0);
    resize(kWidth, kHeight);
    return 0;
}

BOOL CAddFriendsMainDlg::OnInitDialog()
{
    CAddFriendsBaseDlg::OnInitDialog();
    SetWindowText(Tr(u"ADD FRIENDS"));
    switch (m_nStartSource) {
    case START_NONE:
        m_pPeopleYouMayKnow = std::make_unique<CPeopleYouMayKnowDlg>();
        m_pPeopleYouMayKnow->setParent(this);
        PlaceSourcePanel(*m_pPeopleYouMayKnow);
        // An answer that came at once may have handed the hub over to the user search already.
        if (!m_pPeopleYouMayKnow->CreateModeless() || m_nCurSource != kNoSource)
            m_pPeopleYouMayKnow->hide();
        break;
    case START_FACEBOOK: SelectSource(ROW_FACEBOOK); break;
    case START_TWITTER: SelectSource(ROW_TWITTER); break;
    case START_GMAIL: SelectSource(ROW_GMAIL); break;
    case START_OUTLOOK:
        if (m_nCurSource != ROW_OUTLOOK)
            SwitchToSource(ROW_OUTLOOK);
        break;
    case START_SEARCH:
        if (m_nCurSource != ROW_SEARCH)
            SwitchToSource(ROW_SEARCH);
        break;
    default: break;
    }
    return TRUE;
}

void CAddFriendsMainDlg::ArrangeControls()
{
    CAddFriendsBaseDlg::ArrangeControls();
    const RECT c = GetClientRect();
    RECT running{0, 1, kColumnWidth, 1 + kRowHeight};
    for (int row = 0; row < kRows; ++row) {
        if (m_bRowShown[row]) {
            m_rcRow[row] = running;
            OffsetRect(&running, 0, kRowHeight + kRowGap);
        } else {
            m_rcRow[row] = RECT{};
        }
        if (row == ROW_OUTLOOK) {
            // The search and invitation rows sit at the bottom of the column, however many are above.
            const int height = RectHeight(running);
            running.top = RectHeight(c) - kBottomRowsFromBottom;
            running.bottom = running.top + height;
        }
    }
}

void CAddFriendsMainDlg::OnDraw(HDC dc)
{
    CDCEx out(dc);
    const RECT c = GetClientRect();
    out.FillSolidRect(kBack, c);
    if (!m_imgColumn.IsEmpty()) {
        const int top = c.bottom - m_imgColumn.GetHeight();
        out.TilePattern(m_imgColumn.GetHBitmap(), RECT{c.left, top, c.left + m_imgColumn.GetWidth(), c.bottom},
                        POINT{c.left, top});
    }
    GdiTPen above(kLineAbove, 1), below(kLineBelow, 1);
    GdiTFont font(u"Arial", 12, 0);
    for (int row = 0; row < kRows; ++row) {
        if (!m_bRowShown[row])
            continue;
        const RECT& r = m_rcRow[row];
        out.DrawLine(above, POINT{0, r.top - 1}, POINT{kColumnWidth, r.top - 1});
        if (row == m_nCurSource && !m_imgSelRow.IsEmpty())
            m_imgSelRow.DrawAt(dc, r.left, r.top);
        else
            out.FillSolidRect(RGB(0, 0, 0), r);
        const BitmapCore& icon = m_imgRowIcon[row];
        const int iconWidth = icon.IsEmpty() ? 0 : icon.GetWidth();
        if (!icon.IsEmpty())
            icon.DrawAt(dc, 6, r.top + 10);
        const RECT text{13 + iconWidth, r.top + 11, 13 + iconWidth + 155, r.top + 41};
        out.DrawText(m_sRowText[row], font, text, DT_LEFT | DT_WORDBREAK | DT_VCENTER | DT_NOPREFIX, kRowText);
        out.DrawLine(below, POINT{0, r.bottom}, POINT{kColumnWidth, r.bottom});
    }
    out.FillSolidRect(kBandColour, RECT{c.left, c.bottom - kBand, c.right, c.bottom});
}

void CAddFriendsMainDlg::OnLButtonDown(UINT flags, POINT pt)
{
    int hit = -1;
    for (int row = 0; row < kRows && hit < 0; ++row)
        if (m_bRowShown[row] && PtInRect(&m_rcRow[row], pt.x, pt.y))
            hit = row;
    if (hit >= 0)
        SelectSource(hit);
    else
        // The page on show stays; a later click on any row, the same one too, opens it again.
        m_nCurSource = kNoSource;
    DefWindowProc(WM_LBUTTONDOWN, flags, MAKELPARAM(pt.x, pt.y));
}

void CAddFriendsMainDlg::SelectSource(int row)
{
    if (row == m_nCurSource)
        return;
    if (row < 0 || row >= kRows) {
        m_nCurSource = kNoSource;
        Invalidate();
        return;
    }
    if (row <= ROW_AOL) {
        if (!RowShareShown(row) || !OpenRow(row)) {
            Invalidate();
            return;
        }
    } else {
        OpenRow(row);
    }
    HideSourcePanel();
    m_nCurSource = row;
    if (m_pPeopleYouMayKnow)
        m_pPeopleYouMayKnow->hide();
    Invalidate();
}

void CAddFriendsMainDlg::SwitchToSource(int row)
{
    if (row < 0 || row >= kRows)
        return;
    OpenRow(row);
    if (m_nCurSource != row)
        HideSourcePanel();
    m_nCurSource = row;
    if (m_pPeopleYouMayKnow)
        m_pPeopleYouMayKnow->hide();
    Invalidate();
}

void CAddFriendsMainDlg::HideSourcePanel()
{
    if (m_nCurSource < 0 || m_nCurSource >= kRows)
        return;
    if (win::ui::Dialog* page = m_pSourceDlg[m_nCurSource].get())
        page->hide();
}

void CAddFriendsMainDlg::PlaceSourcePanel(win::ui::Window& page)
{
    // Children sit in the window's coordinates: the client area begins after the frame's insets.
    const RECT c = GetClientRect();
    const QMargins in = NonClientInsets();
    page.setGeometry(in.left() + kColumnWidth, in.top(), std::max(0, RectWidth(c) - kColumnWidth),
                     std::max(0, RectHeight(c) - kBand));
    page.show();
    page.raise();
}

void CAddFriendsMainDlg::SendRowMetric(int row)
{
    try {
        auto metric = NewClientMetric<CMetricEvent_InviteFromSource>();
        metric->m_nInviteSource = kRowCodes[row];
        AddMetric(metric.release());
    } catch (...) {
        LogWrite(HubSite(LOG_ERROR), u"CAddFriendsMainDlg::SendMetric");
    }
}

BOOL CAddFriendsMainDlg::OpenRow(int row)
{
    SendRowMetric(row);
    if (row <= ROW_AOL) {
        const AddFriendsSignInRunner& runSignIn = GetAddFriendsSignInRunner();
        if (!runSignIn)
            return FALSE;
        const CGlobalParams* params = CGlobalParams::GetInstance();
        std::u16string address;
        if (row == ROW_GMAIL)
            address = params->m_Gmail.m_sLinkInvite;
        else if (row == ROW_YAHOO)
            address = params->m_Yahoo.m_sLinkInvite;
        else if (row == ROW_AOL)
            address = params->m_Aol.m_sLinkInvite;
        if (runSignIn(this, row, address) != win::ui::IDOK)
            return FALSE;
        if (row == ROW_FACEBOOK)
            if (IMainDlgHost* host = GetMainDlgHost(); host && !host->IsFacebookChatConnected())
                host->PostToMainDlg(kMainDlgMsgConnectFacebook, 0, 0);
    }
    if (m_pSourceDlg[row]) {
        ResetSourceDialog(row);
    } else {
        std::unique_ptr<win::ui::Dialog> page = MakeSourceDialog(row);
        if (!page)
            return FALSE;
        if (!page->CreateModeless()) {
            page->DestroyWindow();
            return FALSE;
        }
        m_pSourceDlg[row] = std::move(page);
        PlaceSourcePanel(*m_pSourceDlg[row]);
    }
    m_pSourceDlg[row]->show();
    m_pSourceDlg[row]->raise();
    return TRUE;
}

std::unique_ptr<win::ui::Dialog> CAddFriendsMainDlg::MakeSourceDialog(int row)
{
    switch (row) {
    case ROW_OUTLOOK: {
        auto page = std::make_unique<CAddOutlookFriendsDlg>();
        page->setParent(this);
        return page;
    }
    case ROW_FACEBOOK: {
        auto page = std::make_unique<CAddFacebookFriendsDlg>();
        page->setParent(this);
        return page;
    }
    case ROW_TWITTER: {
        auto page = std::make_unique<CAddTwitterFriendsDlg>();
        page->setParent(this);
        return page;
    }
    case ROW_GMAIL:
    case ROW_YAHOO:
    case ROW_AOL: {
        std::unique_ptr<CAddMailFriendsDlg> page;
        if (row == ROW_GMAIL)
            page = std::make_unique<CAddGmailFriendsDlg>();
        else if (row == ROW_YAHOO)
            page = std::make_unique<CAddYahooFriendsDlg>();
        else
            page = std::make_unique<CAddAOLFriendsDlg>();
        page->setParent(this);
        return page;
    }
    case ROW_SEARCH: return std::make_unique<CSearchVelmoFriendsDlg>(this);
    case ROW_INVITE: return std::make_unique<CInviteFriendsDlg>(this);
    default: return nullptr;
    }
}

void CAddFriendsMainDlg::ResetSourceDialog(int row)
{
    win::ui::Dialog* page = m_pSourceDlg[row].get();
    if (auto* outlook = dynamic_cast<CAddOutlookFriendsDlg*>(page)) {
        outlook->ShowSearch();
        if (!outlook->IsSearchRunning())
            outlook->StartSearchThread();
    } else if (auto* facebook = dynamic_cast<CAddFacebookFriendsDlg*>(page)) {
        facebook->ShowSearch();
        facebook->FindFacebookFriends();
    } else if (auto* twitter = dynamic_cast<CAddTwitterFriendsDlg*>(page)) {
        // Found again, without a second link.
        twitter->ShowSearch();
        twitter->FindTwitterFriends();
    } else if (auto* mail = dynamic_cast<CAddMailFriendsDlg*>(page)) {
        // Found again, without a second link.
        mail->ShowSearch();
        mail->FindFriends();
    } else if (auto* search = dynamic_cast<CSearchVelmoFriendsDlg*>(page)) {
        search->Reset();
    } else if (auto* invite = dynamic_cast<CInviteFriendsDlg*>(page)) {
        invite->Reset();
    }
}
