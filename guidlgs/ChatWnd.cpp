#include "guidlgs/ChatWnd.h"

#include "guidlgs/ChatEvents.h"
#include "guiutils/DCEx.h"
#include "guiutils/FileInfo.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/DropStorage.h"
#include "guiutils/SndMan.h"
#include "guiutils/web/BannerDlg.h"
#include "model/ClientMetric.h"
#include "model/GlobalParams.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/VCard.h"
#include "im/JabberCtxHelpers.h"
#include "netutils/JabberStanza.h"
#include "platform/win/Format.h"
#include "platform/win/LocalTime.h"
#include "runtime/SettingsReg.h"
#include "services/Dialogs.h"
#include "platform/threads/Tick.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "rosterui/AddContactsDlg.h"
#include "services/AppIds.h"
#include "services/MetricEvents.h"
#include "services/UsageReporting.h"

#include <QApplication>
#include <QGuiApplication>
#include <QDateTime>
#include <QLocale>
#include <QScreen>

#include <ctime>

namespace {

constexpr const WCHAR kMainKey[] = u"Software\\Velmo\\Main";
constexpr COLORREF kPanelColour = 0x404040;
constexpr COLORREF kChatWndFrameColour = 0x707070;
constexpr COLORREF kAdvertisementColour = 0xCFCFCF;
// The body the window is made with, and the smallest body it may be resized to.
constexpr int kChatWndBodyWidth = 632;
constexpr int kChatWndBodyHeight = 526;
constexpr int kMinWidth = 631;
constexpr int kMinBodyHeight = 531;
constexpr int kChatWndFrame = 8;
constexpr int kChatWndCaption = 31;
// Statistics counters of a closing chat.
constexpr DWORD kStatChatHadUsers = 33;
constexpr DWORD kStatOneToOneChat = 34;
constexpr DWORD kStatFacebookGreeted = 237;
constexpr DWORD kStatFacebookBalloon = 255;
// The buttons' pictures and the chat history module.
constexpr UINT kHelpPicture = 4029;
constexpr UINT kHistoryPicture = 4032;
constexpr UINT kInviteStrip = 2154;
constexpr UINT kChatWndBackgroundPicture = 17017;
constexpr int kModuleSendFiles = 5;
constexpr int kBannerLayoutChat = 2;
constexpr int kModuleChatHistory = 47;
constexpr int kInviteDisabled = 6;
constexpr UINT kStateEnabled = 0;

using i18n::Tr;

#define CHAT_LOG_ERROR(text) LogWrite(LOG_SITE_NAMED("chat", u"ChatDlg", LOG_ERROR), text)

// Files dropped on the window, with the participants at the time of the drop.
struct ChatFileDrop {
    CObjPtr<CGUIUsers> users;
    CObjPtr<CStorageFiles> files;
};

RECT Outset(const RECT& r, int by) { return RECT{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

} // namespace

ChatFont ChatFont::Load()
{
    ChatFont font;
    CRegSettings key;
    if (!key.OpenPath(kMainKey, true))
        return font;
    const DWORD size = key.ReadDword(u"ChatFontSize");
    font.size = size == static_cast<DWORD>(-1) ? 8 : size;
    std::u16string name;
    key.ReadString(u"ChatFontName", name, u"");
    if (!name.empty() && name.size() < 32)
        font.name = name;
    const DWORD effects = key.ReadDword(u"ChatFontEffects");
    font.effects = effects == static_cast<DWORD>(-1) ? 0 : effects;
    return font;
}

void ChatFont::Save() const
{
    CRegSettings key;
    if (!key.OpenPath(kMainKey, true))
        return;
    key.WriteDword(u"ChatFontSize", size);
    key.WriteDword(u"ChatFontEffects", effects);
    key.WriteString(u"ChatFontName", name);
}

ChatLayout ChatLayout::For(const RECT& b, bool banner)
{
    ChatLayout l{};
    l.history = RECT{b.left + 9, b.top + 41, b.right - 320, b.bottom - 208};
    l.input = RECT{b.left, b.bottom - 207, b.right - 319, b.bottom - 70};
    l.tree = RECT{b.right - 306, b.top + 40, b.right - 6, banner ? b.bottom - 341 : b.bottom - 77};
    l.toolbar = RECT{b.left, b.bottom - 70, b.right, b.bottom};
    l.invite = RECT{b.right - 132, b.top + 2, b.right - 132 + 123, b.top + 2 + 23};
    l.banner = banner ? RECT{b.right - 307, b.bottom - 335, b.right - 307 + 302, b.bottom - 335 + 252} : RECT{};
    l.panel = RECT{b.left - 5, b.top + 30, b.right - 312, b.bottom - 70};
    l.separatorX = b.right - 311;
    l.advertisement = RECT{b.right - 305, b.bottom - 83, b.right - 105, b.bottom - 68};
    return l;
}

BEGIN_MESSAGE_MAP(CChatWnd, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CChatWnd::OnCreate)
ON_WM_SIZE()
ON_MESSAGE(WM_TIMER, &CChatWnd::OnChatTimer)
ON_MESSAGE(WM_ACTIVATE, &CChatWnd::OnChatActivate)
ON_MESSAGE(WM_CLOSE, &CChatWnd::OnClose)
ON_MESSAGE(WM_DESTROY, &CChatWnd::OnDestroy)
ON_COMMAND(IDC_CHAT_HISTORY, &CChatWnd::OnHistoryButton)
ON_MESSAGE(WM_CHECKBOX_TOGGLED, &CChatWnd::OnCheckBoxToggled)
ON_MESSAGE(WM_ADDCONTACTS_CLOSED, &CChatWnd::OnPickerClosed)
ON_MESSAGE(WM_GROUPTREE_RBUTTONDOWN, &CChatWnd::OnLButtonDownTree)
ON_MESSAGE(WM_GROUPTREE_ITEM_RBUTTONDOWN, &CChatWnd::OnClickedUserBtn)
ON_MESSAGE(WM_GROUPTREE_ITEM_DBLCLK, &CChatWnd::OnTreeDblClk)
ON_MESSAGE(WM_SELECTFILES_ADDFILES, &CChatWnd::OnDropFiles)
ON_MESSAGE(WM_CHAT_FOCUS_INPUT, &CChatWnd::OnFocusInput)
ON_MESSAGE(WM_VC_ADDUSERS, &CChatWnd::OnAddUsers)
ON_MESSAGE(WM_VC_DROPUSERS, &CChatWnd::OnDropUsers)
ON_MESSAGE(WM_CHAT_USERS_LIMIT, &CChatWnd::OnUsersLimit)
ON_MESSAGE(WM_GROUPTREE_CHANGED, &CChatWnd::OnUserStatusHasChanged)
ON_MESSAGE(WM_CHAT_SHOW_FB_BALLOON, &CChatWnd::OnShowFacebookBalloon)
END_MESSAGE_MAP()

CChatWnd::CChatWnd()
    : CVelmoBaseDlg(IDD_CHAT_DLG, nullptr), m_font(ChatFont::Load()), m_pUsers(new CGUIUsers),
      m_pAllUsers(new CGUIUsers), m_Invite(kInviteStrip)
{
    m_nFrameWidth = kChatWndFrame;
    m_nFrameHeight = kChatWndFrame;
    ModifyStyle(0, WS_THICKFRAME);
    // The window owns itself: the object goes once its window is destroyed and its last message ran.
    SetAutoDelete(true);
    BitmapCore background;
    background.LoadPngResource(nullptr, kChatWndBackgroundPicture);
    m_hBackground = MakePatternBitmap(background);
    m_nBackgroundHeight = background.GetHeight();
}

CChatWnd::~CChatWnd()
{
    if (!IsDestroyed())
        win::ui::Window::DestroyWindow();
    // A window deleted without its destruction message still gives its drop target back.
    if (m_pDropTarget)
        Revoke();
    DeleteObject(m_hBackground);
    m_font.Save();
}

BOOL CChatWnd::Create() { return CreateModeless(); }

LRESULT CChatWnd::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    if (!m_TreeHost.CreateModeless())
        return -1;
    m_TreeHost.show();
    m_bShowBanner = SendChatEvent<CEvChat_GetShowBanner>(*this)->m_Result == 1;
    const int w = 2 * kChatWndFrame + kChatWndBodyWidth;
    const int h = kChatWndBodyHeight + kChatWndFrame + kChatWndCaption;
    resize(w, h);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        move(work.left() + (work.width() - w) / 2, work.top() + (work.height() - h) / 2);
    }
    Register(GetSafeHwnd(), nullptr);
    m_strChatId = MakeUniqueName();
    SendChatEvent<CEvt_CHAT_STATUS>(*this, m_strChatId, CEvt_CHAT_STATUS::kOpen);
    return 0;
}

BOOL CChatWnd::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    // Keys typed for another window a moment ago do not land in a chat that pops up.
    if (!m_bFacebookChat) {
        setEnabled(false);
        SetTimer(kChatStartLockTimer, 100);
    }
    if (m_bShowBanner)
        InitBanner();
    SetCaption(Tr(u"Chat"));
    InitButtons();
    InitTree();
    UpdateMinimumSize();
    RECT body;
    GetBodyRect(&body);
    m_layout = ChatLayout::For(body, m_bShowBanner);
    InitHistoryView();
    InitInputPane();
    m_Toolbar.setParent(this);
    m_Toolbar.Create(this, ToWindow(m_layout.toolbar));
    Layout();
    FocusInput();
    m_dwOpenTick = GetTickCount();
    return TRUE;
}

CHARFORMAT2 CChatWnd::ChatCharFormat() const
{
    CHARFORMAT2 cf;
    cf.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_COLOR | CFM_FACE | CFM_SIZE;
    cf.dwEffects = m_font.effects;
    cf.crTextColor = 0xFFFFFF;
    cf.yHeight = static_cast<LONG>(m_font.size * 20);
    cf.szFaceName = m_font.name;
    return cf;
}

void CChatWnd::InitHistoryView()
{
    m_HistoryView.Create(ES_READONLY | WS_VSCROLL, ToWindow(m_layout.history), this, IDC_CHAT_HISTORY_VIEW);
    m_HistoryView.SetBackgroundColour(0x000000);
    m_HistoryView.SetAutoUrlDetect(true);
    m_HistoryView.SetDefaultFont(ChatCharFormat());
    SkinScrollbars_Install(&m_HistoryScroll, &m_HistoryView);
    m_HistoryScroll.vert.style = 2;
    m_HistoryScroll.horz.style = 2;
}

void CChatWnd::InitInputPane()
{
    m_InputPane.Create(this, this, ToWindow(m_layout.input));
    m_InputPane.Input().SetDefaultFont(ChatCharFormat());
    const bool rtl = i18n::IsRightToLeft();
    (rtl ? m_InputPane.RightToLeftButton() : m_InputPane.LeftToRightButton()).SetState(2);
    m_InputPane.SetDirection(rtl);
    m_InputPane.show();
}

void CChatWnd::FocusInput()
{
    if (m_InputPane.GetSafeHwnd() && !m_InputPane.IsDestroyed())
        m_InputPane.FocusInput();
}

LRESULT CChatWnd::OnFocusInput(WPARAM key, LPARAM)
{
    if (m_InputPane.GetSafeHwnd() && !m_InputPane.IsDestroyed())
        m_InputPane.AppendTypedChar(key);
    return 0;
}

bool CChatWnd::SendInputText(const std::u16string& text, BOOL composing)
{
    return SendChatMessage(text, composing, nullptr, FALSE, TRUE, 0, InputIsRightToLeft() ? TRUE : FALSE, u"");
}

bool CChatWnd::InputIsRightToLeft()
{
    if (!m_InputPane.GetSafeHwnd() || m_InputPane.IsDestroyed())
        return false;
    return (m_InputPane.Input().GetParaFormat().wEffects & PFE_RTLPARA) != 0;
}

void CChatWnd::ApplyChatFont(const CHARFORMAT2& format)
{
    if (format.dwMask & CFM_COLOR)
        m_font.effects = format.dwEffects;
    if (format.dwMask & CFM_SIZE)
        m_font.size = static_cast<DWORD>(format.yHeight / 20);
    if (format.dwMask & CFM_FACE)
        m_font.name = format.szFaceName;
    m_HistoryView.SetChatFont(format);
}

void CChatWnd::UpdateMinimumSize()
{
    RECT body;
    GetBodyRect(&body);
    setMinimumSize(kMinWidth, body.top + kMinBodyHeight);
}

void CChatWnd::Layout()
{
    RECT body;
    GetBodyRect(&body);
    m_layout = ChatLayout::For(body, m_bShowBanner);
    if (m_TreeHost.GetSafeHwnd()) {
        const RECT r = ToWindow(m_layout.tree);
        m_TreeHost.setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        m_TreeHost.GetTree().UpdateCompactRowSize();
        m_TreeHost.update();
    }
    if (m_HistoryView.GetSafeHwnd()) {
        const RECT r = ToWindow(m_layout.history);
        m_HistoryView.setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    if (m_InputPane.GetSafeHwnd() && !m_InputPane.IsDestroyed()) {
        const RECT r = ToWindow(m_layout.input);
        m_InputPane.setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    if (m_pBanner && m_pBanner->GetSafeHwnd()) {
        const RECT r = ToWindow(m_layout.banner);
        m_pBanner->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    if (m_Toolbar.IsCreated() && !m_Toolbar.IsDestroyed()) {
        const RECT r = ToWindow(m_layout.toolbar);
        m_Toolbar.setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    const QMargins in = NonClientInsets();
    if (m_Help.GetStrip()) {
        // Help is reached with F1; the button stays hidden.
        m_Help.MoveTo(in.left() + body.right - 8 - m_Help.GetStrip()->GetWidth(), in.top() + body.top + 9);
        m_Help.ApplyRect();
        m_Help.hide();
    }
    if (m_History.GetStrip()) {
        m_History.MoveTo(in.left() + body.left + 4, in.top() + body.top + 2);
        m_History.ApplyRect();
    }
    const RECT invite = ToWindow(m_layout.invite);
    m_Invite.setGeometry(invite.left, invite.top, invite.right - invite.left, invite.bottom - invite.top);
}

void CChatWnd::InitTree()
{
    CGroupTree& tree = m_TreeHost.GetTree();
    tree.m_nViewMode = 3;
    tree.m_bCompact = TRUE;
    tree.m_nFilter = 0;
    tree.SetItemHeight(3);
    tree.CreateFixedGroups();
    tree.UpdateCompactRowSize();
    tree.SetUsers(m_pUsers.Get());
}

void CChatWnd::InitBanner()
{
    RECT body;
    GetBodyRect(&body);
    m_pBanner = std::make_unique<CBannerDlg>(this, kBannerLayoutChat);
    const RECT r = ToWindow(RECT{body.left, body.bottom - 136, body.right, body.bottom - 136 + 66});
    if (!m_pBanner->Create(r)) {
        m_pBanner.reset();
        return;
    }
    m_pBanner->SetBanner(0);
}

void CChatWnd::UnInitWB()
{
    try {
        if (!m_pBanner)
            return;
        m_pBanner->ReleaseWB();
        if (m_pBanner->GetSafeHwnd())
            m_pBanner->DestroyWindow();
        m_pBanner.reset();
    } catch (const std::exception&) {
        CHAT_LOG_ERROR(u"CChatDlg::UnInitWB()");
    }
}

void CChatWnd::InitButtons()
{
    m_Help.Create(u"", kHelpPicture, this, IDC_CHAT_HELP, 0, 0, 0);
    m_History.Create(u"", kHistoryPicture, this, IDC_CHAT_HISTORY, 0, 0, 0);
    m_History.m_crText = 0xFFFFFF;
    m_Invite.m_crText = 0xFFFFFF;
    m_Invite.m_crBack = 0;
    m_Invite.Create(u"", this, IDC_CHAT_INVITE, RECT{0, 0, 123, 23}, 0);
    SetButtonTexts();
}

void CChatWnd::SetButtonTexts()
{
    m_Help.SetToolTipText(true, Tr(u"Help"));
    m_History.SetText(Tr(u"History"));
    m_History.SetToolTipText(true, Tr(u"Open text chat history"));
    // The check box draws its label, not its window text.
    m_Invite.m_strLabel = Tr(u"Invite");
    m_Invite.SetWindowText(m_Invite.m_strLabel);
    m_Invite.Invalidate();
    m_Invite.SetToolTipText(true, Tr(u"Invite contacts to join the chat"));
}

RECT CChatWnd::ToWindow(const RECT& r) const
{
    const QMargins in = NonClientInsets();
    return RECT{r.left + in.left(), r.top + in.top(), r.right + in.left(), r.bottom + in.top()};
}

void CChatWnd::OnSize(UINT kind, int cx, int cy)
{
    CVelmoBaseDlg::OnSize(kind, cx, cy);
    if (kind == SIZE_MINIMIZED)
        return;
    Layout();
    update();
}

void CChatWnd::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    CDCEx d(dc);
    d.FillSolidRect(0, body);
    // The top band: the background picture repeated across the body's width from its top-left corner.
    if (m_hBackground)
        d.TilePattern(m_hBackground, RECT{body.left, body.top, body.right, body.top + m_nBackgroundHeight},
                      POINT{body.left, body.top});
    GdiTPen frame(kChatWndFrameColour, 1);
    d.FrameRect(frame, Outset(m_layout.tree, 1));
    d.FillSolidRect(kPanelColour, m_layout.panel);
    d.FrameRect(frame, Outset(m_layout.history, 1));
    GdiTPen separator(kPanelColour, 1);
    d.DrawLine(separator, POINT{m_layout.separatorX, body.top + 30}, POINT{m_layout.separatorX, body.bottom - 70});
    if (m_bShowBanner) {
        GdiTFont font(u"Tahoma", 11, 1);
        d.DrawText(Tr(u"Advertisement"), font, m_layout.advertisement, DT_WORDBREAK, kAdvertisementColour);
    }
}

LRESULT CChatWnd::OnChatTimer(WPARAM id, LPARAM)
{
    switch (id) {
    case kChatFlashTimer:
        m_bFlashing = TRUE;
        QApplication::alert(this);
        SendChatEvent<CEvChat_ShowChatInTray>(*this);
        break;
    case kChatStartLockTimer:
        KillTimer(kChatStartLockTimer);
        setEnabled(true);
        FocusInput();
        break;
    default:
        CVelmoBaseDlg::OnTimer(id);
        break;
    }
    return 0;
}

void CChatWnd::StartFlashing() { SetTimer(kChatFlashTimer, 500); }

LRESULT CChatWnd::OnChatActivate(WPARAM state, LPARAM lParam)
{
    const LRESULT result = CVelmoBaseDlg::OnActivate(state, lParam);
    if (LOWORD(state) != WA_INACTIVE) {
        HandleFlash();
        FocusInput();
    } else
        m_bWasDeactivated = TRUE;
    return result;
}

void CChatWnd::HandleFlash()
{
    try {
        if (m_bFlashing) {
            KillTimer(kChatFlashTimer);
            m_bFlashing = FALSE;
            SendChatEvent<CEvChat_CloseChatPopup>(*this, static_cast<CChatDlg*>(this));
            SendChatEvent<CEvGEN_ChangeStatusInTray>(*this, 0);
        }
        m_bWasDeactivated = FALSE;
        if (!IsMinimized())
            FocusInput();
    } catch (const std::exception&) {
        CHAT_LOG_ERROR(u"CChatDlg::HandleFlash()");
    }
}

void CChatWnd::UpdateCaption(CGUIUsers* users)
{
    if (!users || users->GetCount() == 0)
        return;
    std::u16string caption = Tr(u"Chat - ");
    bool first = true;
    for (auto& [name, user] : users->Entries()) {
        if (!first)
            caption += u", ";
        caption += user->GetGuiName();
        first = false;
    }
    SetCaption(caption);
    update();
}

void CChatWnd::OnLangChanged()
{
    SetButtonTexts();
    UpdateCaption(m_pUsers.Get());
}

void CChatWnd::OnHistoryButton()
{
    try {
        std::u16string name;
        const CObjPtr<CGUIUsers> selected = SelectedUsers();
        if (selected->GetCount() == 1)
            name = selected->GetAt(0)->GetUserName();
        else if (m_pUsers->GetCount() > 0)
            name = m_pUsers->GetAt(0)->GetUserName();
        SendChatEvent<CEvGEN_ShowModule>(*this, kModuleChatHistory, nullptr, name);
    } catch (const std::exception&) {
        CHAT_LOG_ERROR(u"CChatDlg::OnHistoryButton");
    }
}

LRESULT CChatWnd::OnCheckBoxToggled(WPARAM, LPARAM id)
{
    if (static_cast<UINT>(id) == IDC_CHAT_INVITE)
        OnInviteClicked();
    return 0;
}

void CChatWnd::OnInviteClicked()
{
    if (m_pPicker) {
        m_pPicker->PostMessage(WM_CLOSE);
        return;
    }
    auto* picker = new CAddContactsDlg(this, m_pUsers.Get(), CAddContactsDlg::MODE_CHAT, CAddContactsDlg::PAGE_CONTACTS);
    m_pPicker = picker;
    m_Invite.SetState(kInviteDisabled);
    if (!picker->Create())
        m_pPicker = nullptr;
}

LRESULT CChatWnd::OnPickerClosed(WPARAM, LPARAM)
{
    // An offline notice on show keeps the Invite box as the notice left it.
    if (!m_bOfflineShown)
        m_Invite.SetState(kStateEnabled);
    m_pPicker = nullptr;
    activateWindow();
    FocusInput();
    CheckUsersOffline();
    return 0;
}

CObjPtr<CGUIUsers> CChatWnd::SelectedUsers()
{
    CObjPtr<CGUIUsers> users;
    if (m_TreeHost.GetSafeHwnd()) {
        CGroupTree& tree = m_TreeHost.GetTree();
        users = tree.GetUsersOfItems(tree.m_selection);
    }
    return users ? users : CObjPtr<CGUIUsers>(new CGUIUsers);
}

void CChatWnd::RefreshToolbar()
{
    if (!m_Toolbar.IsCreated())
        return;
    const bool online = SendChatEvent<CEvChat_CheckAllUsersOnline>(*this, m_pUsers.Get())->m_Result != 0;
    const bool unknown = SendChatEvent<CEvChat_CheckAnyUserUnknownOrFacebook>(*this, m_pUsers.Get())->m_Result != 0;
    m_Toolbar.UpdateButtons(online, unknown);
}

LRESULT CChatWnd::OnLButtonDownTree(WPARAM, LPARAM)
{
    RefreshToolbar();
    return 0;
}

LRESULT CChatWnd::OnClickedUserBtn(WPARAM, LPARAM)
{
    try {
        const POINT at = GetCursorPos();
        const CObjPtr<CGUIUsers> users = SelectedUsers();
        SendChatEvent<CEvGEN_SetModelUsersMenu>(*this, nullptr, users.Get());
        const UINT menu = users->GetCount() == 1 ? IDR_CHAT_MENU_SINGLE : IDR_CHAT_MENU_MULTI;
        SendChatEvent<CEvGEN_ShowMenuXP>(*this, menu, at.x, at.y, at.x, at.y, m_TreeHost.GetTree().GetSafeHwnd(), -1, 0, 0);
    } catch (const std::exception&) {
        CHAT_LOG_ERROR(u"CChatDlg::OnClickedUserBtn");
    }
    return 0;
}

LRESULT CChatWnd::OnTreeDblClk(WPARAM, LPARAM)
{
    try {
        const CObjPtr<CGUIUsers> users = SelectedUsers();
        if (SendChatEvent<CEvChat_ShowBlockedWarning>(*this, users.Get(), GetSafeHwnd())->m_Result != 0) {
            SendChatEvent<CEvGEN_SetModelUsersMenu>(*this, nullptr, users.Get());
            SendChatEvent<CEvGEN_PostMessage>(*this, WM_CHAT_DEFAULT_ACTION, 0, 0);
        }
    } catch (const std::exception&) {
        CHAT_LOG_ERROR(u"CChatDlg::OnTreeDblClk");
    }
    return -1;
}

void CChatWnd::OnRegistered()
{
    m_pFormats[FORMAT_FILES]->m_bEnabled = TRUE;
    m_pFormats[FORMAT_USERS]->m_bEnabled = TRUE;
    // Contacts of every presence but the phone book's.
    for (int presence : {PRESENCE_OFFLINE, PRESENCE_BUSY, PRESENCE_ONLINE, PRESENCE_INVISIBLE, PRESENCE_AWAY})
        SetAcceptPresence(TRUE, presence);
}

bool CChatWnd::CanDropUsers()
{
    if (!m_Invite.isEnabled() && !m_pPicker)
        return false;
    if (SendChatEvent<CEvChat_CheckAnyUserUnknownOrFacebook>(*this, m_pUsers.Get())->m_Result != 0)
        return false;
    CObjPtr<CStorageUsers> dragged(new CStorageUsers);
    if (!HasFormatAt(FORMAT_USERS) || !GetDroppedUsers(dragged.Get()))
        return false;
    int accepted = 0, offline = 0;
    for (const std::u16string& id : dragged->m_lstIds) {
        const CObjPtr<CGUIUser> user = SendChatEvent<CEvGEN_FindUserJID>(*this, id)->m_pResult;
        if (!user)
            continue;
        const int type = user->GetUserType();
        if (type == USER_SKYPE || type == USER_BUDDY)
            return false;
        const int presence = user->m_nPresence;
        if (GetAcceptPresence(presence))
            ++accepted;
        if (presence == -1 || presence == PRESENCE_OFFLINE || presence == PRESENCE_INVISIBLE || user->IsFacebookXmppUser())
            ++offline;
    }
    return accepted > offline || (m_pUsers->GetCount() == 0 && offline == 1);
}

bool CChatWnd::CanDrop(DWORD, int, int, DWORD& effect)
{
    effect = DROPEFFECT_NONE;
    if (HasFormatAt(FORMAT_FILES)) {
        CObjPtr<CStorageFiles> files(new CStorageFiles);
        if (!GetDroppedFiles(files.Get()) || !HasFileToSend(files->m_lstFiles))
            return false;
        effect = DROPEFFECT_COPY;
        return true;
    }
    if (!CanDropUsers())
        return false;
    effect = DROPEFFECT_COPY;
    return true;
}

DWORD CChatWnd::OnDrop(DWORD keyState, int x, int y)
{
    if (!HasFormatAt(FORMAT_FILES))
        return CDropTargetBinder::OnDrop(keyState, x, y);
    CObjPtr<CStorageFiles> files(new CStorageFiles);
    if (!GetDroppedFiles(files.Get()))
        return DROPEFFECT_NONE;
    // The message carries the participants as they were at the drop and the files; each reference is
    // released with the message, delivered or not.
    auto payload = std::make_shared<ChatFileDrop>(ChatFileDrop{GetUsers(), files});
    return win::PostMessagePayload(GetSafeHwnd(), WM_SELECTFILES_ADDFILES, 0, std::move(payload)) ? DROPEFFECT_COPY
                                                                                                   : DROPEFFECT_NONE;
}

LRESULT CChatWnd::OnDropFiles(WPARAM, LPARAM)
{
    const std::shared_ptr<ChatFileDrop> drop = win::CurrentPayloadAs<ChatFileDrop>();
    if (!drop)
        return 0;
    CObjPtr<CEvGEN_ShowModule> e(new CEvGEN_ShowModule(kModuleSendFiles, drop->users.Get()));
    e->m_pFiles = drop->files;
    Notify(e.Get());
    return 0;
}

std::u16string CChatWnd::GetChatDuration() const
{
    if (m_dwOpenTick == 0)
        return u"0";
    const DWORD seconds = (GetTickCount() - m_dwOpenTick) / 1000;
    const std::string text = std::to_string(static_cast<int>(seconds));
    return std::u16string(text.begin(), text.end());
}

void CChatWnd::AnnounceOpen() { SendChatEvent<CEvt_CHAT_STATUS>(*this, m_strChatId, CEvt_CHAT_STATUS::kOpen); }

void CChatWnd::SendChatStartedMetric(int gui)
{
    for (auto& [name, user] : m_pUsers->Entries()) {
        auto metric = NewClientMetric<CMetricEvent_ChatStarted>();
        metric->m_nGUI = gui;
        metric->m_strPartsID = win::Utf16ToUtf8(user->GetUserName());
        AddMetric(metric.release());
    }
}

CObjPtr<CGUIUsers> CChatWnd::GetUsers() const { return m_pUsers->Clone(); }

void CChatWnd::GetChatSession(CObjPtr<CGUIUsers>& session) { session = m_pUsers; }

BOOL CChatWnd::DestroyWindow()
{
    if (IsDestroyed())
        return FALSE;
    win::ui::Window::DestroyWindow();
    return TRUE;
}

namespace {

constexpr ULONGLONG kFileTimeToUnix = 116444736000000000ull;
constexpr ULONGLONG kTicksPerSecond = 10000000ull;

bool ToCalendar(ULONGLONG fileTime, std::tm& out)
{
    if (fileTime < kFileTimeToUnix)
        return false;
    const std::time_t t = static_cast<std::time_t>((fileTime - kFileTimeToUnix) / kTicksPerSecond);
    return gmtime_r(&t, &out) != nullptr;
}

// The time format of the user's locale without its seconds.
QString TimeFormatWithoutSeconds()
{
    QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    for (const QString& seconds : {QStringLiteral(":ss"), QStringLiteral(":s"), QStringLiteral(".ss")})
        format.remove(seconds);
    return format;
}

// A local-zone FILETIME as a UTC one, by the current zone's rules; 0 when it is no calendar time.
ULONGLONG LocalFileTimeToUtc(ULONGLONG local)
{
    std::tm tm{};
    if (!ToCalendar(local, tm))
        return 0;
    tm.tm_isdst = -1;
    const std::time_t utc = mktime(&tm);
    if (utc == static_cast<std::time_t>(-1) || utc < 0)
        return 0;
    return static_cast<ULONGLONG>(utc) * kTicksPerSecond + kFileTimeToUnix + local % kTicksPerSecond;
}

bool IsOfflineLike(int presence)
{
    return presence == PRESENCE_OFFLINE_UNSEEN || presence == PRESENCE_OFFLINE || presence == PRESENCE_INVISIBLE;
}

bool IsOnlinePresence(int presence)
{
    return presence == PRESENCE_BUSY || presence == PRESENCE_ONLINE || presence == PRESENCE_AWAY;
}

ComPtr<NETUtils::IXmlElement> MakeOffElement() { return NETUtils::JabberXml::NewElement(u"c_off"); }

} // namespace

std::u16string CChatWnd::LineTimeText(ULONGLONG localTime)
{
    const QLocale locale = QLocale::system();
    std::tm tm{};
    if (localTime == 0 || !ToCalendar(localTime, tm))
        return locale.toString(QTime::currentTime(), TimeFormatWithoutSeconds()).toStdU16String();
    const QDate date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    const QTime time(tm.tm_hour, tm.tm_min, tm.tm_sec);
    QString text;
    if (date != QDate::currentDate())
        text = locale.toString(date, QLocale::ShortFormat) + u' ';
    text += locale.toString(time, TimeFormatWithoutSeconds());
    return text.toStdU16String();
}

bool CChatWnd::JabberUsable() { return SendChatEvent<CEvGEN_IsJabberNetUsageValid>(*this)->m_Result != 0; }

LONG CChatWnd::PostTo(CGUIUser* user, const std::u16string& text, BOOL composing, NETUtils::IXmlElement* properties,
                      const std::u16string& resource, bool rtl, bool withGroupId)
{
    return SendChatEvent<CEvChat_PostChatMsg>(*this, user, text, composing,
                                              withGroupId ? m_strGroupId : std::u16string(), properties, resource,
                                              rtl ? TRUE : FALSE, static_cast<CChatDlg*>(this))
        ->m_Result;
}

bool CChatWnd::PostToAll(const std::function<ComPtr<NETUtils::IXmlElement>()>& make, bool withGroupId,
                         bool stopWhenRefused)
{
    const bool rtl = InputIsRightToLeft();
    // The element is made for the first participant who can be reached, never for nobody.
    ComPtr<NETUtils::IXmlElement> properties;
    for (auto& [name, user] : m_pUsers->Entries()) {
        if (!user || !JabberUsable())
            continue;
        if (!properties)
            properties = make();
        if (PostTo(user.Get(), u"", FALSE, properties.Get(), GetReplyTarget(name), rtl, withGroupId) == 0 &&
            stopWhenRefused)
            return false;
    }
    return true;
}

ComPtr<NETUtils::IXmlElement> CChatWnd::BuildMembersXml() const
{
    ComPtr<NETUtils::IXmlElement> members = NETUtils::JabberXml::NewElement(u"c_members");
    for (auto& [name, user] : m_pUsers->Entries()) {
        if (!user)
            continue;
        std::u16string address = user->GetJid();
        const std::u16string resource = GetReplyTarget(name);
        if (!resource.empty())
            address += u"/" + resource;
        const SYSUtils::WStrRef text = NETUtils::JabberXml::MakeText(address);
        NETUtils::JabberXml::AddChild(members.Get(), u"item", &text);
    }
    return members;
}

bool CChatWnd::SendChatMessage(const std::u16string& text, BOOL composing, CGUIUser* sender, int notice, int toPeers,
                               ULONGLONG deliveryTime, BOOL, const std::u16string& resource)
{
    try {
        const bool rtl = InputIsRightToLeft();
        const CObjPtr<CGUIUser> me = GetSignedInUser();
        if (!sender && toPeers) {
            const LONG mode = SendChatEvent<CEvGEN_GetVELMOMode>(*this)->m_Result;
            // The first group message is preceded by the member list, so that each participant can
            // open the same conversation.
            if (mode == 0 && !composing && !m_strGroupId.empty() && !m_bMembersSent) {
                if (!PostToAll([&] { return BuildMembersXml(); }, true, true))
                    return false;
                m_bMembersSent = TRUE;
            }
            for (auto& [name, user] : m_pUsers->Entries()) {
                if (!user)
                    continue;
                if (!composing) {
                    // A resource that has been quiet for too long may be gone: the bare address reaches
                    // wherever the user is now.
                    auto last = m_mapLastActivity.find(user->GetJid());
                    if (last != m_mapLastActivity.end()) {
                        const ULONGLONG now = win::UtcNowFileTime();
                        const ULONGLONG idle = SendChatEvent<CEvChat_GetResourceIdleInterval>(*this)->m_Result;
                        if (now >= last->second && now - last->second >= idle) {
                            SetBoundResource(name, u"");
                            m_mapLastActivity.erase(last);
                        }
                    }
                }
                if (JabberUsable() && PostTo(user.Get(), text, composing, nullptr, GetReplyTarget(name), rtl) == 0)
                    return false;
            }
            if (m_bNoTextSent && !composing && !text.empty()) {
                m_bNoTextSent = FALSE;
                m_bSelfOffSent = TRUE;
                if (me && JabberUsable()) {
                    const ComPtr<NETUtils::IXmlElement> off = MakeOffElement();
                    PostTo(me.Get(), u"", FALSE, off.Get(), u"", rtl);
                }
            }
        }
        if (sender && m_InputPane.GetSafeHwnd() && !m_InputPane.IsDestroyed()) {
            CGUIUsers& typing = m_InputPane.TypingUsers();
            const std::u16string name = sender->GetUserName();
            const bool typingNow = static_cast<bool>(typing.Lookup(name));
            if (typingNow != (composing != FALSE)) {
                typing.SetAt(name, composing ? CObjPtr<CGUIUser>(sender) : CObjPtr<CGUIUser>());
                m_InputPane.RefreshTypingNotice();
            }
        }
        if (text.empty())
            return true;
        const std::u16string timeText = LineTimeText(deliveryTime);
        if (notice) {
            m_HistoryView.AppendNotice(text, timeText, rtl);
        } else {
            CGUIUser* author = sender ? sender : me.Get();
            m_HistoryView.AppendHeader(author ? author->GetGuiName() : std::u16string(), timeText, !sender);
            m_HistoryView.AppendMessageText(text, rtl);

            std::array<std::u16string, CEvChat_AddHistory::kParticipants> slotNames;
            const std::u16string senderJid = sender ? sender->GetJid() : std::u16string();
            size_t k = 0;
            for (auto& [name, user] : m_pUsers->Entries()) {
                if (k >= slotNames.size())
                    break;
                if (user && (!sender || user->GetJid() != senderJid))
                    slotNames[k] = name;
                ++k;
            }
            const std::u16string ownName = me ? me->GetUserName() : std::u16string();
            if (sender)
                for (std::u16string& slot : slotNames)
                    if (slot.empty()) {
                        slot = ownName;
                        break;
                    }
            const std::u16string authorName = sender ? sender->GetUserName() : ownName;
            if (sender && !composing) {
                m_mapLastActivity[senderJid] = win::UtcNowFileTime();
                if (!contact_text::EqualsNoCase(resource, GetReplyTarget(authorName)))
                    SetBoundResource(authorName, u"");
            }
            const bool available = SendChatEvent<CEvChat_IsHistoryAvailable>(*this)->m_Result != 0;
            CSettingsReg::CGeneral general;
            general.Reset();
            general.Load();
            if (general.SaveChatHistory != 0 && available) {
                ULONGLONG utc = deliveryTime ? LocalFileTimeToUtc(deliveryTime) : 0;
                if (utc == 0)
                    utc = win::UtcNowFileTime();
                SendChatEvent<CEvChat_AddHistory>(*this, authorName, text, utc, slotNames);
            }
            if (!m_strChatId.empty())
                SendChatEvent<CEvt_CHAT_STATUS>(*this, m_strChatId, CEvt_CHAT_STATUS::kMessage,
                                                win::FormatW(u"%s:%s", authorName.c_str(), text.c_str()));
        }
        if (IsMinimized() || m_bWasDeactivated) {
            StartFlashing();
            PlaySound_SomeoneSendsMeChat();
        }
    } catch (const std::exception&) {
        CHAT_LOG_ERROR(u"CChatDlg::SendChatMessage");
    }
    return true;
}

void CChatWnd::GreetFacebookContact(CGUIUser* user)
{
    m_bFacebookGreeted = TRUE;
    if (!m_bFacebookChat)
        return;
    CGlobalParams* params = CGlobalParams::GetInstance();
    // The share text that fits: one for a contact whose profile is known, the other without it.
    const std::u16string profile = user->m_sProfileUrl;
    const std::u16string share = params ? params->GetInviteText(profile.empty() ? 7 : 6) : std::u16string();
    if (m_InputPane.GetSafeHwnd() && !m_InputPane.IsDestroyed()) {
        CChatRichEditCtrl& input = m_InputPane.Input();
        const BOOL bold = input.m_bBold, italic = input.m_bItalic;
        input.m_bBold = TRUE;
        input.m_bItalic = TRUE;
        input.AppendText(win::FormatW(Tr(u"Hey %s!").c_str(), user->GetGuiName().c_str()) + u"\r\n" + share,
                         0xFFFFFF, 0x000000);
        input.m_bItalic = FALSE;
        input.AppendText(u"\r\n", 0x0099FF, 0x000000);
        input.AppendText(profile, 0x3393D8, 0x000000);
        input.m_bBold = bold;
        input.m_bItalic = italic;
        input.LineScroll(-input.GetFirstVisibleLine());
    }
    if (params && params->m_Facebook.m_bChatNotify)
        PostMessage(WM_CHAT_SHOW_FB_BALLOON);
}

void CChatWnd::ShowNotice(const std::u16string& text, CGUIUser* user)
{
    SendChatMessage(text, FALSE, user, TRUE, FALSE, 0, FALSE, u"");
}

void CChatWnd::InviteUsers(CGUIUsers* users, int invite, int notifyOwn)
{
    if (!users)
        return;
    try {
        if (invite && !notifyOwn)
            m_bSelfOffSent = TRUE;
        const CObjPtr<CGUIUser> me = GetSignedInUser();
        const std::u16string ownName = me ? me->GetUserName() : std::u16string();
        std::vector<std::pair<std::u16string, CObjPtr<CGUIUser>>> added;
        for (auto& [key, user] : users->Entries()) {
            if (!user)
                continue;
            const std::u16string name = user->GetUserName();
            if (name == ownName || m_pUsers->Lookup(name))
                continue;
            if (std::none_of(added.begin(), added.end(), [&](const auto& a) { return a.first == name; }))
                added.emplace_back(name, user);
        }
        const size_t before = m_pUsers->GetCount();
        if (m_strGroupId.empty() && before + added.size() > 1) {
            GUID guid{};
            NewRandomGuid(&guid);
            m_strGroupId = win::GuidToString(guid);
            if (before > 0) {
                // The participants so far learn the conversation's new group id.
                PostToAll([&] { return MakeTextElement(u"c_guid", m_strGroupId); }, false);
            }
        }
        size_t taken = 0;
        // Another client's member list, one or many, brings the chat no further than the participant
        // limit: whoever is past it is dropped quietly (the user invited nobody, so no box).
        const size_t listedRoom =
            invite ? 0 : ListedMembersRoom(static_cast<DWORD>(SendChatEvent<CEvChat_GetChatUsers>(*this)->m_Result));
        for (auto& [name, user] : added) {
            if (invite) {
                const DWORD limit = static_cast<DWORD>(SendChatEvent<CEvChat_GetChatUsers>(*this)->m_Result);
                if (static_cast<DWORD>(m_pUsers->GetCount()) >= limit - 1) {
                    PostMessage(WM_CHAT_USERS_LIMIT);
                    break;
                }
            } else if (m_pUsers->GetCount() >= listedRoom) {
                LogWrite(LOG_SITE_NAMED("chat", u"ChatDlg", LOG_WARNING),
                         u"member list cut at %u participants: %u users dropped", unsigned(listedRoom),
                         unsigned(added.size() - taken));
                break;
            }
            ++taken;
            m_pUsers->SetAt(name, user);
            m_pAllUsers->SetAt(name, user);
            if (m_TreeHost.GetSafeHwnd())
                m_TreeHost.GetTree().AddUser(user.Get(), nullptr);
            if (user->IsFacebookUser() && !m_bFacebookGreeted)
                GreetFacebookContact(user.Get());
            const std::u16string resource = user->GetResource();
            if (!resource.empty()) {
                SetBoundResource(name, resource);
                user->SetResource(u"");
            }
            if (!m_strChatId.empty())
                SendChatEvent<CEvt_CHAT_STATUS>(*this, m_strChatId, CEvt_CHAT_STATUS::kUserAdded, name);
            if (!invite && !m_bInitialInvite) {
                ShowNotice(win::FormatW(Tr(u"%s has joined the chat session.").c_str(), user->GetGuiName().c_str()),
                           user.Get());
                UpdatePickerUsers();
            }
        }
        if (!m_strGroupId.empty() && taken > 0 && invite) {
            PostToAll([&] { return BuildMembersXml(); });
            // The own account's other places hear once that this conversation is held here.
            if (notifyOwn && !m_bSelfOffSent && me) {
                m_bSelfOffSent = TRUE;
                if (JabberUsable()) {
                    const ComPtr<NETUtils::IXmlElement> off = MakeOffElement();
                    PostTo(me.Get(), u"", FALSE, off.Get(), u"", InputIsRightToLeft());
                }
            }
        }
        m_bInitialInvite = FALSE;
        CheckUsersOffline();
        if (m_TreeHost.GetSafeHwnd())
            m_TreeHost.GetTree().UpdateCompactRowSize();
        UpdateCaption(m_pUsers.Get());
        if (m_pUsers->GetCount() == 0)
            ShowNotice(Tr(u"You haven't invited anyone to the chat session. Click 'Invite' to select a contact(s)."),
                       nullptr);
        m_nPeakUsers = std::max(m_nPeakUsers, static_cast<int>(m_pUsers->GetCount()));
        RefreshToolbar();
    } catch (const std::exception&) {
        CHAT_LOG_ERROR(u"CChatDlg::AddUsers");
    }
}

void CChatWnd::OnUserLeft(CGUIUser* user)
{
    if (!user)
        return;
    // The participant's own record, so that the tree finds the row it shows.
    CObjPtr<CGUIUser> held(user);
    const std::u16string name = user->GetUserName();
    m_pUsers->SetAt(name, nullptr);
    if (m_TreeHost.GetSafeHwnd())
        m_TreeHost.GetTree().RemoveUser(user, FALSE);
    if (!m_strChatId.empty())
        SendChatEvent<CEvt_CHAT_STATUS>(*this, m_strChatId, CEvt_CHAT_STATUS::kUserLeft, name);
    CheckUsersOffline();
    ShowNotice(win::FormatW(Tr(u"%s has left the chat session.").c_str(), user->GetGuiName().c_str()), user);
    UpdatePickerUsers();
    UpdateCaption(m_pUsers.Get());
    if (m_TreeHost.GetSafeHwnd())
        m_TreeHost.GetTree().UpdateCompactRowSize();
}

void CChatWnd::AddUsers(bool online, const std::u16string& name, bool quiet)
{
    try {
        m_Invite.SetState(online ? kStateEnabled : kInviteDisabled);
        std::u16string notice;
        if (online) {
            notice = win::FormatW(Tr(u"%s has logged in.").c_str(), name.c_str());
        } else {
            const CObjPtr<CGUIUser> only = m_pUsers->GetCount() == 1 ? m_pUsers->GetAt(0) : CObjPtr<CGUIUser>();
            if (only && only->IsMobilePushReachable())
                notice = win::FormatW(Tr(u"%s is on a mobile device.").c_str(), name.c_str());
            else
                notice = win::FormatW(
                    Tr(u"%s is currently offline and will receive your message the next time s/he logs in.").c_str(),
                    name.c_str());
            if (m_pPicker)
                m_pPicker->PostMessage(WM_CLOSE);
        }
        if (!quiet) {
            m_bOfflineShown = online ? FALSE : TRUE;
            ShowNotice(notice, nullptr);
        }
        RefreshToolbar();
    } catch (const std::exception&) {
        CHAT_LOG_ERROR(u"CChatDlg::AddUsers");
    }
}

BOOL CChatWnd::CheckUsersOffline()
{
    try {
        bool unreachable = false;
        for (auto& [name, user] : m_pUsers->Entries()) {
            if (!user)
                continue;
            const bool reachable = (user->IsOnline(false) && !user->IsFacebookUser()) || user->IsMobilePushReachable();
            if (!reachable) {
                unreachable = true;
                break;
            }
        }
        const bool allowed = !m_pPicker && !unreachable;
        m_Invite.SetState(allowed ? kStateEnabled : kInviteDisabled);
        if (m_Toolbar.IsCreated()) {
            const bool unknown =
                SendChatEvent<CEvChat_CheckAnyUserUnknownOrFacebook>(*this, m_pUsers.Get())->m_Result != 0;
            m_Toolbar.UpdateButtons(allowed, unknown);
        }
        return (m_pPicker || unreachable) ? TRUE : FALSE;
    } catch (const std::exception&) {
        CHAT_LOG_ERROR(u"CChatDlg::CheckUsersOffline()");
    }
    return FALSE;
}

void CChatWnd::ReloadContactPicker()
{
    if (m_pPicker && m_pPicker->GetSafeHwnd())
        UpdatePickerUsers();
}

void CChatWnd::UpdatePickerUsers()
{
    if (!m_pPicker)
        return;
    m_pPicker->SetExistingUsers(m_pUsers.Get());
    m_pPicker->LoadContacts();
}

LRESULT CChatWnd::OnAddUsers(WPARAM, LPARAM lParam)
{
    // The picker's ids are ours to delete, whatever happens here.
    std::unique_ptr<CStringArray> ids(reinterpret_cast<CStringArray*>(lParam));
    try {
        if (!ids)
            return 0;
        setFocus();
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        bool facebook = false;
        CObjPtr<CGUIUser> first;
        for (const std::u16string& id : *ids) {
            CObjPtr<CGUIUser> user = SendChatEvent<CEvGEN_FindUserJID>(*this, id)->m_pResult;
            if (!user)
                continue;
            if (!first)
                first = user;
            facebook = facebook || user->IsFacebookUser();
            users->SetAt(user->GetUserName(), user);
        }
        if (SendChatEvent<CEvChat_ShowBlockedWarning>(*this, users.Get(), GetSafeHwnd())->m_Result == 0)
            return 0;
        InviteUsers(users.Get(), TRUE, TRUE);
        if (ids->size() == 1 && first && (first->m_nPresence == PRESENCE_OFFLINE || first->m_nPresence == PRESENCE_OFFLINE_UNSEEN))
            AddUsers(false, first->GetGuiName(), false);
        else
            m_Invite.SetState(kStateEnabled);
        CheckUsersOffline();
        if (m_TreeHost.GetSafeHwnd())
            m_TreeHost.GetTree().setFocus();
        if (facebook && m_pPicker)
            m_pPicker->PostMessage(WM_CLOSE);
    } catch (const std::exception&) {
        CHAT_LOG_ERROR(u"CChatDlg::OnAddUsers()");
    }
    return 0;
}

LRESULT CChatWnd::OnDropUsers(WPARAM, LPARAM lParam)
{
    try {
        auto* dropped = reinterpret_cast<CStorageUsers*>(lParam);
        if (!dropped)
            return 0;
        int accepted = 0, offline = 0;
        std::vector<CObjPtr<CGUIUser>> found;
        for (const std::u16string& id : dropped->m_lstIds) {
            CObjPtr<CGUIUser> user = SendChatEvent<CEvGEN_FindUserJID>(*this, id)->m_pResult;
            if (!user)
                continue;
            if (user->m_nPresence != PRESENCE_UNKNOWN)
                ++accepted;
            if (IsOfflineLike(user->m_nPresence))
                ++offline;
            found.push_back(user);
        }
        auto* ids = new CStringArray;
        if (accepted > offline) {
            for (const CObjPtr<CGUIUser>& user : found)
                if (IsOnlinePresence(user->m_nPresence) && !m_pUsers->Lookup(user->GetUserName()))
                    ids->push_back(user->GetJid());
        } else if (m_pUsers->GetCount() == 0 && offline == 1) {
            for (const CObjPtr<CGUIUser>& user : found)
                if (IsOfflineLike(user->m_nPresence) && !m_pUsers->Lookup(user->GetUserName()))
                    ids->push_back(user->GetJid());
            if (ids->size() != 1)
                ids->clear();
        }
        if (ids->empty()) {
            delete ids;
            return 0;
        }
        SendMessage(WM_VC_ADDUSERS, 0, reinterpret_cast<LPARAM>(ids));
        UpdatePickerUsers();
    } catch (const std::exception&) {
        CHAT_LOG_ERROR(u"CChatDlg::OnDropUsers");
    }
    return 0;
}

LRESULT CChatWnd::OnUsersLimit(WPARAM, LPARAM)
{
    if (m_bLimitBoxOpen)
        return 0;
    m_bLimitBoxOpen = true;
    try {
        const long n = SendChatEvent<CEvChat_GetChatUsers>(*this)->m_Result - 1;
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Chat"),
                           win::FormatW(Tr(u"You can't add more than %ld contacts to the chat session.\nThe first %ld "
                                           u"selected contacts will be invited.")
                                            .c_str(),
                                        n, n),
                           false);
        box.DoModal();
    } catch (const std::exception&) {
        CHAT_LOG_ERROR(u"CChatDlg::OnUsersLimit");
    }
    m_bLimitBoxOpen = false;
    return 0;
}

LRESULT CChatWnd::OnUserStatusHasChanged(WPARAM kinds, LPARAM lParam)
{
    try {
        const auto* jid = reinterpret_cast<const char16_t*>(lParam);
        if (!jid)
            return -1;
        CObjPtr<CGUIUser> user = SendChatEvent<CEvGEN_FindUserJID>(*this, std::u16string(jid))->m_pResult;
        if (!user || !m_pUsers->Lookup(user->GetUserName()))
            return -1;
        const int now = user->m_nPresence;
        const int before = user->m_nPreviousPresence;
        if (now == PRESENCE_OFFLINE_UNSEEN && before == PRESENCE_OFFLINE)
            return 0;
        const LONG mode = SendChatEvent<CEvGEN_GetVELMOMode>(*this)->m_Result;
        if (m_pUsers->GetCount() > 1) {
            if (mode != 0 && before != PRESENCE_UNKNOWN && !user->IsOnline(false) && user->m_dwLoginCount <= 1)
                RemoveUser(user.Get());
        } else if ((kinds & 0x80) && before != PRESENCE_UNKNOWN) {
            if (!m_bOfflineShown && (now == PRESENCE_OFFLINE || now == PRESENCE_INVISIBLE || now == PRESENCE_OFFLINE_UNSEEN)) {
                AddUsers(false, user->GetGuiName(), false);
                SetBoundResource(user->GetUserName(), u"");
            } else if (m_bOfflineShown && user->IsOnline(false) && now != before) {
                AddUsers(true, user->GetGuiName(), false);
            } else if (m_bOfflineShown && now != PRESENCE_UNKNOWN && !IsOnlinePresence(before) && now != before &&
                       now != PRESENCE_INVISIBLE) {
                AddUsers(true, user->GetGuiName(), false);
            }
        }
        CheckUsersOffline();
        if (now == PRESENCE_UNKNOWN && m_TreeHost.GetSafeHwnd())
            m_TreeHost.GetTree().update();
    } catch (const std::exception&) {
        CHAT_LOG_ERROR(u"CChatDlg::OnUserStatusHasChanged");
    }
    return 0;
}

LRESULT CChatWnd::OnClose(WPARAM, LPARAM)
{
    DestroyWindow();
    return 0;
}

void CChatWnd::CloseBalloon()
{
    if (CFBChatBalloon* balloon = m_pBalloon.data(); balloon && !balloon->IsDestroyed())
        balloon->SendMessage(WM_CLOSE);
    m_pBalloon = nullptr;
}

LRESULT CChatWnd::OnShowFacebookBalloon(WPARAM, LPARAM)
{
    try {
        CloseBalloon();
        const CObjPtr<CGUIUser> first = m_pUsers->GetCount() > 0 ? m_pUsers->GetAt(0) : CObjPtr<CGUIUser>();
        const std::u16string name = first ? first->GetGuiName() : std::u16string();
        auto* balloon = new CFBChatBalloon(name, this);
        if (!balloon->Create()) {
            delete balloon;
            return 0;
        }
        m_pBalloon = balloon;
        SendChatEvent<CEvGEN_UpdateStatistics>(*this, kStatFacebookBalloon);
    } catch (const std::exception&) {
        CHAT_LOG_ERROR(u"CChatDlg::OnShowFacebookBalloon");
    }
    return 0;
}

LRESULT CChatWnd::OnDestroy(WPARAM, LPARAM)
{
    try {
        CloseBalloon();
        SendChatEvent<CEvChat_UpdateStatistics>(*this, static_cast<LONG>(m_pAllUsers->GetCount()));
        // Typing ends with the window: the timer stops quietly, the participants hear it once.
        m_InputPane.KillTypingTimer();
        SendInputText(u"", FALSE);
        m_mapLastActivity.clear();
        m_mapResource.clear();
        SendChatEvent<CEvChat_CloseChatPopup>(*this, static_cast<CChatDlg*>(this));
        UnInitWB();
        if (m_nPeakUsers > 0)
            SendChatEvent<CEvGEN_UpdateStatistics>(*this, kStatChatHadUsers);
        if (m_nPeakUsers == 1) {
            SendChatEvent<CEvGEN_UpdateStatistics>(*this, kStatOneToOneChat);
            if (m_bFacebookGreeted)
                SendChatEvent<CEvGEN_UpdateStatistics>(*this, kStatFacebookGreeted);
        }
        Revoke();
        LogWrite(LOG_SITE_NAMED("chat", u"ChatDlg", LOG_INFO), u"CChatDlg::OnDestroy() - m_bSelfClose [%ld]",
                 static_cast<long>(m_bSelfClose));
        // Leaving a group: the others take us off their list, the own account's other places close
        // the copy they opened for it.
        if (!m_bSelfClose && !m_strGroupId.empty() && m_pUsers->GetCount() > 0 &&
            SendChatEvent<CEvGEN_IsJabberConnected>(*this)->m_Result != 0) {
            PostToAll(MakeOffElement);
            const CObjPtr<CGUIUser> me = GetSignedInUser();
            if (!m_bSelfOffSent && me && JabberUsable())
                PostTo(me.Get(), u"", FALSE, MakeOffElement().Get(), u"", false);
        }
        if (!m_strChatId.empty())
            SendChatEvent<CEvt_CHAT_STATUS>(*this, m_strChatId, CEvt_CHAT_STATUS::kClosed);
        SendChatEvent<CEvGEN_ModuleIsClosing>(*this, 0, static_cast<void*>(static_cast<CChatDlg*>(this)));
        if (m_TreeHost.GetSafeHwnd())
            m_TreeHost.GetTree().UnadviseAllUsers();
        KillTimer(kChatFlashTimer);
        KillTimer(kChatStartLockTimer);
        m_bFlashing = FALSE;
        if (m_HistoryView.GetSafeHwnd())
            SkinScrollbars_Uninstall(&m_HistoryView);
        if (CAddContactsDlg* picker = std::exchange(m_pPicker, nullptr))
            picker->DestroyWindow();
        if (m_InputPane.GetSafeHwnd() && !m_InputPane.IsDestroyed())
            m_InputPane.DestroyWindow();
        if (!m_Toolbar.IsDestroyed())
            m_Toolbar.DestroyWindow();
    } catch (const std::exception&) {
        CHAT_LOG_ERROR(u"CChatDlg::OnDestroy()");
    }
    return 0;
}
