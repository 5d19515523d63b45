#include "AddInviteDlgs/AddFriendsTree.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/VCard.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/ScrollBars.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"

#include <QPainter>

#include <algorithm>

using namespace win::ui;

namespace {

using i18n::Tr;

// The navigation keys the tree turns into scrolling.
constexpr WPARAM kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24, kVkUp = 0x26, kVkDown = 0x28;

// The row strips, loaded once for the process and shared by every row's buttons.
const BitmapCore* SharedStrip(UINT id)
{
    // Kept for the whole process (never destroyed, so that no row outlives its strip at exit).
    static auto* const strips = new std::map<UINT, std::unique_ptr<BitmapCore>>;
    std::unique_ptr<BitmapCore>& strip = (*strips)[id];
    if (!strip) {
        strip = std::make_unique<BitmapCore>();
        strip->LoadPngResource(nullptr, id);
    }
    return strip.get();
}

const LogSite* DrawItemSite() { return LOG_SITE_NAMED("addf", u"AddFriendsTree", LOG_ERROR); }

std::u16string TrimLeft(const std::u16string& s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\r' || s[i] == u'\n'))
        ++i;
    return s.substr(i);
}

} // namespace

BEGIN_MESSAGE_MAP(CAddFriendsTree, win::ui::Window)
ON_MESSAGE(WM_PAINT, &CAddFriendsTree::OnPaintMsg)
ON_MESSAGE(WM_ERASEBKGND, &CAddFriendsTree::OnEraseBkgndMsg)
ON_MESSAGE(CAddFriendsTree::WM_AFT_UPDATE_SCROLL, &CAddFriendsTree::OnUpdateScroll)
ON_MESSAGE(WM_VSCROLL, &CAddFriendsTree::OnVScrollMsg)
ON_MESSAGE(WM_MOUSEWHEEL, &CAddFriendsTree::OnMouseWheelMsg)
ON_MESSAGE(WM_KEYDOWN, &CAddFriendsTree::OnKeyDownMsg)
ON_MESSAGE(WM_SIZE, &CAddFriendsTree::OnSizeMsg)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_MESSAGE(WM_RBUTTONDOWN, &CAddFriendsTree::OnRButtonDownMsg)
ON_MESSAGE(CAddFriendsTree::WM_AFT_ROW_BUTTON, &CAddFriendsTree::OnRowButtonMsg)
ON_MESSAGE(CAddFriendsTree::WM_AFT_REQUEST_PICTURE, &CAddFriendsTree::OnRequestUserImage)
ON_MESSAGE(CAddFriendsTree::WM_AFT_PICTURE_READY, &CAddFriendsTree::OnUserImageReady)
ON_MESSAGE(WM_DESTROY, &CAddFriendsTree::OnDestroyMsg)
END_MESSAGE_MAP()

CAddFriendsTree::CAddFriendsTree(QWidget* parent) : win::ui::Window(parent), m_pUsers(new CAddFriendsUsers)
{
    ModifyStyle(0, WS_VSCROLL);
    m_DefaultPicture.LoadPngResource(nullptr, kDefaultPicture);
    m_DoneMark.LoadPngResource(nullptr, kDoneMark);
    m_Spinner.LoadPngResource(nullptr, kSpinnerStrip);
    m_GroupArrows.LoadPngResource(nullptr, kGroupArrows);
}

CAddFriendsTree::~CAddFriendsTree()
{
    LogWrite(LOG_SITE_NAMED("addf", u"AddFriendsTree", LOG_INFO), u"CAddFriendsTree::~CAddFriendsTree()");
    // Late replies are dropped; the spinner stops.
    m_SendEmailUsage.Abort();
    m_RemoveFriendUsage.Abort();
    m_SpinnerTimeout.KillTimer();
    m_SpinnerRows.clear();
    if (!IsDestroyed())
        DestroyWindow();
    m_pHover = nullptr;
    m_Selected.clear();
    m_Items.clear();
    m_Roots.clear();
    m_DefaultPicture.Destroy();
    m_DoneMark.Destroy();
    m_Spinner.Destroy();
    m_GroupArrows.Destroy();
}

void CAddFriendsTree::Init(BOOL paintVisibleOnly)
{
    m_bPaintVisibleOnly = paintVisibleOnly;
    if (IsDestroyed())
        return;
    SkinScrollbars_Install(&m_Scroll, this);
    if (GetPropW(GetSafeHwnd(), kSkinScrollProperty)) {
        m_Scroll.vert.style = 2;
        SendMessage(WM_NCPAINT, 1, 0);
    }
}

// ---- Rows -------------------------------------------------------------------------------------------

bool CAddFriendsTree::IsRow(const AddFriendsTreeItem* row) const
{
    if (!row)
        return false;
    for (const auto& item : m_Items)
        if (item.get() == row)
            return true;
    return false;
}

AddFriendsTreeItem* CAddFriendsTree::InsertRow(std::unique_ptr<AddFriendsTreeItem> row, AddFriendsTreeItem* parent)
{
    AddFriendsTreeItem* r = row.get();
    r->handle = r;
    r->parent = parent;
    r->selectedList = &m_Selected;
    m_Items.push_back(std::move(row));
    if (parent) {
        parent->children.push_back(r);
        ++parent->childCount;
    } else {
        m_Roots.push_back(r);
    }
    // Indexed: a person row under its person, a new group in the group index, a message as the text.
    if (r->kind == AddFriendsTreeItem::KIND_PERSON && r->user) {
        CObjPtr<CAFItemIndex> index = m_ItemIndex.Lookup(r->user->GetKey());
        if (!index) {
            index = new CAFItemIndex;
            index->m_pUser = r->user;
            m_ItemIndex.SetAt(r->user->GetKey(), index);
        }
        index->m_Rows.push_back(r);
    } else if (r->kind == AddFriendsTreeItem::KIND_GROUP) {
        if (!m_GroupIndex.Lookup(r->name)) {
            CObjPtr<CAFGroupIndex> group(new CAFGroupIndex);
            group->m_sName = r->name;
            group->m_bAddAll = r->state == AddFriendsTreeItem::STATE_ADD_ALL ? 1 : 0;
            m_GroupIndex.SetAt(r->name, group);
        }
    } else if (r->kind == AddFriendsTreeItem::KIND_MESSAGE) {
        m_sMessageText = r->name;
    }
    return r;
}

void CAddFriendsTree::OnDeleteItem(AddFriendsTreeItem* row)
{
    if (row->kind == AddFriendsTreeItem::KIND_PERSON && row->user) {
        if (const CObjPtr<CAFItemIndex> index = m_ItemIndex.Lookup(row->user->GetKey()))
            std::erase(index->m_Rows, row);
    } else if (row->kind == AddFriendsTreeItem::KIND_GROUP) {
        if (const CObjPtr<CAFGroupIndex> group = m_GroupIndex.Lookup(row->name))
            std::erase(group->m_Rows, row);
        if (auto it = m_GroupMap.find(row->name); it != m_GroupMap.end() && it->second == row)
            m_GroupMap.erase(it);
    }
    m_Selected.remove(row);
    for (auto& button : row->buttons)
        button.reset();
    row->user = nullptr;
    if (m_pHover == row)
        m_pHover = nullptr;
    if (m_pLastClicked == row)
        m_pLastClicked = nullptr;
}

void CAddFriendsTree::DeleteRow(AddFriendsTreeItem* row)
{
    if (!IsRow(row))
        return;
    while (!row->children.empty())
        DeleteRow(row->children.back());
    if (row->parent) {
        std::erase(row->parent->children, row);
        if (row->parent->childCount > 0)
            --row->parent->childCount;
    } else {
        std::erase(m_Roots, row);
    }
    OnDeleteItem(row);
    m_Items.remove_if([row](const std::unique_ptr<AddFriendsTreeItem>& p) { return p.get() == row; });
}

void CAddFriendsTree::DeleteAllRows()
{
    while (!m_Roots.empty())
        DeleteRow(m_Roots.back());
}

AddFriendsTreeItem* CAddFriendsTree::FindGroup(const std::u16string& name) const
{
    auto it = m_GroupMap.find(name);
    return it == m_GroupMap.end() ? nullptr : it->second;
}

bool CAddFriendsTree::FindOrCreateGroup(const std::u16string& name, AddFriendsTreeItem** row, BOOL serviceUsers)
{
    if (name.empty())
        return false;
    if (AddFriendsTreeItem* found = FindGroup(name)) {
        if (row)
            *row = found;
        return true;
    }
    if (m_GroupMap.empty())
        Init(FALSE);
    auto group = std::make_unique<AddFriendsTreeItem>();
    group->kind = AddFriendsTreeItem::KIND_GROUP;
    group->name = name;
    group->state = m_bAddAllOffered && serviceUsers ? AddFriendsTreeItem::STATE_ADD_ALL : AddFriendsTreeItem::STATE_IDLE;
    group->empty = 1;
    group->expanded = 1;
    AddFriendsTreeItem* made = InsertRow(std::move(group), nullptr);
    m_GroupMap[name] = made;
    if (row)
        *row = made;
    return true;
}

std::unique_ptr<AddFriendsTreeItem> CAddFriendsTree::NewPersonRow(CAddFriendsUser* user, const std::u16string& group)
{
    auto row = std::make_unique<AddFriendsTreeItem>();
    row->kind = AddFriendsTreeItem::KIND_PERSON;
    row->name = group;
    row->user = user;
    row->buttons[AddFriendsTreeItem::SLOT_MAIN] = std::make_unique<CSystemButton>(SharedStrip(kMainStrip), false);
    row->buttons[AddFriendsTreeItem::SLOT_SPINNER] = std::make_unique<CSystemButton>(SharedStrip(kSpinnerStrip), false);
    row->buttons[AddFriendsTreeItem::SLOT_DONE] = std::make_unique<CSystemButton>(SharedStrip(kDoneMark), false);
    row->buttons[AddFriendsTreeItem::SLOT_REMOVE] = std::make_unique<CSystemButton>(SharedStrip(kRemoveStrip), false);
    return row;
}

bool CAddFriendsTree::AddUser(CAddFriendsUser* user, const std::u16string& group)
{
    if (!user)
        return false;
    m_pUsers->SetAt(user->GetKey(), CObjPtr<CAddFriendsUser>(user));
    const bool made = AddUserToGroup(user, group);
    if (!m_bBulkInsert)
        PostScrollUpdate();
    return made;
}

bool CAddFriendsTree::AddUserToGroup(CAddFriendsUser* user, const std::u16string& group)
{
    AddFriendsTreeItem* g = nullptr;
    if (!user || !FindOrCreateGroup(group, &g, user->m_bServiceUser))
        return false;
    bool made = false;
    if (!IsUserInGroup(user, group)) {
        InsertRow(NewPersonRow(user, group), g);
        made = true;
        // The group's first child opens the group.
        if (g->expanded && g->childCount == 1)
            g->expanded = 1;
    }
    g->empty = 0;
    return made;
}

bool CAddFriendsTree::AddUserNoGroup(CAddFriendsUser* user)
{
    try {
        if (!user)
            return false;
        if (!GetUserRows(user).empty())
            return true;
        InsertRow(NewPersonRow(user, std::u16string()), nullptr);
        if (!m_bBulkInsert)
            PostScrollUpdate();
        return true;
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("addf", u"AddFriendsTree", LOG_ERROR), u"CAddFriendsTree::AddUserNoGroup()");
        return false;
    }
}

void CAddFriendsTree::AddMessageRow(const std::u16string& text, const std::u16string& group)
{
    AddFriendsTreeItem* g = FindGroup(group);
    if (!g)
        return;
    auto row = std::make_unique<AddFriendsTreeItem>();
    row->kind = AddFriendsTreeItem::KIND_MESSAGE;
    row->name = text;
    InsertRow(std::move(row), g);
    g->empty = 1;
}

void CAddFriendsTree::BeginUpdate()
{
    m_bBulkInsert = 1;
    setUpdatesEnabled(false);
}

void CAddFriendsTree::EndUpdate(const std::u16string& group, const std::u16string& message)
{
    if (!group.empty())
        if (AddFriendsTreeItem* g = FindGroup(group); g && g->childCount == 0) {
            m_sMessageGroup = group;
            AddMessageRow(message, group);
        }
    setUpdatesEnabled(true);
    m_bBulkInsert = 0;
    PostScrollUpdate();
}

void CAddFriendsTree::ResetUsers() { m_pUsers = new CAddFriendsUsers; }

void CAddFriendsTree::Clear()
{
    m_ItemIndex.RemoveAll();
    ClearSelection();
    m_pHover = nullptr;
    m_pLastClicked = nullptr;
    Invalidate();
    m_GroupMap.clear();
    ResetUsers();
    DeleteAllRows();
    PostScrollUpdate();
}

bool CAddFriendsTree::Matches(const CAddFriendsUser& user, const std::u16string& lowered)
{
    if (contact_text::ToLower(TrimLeft(user.m_sDisplayName)).find(lowered) != std::u16string::npos)
        return true;
    // A case-sensitive prefix of the key; a key shorter than the filter is no match.
    const std::u16string& key = user.GetKey();
    return key.size() >= lowered.size() && key.compare(0, lowered.size(), lowered) == 0;
}

void CAddFriendsTree::Filter(const std::u16string& text)
{
    m_bFilterActive = !text.empty();
    std::vector<std::pair<std::u16string, DWORD>> groups;
    for (const auto& [name, group] : m_GroupIndex.Entries())
        groups.emplace_back(group->m_sName, group->m_bAddAll);
    m_sFilterText = text;
    const std::u16string lowered = contact_text::ToLower(contact_text::Trim(text));
    setUpdatesEnabled(false);
    DeleteAllRows();
    m_GroupMap.clear();
    for (const auto& [name, addAll] : groups)
        FindOrCreateGroup(name, nullptr, addAll);
    if (!m_sMessageText.empty() && !m_sMessageGroup.empty())
        AddMessageRow(m_sMessageText, m_sMessageGroup);
    for (const auto& [key, user] : m_pUsers->Entries())
        if (lowered.empty() || Matches(*user, lowered))
            AddUser(user.Get(), user->m_sGroupName);
    setUpdatesEnabled(true);
    Invalidate();
    m_pLastClicked = nullptr;
}

bool CAddFriendsTree::IsOwnOrContact(const std::u16string& key)
{
    if (const CObjPtr<CGUIUser> user = GetUserDirectory().Lookup(contact_text::ToLower(key)); user && user->IsContact())
        return true;
    return key == GetSignedInUserNameOfModel();
}

std::vector<AddFriendsTreeItem*> CAddFriendsTree::GetUserRows(const CAddFriendsUser* user) const
{
    if (!user)
        return {};
    const CObjPtr<CAFItemIndex> index = m_ItemIndex.Lookup(user->GetKey());
    return index ? index->m_Rows : std::vector<AddFriendsTreeItem*>();
}

bool CAddFriendsTree::IsUserInGroup(const CAddFriendsUser* user, const std::u16string& group) const
{
    for (const AddFriendsTreeItem* row : GetUserRows(user))
        if (row->parent && row->parent->kind == AddFriendsTreeItem::KIND_GROUP && row->parent->name == group)
            return true;
    return false;
}

bool CAddFriendsTree::IsShown(const AddFriendsTreeItem* row) const
{
    for (const AddFriendsTreeItem* p = row->parent; p; p = p->parent)
        if (!p->expanded)
            return false;
    return true;
}

RECT CAddFriendsTree::GetRowRect(const AddFriendsTreeItem* row) const
{
    const RECT c = GetClientRect();
    int top = 0;
    // Rows in display order: each root, then its children while it is open.
    for (const AddFriendsTreeItem* root : m_Roots) {
        if (root == row)
            return RECT{c.left, top, c.right, top + root->Height()};
        top += root->Height();
        if (!root->expanded)
            continue;
        for (const AddFriendsTreeItem* child : root->children) {
            if (child == row)
                return RECT{c.left, top, c.right, top + child->Height()};
            top += child->Height();
        }
    }
    return RECT{};
}

int CAddFriendsTree::GetContentHeight() const
{
    int height = 0;
    for (const AddFriendsTreeItem* root : m_Roots) {
        height += root->Height();
        if (root->expanded)
            for (const AddFriendsTreeItem* child : root->children)
                height += child->Height();
    }
    return height;
}

AddFriendsTreeItem* CAddFriendsTree::RowAtPoint(POINT client) const
{
    const POINT content{client.x, client.y + m_nScrollY};
    for (const AddFriendsTreeItem* root : m_Roots) {
        std::vector<const AddFriendsTreeItem*> rows{root};
        if (root->expanded)
            rows.insert(rows.end(), root->children.begin(), root->children.end());
        for (const AddFriendsTreeItem* row : rows) {
            const RECT r = GetRowRect(row);
            if (PtInRect(&r, content.x, content.y))
                return const_cast<AddFriendsTreeItem*>(row);
        }
    }
    return nullptr;
}

void CAddFriendsTree::SelectRow(AddFriendsTreeItem* row, bool select)
{
    if (!IsRow(row))
        return;
    row->selected = select ? 1 : 0;
    m_Selected.remove(row);
    if (select)
        m_Selected.push_front(row);
}

void CAddFriendsTree::ClearSelection()
{
    for (AddFriendsTreeItem* row : m_Selected)
        if (IsRow(row))
            row->selected = 0;
    m_Selected.clear();
}

void CAddFriendsTree::SetHoverRow(AddFriendsTreeItem* row)
{
    m_pHover = IsRow(row) ? row : nullptr;
    Invalidate();
}

std::u16string CAddFriendsTree::GetGroupTitle(const AddFriendsTreeItem* group) const
{
    if (!m_bFilterActive)
        return group->name;
    return win::FormatW(u"%s - Found (%d)", group->name.c_str(), group->empty ? 0 : static_cast<int>(group->childCount));
}

const BitmapCore& CAddFriendsTree::GetUserPicture(CAddFriendsUser* user)
{
    if (user && !user->m_Picture.IsEmpty())
        return user->m_Picture;
    if (user && !m_pPictureUser && !user->m_sPictureUrl.empty() && !IsDestroyed()) {
        m_pPictureUser = user;
        PostMessage(WM_AFT_REQUEST_PICTURE, 0, 0);
    }
    return m_DefaultPicture;
}

RECT CAddFriendsTree::GetRowButtonRect(const AddFriendsTreeItem* row, int index) const
{
    if (!row)
        return RECT{};
    const RECT r = GetRowRect(row);
    if (index == AddFriendsTreeItem::SLOT_ADD_ALL) {
        HDC screen = win::ui::GetDC(nullptr);
        CDCEx measure(screen);
        GdiTFont font(u"Arial", 12, 4);
        const std::u16string text = Tr(u"Add all");
        const SIZE size = measure.MeasureText(text.c_str(), static_cast<int>(text.size()), font);
        win::ui::ReleaseDC(nullptr, screen);
        return RECT{r.right - size.cx - 17, r.top + 3, r.right - 12, r.top + 3 + size.cy};
    }
    if (row->kind != AddFriendsTreeItem::KIND_PERSON || index < 0 || index >= AddFriendsTreeItem::kButtons ||
        !row->buttons[index])
        return RECT{};
    switch (index) {
    case AddFriendsTreeItem::SLOT_MAIN: {
        const int w = row->buttons[0]->GetWidth(), h = row->buttons[0]->GetHeight();
        return RECT{r.right - w - 12, r.top + 16, r.right - 12, r.top + 16 + h};
    }
    case AddFriendsTreeItem::SLOT_SPINNER:
        return RECT{r.right - 59, r.top + 16, r.right - 30, r.top + 45};
    case AddFriendsTreeItem::SLOT_DONE: {
        const int w = m_DoneMark.GetWidth(), h = m_DoneMark.GetHeight();
        return RECT{r.right - w - 30, r.top + 16, r.right - 30, r.top + 16 + h};
    }
    case AddFriendsTreeItem::SLOT_REMOVE: {
        const int w = row->buttons[4]->GetWidth(), h = row->buttons[4]->GetHeight();
        return RECT{r.right - w - 1, r.top + 2, r.right - 1, r.top + 2 + h};
    }
    default:
        return RECT{};
    }
}

// ---- Painting ---------------------------------------------------------------------------------------

bool CAddFriendsTree::CornerInClient(const RECT& row) const
{
    const RECT c = GetClientRect();
    const int top = row.top - m_nScrollY, bottom = row.bottom - m_nScrollY;
    return PtInRect(&c, row.left, top) || PtInRect(&c, row.left, bottom);
}

LRESULT CAddFriendsTree::OnPaintMsg(WPARAM, LPARAM)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    m_bPainted = true;
    const RECT client = GetClientRect();
    RECT area = client;
    area.bottom = area.top + std::max<int>(RectHeight(client), GetContentHeight()) + 1;
    {
        CMemDcAuto mem(dc, &area);
        if (HDC m = mem.GetSafeHdc()) {
            SetViewportOrgEx(m, 0, -m_nScrollY, nullptr);
            CDCEx out(m);
            out.FillSolidRect(kBack, area);
            for (AddFriendsTreeItem* root : std::vector<AddFriendsTreeItem*>(m_Roots))
                if (!m_bPaintVisibleOnly || CornerInClient(GetRowRect(root)))
                    DrawItem(m, root);
            SetViewportOrgEx(m, 0, 0, nullptr);
        }
    }
    EndPaint(GetSafeHwnd(), &ps);
    return 0;
}

void CAddFriendsTree::DrawRowLines(HDC dc, const RECT& r)
{
    CDCEx out(dc);
    GdiTPen white(0xFFFFFF, 1), grey(0xF1F1F1, 1);
    out.DrawLine(white, POINT{r.left, r.top}, POINT{r.right, r.top});
    out.DrawLine(grey, POINT{r.left, r.bottom - 1}, POINT{r.right, r.bottom - 1});
}

void CAddFriendsTree::DrawItem(HDC dc, AddFriendsTreeItem* row)
{
    try {
        if (!IsRow(row) || (row->parent && !row->parent->expanded))
            return;
        CDCEx out(dc);
        const RECT r = GetRowRect(row);
        SetBkMode(dc, TRANSPARENT);
        switch (row->kind) {
        case AddFriendsTreeItem::KIND_GROUP:
            out.FillSolidRect(kHover, r);
            DrawGroup(dc, row, r);
            break;
        case AddFriendsTreeItem::KIND_PERSON:
            if (row == m_pHover) {
                out.FillSolidRect(kHover, r);
                if (m_bShowRemoveButtons && row->state == AddFriendsTreeItem::STATE_IDLE && row->buttons[4]) {
                    const RECT b = GetRowButtonRect(row, AddFriendsTreeItem::SLOT_REMOVE);
                    row->buttons[4]->Draw(dc, false, b.left, b.top);
                }
            } else {
                out.FillSolidRect(kBack, r);
            }
            DrawPerson(dc, row, r);
            break;
        case AddFriendsTreeItem::KIND_MESSAGE: {
            out.FillSolidRect(kBack, r);
            GdiTFont font(u"Arial", 11, 0);
            out.DrawPlainText(row->name, font, RECT{r.left + 30, r.top + 13, r.right - 30, r.top + 67},
                              DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX, 0x000000);
            break;
        }
        default:
            break;
        }
        DrawRowLines(dc, r);
        if (row->expanded)
            for (AddFriendsTreeItem* child : std::vector<AddFriendsTreeItem*>(row->children))
                if (CornerInClient(GetRowRect(child)))
                    DrawItem(dc, child);
    } catch (...) {
        LogWrite(DrawItemSite(), u"CAddFriendsTree::DrawItem()");
    }
}

void CAddFriendsTree::DrawGroup(HDC dc, AddFriendsTreeItem* row, const RECT& r)
{
    CDCEx out(dc);
    const int half = m_GroupArrows.GetWidth() / 2;
    if (half > 0)
        m_GroupArrows.DrawPart(dc, r.left + 4, r.top + 6, half, m_GroupArrows.GetHeight(), row->expanded ? 0 : half, 0, half,
                               m_GroupArrows.GetHeight());
    GdiTFont title(u"Arial", 12, 1);
    out.DrawPlainText(GetGroupTitle(row), title, RECT{r.left + half + 8, r.top + 3, r.right - 20, r.bottom - 3},
                      DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX, kGroupTitle);
    if (m_bAddAllOffered && row->state == AddFriendsTreeItem::STATE_ADD_ALL) {
        GdiTFont link(u"Arial", 12, 4);
        out.DrawText(Tr(u"Add all"), link, GetRowButtonRect(row, AddFriendsTreeItem::SLOT_ADD_ALL),
                     DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, row->empty ? kAddAllGrey : kAddAll);
    }
}

void CAddFriendsTree::DrawPerson(HDC dc, AddFriendsTreeItem* row, const RECT& r)
{
    CAddFriendsUser* user = row->user.Get();
    if (!user)
        return;
    CDCEx out(dc);
    const BitmapCore& picture = GetUserPicture(user);
    if (!picture.IsEmpty())
        picture.Draw(dc, r.left + 10, r.top + 11, 38, 38);
    const int mainWidth = row->buttons[0] ? row->buttons[0]->GetWidth() : 0;
    GdiTFont bold(u"Arial", 11, 1), plain(u"Arial", 11, 0);
    const RECT nameRect{r.left + 57, r.top + 13, r.right - mainWidth - 17, r.top + 31};
    out.DrawPlainText(user->m_sDisplayName, bold, nameRect, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX, kName);
    const RECT second{r.left + 57, r.top + 34, r.right - mainWidth - 17, r.top + 52};
    const int source = user->m_nSource;
    if (!user->m_bServiceUser &&
        (source == AFS_TWITTER || source == AFS_GMAIL || source == AFS_YAHOO || source == AFS_OUTLOOK)) {
        if (!user->m_sShownId.empty())
            out.DrawPlainText(user->m_sShownId, plain, second, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX,
                              kDetails);
    } else {
        if (!user->m_sShownId.empty()) {
            const SIZE name = out.MeasureText(user->m_sDisplayName.c_str(), static_cast<int>(user->m_sDisplayName.size()), bold);
            const std::u16string id = win::FormatW(u"( %s )", user->m_sShownId.c_str());
            out.DrawPlainText(id, bold, RECT{nameRect.left + name.cx + 8, nameRect.top, nameRect.right, nameRect.bottom},
                              DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX, kShownId);
        }
        std::u16string details;
        for (const std::u16string* part : {&user->m_sLocation, &user->m_sGender, &user->m_sBirthday})
            if (!part->empty())
                details += (details.empty() ? u"" : u" , ") + *part;
        out.DrawPlainText(details, plain, second, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX, kDetails);
    }
    switch (row->state) {
    case AddFriendsTreeItem::STATE_IDLE:
        DrawRowButton(dc, row);
        break;
    case AddFriendsTreeItem::STATE_ADDING: {
        const RECT s = GetRowButtonRect(row, AddFriendsTreeItem::SLOT_SPINNER);
        if (!m_Spinner.IsEmpty())
            m_Spinner.DrawPart(dc, s.left, s.top, 29, 29, static_cast<int>(row->spinnerFrame) * 29, 0, 29, 29);
        break;
    }
    case AddFriendsTreeItem::STATE_DONE: {
        const RECT d = GetRowButtonRect(row, AddFriendsTreeItem::SLOT_DONE);
        m_DoneMark.DrawAt(dc, d.left, d.top);
        break;
    }
    default:
        break;
    }
}

void CAddFriendsTree::DrawRowButton(HDC dc, AddFriendsTreeItem* row)
{
    if (!row || !row->buttons[0] || !row->user)
        return;
    const RECT b = GetRowButtonRect(row, AddFriendsTreeItem::SLOT_MAIN);
    row->buttons[0]->Draw(dc, false, b.left, b.top);
    CDCEx out(dc);
    const std::u16string add = Tr(u"Add"), invite = Tr(u"Invite");
    const bool service = row->user->m_bServiceUser != 0;
    const std::u16string& caption = service ? add : invite;
    int height = 13;
    {
        GdiTFont probe(u"Arial", 13, 0);
        const int widest = std::max(out.MeasureText(add.c_str(), static_cast<int>(add.size()), probe).cx,
                                    out.MeasureText(invite.c_str(), static_cast<int>(invite.size()), probe).cx);
        if (RectWidth(b) < widest)
            height = 10;
    }
    if (!service && i18n::Locale::Get().GetLanguageCode(true) == u"ru")
        height = 9;
    GdiTFont font(u"Arial", height, 0);
    out.DrawText(caption, font, b, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, 0xFFFFFF);
}

// ---- Scrolling --------------------------------------------------------------------------------------

void CAddFriendsTree::PostScrollUpdate()
{
    if (!IsDestroyed())
        PostMessage(WM_AFT_UPDATE_SCROLL, 0, 0);
}

LRESULT CAddFriendsTree::OnUpdateScroll(WPARAM, LPARAM)
{
    const RECT c = GetClientRect();
    const int page = RectHeight(c);
    const int content = GetContentHeight();
    const int maximum = page >= content ? page - 1 : content;
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    win::ui::GetScrollInfo(GetSafeHwnd(), SB_VERT, &si);
    SCROLLINFO set;
    set.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    set.nMin = 0;
    set.nMax = maximum;
    set.nPage = static_cast<UINT>(std::max(page, 0));
    set.nPos = std::max(0, std::min(si.nPos, maximum - page + 1));
    win::ui::SetScrollInfo(GetSafeHwnd(), SB_VERT, &set, TRUE);
    m_nScrollY = set.nPos;
    Invalidate();
    return 0;
}

LRESULT CAddFriendsTree::OnVScrollMsg(WPARAM wParam, LPARAM)
{
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    win::ui::GetScrollInfo(GetSafeHwnd(), SB_VERT, &si);
    int pos = si.nPos;
    switch (LOWORD(wParam)) {
    case SB_LINEUP:
        pos -= kLine;
        break;
    case SB_LINEDOWN:
        pos += kLine;
        break;
    case SB_PAGEUP:
        pos -= static_cast<int>(si.nPage);
        break;
    case SB_PAGEDOWN:
        pos += static_cast<int>(si.nPage);
        break;
    case SB_THUMBTRACK:
        pos = si.nTrackPos;
        break;
    case SB_TOP:
        pos = si.nMin;
        break;
    case SB_BOTTOM:
        pos = si.nMax;
        break;
    default:
        break;
    }
    // Within the range as the system's bars keep it: the last position shows the last page.
    const int last = std::max(si.nMin, si.nMax - std::max(static_cast<int>(si.nPage) - 1, 0));
    pos = std::clamp(pos, si.nMin, last);
    SCROLLINFO set;
    set.fMask = SIF_POS;
    set.nPos = pos;
    win::ui::SetScrollInfo(GetSafeHwnd(), SB_VERT, &set, TRUE);
    const int now = win::ui::GetScrollPos(GetSafeHwnd(), SB_VERT);
    if (now != m_nScrollY) {
        const int old = m_nScrollY;
        m_nScrollY = now;
        Invalidate();
        ScrollWindow(0, old - now);
    }
    return 0;
}

LRESULT CAddFriendsTree::OnMouseWheelMsg(WPARAM wParam, LPARAM)
{
    const auto delta = static_cast<int16_t>(HIWORD(wParam));
    SendMessage(WM_VSCROLL, delta < 0 ? SB_LINEDOWN : SB_LINEUP, 0);
    return 0;
}

LRESULT CAddFriendsTree::OnKeyDownMsg(WPARAM key, LPARAM lParam)
{
    int code = -1;
    switch (key) {
    case kVkPrior:
        code = SB_PAGEUP;
        break;
    case kVkNext:
        code = SB_PAGEDOWN;
        break;
    case kVkEnd:
        code = SB_BOTTOM;
        break;
    case kVkHome:
        code = SB_TOP;
        break;
    case kVkUp:
        code = SB_LINEUP;
        break;
    case kVkDown:
        code = SB_LINEDOWN;
        break;
    case VK_RETURN:
        return 0;
    default:
        if (key == 'A' && (GetKeyState(VK_CONTROL) & 0x8000))
            return 0;
        return DefWindowProc(WM_KEYDOWN, key, lParam);
    }
    SendMessage(WM_VSCROLL, static_cast<WPARAM>(code), 0);
    return 0;
}

LRESULT CAddFriendsTree::OnSizeMsg(WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = DefWindowProc(WM_SIZE, wParam, lParam);
    if (m_bPainted)
        Invalidate();
    return result;
}
