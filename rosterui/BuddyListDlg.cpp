#include "rosterui/BuddyListDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/JabberCtx.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Cursor.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/AppIds.h"
#include "services/AppShell.h"
#include "services/MainDlg.h"
#include "services/MetricEvents.h"
#include "services/UsageReporting.h"

#include <algorithm>

using namespace win::ui;

CGroupTree* g_pMainContactTree = nullptr;

namespace {

#define BLD_LOG(level) LOG_SITE_NAMED("rstr", u"BuddyListDlg", level)

constexpr UINT EN_CHANGE_CODE = 0x0300;
// The usage statistic of an Add Friends press.
constexpr DWORD kStatAddFriends = 154;
// The selection source of the contact list.
constexpr int kListSource = 62;

// Pictures.
constexpr UINT kChangeViewStrip = 16005, kAddFriendsStrip = 16211, kWatchStrip = 16307, kTabVelmoStrip = 16298,
               kTabFacebookStrip = 16299, kTabAllStrip = 16300, kAddFriendsBigStrip = 16295,
               kConnectStrip = 17043, kFrameLeft = 16277, kFrameMiddle = 16278, kFrameRight = 16279,
               kFacebookPicture = 16303, kLoadingGif = 17037;
// Menus.
constexpr UINT kMenuChangeView = 2120, kMenuOneContact = 2104, kMenuContacts = 2105, kMenuConnect = 2103,
               kMenuBuddy = 2108, kMenuGroup = 2211;

constexpr COLORREF kBuddyListBlack = RGB(0, 0, 0), kBuddyListWhite = RGB(0xFF, 0xFF, 0xFF), kTreeArea = RGB(0x1A, 0x1A, 0x1A),
                   kTreeLine = RGB(0x27, 0x27, 0x27), kBuddyListGreyText = RGB(0xB3, 0xB3, 0xB3),
                   kLinkText = RGB(0xFF, 0xC0, 0x00), kFindText = RGB(0xB1, 0xB1, 0xB1),
                   kFindBack = RGB(0x43, 0x43, 0x43), kSmallAddText = RGB(0xF8, 0xA5, 0x1E),
                   kDisabledText = RGB(0x66, 0x66, 0x66), kBigAddText = RGB(0xFF, 0xC0, 0x00),
                   kBigAddHover = RGB(0x31, 0x31, 0x31);

using i18n::Tr;

const char16_t kLinkPrompt[] = u"Link your Velmo and Facebook accounts.";

// The translated names a group menu is never offered for.
bool IsFixedGroupName(const std::u16string& name)
{
    return name == Tr(u"All") || name == Tr(u"Found") || name == u"Velmo" || name == u"Facebook" ||
           name == Tr(u"Most frequently called");
}

void BuddyListSetPlace(Window& w, int x, int y, int width, int height)
{
    w.setGeometry(x, y, std::max(width, 0), std::max(height, 0));
}

int Width(const CBtnEx& b) { return b.GetRect().right - b.GetRect().left; }
int Height(const CBtnEx& b) { return b.GetRect().bottom - b.GetRect().top; }

// A child's window rectangle in the client coordinates of its parent.
RECT ChildRect(const QWidget& child)
{
    const QRect g = child.geometry();
    return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

bool PointIn(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

} // namespace

BEGIN_MESSAGE_MAP(CBuddyListDlg, win::ui::Dialog)
ON_MESSAGE(WM_CREATE, &CBuddyListDlg::OnCreate)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_SHOWWINDOW, &CBuddyListDlg::OnShowWindow)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_TIMER()
ON_MESSAGE(WM_GROUPTREE_RBUTTONDOWN, &CBuddyListDlg::OnRButtonDown)
ON_MESSAGE(WM_GROUPTREE_ITEM_RBUTTONDOWN, &CBuddyListDlg::OnRButtonDownTree)
ON_MESSAGE(WM_GROUPTREE_ITEM_DBLCLK, &CBuddyListDlg::OnLButtonDClickedTree)
ON_MESSAGE(WM_GROUPTREE_RESET_FIND, &CBuddyListDlg::OnResetFind)
ON_MESSAGE(WM_QUICKFIND_CHANGED, &CBuddyListDlg::OnQuickFindChangedMsg)
ON_CONTROL(EN_CHANGE_CODE, CBuddyListDlg::IDC_QUICK_FIND, &CBuddyListDlg::OnQuickFindChanged)
ON_MESSAGE(WM_GROUPTREE_CHANGED, &CBuddyListDlg::OnTreeChanged)
ON_MESSAGE(WM_BUDDYLIST_SELECT_LIST, &CBuddyListDlg::OnSelectList)
ON_COMMAND(CBuddyListDlg::IDC_ADD_FRIENDS, &CBuddyListDlg::OnAddFriends)
ON_COMMAND(CBuddyListDlg::IDC_ADD_FRIENDS_BIG, &CBuddyListDlg::OnAddFriends)
ON_COMMAND(CBuddyListDlg::IDC_WATCH_TOGETHER, &CBuddyListDlg::OnWatchTogether)
ON_COMMAND(CBuddyListDlg::IDC_TAB_VELMO, &CBuddyListDlg::OnTabVelmo)
ON_COMMAND(CBuddyListDlg::IDC_TAB_FACEBOOK, &CBuddyListDlg::OnTabFacebook)
ON_COMMAND(CBuddyListDlg::IDC_TAB_ALL, &CBuddyListDlg::OnTabAll)
ON_COMMAND(CBuddyListDlg::IDC_CONNECT_FACEBOOK, &CBuddyListDlg::OnConnectFacebook)
END_MESSAGE_MAP()

CBuddyListDlg::CBuddyListDlg(QWidget* parent, BOOL mainList)
    : Dialog(parent), m_treeHost(mainList, this), m_bMainList(mainList),
      m_hHandCursor(LoadSystemCursor(IDC_HAND_ID))
{
    EnsureSkinPictures();
    // A child of its pane, drawn inside it, not a window of its own.
    setWindowFlags(Qt::Widget);
    ModifyStyle(0, WS_CHILD | WS_CLIPCHILDREN);
    m_frameLeft.LoadPngResource(nullptr, kFrameLeft);
    m_frameMiddle.LoadPngResource(nullptr, kFrameMiddle);
    m_frameRight.LoadPngResource(nullptr, kFrameRight);
    m_facebookPicture.LoadPngResource(nullptr, kFacebookPicture);
    setMouseTracking(true);
}

CBuddyListDlg::~CBuddyListDlg()
{
    Unregister();
    if (g_pMainContactTree == &m_treeHost.GetTree())
        g_pMainContactTree = nullptr;
    m_pDialer.reset();
    // The tree and its host end as windows while they are whole: the tree revokes its drop target,
    // saves the own list's view and lets its contacts go in its WM_DESTROY.
    if (!GetTree().IsDestroyed())
        GetTree().DestroyWindow();
    if (!m_treeHost.IsDestroyed())
        m_treeHost.DestroyWindow();
}

LRESULT CBuddyListDlg::OnCreate(WPARAM, LPARAM)
{
    if (!m_treeHost.CreateModeless())
        return -1;
    m_treeHost.show();
    return 0;
}

BOOL CBuddyListDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    InitTree();
    SetupButtons();
    SetupQuickFind();
    UpdateTexts();
    CreateLoadingAnimation();
    if (m_bMainList)
        CreateDialer();
    Layout();
    return TRUE;
}

void CBuddyListDlg::InitTree()
{
    CGroupTree& tree = GetTree();
    if (m_bMainList && !g_pMainContactTree)
        g_pMainContactTree = &tree;
    tree.Init(m_bMainList);
}

void CBuddyListDlg::SetupButtons()
{
    m_btnChangeView.Create(u"", kChangeViewStrip, this, IDC_CHANGE_VIEW, 0, 0, 0);
    m_btnChangeView.m_nMenuId = kMenuChangeView;
    m_btnChangeView.m_hSource = GetTree().GetSafeHwnd();
    m_btnChangeView.m_crText = kBuddyListWhite;
    m_btnChangeView.m_nTextXOffset = -7;

    m_btnAddFriends.Create(u"", kAddFriendsStrip, this, IDC_ADD_FRIENDS, 0, 0, 0);
    m_btnAddFriends.m_crText = kSmallAddText;
    m_btnAddFriends.m_crDisabledText = kDisabledText;
    m_btnAddFriends.m_nTextXOffset = 23;
    m_btnAddFriends.m_strFontFace = u"Arial";

    m_btnWatchTogether.Create(u"", kWatchStrip, this, IDC_WATCH_TOGETHER, 0, 0, 0);
    m_btnWatchTogether.m_crText = kBuddyListGreyText;
    m_btnWatchTogether.m_crDisabledText = kDisabledText;
    m_btnWatchTogether.m_nTextXOffset = 28;

    const std::pair<CTabBtn*, UINT> tabs[] = {
        {&m_tabVelmo, kTabVelmoStrip}, {&m_tabFacebook, kTabFacebookStrip}, {&m_tabAll, kTabAllStrip}};
    const int ids[] = {IDC_TAB_VELMO, IDC_TAB_FACEBOOK, IDC_TAB_ALL};
    for (size_t i = 0; i < 3; ++i) {
        CTabBtn& tab = *tabs[i].first;
        tab.Create(u"", tabs[i].second, this, static_cast<UINT>(ids[i]), 0, 0, 0);
        tab.SetImage(tabs[i].second, 0, 0, false);
        tab.ApplyRect();
        tab.m_strFontFace = u"Arial";
        tab.m_nFontHeight = 12;
        tab.m_nFontStyle = 1;
        tab.m_crText = kBuddyListWhite;
        tab.m_crBack = kBuddyListBlack;
        tab.m_bUseBackColour = true;
    }

    m_btnAddFriendsBig.Create(u"", kAddFriendsBigStrip, this, IDC_ADD_FRIENDS_BIG, 0, 0, 0);
    m_btnAddFriendsBig.m_strFontFace = u"Arial";
    m_btnAddFriendsBig.m_nFontStyle = 1;
    m_btnAddFriendsBig.m_crText = kBigAddText;
    m_btnAddFriendsBig.m_nTextXOffset = 20;
    m_btnAddFriendsBig.m_crBack = kTreeArea;
    m_btnAddFriendsBig.m_bUseBackColour = true;
    m_btnAddFriendsBig.m_crHoverText = kBigAddHover;
    m_btnAddFriendsBig.m_bUseHoverColour = true;
    m_btnAddFriendsBig.hide();

    m_btnConnectFacebook.Create(u"", kConnectStrip, this, IDC_CONNECT_FACEBOOK, 0, 0, 0);
    m_btnConnectFacebook.m_strFontFace = u"Arial";
    m_btnConnectFacebook.m_crText = kBuddyListWhite;
    m_btnConnectFacebook.m_nTextXOffset = 20;
    m_btnConnectFacebook.m_crBack = kTreeArea;
    m_btnConnectFacebook.m_bUseBackColour = true;
    m_btnConnectFacebook.hide();

    UpdateToolTips();
    if (!m_bMainList) {
        m_btnAddFriends.hide();
        m_tabVelmo.hide();
        m_tabFacebook.hide();
        m_tabAll.hide();
        m_btnWatchTogether.hide();
    }
}

void CBuddyListDlg::UpdateToolTips()
{
    m_btnChangeView.SetToolTipText(true, Tr(u"Change view"));
    m_btnAddFriends.SetToolTipText(true, Tr(u"Add friends"));
    m_btnWatchTogether.SetToolTipText(true, Tr(u"Watch videos with your friends."));
}

void CBuddyListDlg::SetupQuickFind()
{
    m_quickFind.m_crCueText = kFindText;
    m_quickFind.m_crText = kFindText;
    m_quickFind.m_crBack = kFindBack;
    m_quickFind.m_crFrame = kFindBack;
    m_quickFind.m_crInnerFrame = kFindBack;
    m_quickFind.m_strCueFontFace = u"Arial";
    m_quickFind.m_nTextLimit = kQuickFindLimit;
    m_quickFind.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, RECT{8, 8, 108, 26}, this, IDC_QUICK_FIND);
    m_quickFind.SetFontFace(u"Arial");
    m_quickFind.SetCueText(Tr(u"Quick Find"));
    m_quickFind.SetLimitText(kQuickFindLimit);
}

void CBuddyListDlg::UpdateTexts()
{
    if (!m_bMainList) {
        m_rcLink = RECT{};
        return;
    }
    m_btnAddFriends.SetText(Tr(u"Add Friends"));
    m_tabVelmo.SetText(Tr(u"Velmo"));
    m_tabFacebook.SetText(Tr(u"Facebook"));
    m_tabAll.SetText(Tr(u"All"));

    CClientDC dc(this);
    const std::u16string big = Tr(u"Add Friends");
    GdiTFont wide(u"Arial", 21, 1);
    m_btnAddFriendsBig.m_nFontHeight =
        CDCEx(dc).MeasureText(big.c_str(), static_cast<int>(big.size()), wide).cx >= 156 ? 18 : 21;
    m_btnAddFriendsBig.SetText(big);

    if (i18n::Locale::Get().GetLanguageCode(true) == u"en") {
        m_btnConnectFacebook.m_nFontHeight = 21;
        m_btnConnectFacebook.m_nFontStyle = 0;
        m_btnConnectFacebook.SetText(u"<SIZE$16>Connect with</SIZE> <B>Facebook</B>");
    } else {
        m_btnConnectFacebook.m_nFontHeight = 15;
        m_btnConnectFacebook.m_nFontStyle = 1;
        m_btnConnectFacebook.SetText(Tr(u"Connect with Facebook"));
    }

    // The small Add Friends text wraps in a smaller font when it is too wide for one line.
    const std::u16string small = Tr(u"Add Friends");
    GdiTFont measure(u"Arial", 11, 0);
    const bool wrap =
        CDCEx(dc).MeasureText(small.c_str(), static_cast<int>(small.size()), measure).cx > 68 || i18n::IsRightToLeft();
    m_btnAddFriends.m_nFontHeight = wrap ? 10 : 11;
    if (wrap)
        m_btnAddFriends.ModifyStyle(0, BS_MULTILINE);
    else
        m_btnAddFriends.ModifyStyle(BS_MULTILINE, 0);
    m_btnAddFriends.Invalidate();
}

void CBuddyListDlg::CreateLoadingAnimation()
{
    m_loadingAnim.m_nResId = kLoadingGif;
    m_loadingAnim.m_crBack = kTreeArea;
    m_loadingAnim.Create(u"", RECT{0, 0, 43, 43}, this, IDC_LOADING);
    m_loadingAnim.hide();
}

void CBuddyListDlg::CreateDialer()
{
    std::unique_ptr<IContactListDialer> dialer = MakeContactListDialer();
    if (!dialer)
        return; // no dialer registered: the main list goes without one
    if (!dialer->Create(this)) {
        LogWrite(BLD_LOG(LOG_ERROR), u"CBuddyListDlg::CreateDialer() - the dialer was not created");
        return;
    }
    if (Window* w = dialer->GetWindow())
        w->show();
    m_pDialer = std::move(dialer);
}

// ---- the main window's calls ---------------------------------------------------------------------

void CBuddyListDlg::AddUsers(CGUIUsers* users, CGUIUsers* mostFrequent)
{
    GetTree().AddUsers(users, mostFrequent, TRUE);
    UpdateSocialBanner();
}

void CBuddyListDlg::AddUser(CGUIUser* user)
{
    GetTree().AddUser(user, nullptr);
    UpdateSocialBanner();
}

void CBuddyListDlg::RemoveUser(CGUIUser* user)
{
    GetTree().RemoveUser(user, TRUE);
    UpdateSocialBanner();
}

void CBuddyListDlg::RemoveUsers(CGUIUsers* users)
{
    GetTree().RemoveUsers(users);
    UpdateSocialBanner();
}

void CBuddyListDlg::RefreshView()
{
    m_btnAddFriends.Invalidate();
    if (m_pDialer) {
        m_pDialer->ReselectCountry();
        if (Window* w = m_pDialer->GetWindow())
            w->Invalidate();
    }
    m_quickFind.Invalidate();
    Invalidate();
}

void CBuddyListDlg::CloseDialerPopup()
{
    if (m_pDialer)
        m_pDialer->ClosePopup();
}

// ---- layout ----------------------------------------------------------------------------------------

void CBuddyListDlg::OnSize(UINT, int, int)
{
    Layout();
    Invalidate();
}

void CBuddyListDlg::Layout()
{
    if (m_quickFind.IsDestroyed() || !m_quickFind.GetDlgCtrlID())
        return;
    const RECT c = GetClientRect();
    const int W = c.right - c.left, H = c.bottom - c.top;
    const int a = c.right - (m_bMainList ? 202 : 58);
    BuddyListSetPlace(m_quickFind, c.left + 8, c.top + 8, a - c.left - 8, 18);
    if (m_bMainList)
        BuddyListSetPlace(m_treeHost, c.left, c.top + 61, W, H - 119);
    else
        BuddyListSetPlace(m_treeHost, c.left, c.top + 37, W, H - 37);
    if (m_pDialer)
        if (Window* w = m_pDialer->GetWindow(); w && !w->IsDestroyed())
            BuddyListSetPlace(*w, c.left - 1, c.bottom - 58, W + 2, 58);
    if (!m_bMainList)
        m_btnChangeView.MoveTo(c.right - Width(m_btnChangeView) - 1, c.top + 3);

    m_btnAddFriends.MoveTo(a + 23, c.top + 3);
    m_btnWatchTogether.MoveTo(a + 23 + Width(m_btnAddFriends), c.top + 3);
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    m_btnWatchTogether.setVisible(m_bMainList && params && params->m_WatchTogether.m_bEnabled);

    const int tabTop = Height(m_btnAddFriends) + 11;
    m_tabVelmo.MoveTo(c.left + 5, tabTop);
    m_tabFacebook.MoveTo(m_tabVelmo.GetRect().right, tabTop);
    m_tabAll.MoveTo(m_tabFacebook.GetRect().right, tabTop);
    if (m_bMainList)
        m_btnChangeView.MoveTo(m_tabAll.GetRect().right + 2, Height(m_btnAddFriends) + 8);

    m_btnAddFriendsBig.MoveTo((W - Width(m_btnAddFriendsBig)) / 2, H / 3);
    m_btnConnectFacebook.MoveTo((W - Width(m_btnConnectFacebook)) / 2, H / 3);
    BuddyListSetPlace(m_loadingAnim, (W - 43) / 2, c.top + 120, 43, 43);

    CClientDC dc(this);
    GdiTFont font(u"Tahoma", 12, 0);
    const std::u16string link = Tr(kLinkPrompt);
    const int w = CDCEx(dc).MeasureText(link.c_str(), static_cast<int>(link.size()), font).cx;
    const int m = W / 2, h = (w + 2) / 2, b = m_btnAddFriendsBig.GetRect().bottom;
    m_rcLink = RECT{m - h, b + 44, m + h, b + 66};
    Invalidate();
}

// ---- quick find ------------------------------------------------------------------------------------

LRESULT CBuddyListDlg::OnQuickFindChangedMsg(WPARAM, LPARAM)
{
    OnQuickFindChanged();
    return 0;
}

void CBuddyListDlg::OnQuickFindChanged()
{
    if (m_quickFind.IsDestroyed() || !m_quickFind.GetDlgCtrlID())
        return;
    KillTimer(kQuickFindTimer);
    SetTimer(kQuickFindTimer, kQuickFindDelay);
}

void CBuddyListDlg::OnTimer(UINT_PTR id)
{
    if (id != kQuickFindTimer)
        return;
    KillTimer(kQuickFindTimer);
    GetTree().QuickFind(m_quickFind.GetWindowText(), nullptr);
}

void CBuddyListDlg::ClearQuickFind()
{
    if (m_quickFind.GetWindowText().empty())
        return;
    m_quickFind.SetWindowText(u"");
    OnQuickFindChanged(); // the change of the text, as the box reports it
}

LRESULT CBuddyListDlg::OnResetFind(WPARAM, LPARAM)
{
    m_quickFind.SetCueText(Tr(u"Quick Find"));
    ClearQuickFind();
    m_quickFind.Invalidate();
    m_treeHost.setFocus();
    return 0;
}

// ---- lists ----------------------------------------------------------------------------------------

void CBuddyListDlg::OnTabVelmo() { ChooseList(1, &m_tabVelmo); }
void CBuddyListDlg::OnTabFacebook() { ChooseList(2, &m_tabFacebook); }
void CBuddyListDlg::OnTabAll() { ChooseList(0, &m_tabAll); }
void CBuddyListDlg::SelectList(int list) { ChooseList(list, nullptr); }

void CBuddyListDlg::ChooseList(int list, Window* tab)
{
    if (tab)
        tab->setFocus();
    if (GetTree().m_nFilter == list)
        return;
    ClearQuickFind();
    CTabBtn* chosen = list == 1 ? &m_tabVelmo : list == 2 ? &m_tabFacebook : list == 0 ? &m_tabAll : nullptr;
    if (chosen) {
        for (CTabBtn* t : {&m_tabVelmo, &m_tabFacebook, &m_tabAll}) {
            t->SetSelected(t == chosen);
            t->Invalidate();
        }
    }
    PostMessage(WM_BUDDYLIST_SELECT_LIST, 0, static_cast<LPARAM>(list));
}

LRESULT CBuddyListDlg::OnSelectList(WPARAM, LPARAM list)
{
    GetTree().SetFilter(static_cast<int>(list));
    UpdateSocialBanner();
    return 0;
}

LRESULT CBuddyListDlg::OnShowWindow(WPARAM shown, LPARAM)
{
    if (shown) {
        m_quickFind.Invalidate();
        SelectList(GetTree().m_nFilter);
    } else {
        m_treeHost.hide();
    }
    return 0;
}

// ---- the empty-list notice --------------------------------------------------------------------------

void CBuddyListDlg::UpdateSocialBanner()
{
    CGroupTree& tree = GetTree();
    const int k = tree.m_nFilter;
    if (k == -1) {
        m_btnConnectFacebook.hide();
        m_loadingAnim.m_nFrameDelay = 200;
        m_loadingAnim.m_bRunning = false;
        m_loadingAnim.Play();
        m_loadingAnim.hide();
        m_btnAddFriendsBig.hide();
        return;
    }
    IMainDlgHost* host = GetMainDlg() ? GetMainDlgHost() : nullptr;
    if (!host)
        return;
    bool loading = false;
    if (k == 2 && m_bFacebookLoading) {
        m_btnConnectFacebook.hide();
        m_loadingAnim.m_nFrameDelay = 200;
        m_loadingAnim.m_bRunning = true;
        m_loadingAnim.Play();
        m_loadingAnim.show();
        m_btnAddFriendsBig.hide();
        loading = true;
    } else {
        m_loadingAnim.m_bRunning = false;
        m_loadingAnim.Play(); // stops its frame timer
        m_loadingAnim.hide();
    }
    bool empty = false;
    if (k == 0) {
        empty = tree.m_nAccountUsers == 0 && tree.m_nFacebookUsers == 0;
    } else if (k == 1) {
        empty = !tree.HasReachableContacts();
    } else if (k == 2) {
        IJabberCtx* social = host->SocialJabberCtx();
        empty = !(social && (social->IsReady() || social->IsConnecting())) && !m_bFacebookLoading &&
                !(social && social->IsConnected());
    }
    if (empty && (k == 0 || k == 1)) {
        m_btnAddFriendsBig.show();
        m_btnConnectFacebook.hide();
    } else if (empty) {
        m_btnConnectFacebook.show();
        m_btnAddFriendsBig.hide();
    }
    if (empty || loading) {
        m_bNoticeShown = 1;
        m_treeHost.hide();
        const CGlobalParams* params = CGlobalParams::PeekInstance();
        IJabberCtx* main = host->MainJabberCtx();
        m_bLinkPromptHidden = params && params->m_Facebook.m_bSignedInWithFacebook && main && main->IsReady() ? 0 : 1;
        if (params)
            Invalidate();
        return;
    }
    m_bNoticeShown = 0;
    m_treeHost.show();
    m_btnAddFriendsBig.hide();
    m_btnConnectFacebook.hide();
    Invalidate();
}

bool CBuddyListDlg::LinkActive() const
{
    const int k = m_treeHost.m_tree.m_nFilter;
    return m_bNoticeShown && !m_bLinkPromptHidden && (k == 0 || k == 1);
}

void CBuddyListDlg::OnMouseMove(UINT, POINT point)
{
    if (!LinkActive())
        return;
    if (PointIn(m_rcLink, point)) {
        const bool wasHand = cursor().shape() == Qt::PointingHandCursor;
        setCursor(Qt::PointingHandCursor);
        if (!wasHand)
            InvalidateRect(&m_rcLink);
    } else {
        unsetCursor();
    }
}

void CBuddyListDlg::OnLButtonDown(UINT, POINT point)
{
    if (!LinkActive() || !PointIn(m_rcLink, point))
        return;
    IMainDlgHost* host = GetMainDlgHost();
    if (host && host->RunLinkFacebookAccountDlg(GetSafeHwnd()) == IDOK && GetMainDlg())
        host->PostToMainDlg(WM_COMMAND, kMainDlgCmdSignOut, 0);
}

// ---- painting ----------------------------------------------------------------------------------------

LRESULT CBuddyListDlg::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(target, &client);
    CDCEx dc(mem);
    dc.FillSolidRect(kBuddyListBlack, client);

    if (!m_quickFind.IsDestroyed() && m_quickFind.GetDlgCtrlID()) {
        const RECT b = ChildRect(m_quickFind);
        const int top = b.top - 2;
        m_frameLeft.DrawAt(mem, b.left - m_frameLeft.GetWidth(), top);
        if (HBITMAP pattern = MakePatternBitmap(m_frameMiddle)) {
            dc.TilePattern(pattern, RECT{b.left, top, b.right + 1, top + m_frameMiddle.GetHeight()}, POINT{b.left, top});
            DeleteObject(pattern);
        }
        m_frameRight.DrawAt(mem, b.right, top);
    }

    const RECT t = ChildRect(m_treeHost);
    dc.FillSolidRect(kTreeArea, RECT{client.left, t.top - 1, client.right, t.bottom - 1});
    dc.FillSolidRect(kTreeLine, RECT{client.left, t.top - 1, client.right, t.top});

    const int k = GetTree().m_nFilter;
    if (k == 2 && m_bFacebookLoading) {
        GdiTFont italic(u"Arial", 12, 2);
        dc.DrawText(Tr(u"Loading your Facebook contacts..."), italic,
                    RECT{client.left, client.top + 200, client.right, client.top + 232},
                    DT_CENTER | DT_WORDBREAK, kBuddyListGreyText);
    } else if (m_bNoticeShown) {
        PaintNotice(mem, client);
    }
    return TRUE;
}

void CBuddyListDlg::PaintNotice(HDC target, const RECT& client)
{
    CDCEx dc(target);
    const int H = client.bottom - client.top;
    const RECT C = m_btnConnectFacebook.GetRect();
    const int k = GetTree().m_nFilter;
    if (k == 0 || k == 1) {
        GdiTFont title(u"Arial", 14, 1);
        dc.DrawText(Tr(u"<COLOR$2008552><B>Velmo</B></COLOR> is more fun with friends!"), title,
                    RECT{client.left, H / 5, client.right, H / 5 + 16}, DT_CENTER | DT_SINGLELINE, kBuddyListWhite);
        GdiTFont text(u"Arial", 12, 0);
        dc.DrawText(Tr(u"Invite your friends to join you."), text,
                    RECT{client.left, H / 5 + 30, client.right, H / 5 + 62}, DT_CENTER | DT_WORDBREAK, kBuddyListGreyText);
        if (!m_bLinkPromptHidden) {
            dc.DrawText(Tr(u"Already have friends on Velmo?"), text,
                        RECT{client.left, C.bottom + 10, client.right, C.bottom + 42}, DT_CENTER, kBuddyListWhite);
            const std::u16string link = Tr(kLinkPrompt);
            const SIZE s = dc.MeasureText(link.c_str(), static_cast<int>(link.size()), text, 300);
            m_rcLink.bottom = m_rcLink.top + (s.cy > 20 ? 40 : 22);
            dc.DrawText(link, text, m_rcLink, DT_CENTER | DT_WORDBREAK, kLinkText);
        }
    } else if (k == 2) {
        GdiTFont title(u"Arial", 14, 0);
        const std::u16string heading = Tr(u"Video-chat with your Facebook friends");
        const int wide = dc.MeasureText(heading.c_str(), static_cast<int>(heading.size()), title).cx;
        if (wide > C.right - C.left)
            dc.DrawText(heading, title, RECT{C.left, C.top - 40, C.right, C.top - 4}, DT_CENTER | DT_WORDBREAK, kBuddyListWhite);
        else
            dc.DrawText(heading, title, RECT{C.left, C.top - 20, C.right, C.top - 4}, DT_CENTER | DT_SINGLELINE,
                        kBuddyListWhite);
        GdiTFont text(u"Arial", 16, 0);
        dc.DrawText(Tr(u"<COLOR$2008552>Velmo</COLOR> is the only way to video-chat with up to "
                       u"<COLOR$2008552>12 friends</COLOR> within Facebook."),
                    text, RECT{C.left, C.bottom + 4, C.right, C.bottom + 76}, DT_RIGHT | DT_WORDBREAK, kBuddyListWhite);
        const int W = client.right - client.left;
        m_facebookPicture.DrawAt(target, (W - m_facebookPicture.GetWidth()) / 2, C.bottom + 88);
    }
}

// ---- the tree's reports ---------------------------------------------------------------------------------

LRESULT CBuddyListDlg::ForwardToParent(UINT message)
{
    if (Window* parent = GetParentWindow())
        parent->SendMessage(message, 0, 0);
    return 0;
}

LRESULT CBuddyListDlg::OnRButtonDown(WPARAM, LPARAM)
{
    try {
        if (!m_bMainList)
            return ForwardToParent(WM_GROUPTREE_RBUTTONDOWN);
        IMainDlgHost* host = GetMainDlg() ? GetMainDlgHost() : nullptr;
        if (!host)
            return 0;
        CObjPtr<CGUIUsers> users = GetTree().GetUsersOfItems(GetTree().m_selection);
        host->SetTargetUsers(kListSource, users.Get());
        host->RefreshContactPane();
    } catch (...) {
        LogWrite(BLD_LOG(LOG_ERROR), u"CBuddyListDlg::OnRButtonDown");
    }
    return 0;
}

CObjPtr<CGUIUsers> CBuddyListDlg::GetSelectedUsers()
{
    try {
        IMainDlgHost* host = GetMainDlg() ? GetMainDlgHost() : nullptr;
        if (!host)
            return {};
        if (host->TargetUsersSource() == kListSource)
            return GetTree().GetUsersOfItems(GetTree().m_selection);
        CGUIUsers* given = host->GetTargetUsers(); // one reference for us
        CObjPtr<CGUIUsers> users(given);
        if (given)
            given->ReleaseObj();
        return users;
    } catch (...) {
        LogWrite(BLD_LOG(LOG_ERROR), u"CBuddyListDlg::GetSelectedUsers()");
        return {};
    }
}

LRESULT CBuddyListDlg::OnRButtonDownTree(WPARAM, LPARAM)
{
    try {
        if (!m_bMainList)
            return ForwardToParent(WM_GROUPTREE_ITEM_RBUTTONDOWN);
        const POINT p = GetCursorPos();
        CObjPtr<CGUIUsers> users = GetSelectedUsers();
        const size_t n = users ? users->GetCount() : 0;
        IMainDlgHost* host = GetMainDlg() ? GetMainDlgHost() : nullptr;
        CGroupTree& tree = GetTree();
        const auto show = [&](UINT menu) {
            host->ShowPopupMenu(menu, p.x, p.y, p.x, p.y, tree.GetSafeHwnd(), -1, nullptr, 0);
        };
        if (host) {
            host->SetTargetUsers(kListSource, users.Get());
            if (users && HasPlaceholderEntries(users.Get())) {
                if (n == 1)
                    show(users->GetAt(0)->IsConnectFacebookUser() ? kMenuConnect : kMenuBuddy);
                return 0;
            }
            if (users && HasFacebookChatUsers(users.Get()) && n > 1)
                return 0;
        }
        if (n == 1 && host) {
            show(kMenuOneContact);
        } else if (n > 1 && host) {
            show(kMenuContacts);
        } else if (n == 0) {
            const CGroupTreeItem* group = tree.GetSelectedGroup();
            if (group && !IsFixedGroupName(group->m_strGroup) && tree.m_nGroupBy == 1 && host)
                show(kMenuGroup);
        }
    } catch (...) {
        LogWrite(BLD_LOG(LOG_ERROR), u"CBuddyListDlg::OnRButtonDownTree");
    }
    return 0;
}

LRESULT CBuddyListDlg::OnLButtonDClickedTree(WPARAM, LPARAM)
{
    try {
        if (!m_bMainList)
            return ForwardToParent(WM_GROUPTREE_ITEM_DBLCLK);
        if (IMainDlgHost* host = GetMainDlg() ? GetMainDlgHost() : nullptr)
            host->SendToMainDlg(WM_GROUPTREE_ITEM_DBLCLK, 0, 0);
    } catch (...) {
        LogWrite(BLD_LOG(LOG_ERROR), u"CBuddyListDlg::OnLButtonDClickedTree");
    }
    return 0;
}

LRESULT CBuddyListDlg::OnTreeChanged(WPARAM, LPARAM)
{
    return m_bMainList ? 0 : ForwardToParent(WM_GROUPTREE_CHANGED);
}

// ---- buttons --------------------------------------------------------------------------------------------

void CBuddyListDlg::OnAddFriends()
{
    try {
        IMainDlgHost* host = GetMainDlgHost();
        if (host && GetMainDlg() && host->ShowConnectionLostDlg(this)) {
            LogWrite(BLD_LOG(LOG_INFO), u"CBuddyListDlg::OnLButtonDown() - Jabber disconnected show oops dialog");
            return;
        }
        PostStatistic(kStatAddFriends, 0);
        AddMetric(NewAddFriendsMetric().release());
        if (host)
            host->RunAddFriendsDlg(GetSafeHwnd());
    } catch (...) {
        LogWrite(BLD_LOG(LOG_ERROR), u"CBuddyListDlg::OnLButtonDown()");
    }
}

void CBuddyListDlg::OnWatchTogether()
{
    if (IMainDlgHost* host = GetMainDlgHost())
        host->PostToMainDlg(kMainDlgMsgOpenWatchTogether, 0, 0);
}

void CBuddyListDlg::OnConnectFacebook()
{
    if (IMainDlgHost* host = GetMainDlg() ? GetMainDlgHost() : nullptr)
        host->OnFacebookConnect(5);
}

// ---- language ---------------------------------------------------------------------------------------------

void CBuddyListDlg::OnLangChanged()
{
    try {
        if (!m_quickFind.IsDestroyed() && m_quickFind.GetDlgCtrlID()) {
            if (m_quickFind.GetWindowText().empty()) {
                m_quickFind.SetCueText(Tr(u"Quick Find"));
                m_quickFind.SetWindowText(u"");
                m_treeHost.setFocus();
            }
            UpdateTexts();
            UpdateToolTips();
            Layout();
        }
        if (m_pDialer)
            m_pDialer->UpdateTexts();
        Invalidate();
    } catch (...) {
        LogWrite(BLD_LOG(LOG_ERROR), u"CBuddyListDlg::OnLanguageChanged()");
    }
}

// ---- the Add Friends metric ------------------------------------------------------------------------------

std::unique_ptr<CMetricEvent_AddFriends> NewAddFriendsMetric()
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    return std::make_unique<CMetricEvent_AddFriends>(
        NewBracelessGuidText(), win::Utf16ToUtf8(GetOSVersion()), win::Utf16ToUtf8(GetInstallId()),
        win::Utf16ToUtf8(GetSignedInUserNameOfModel()), std::string(), win::Utf16ToUtf8(GetAppVersionString()),
        "Win PC", params ? win::Utf16ToUtf8(params->GetLinkedFacebookId()) : std::string());
}
