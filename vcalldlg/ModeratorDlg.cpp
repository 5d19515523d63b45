#include "vcalldlg/ModeratorDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/MenuXP.h"
#include "guiutils/SkinPictures.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Screen.h"
#include "rosterui/AddContactsDlg.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "vcalldlg/VCallDlg.h"

#include <QString>

using namespace win::ui;

namespace {

constexpr COLORREF kHeaderText = RGB(0xC4, 0xC4, 0xC4), kModeratorBlack = RGB(0, 0, 0);
constexpr int kRightEdge = 2;
// The contact tree's view mode that files every contact at the top level.
constexpr int kListWithoutGroups = 3;

// The user part compared exactly, the domain without case, the resource left out.
bool SameBareId(const std::u16string& a, const std::u16string& b)
{
    auto split = [](const std::u16string& id) {
        const std::u16string bare = id.substr(0, id.find(u'/'));
        const size_t at = bare.find(u'@');
        return std::make_pair(bare.substr(0, at), at == std::u16string::npos ? std::u16string() : bare.substr(at + 1));
    };
    const auto [userA, domainA] = split(a);
    const auto [userB, domainB] = split(b);
    return !userA.empty() && userA == userB &&
           QString::fromUtf16(domainA.c_str()).compare(QString::fromUtf16(domainB.c_str()), Qt::CaseInsensitive) == 0;
}

// The colours of the participant menu, those of the call's menus.
void SetMenuColours(CMenuXP& menu)
{
    menu.m_clrSubmenuArrow = 0x00A6FF;
    menu.m_clrSeparatorUpper = 0x2E2E2E;
    menu.m_clrSeparatorLower = 0x3C3C3C;
    menu.m_clrIconColumn = 0x000000;
    menu.m_clrSelectionTop = 0x333333;
    menu.m_clrSelectionBottom = 0x333333;
    menu.m_clrSelectionBorder = 0x00A6FF;
    menu.m_clrBackground = 0x000000;
    menu.m_clrText = 0xFFFFFF;
    menu.m_clrGrayedText = 0x696969;
}

// Menu 9191: one popup whose first entry the panel replaces with its commands.
HMENU LoadModeratorMenu()
{
    static const std::vector<MenuTemplateItem> table = {{MF_POPUP, 0, u"", {{MF_STRING, 0, u"", {}}}}};
    return LoadMenuFromTable(table);
}

} // namespace

BEGIN_MESSAGE_MAP(CModeratorDlg, win::ui::Dialog)
ON_MESSAGE(WM_CREATE, &CModeratorDlg::OnCreate)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_DESTROY, &CModeratorDlg::OnDestroy)
ON_MESSAGE(WM_CLOSE, &CModeratorDlg::OnClose)
ON_COMMAND(CModeratorDlg::IDC_CLOSE, &CModeratorDlg::OnCloseButton)
ON_MESSAGE(WM_GROUPTREE_ITEM_RBUTTONDOWN, &CModeratorDlg::OnRButtonDownTree)
ON_MESSAGE(WM_GROUPTREE_RBUTTONDOWN, &CModeratorDlg::OnTreeIgnored)
ON_MESSAGE(WM_GROUPTREE_ITEM_DBLCLK, &CModeratorDlg::OnTreeIgnored)
ON_COMMAND(CModeratorDlg::ID_MODERATOR_EJECT, &CModeratorDlg::OnEject)
ON_COMMAND(CModeratorDlg::ID_MODERATOR_MUTE, &CModeratorDlg::OnMute)
ON_COMMAND(CModeratorDlg::ID_MODERATOR_UNMUTE, &CModeratorDlg::OnUnmute)
END_MESSAGE_MAP()

CModeratorDlg::CModeratorDlg(Window* owner, CGUIUsers* participants, bool docked)
    : Dialog(owner), m_pParticipants(participants), m_bDocked(docked), m_list(this, FALSE),
      m_hOwner(owner ? owner->GetSafeHwnd() : nullptr)
{
    EnsureSkinPictures();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    ModifyStyle(0, WS_POPUP | WS_CLIPCHILDREN);
    m_header.LoadPngResource(nullptr, kHeaderPicture);
    m_list.hide();
}

CModeratorDlg::~CModeratorDlg() { Unregister(); }

bool CModeratorDlg::Open(Window*)
{
    if (!CreateModeless()) {
        DestroyWindow();
        return false;
    }
    show();
    return true;
}

LRESULT CModeratorDlg::OnCreate(WPARAM, LPARAM)
{
    if (!m_list.CreateModeless())
        return -1;
    m_bListCreated = true;
    m_list.show();
    return 0;
}

BOOL CModeratorDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    m_btnClose.Create(u"", kCloseStrip, this, IDC_CLOSE, 0, 0, 0);
    // The participants are listed as they are, without the group rows of the contact list.
    if (m_bListCreated)
        m_list.GetTree().SetViewMode(kListWithoutGroups);
    FillTree();
    Window* owner = m_hOwner ? Window::FromHandle(m_hOwner) : nullptr;
    RECT client{0, 0, 0, 0};
    int edge = 0;
    if (owner) {
        const RECT c = owner->GetClientRect();
        const POINT tl = owner->ClientToScreen(POINT{c.left, c.top});
        client = RECT{tl.x, tl.y, tl.x + RectWidth(c), tl.y + RectHeight(c)};
        if (auto* side = dynamic_cast<IAddContactsDockSide*>(owner))
            edge = side->DockingEdge();
    }
    const RECT r = PlaceRect(client, m_bDocked, edge, GetWorkArea());
    setGeometry(r.left, r.top, RectWidth(r), RectHeight(r));
    Layout();
    return TRUE;
}

RECT CModeratorDlg::PlaceRect(const RECT& owner, bool docked, int dockEdge, const RECT& work)
{
    if (!docked)
        return RECT{owner.left, owner.top + 54, owner.left + kWidth, owner.bottom - 33};
    const int left = dockEdge == kRightEdge ? work.right - kDockedWidth : work.left;
    return RECT{left, owner.top, left + kDockedWidth, owner.top + kDockedHeight};
}

void CModeratorDlg::SetParticipants(CGUIUsers* participants)
{
    if (participants)
        m_pParticipants = CObjPtr<CGUIUsers>(participants);
}

void CModeratorDlg::FillTree()
{
    if (m_bListCreated && !m_list.IsDestroyed())
        m_list.GetTree().SetUsers(m_pParticipants ? m_pParticipants.Get() : nullptr);
}

void CModeratorDlg::Layout()
{
    const RECT c = GetClientRect();
    if (!m_btnClose.IsDestroyed()) {
        const RECT b = m_btnClose.GetRect();
        m_btnClose.move(c.right - 22, c.top + 4);
        (void)b;
    }
    if (m_bListCreated && !m_list.IsDestroyed())
        m_list.setGeometry(c.left + 1, c.top + 26, RectWidth(c) - 2, std::max<int>(0, RectHeight(c) - 26));
}

void CModeratorDlg::OnSize(UINT, int, int)
{
    if (m_bListCreated && !m_list.IsDestroyed()) {
        Layout();
        Invalidate();
    }
}

LRESULT CModeratorDlg::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(target, &c);
    CDCEx dc(mem);
    dc.FillSolidRect(kModeratorBlack, c);
    m_header.Draw(mem, c.left, c.top, RectWidth(c), m_header.GetHeight());
    GdiTFont font(u"Arial", 13, 0);
    dc.DrawText(i18n::MsgCatalog::GetText(u"Moderator"), font, RECT{c.left + 8, c.top + 4, c.right + 8, c.top + 20},
                DT_WORDBREAK, kHeaderText);
    return TRUE;
}

void CModeratorDlg::OnLButtonDown(UINT, POINT point) { DragUnlessOn(*this, m_btnClose, point); }

void CModeratorDlg::DragUnlessOn(Window& window, const Window& closeButton, POINT point)
{
    const POINT screen = window.ClientToScreen(point);
    const RECT r = closeButton.IsDestroyed() ? RECT{} : closeButton.GetWindowRect();
    if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom)
        return;
    // The press drags the window like a caption.
    window.PostMessage(WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION),
                       MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
}

void CModeratorDlg::OnCloseButton() { PostMessage(WM_CLOSE, 0, 0); }

LRESULT CModeratorDlg::OnClose(WPARAM, LPARAM)
{
    DestroyWindow();
    return 0;
}

LRESULT CModeratorDlg::OnDestroy(WPARAM, LPARAM)
{
    if (m_bListCreated)
        m_list.GetTree().UnadviseAllUsers();
    if (Window* owner = m_hOwner ? Window::FromHandle(m_hOwner) : nullptr)
        owner->SendMessage(WM_VC_MODERATOR_CLOSED, 0, 0);
    return 0;
}

void CModeratorDlg::PostNcDestroy() { deleteLater(); }

void CModeratorDlg::OnLangChanged()
{
    if (IsDestroyed())
        return;
    FillTree();
    Invalidate();
}

// ---- The participant menu --------------------------------------------------------------------------------

CObjPtr<CVCUser> CModeratorDlg::FindSelectedParticipant()
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (!mgr || !m_bListCreated || m_list.IsDestroyed())
        return {};
    CGroupTree& tree = m_list.GetTree();
    const CObjPtr<CGUIUsers> selected = tree.GetUsersOfItems(tree.m_selection);
    const CObjPtr<CGUIUser> first = selected ? selected->GetAt(0) : CObjPtr<CGUIUser>();
    if (!first)
        return {};
    const std::u16string jid = first->GetJid();
    CVCUsers& participants = mgr->GetAVSUsers();
    for (size_t i = 0; i < participants.GetCount(); ++i)
        if (CObjPtr<CVCUser> user = participants.GetAt(i); user && SameBareId(user->GetId(), jid))
            return user;
    return {};
}

bool CModeratorDlg::IsSelectedMuted()
{
    const CObjPtr<CVCUser> user = FindSelectedParticipant();
    return !user || user->m_bMuted != 0;
}

LONG CModeratorDlg::GetSelectedParticipantId()
{
    const CObjPtr<CVCUser> user = FindSelectedParticipant();
    return user ? static_cast<LONG>(user->GetRemoteId()) : -1;
}

LRESULT CModeratorDlg::OnRButtonDownTree(WPARAM, LPARAM)
{
    try {
        CGroupTree& tree = m_list.GetTree();
        const CObjPtr<CGUIUsers> selected = tree.GetUsersOfItems(tree.m_selection);
        if (!selected || selected->GetCount() != 1)
            return 0;
        HMENU menu = LoadModeratorMenu();
        HMENU popup = GetSubMenu(menu, 0);
        DeleteMenu(popup, 0, MF_BYPOSITION);
        // The three texts show as they stand.
        InsertMenuW(popup, 0, MF_BYPOSITION | MF_STRING, ID_MODERATOR_EJECT, u"Eject from call");
        if (IsSelectedMuted())
            InsertMenuW(popup, 1, MF_BYPOSITION | MF_STRING, ID_MODERATOR_UNMUTE, u"UnMute");
        else
            InsertMenuW(popup, 1, MF_BYPOSITION | MF_STRING, ID_MODERATOR_MUTE, u"Mute");
        RemoveMenu(menu, 0, MF_BYPOSITION);
        DestroyMenu(menu);
        CMenuXP xp;
        SetMenuColours(xp);
        xp.AttachMenu(popup);
        const POINT at = Window::GetCursorPos();
        xp.TrackPopup(this, at.x, at.y, at.x, at.y);
    } catch (...) {
        LogWrite(LOG_SITE("vcal", LOG_EXCEPTION), u"CModeratorDlg::OnRButtonDownTree");
    }
    return 0;
}

void CModeratorDlg::Moderate(int command)
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    const CObjPtr<CGUIUser> self = GetSignedInUser();
    const CObjPtr<CVCUser> user = FindSelectedParticipant();
    // A selection that matches no participant sends nothing.
    if (!mgr || !self || !user)
        return;
    const std::u16string key = self->GetAuthKey();
    const DWORD id = user->GetRemoteId();
    if (command == 0)
        mgr->EjectFromCall(key, id);
    else if (command == 1)
        mgr->MuteUser(key, id);
    else
        mgr->UnmuteUser(key, id);
}

void CModeratorDlg::OnEject()
{
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, i18n::MsgCatalog::GetText(u"Video Call"),
                       i18n::MsgCatalog::GetText(u"Are you sure you want to remove the user from this call?"), false);
    if (box.DoModal() == IDYES)
        Moderate(0);
}

void CModeratorDlg::OnMute() { Moderate(1); }

void CModeratorDlg::OnUnmute() { Moderate(2); }
