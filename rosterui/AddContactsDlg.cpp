#include "rosterui/AddContactsDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Screen.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <algorithm>

using namespace win::ui;

namespace {

constexpr UINT kAddContactsHeaderPicture = 16286, kAddContactsCloseStrip = 17021, kAddStrip = 16151;
constexpr COLORREF kAddText = RGB(0xCC, 0xCC, 0xCC), kAddDisabledText = RGB(0x89, 0x8A, 0x8D),
                   kHeaderText = RGB(0xC4, 0xC4, 0xC4), kAddContactsBlack = RGB(0, 0, 0);
constexpr int PRESENCE_OFFLINE_UNKNOWN = 5;

using i18n::Tr;

bool IsOnlinePresence(int presence) { return presence == 2 || presence == 1 || presence == 4; }

RECT ScreenClientRect(const Window& w)
{
    const RECT c = w.GetClientRect();
    const POINT tl = w.ClientToScreen(POINT{c.left, c.top});
    return RECT{tl.x, tl.y, tl.x + (c.right - c.left), tl.y + (c.bottom - c.top)};
}

int WidthOf(const CBtnEx& b) { return b.GetRect().right - b.GetRect().left; }

} // namespace

BEGIN_MESSAGE_MAP(CAddContactsDlg, win::ui::Dialog)
ON_MESSAGE(WM_CREATE, &CAddContactsDlg::OnCreate)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_DESTROY, &CAddContactsDlg::OnDestroy)
ON_MESSAGE(WM_CLOSE, &CAddContactsDlg::OnClose)
ON_COMMAND(CAddContactsDlg::IDC_CLOSE, &CAddContactsDlg::OnCloseButton)
ON_COMMAND(CAddContactsDlg::IDC_ADD, &CAddContactsDlg::OnAddButton)
ON_MESSAGE(WM_GROUPTREE_RBUTTONDOWN, &CAddContactsDlg::OnTreeSelection)
ON_MESSAGE(WM_GROUPTREE_CHANGED, &CAddContactsDlg::OnTreeSelection)
ON_MESSAGE(WM_GROUPTREE_ITEM_RBUTTONDOWN, &CAddContactsDlg::OnRButtonDownTree)
ON_MESSAGE(WM_GROUPTREE_ITEM_DBLCLK, &CAddContactsDlg::OnDblClickTree)
ON_MESSAGE(WM_GROUPTREE_REGROUP, &CAddContactsDlg::OnRegroup)
END_MESSAGE_MAP()

CAddContactsDlg::CAddContactsDlg(Window* host, CGUIUsers* existing, int mode, WORD pages)
    : Dialog(host), m_hHostWnd(host ? host->GetSafeHwnd() : nullptr), m_bRestricted(mode == MODE_CHAT || mode == MODE_CALL),
      m_spExisting(existing), m_nMode(mode), m_contacts(this, FALSE), m_nPages(pages)
{
    EnsureSkinPictures();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating); // it shows beside its host without taking the focus
    ModifyStyle(0, WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU);
    m_header.LoadPngResource(nullptr, kAddContactsHeaderPicture);
    m_contacts.hide();
}

CAddContactsDlg::~CAddContactsDlg() { Unregister(); }

BOOL CAddContactsDlg::Create()
{
    if (!CreateModeless()) {
        DestroyWindow();
        return FALSE;
    }
    show();
    return TRUE;
}

Window* CAddContactsDlg::HostWindow() const { return m_hHostWnd ? Window::FromHandle(m_hHostWnd) : nullptr; }

LRESULT CAddContactsDlg::OnCreate(WPARAM, LPARAM)
{
    if (m_nPages & PAGE_CONTACTS) {
        if (!m_contacts.CreateModeless())
            return -1;
        m_bContactsCreated = true;
        m_contacts.show();
    }
    if (m_nPages & PAGE_PHONE) {
        m_phonePage = MakePickerPhonePage();
        if (!m_phonePage || !m_phonePage->Create(this))
            return -1;
        if (Window* w = m_phonePage->GetWindow())
            w->show();
    }
    if (m_nPages & (PAGE_CALLME_LINK | PAGE_BROADCAST_LINK)) {
        m_linkPage = MakePickerLinkPage();
        if (!m_linkPage)
            return -1;
        if (m_nPages & PAGE_BROADCAST_LINK)
            m_linkPage->SetMode(1, m_strLinkText);
        else
            m_linkPage->SetMode(0, u"");
        if (!m_linkPage->Create(this))
            return -1;
        if (Window* w = m_linkPage->GetWindow())
            w->show();
    }
    return 0;
}

BOOL CAddContactsDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    SetupButtons();
    if (m_nPages == PAGE_CONTACTS)
        PrepareContactsPage();
    Layout();
    UpdateHeader();
    Place(true);
    return TRUE;
}

void CAddContactsDlg::SetupButtons()
{
    m_btnClose.Create(u"", kAddContactsCloseStrip, this, IDC_CLOSE, 0, 0, 0);
    m_btnAdd.Create(u"", kAddStrip, this, IDC_ADD, 0, 0, WS_DISABLED);
    m_btnAdd.m_crText = kAddText;
    m_btnAdd.m_crDisabledText = kAddDisabledText;
    m_btnAdd.setEnabled(false);
    if (m_nPages == PAGE_PHONE || m_nPages == PAGE_CALLME_LINK || m_nPages == PAGE_BROADCAST_LINK)
        m_btnAdd.hide();
    UpdateButtonTexts();
}

void CAddContactsDlg::UpdateButtonTexts()
{
    m_btnClose.SetToolTipText(true, Tr(u"Close"));
    m_btnAdd.SetToolTipText(true, Tr(u"Add contacts"));
    m_btnAdd.SetText(Tr(u"Add"));
}

void CAddContactsDlg::PrepareContactsPage()
{
    CGroupTree& tree = m_contacts.GetTree();
    tree.m_bCompact = FALSE;
    if (m_nMode == MODE_CHAT || m_nMode == MODE_CALL)
        tree.SetGroupState(Tr(u"Offline"), 0);
    LoadContacts();
    IMainDlgHost* host = GetMainDlg() ? GetMainDlgHost() : nullptr;
    IMainDlgHost::ContactListView view;
    if (!host || !host->GetContactListView(view))
        return;
    tree.SetViewMode(view.viewMode);
    tree.SetGroupBy(view.groupBy, FALSE, TRUE);
    if (view.showMostFrequent) {
        tree.m_bShowMostFrequent = !tree.m_bShowMostFrequent;
        tree.SetGroupBy(tree.m_nGroupBy, TRUE, TRUE);
    }
    if (m_phonePage && m_phonePage->GetWindow())
        m_phonePage->LayoutCredits();
}

// ---- filling and choosing ---------------------------------------------------------------------------

void CAddContactsDlg::SetExistingUsers(CGUIUsers* users)
{
    if (users)
        m_spExisting = users;
}

bool CAddContactsDlg::IsExistingUser(const std::u16string& jid) const
{
    return m_spExisting && m_spExisting->Lookup(CGUIUser::UserNameFromJid(jid));
}

bool CAddContactsDlg::IsListed(CGUIUser* user) const
{
    const int type = user->GetUserType();
    const int presence = user->m_nPresence;
    bool excluded = presence == PRESENCE_OFFLINE_UNKNOWN;
    if (excluded && m_nMode == MODE_VIDEO_MESSAGE && type == USER_PHONEBOOK && (user->m_ExtraData.GetKindMask() & 8))
        excluded = false;
    if (type == USER_FACEBOOK) {
        const bool named = !user->GetDisplayName().empty();
        const bool hostEmpty = !m_spExisting || m_spExisting->GetCount() == 0;
        bool admitted = false;
        if (m_nMode == MODE_CHAT)
            admitted = IsOnlinePresence(presence) && named && hostEmpty;
        else if (m_nMode == MODE_CALL)
            admitted = IsOnlinePresence(presence) && named;
        else if (m_nMode == MODE_SIDE_BAR)
            admitted = named;
        if (!admitted)
            excluded = true;
    }
    return user->IsContact() && !excluded && !IsExistingUser(user->GetJid());
}

void CAddContactsDlg::LoadContacts()
{
    UserMap& directory = GetUserDirectory();
    CObjPtr<CGUIUsers> found(new CGUIUsers);
    const size_t count = directory.GetCount();
    for (size_t i = 0; i < count; ++i) {
        CObjPtr<CGUIUser> user = directory.GetAt(i);
        if (user && IsListed(user.Get()))
            found->SetAt(user->GetUserName(), user);
    }
    if (HasContactsPage())
        m_contacts.GetTree().SetUsers(found.Get());
}

BOOL CAddContactsDlg::CanAddSelection()
{
    if (!HasContactsPage())
        return FALSE;
    CGroupTree& tree = m_contacts.GetTree();
    CObjPtr<CGUIUsers> selected = tree.GetUsersOfItems(tree.m_selection);
    if (!selected)
        return FALSE;
    const size_t n = selected->GetCount();
    if (!m_bRestricted)
        return n >= 1;
    const bool hostEmpty = !m_spExisting || m_spExisting->GetCount() == 0;
    if (m_nMode == MODE_CHAT && hostEmpty && n == 1)
        return TRUE;
    for (size_t i = 0; i < n; ++i) {
        CObjPtr<CGUIUser> user = selected->GetAt(i);
        if (!user)
            continue;
        if (user->GetUserType() == USER_FACEBOOK)
            return m_nMode == MODE_CALL && n == 1;
        if (!IsOnlinePresence(user->m_nPresence) && !(m_nMode == MODE_CALL && user->IsMobilePushReachable()))
            return FALSE;
    }
    return TRUE;
}

void CAddContactsDlg::UpdateAddButton()
{
    const bool on = CanAddSelection();
    m_btnAdd.setEnabled(on);
}

void CAddContactsDlg::OnAdd()
{
    if (!HasContactsPage())
        return;
    CGroupTree& tree = m_contacts.GetTree();
    CObjPtr<CGUIUsers> selected = tree.GetUsersOfItems(tree.m_selection);
    if (!selected)
        return;
    if (selected->GetCount() == 0) {
        PostMessage(WM_CLOSE, 0, 0);
        return;
    }
    auto* ids = new CStringArray;
    for (size_t i = 0; i < selected->GetCount(); ++i)
        if (CObjPtr<CGUIUser> user = selected->GetAt(i))
            ids->push_back(user->GetJid());
    PostMessage(WM_CLOSE, 0, 0);
    if (Window* host = HostWindow())
        host->SendMessage(WM_VC_ADDUSERS, 0, reinterpret_cast<LPARAM>(ids));
    else
        delete ids; // nobody to take them
}

LRESULT CAddContactsDlg::OnTreeSelection(WPARAM, LPARAM)
{
    UpdateAddButton();
    return 0;
}

LRESULT CAddContactsDlg::OnRegroup(WPARAM, LPARAM)
{
    m_btnAdd.setEnabled(false);
    return 0;
}

LRESULT CAddContactsDlg::OnDblClickTree(WPARAM, LPARAM)
{
    if (!HasContactsPage())
        return -1;
    CGroupTree& tree = m_contacts.GetTree();
    CObjPtr<CGUIUsers> selected = tree.GetUsersOfItems(tree.m_selection);
    if (selected && selected->GetCount() > 0 && CanAddSelection()) {
        OnAdd();
        return 0;
    }
    return -1;
}

LRESULT CAddContactsDlg::OnRButtonDownTree(WPARAM, LPARAM)
{
    try {
        UpdateAddButton();
        IMainDlgHost* host = GetMainDlg() ? GetMainDlgHost() : nullptr;
        if (!host || !HasContactsPage())
            return 0;
        CGroupTree& tree = m_contacts.GetTree();
        CObjPtr<CGUIUsers> selected = tree.GetUsersOfItems(tree.m_selection);
        host->SetTargetUsers(m_nMode, selected.Get());
        const size_t n = selected ? selected->GetCount() : 0;
        UINT menu = 0;
        if (n == 1)
            menu = 2104;
        else if (n > 1 && !HasFacebookChatUsers(selected.Get()))
            menu = 2105;
        if (menu) {
            const POINT p = GetCursorPos();
            host->ShowPopupMenu(menu, p.x, p.y, p.x, p.y, tree.GetSafeHwnd(), -1, nullptr, 0);
        }
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("rstr", u"AddContactsDlg", LOG_ERROR), u"CAddContactsDlg::OnRButtonDownTree");
    }
    return 0;
}

void CAddContactsDlg::SetDialerCountry(int index)
{
    if (m_phonePage)
        m_phonePage->SetCountry(index);
}

void CAddContactsDlg::SetPageLink(const std::u16string& text, int flag)
{
    if (m_linkPage)
        m_linkPage->SetLink(text, flag);
}

// ---- header, placement, layout, painting ------------------------------------------------------------

void CAddContactsDlg::UpdateHeader()
{
    std::u16string measured;
    switch (m_nMode) {
    case MODE_CHAT:
        m_strHeader = Tr(u"ADD TO CHAT");
        break;
    case MODE_VIDEO_MESSAGE:
    case MODE_VIDEO_MESSAGE_2:
        m_strHeader = Tr(u"ADD TO VIDEO MESSAGE");
        break;
    case MODE_FILES:
        m_strHeader = Tr(u"ADD");
        break;
    case MODE_DIALER:
        m_strHeader = Tr(u"PHONE");
        break;
    case MODE_CALL:
    case MODE_SIDE_BAR:
        switch (m_nPages) {
        case PAGE_CONTACTS:
            m_strHeader = Tr(u"CONTACTS");
            break;
        case PAGE_PHONE:
            m_strHeader = Tr(u"PHONE");
            break;
        case PAGE_CALLME_LINK:
            m_strHeader = Tr(u"SHARE YOUR <COLOR$3843308><B>CALL ME LINK</B></COLOR>");
            measured = Tr(u"SHARE YOUR CALL ME LINK >>");
            break;
        case PAGE_BROADCAST_LINK:
            m_strHeader = Tr(u"SHARE YOUR <COLOR$3843308><B>BROADCAST LINK</B></COLOR>");
            measured = Tr(u"SHARE YOUR BROADCAST LINK >>");
            break;
        default:
            m_strHeader.clear();
        }
        break;
    default:
        m_strHeader.clear();
    }
    if (measured.empty())
        measured = m_strHeader;
    int width = (m_nMode == MODE_CALL || m_nMode == MODE_DIALER) ? 245 : 204;
    CClientDC dc(this);
    GdiTFont font(u"Arial", 13, 0);
    const int text = CDCEx(dc).MeasureText(measured.c_str(), static_cast<int>(measured.size()), font).cx;
    m_nWidth = std::max(width, text + 32);
}

RECT CAddContactsDlg::PlaceRect()
{
    Window* host = HostWindow();
    const RECT P = host ? ScreenClientRect(*host) : RECT{};
    const int W = m_nWidth;
    RECT r{};
    switch (m_nMode) {
    case MODE_CALL:
        r.left = P.left;
        r.top = P.top + 54;
        r.right = r.left + W;
        r.bottom = m_nPages == PAGE_CONTACTS ? P.bottom - 33 : r.top + 400;
        break;
    case MODE_DIALER: {
        RECT Q{};
        if (g_pMainContactTree && g_pMainContactTree->GetHost())
            if (Window* panel = g_pMainContactTree->GetHost()->GetParentWindow())
                Q = ScreenClientRect(*panel);
        r.left = Q.left + (Q.right - W - Q.left) / 2;
        r.top = P.top + (P.bottom - P.top - 400) / 2;
        r.right = r.left + W;
        r.bottom = r.top + 400;
        break;
    }
    case MODE_SIDE_BAR: {
        if (!host)
            return RECT{};
        const RECT work = GetWorkArea();
        auto* dock = dynamic_cast<IAddContactsDockSide*>(host);
        r.left = dock && dock->DockingEdge() == 2 ? work.right - 278 : work.left;
        r.top = P.top;
        r.right = r.left + 278;
        r.bottom = r.top + (m_nPages == PAGE_CONTACTS ? 578 : 400);
        break;
    }
    default:
        r.left = P.right;
        r.top = P.top + 4;
        r.right = r.left + W;
        r.bottom = P.bottom - 37;
    }
    return r;
}

void CAddContactsDlg::Place(bool move)
{
    const RECT r = PlaceRect();
    const int width = std::max<int>(r.right - r.left, 0), height = std::max<int>(r.bottom - r.top, 0);
    if (move)
        setGeometry(r.left, r.top, width, height);
    else
        resize(width, height);
    show();
}

void CAddContactsDlg::OnSize(UINT, int, int)
{
    if (m_btnAdd.IsDestroyed() || !m_btnAdd.GetDlgCtrlID())
        return;
    Layout();
    Invalidate();
}

void CAddContactsDlg::Layout()
{
    const RECT c = GetClientRect();
    const int W = c.right - c.left, H = c.bottom - c.top;
    m_btnAdd.MoveTo((W - WidthOf(m_btnAdd)) / 2, c.bottom - 29);
    m_btnClose.MoveTo(c.right - 22, c.top + 4);
    if (HasContactsPage())
        m_contacts.setGeometry(c.left + 1, c.top + 26, std::max(W - 2, 0), std::max(H - 66, 0));
    for (Window* page : {m_phonePage ? m_phonePage->GetWindow() : nullptr,
                         m_linkPage ? m_linkPage->GetWindow() : nullptr})
        if (page && !page->IsDestroyed())
            page->setGeometry(c.left + 1, c.top + 29, std::max(W - 2, 0), std::max(H - 36, 0));
}

LRESULT CAddContactsDlg::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(target, &c);
    CDCEx dc(mem);
    dc.FillSolidRect(kAddContactsBlack, c);
    m_header.Draw(mem, c.left, c.top, c.right - c.left, m_header.GetHeight());
    GdiTFont font(u"Arial", 13, 0);
    dc.DrawText(m_strHeader, font, RECT{c.left + 8, c.top + 4, c.right + 8, c.top + 20}, DT_WORDBREAK, kHeaderText);
    return TRUE;
}

// ---- moving, closing ------------------------------------------------------------------------------------

void CAddContactsDlg::OnLButtonDown(UINT, POINT point)
{
    const POINT screen = ClientToScreen(point);
    const auto inside = [&](const CBtnEx& b) {
        if (b.IsDestroyed() || !b.isVisible())
            return false;
        const RECT r = b.GetWindowRect();
        return screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
    };
    if (inside(m_btnAdd) || inside(m_btnClose))
        return;
    // The body drags the window: the window system's own move, started once.
    SendMessage(WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION),
                MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
}

void CAddContactsDlg::OnCloseButton() { PostMessage(WM_CLOSE, 0, 0); }

LRESULT CAddContactsDlg::OnClose(WPARAM, LPARAM)
{
    DestroyWindow();
    return 0;
}

LRESULT CAddContactsDlg::OnDestroy(WPARAM, LPARAM)
{
    if (m_bContactsCreated)
        m_contacts.GetTree().UnadviseAllUsers();
    if (Window* host = HostWindow())
        host->SendMessage(WM_ADDCONTACTS_CLOSED, 0, 0);
    return 0;
}

void CAddContactsDlg::PostNcDestroy() { deleteLater(); }

void CAddContactsDlg::OnLangChanged()
{
    if (IsDestroyed())
        return;
    const int before = m_nWidth;
    UpdateHeader();
    if (m_nWidth != before)
        Place(false);
    UpdateButtonTexts();
    Invalidate();
}
