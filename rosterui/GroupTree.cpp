#include "rosterui/GroupTree.h"

#include "guiutils/MemDc.h"
#include "model/MFCMgr.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/GuiLoop.h"
#include "rosterui/GroupTreeEx.h"
#include "runtime/Log.h"
#include "services/SignInTrace.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <memory>

using namespace win::ui;

#define TREE_LOG(level) LOG_SITE_NAMED("rstr", u"GroupTree", level)

HTREEITEM CGroupTree::s_hLastGroupItem = nullptr;

BEGIN_MESSAGE_MAP(CGroupTree, win::ui::TreeCtrl)
ON_MESSAGE(WM_GROUPTREE_SORT, &CGroupTree::OnSortItems)
ON_MESSAGE(WM_GROUPTREE_REGROUP, &CGroupTree::OnRegroup)
ON_MESSAGE(OCM_NOTIFY, &CGroupTree::OnReflectedNotify)
ON_MESSAGE(WM_GROUPTREE_USER_CHANGED, &CGroupTree::OnUserChangedPosted)
ON_MESSAGE(WM_DESTROY, &CGroupTree::OnDestroyMsg)
ON_MESSAGE(WM_ERASEBKGND, &CGroupTree::OnEraseBkgndMsg)
ON_MESSAGE(WM_PAINT, &CGroupTree::OnPaintMsg)
ON_MESSAGE(WM_NCCALCSIZE, &CGroupTree::OnNcCalcSizeMsg)
ON_MESSAGE(WM_KEYDOWN, &CGroupTree::OnKeyDownMsg)
ON_MESSAGE(WM_CHAR, &CGroupTree::OnCharMsg)
ON_MESSAGE(WM_MOUSEWHEEL, &CGroupTree::OnMouseWheelMsg)
VELMO_ON_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
VELMO_ON_MOUSE(WM_LBUTTONUP, OnLButtonUp)
VELMO_ON_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
VELMO_ON_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
VELMO_ON_MOUSE(WM_RBUTTONDBLCLK, OnRButtonDblClk)
VELMO_ON_MOUSE(WM_MOUSEMOVE, OnMouseMove)
ON_MESSAGE(WM_GROUPTREE_BUTTON, &CGroupTree::OnSpecialButton)
ON_MESSAGE(WM_GROUPTREE_FIT_ROWS, &CGroupTree::OnFitRows)
ON_MESSAGE(WM_SIZE, &CGroupTree::OnSizeMsg)
ON_MESSAGE(WM_SELECTFILES_ADDFILES, &CGroupTree::OnDropFiles)
ON_MESSAGE(WM_VC_DROPUSERS, &CGroupTree::OnDropUsers)
END_MESSAGE_MAP()

CGroupTree::CGroupTree(BOOL dragDrop) : m_spUsers(new CGUIUsers), m_bDragDrop(dragDrop) { LoadPictures(); }

CGroupTree::~CGroupTree()
{
    // Before any member goes: a change announced on another thread may still be calling OnNotify.
    DetachAll();
    // A tree deleted without its window's destruction message still gives its drop target back.
    if (m_pDropTarget)
        Revoke();
    // The records are freed through the deletion notifications while this class is still whole.
    DeleteAllItems();
}

// ---- contact changes ------------------------------------------------------------------------------

namespace {

struct PostedChange {
    CObjPtr<CGUIUser> user;
    DWORD kinds = 0;
};

bool OnGuiThread()
{
    IGuiLoop* loop = ProcessGuiLoop();
    return !loop || loop->IsGuiThread();
}

} // namespace

void CGroupTree::OnNotify(CEvtBase* event)
{
    CObjPtr<CEvtBase> hold(event);
    if (event)
        event->ReleaseObj(); // the holder keeps the reference the delivery gave
    if (!event || event->GetType() != CEvtUserChange::kType)
        return;
    auto* user = dynamic_cast<CGUIUser*>(event->GetSubject());
    if (!user)
        return;
    const DWORD kinds = static_cast<CEvtUserChange*>(event)->GetKinds();
    if (!OnGuiThread()) {
        // The control is the GUI thread's: the change is handled there, in order with the others.
        auto change = std::make_shared<PostedChange>();
        change->user = CObjPtr<CGUIUser>(user);
        change->kinds = kinds;
        ::win::PostMessagePayload(GetSafeHwnd(), WM_GROUPTREE_USER_CHANGED, 0, change);
        return;
    }
    ApplyChange(user, kinds);
}

LRESULT CGroupTree::OnUserChangedPosted(WPARAM, LPARAM)
{
    auto change = ::win::CurrentPayloadAs<PostedChange>();
    if (change && change->user)
        ApplyChange(change->user.Get(), change->kinds);
    return 0;
}

void CGroupTree::ApplyChange(CGUIUser* user, DWORD kinds)
{
    try {
        CObjPtr<CGUIUser> keep(user);
        CObjPtr<CGUIUser> self = GetSignedInUser();
        const std::u16string jid = user->GetJid();
        if (self && self->GetJid() == jid)
            return;
        bool refile = kinds == 0 || (kinds & USER_CHANGE_GROUP) != 0;
        if ((kinds & USER_CHANGE_STATUS) && (m_nGroupBy == 0 || (kinds & USER_CHANGE_NAME)))
            refile = true;
        if (m_bCompact)
            refile = false;
        if (refile) {
            CObjPtr<CGUIUsers> mostFrequent;
            if (m_bShowMostFrequent)
                mostFrequent = CMFCMgr::GetTopContacts();
            RemoveUser(user, FALSE);
            AddUser(user, mostFrequent.Get());
            PostSort();
        } else {
            std::list<HTREEITEM> rows;
            GetUserItems(user, rows);
            for (HTREEITEM h : rows) {
                RECT r{};
                if (GetItemRect(h, &r)) {
                    r.top -= m_nScrollY;
                    r.bottom -= m_nScrollY;
                    InvalidateRect(&r);
                }
            }
        }
        const LPARAM id = reinterpret_cast<LPARAM>(jid.c_str());
        if (Window* parent = GetParentWindow())
            parent->SendMessage(WM_GROUPTREE_CHANGED, kinds, id);
        Window* second = m_pHost ? m_pHost->GetParentWindow() : GetParentWindow();
        if (second)
            second->SendMessage(WM_GROUPTREE_CHANGED, kinds, id);
    } catch (...) {
        LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::OnNotify() - failed to notify tree");
    }
}

// ---- indexes --------------------------------------------------------------------------------------

HTREEITEM CGroupTree::InsertIndexedItem(const TVINSERTSTRUCTW& insert)
{
    if (insert.hParent && insert.hParent != TVI_ROOT)
        if (CGroupTreeItem* parent = GetRecord(insert.hParent))
            ++parent->m_nChildren;
    HTREEITEM h = InsertItem(insert);
    if (!h)
        return nullptr;
    auto* record = (insert.item.mask & TVIF_PARAM) ? reinterpret_cast<CGroupTreeItem*>(insert.item.lParam) : nullptr;
    if (!record)
        return h;
    record->m_hItem = h;
    if (record->m_spUser) {
        CGUIUser* user = record->m_spUser.Get();
        const std::u16string key = user->GetUserName();
        CObjPtr<CItemIndex>& index = m_itemIndex[key];
        if (!index) {
            index = CObjPtr<CItemIndex>(new CItemIndex);
            index->m_spUser = record->m_spUser;
            const int type = user->GetUserType();
            if (type == USER_REGULAR)
                ++m_nAccountUsers;
            else if (type == USER_FACEBOOK)
                ++m_nFacebookUsers;
        }
        index->m_items.push_front(h);
    } else {
        CObjPtr<CGroupIndex>& index = m_groupIndex[record->m_strGroup];
        if (!index) {
            index = CObjPtr<CGroupIndex>(new CGroupIndex);
        }
        index->m_items.push_front(h);
    }
    return h;
}

void CGroupTree::UnindexItem(HTREEITEM item) { UnindexItem(item, GetRecord(item)); }

void CGroupTree::UnindexItem(HTREEITEM item, const CGroupTreeItem* record)
{
    if (record) {
        if (record->m_spUser) {
            CGUIUser* user = record->m_spUser.Get();
            auto it = m_itemIndex.find(user->GetUserName());
            if (it != m_itemIndex.end()) {
                it->second->m_items.remove(item);
                if (it->second->m_items.empty()) {
                    const int type = user->GetUserType();
                    m_itemIndex.erase(it);
                    if (type == USER_REGULAR)
                        --m_nAccountUsers;
                    else if (type == USER_FACEBOOK)
                        --m_nFacebookUsers;
                }
            }
        } else {
            auto it = m_groupIndex.find(record->m_strGroup);
            if (it != m_groupIndex.end()) {
                it->second->m_items.remove(item);
                if (it->second->m_items.empty())
                    m_groupIndex.erase(it);
            }
        }
    }
    m_selection.remove(item);
}

void CGroupTree::DeleteIndexedItem(HTREEITEM item)
{
    if (HTREEITEM parent = GetParentItem(item))
        if (CGroupTreeItem* record = GetRecord(parent))
            --record->m_nChildren;
    UnindexItem(item);
    DeleteItem(item);
}


LRESULT CGroupTree::OnReflectedNotify(WPARAM, LPARAM lParam)
{
    const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(lParam);
    if (!nm || nm->hdr.code != TVN_DELETEITEM)
        return 0;
    HTREEITEM h = nm->itemOld.hItem;
    auto* record = reinterpret_cast<CGroupTreeItem*>(nm->itemOld.lParam); // the row's item data
    UnindexItem(h, record);
    if (record) {
        if (!record->m_spUser) {
            auto it = m_groupMap.find(record->m_strGroup);
            if (it != m_groupMap.end() && it->second == record)
                m_groupMap.erase(it);
        }
        DeleteItemButtons(record);
        SetItemData(h, 0);
        delete record;
    }
    if (m_hAnchor == h)
        m_hAnchor = nullptr;
    if (m_hCaret == h)
        m_hCaret = nullptr;
    m_hHot = nullptr;
    return 0;
}

void CGroupTree::GetUserItems(CGUIUser* user, std::list<HTREEITEM>& items) const
{
    if (!user)
        return;
    auto it = m_itemIndex.find(user->GetUserName());
    if (it != m_itemIndex.end())
        items.insert(items.end(), it->second->m_items.begin(), it->second->m_items.end());
}

void CGroupTree::GetUsersItems(CGUIUsers* users, std::list<HTREEITEM>& items) const
{
    if (!users)
        return;
    CriticalSectionLock lock(users->Lock());
    const size_t count = users->GetCount();
    for (size_t i = 0; i < count; ++i)
        if (CObjPtr<CGUIUser> user = users->GetAt(i))
            GetUserItems(user.Get(), items);
}

void CGroupTree::GetGroupItems(std::list<HTREEITEM>& items) const
{
    for (const auto& [name, index] : m_groupIndex)
        items.insert(items.end(), index->m_items.begin(), index->m_items.end());
}

BOOL CGroupTree::IsUserInGroup(CGUIUser* user, const std::u16string& group)
{
    if (!user)
        return FALSE;
    if (m_noted)
        return m_noted->rows.count(user->GetUserName() + u'\n' + group) ? TRUE : FALSE;
    const auto it = m_itemIndex.find(user->GetUserName());
    if (it == m_itemIndex.end())
        return FALSE;
    for (HTREEITEM h : it->second->m_items) {
        const CGroupTreeItem* parent = GetRecord(GetParentItem(h));
        if (parent && parent->m_strGroup == group)
            return TRUE;
    }
    return FALSE;
}

BOOL CGroupTree::IsGroupShown(const std::u16string& name) const { return m_groupMap.count(name) ? TRUE : FALSE; }

// ---- host and parent ------------------------------------------------------------------------------

Window* CGroupTree::ReportWindow() const { return m_pHost ? m_pHost->GetParentWindow() : GetParentWindow(); }

void CGroupTree::PostSort()
{
    if (m_bSortPending)
        return;
    m_bSortPending = 1;
    PostMessage(WM_GROUPTREE_SORT, 0, 0);
}

void CGroupTree::PostHostUpdate()
{
    // While drawing is off a regroup waits for its sort, whose handler asks for the update itself.
    if (m_pHost && IsRedrawOn())
        m_pHost->RequestUpdate();
}

LRESULT CGroupTree::OnRegroup(WPARAM wParam, LPARAM)
{
    SetGroupBy(static_cast<int>(wParam), FALSE, TRUE);
    return 0;
}

LRESULT CGroupTree::OnDestroyMsg(WPARAM, LPARAM)
{
    try {
        if (m_bDragDrop)
            Revoke();
        if (m_wFlags & TREE_OWN_LIST)
            SaveViewSettings();
        UnadviseAllUsers();
        m_spUsers->RemoveAll();
        if (m_ToolTip.IsCreated())
            m_ToolTip.DelTool(1);
    } catch (...) {
        LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::OnDestroy()");
    }
    return 0;
}

// ---- painting -------------------------------------------------------------------------------------

void CGroupTree::PaintFrame(HDC dc, const RECT& client)
{
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const int content = GetContentHeight();
    RECT fill{client.left, 0, client.right, std::max(height, content) + 1 + m_nScrollY};
    HBRUSH brush = CreateSolidBrush(RGB(0x1A, 0x1A, 0x1A));
    FillRect(dc, &fill, brush);
    DeleteObject(brush);
    DrawRows(dc, client);
    sign_in_trace::ListPainted();
    QPainter* painter = win::gdi::PreparePainter(dc);
    if (!painter)
        return;
    for (int i = 0; i < 12; ++i) {
        painter->setPen(QColor(2 * i, 2 * i, 2 * i, 255 - 21 * i));
        const int bottom = height + m_nScrollY - i;
        painter->drawLine(client.left, bottom, client.left + width - 1, bottom);
        if (m_nScrollY != 0) {
            const int top = client.top + m_nScrollY + i;
            painter->drawLine(client.left, top, client.left + width - 1, top);
        }
    }
}

LRESULT CGroupTree::OnPaintMsg(WPARAM, LPARAM)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    m_bPainted = TRUE;
    const RECT client = GetClientRect();
    const int height = client.bottom - client.top;
    RECT area = client;
    area.bottom = area.top + std::max(height, GetContentHeight()) + 1;
    {
        CMemDcAuto mem(dc, &area);
        if (HDC m = mem.GetSafeHdc()) {
            SetViewportOrgEx(m, 0, -m_nScrollY, nullptr);
            PaintFrame(m, client);
            SetViewportOrgEx(m, 0, 0, nullptr);
        }
    }
    EndPaint(GetSafeHwnd(), &ps);
    return 0;
}

LRESULT CGroupTree::OnNcCalcSizeMsg(WPARAM wParam, LPARAM lParam)
{
    // A compact flat list never shows a vertical bar; the default frame is left as it is.
    if (m_bCompact && m_nViewMode == 3)
        ModifyStyle(WS_VSCROLL, 0);
    return DefWindowProc(WM_NCCALCSIZE, wParam, lParam);
}
