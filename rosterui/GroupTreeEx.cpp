#include "rosterui/GroupTreeEx.h"

#include "guiutils/MemDc.h"
#include "platform/ui/KeyState.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

using namespace win::ui;

BEGIN_MESSAGE_MAP(CGroupTreeEx, win::ui::Dialog)
ON_MESSAGE(WM_TREEHOST_UPDATE, &CGroupTreeEx::OnTreeHostUpdate)
ON_MESSAGE(WM_GROUPTREE_CHANGED, &CGroupTreeEx::OnUserHasChangedStatus)
ON_MESSAGE(WM_VSCROLL, &CGroupTreeEx::OnVScrollMsg)
ON_MESSAGE(WM_SIZE, &CGroupTreeEx::OnSizeMsg)
ON_MESSAGE(WM_ERASEBKGND, &CGroupTreeEx::OnEraseBkgndMsg)
ON_MESSAGE(WM_DESTROY, &CGroupTreeEx::OnDestroyMsg)
END_MESSAGE_MAP()

CGroupTreeEx::CGroupTreeEx(BOOL dragDrop, QWidget* parent) : Dialog(parent), m_tree(dragDrop)
{
    // The dialog's one control: the tree, without scroll bars of its own and with rows of any height.
    // The dialog lies inside its panel, not as a window of its own, and stays hidden until its owner
    // shows it.
    setWindowFlags(Qt::Widget);
    hide();
    ModifyStyle(0, WS_CHILD | WS_CLIPCHILDREN);
    m_tree.setParent(this);
    m_tree.SetDlgCtrlID(kTreeId);
    m_tree.ModifyStyle(0, WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_NOSCROLL | TVS_NONEVENHEIGHT);
    m_tree.show();
}

CGroupTreeEx::~CGroupTreeEx()
{
    // The tree may still be told about its host while its rows go.
    m_tree.SetHost(nullptr);
}

BOOL CGroupTreeEx::OnInitDialog()
{
    m_tree.SetHost(this);
    m_tree.PreSubclassWindow();
    Dialog::OnInitDialog();
    SkinScrollbars_Install(&m_scroll, this);
    if (GetPropW(GetSafeHwnd(), kSkinScrollProperty)) {
        m_scroll.vert.style = 2;
        SendMessage(WM_NCPAINT, 1, 0);
    }
    Layout();
    UpdateScrollBar();
    return TRUE;
}

void CGroupTreeEx::RequestUpdate()
{
    if (m_bUpdatePending)
        return;
    m_bUpdatePending = 1;
    PostMessage(WM_TREEHOST_UPDATE, 0, 0);
}

BOOL CGroupTreeEx::KeysAllowed()
{
    const POINT cursor = GetCursorPos();
    const LPARAM at = MAKELPARAM(static_cast<WORD>(cursor.x), static_cast<WORD>(cursor.y));
    if (m_tree.CallProc(WM_NCHITTEST, 0, at) == HTCLIENT)
        return TRUE;
    const LRESULT hit = CallProc(WM_NCHITTEST, 0, at);
    if (hit != HTVSCROLL && hit != HTHSCROLL)
        return TRUE;
    const bool pressed = (GetAsyncKeyState(VK_LBUTTON) & 0x8000) || (GetAsyncKeyState(VK_RBUTTON) & 0x8000);
    return pressed ? FALSE : TRUE;
}

void CGroupTreeEx::Layout()
{
    if (IsDestroyed() || m_tree.IsDestroyed())
        return;
    const RECT client = GetClientRect();
    const QMargins frame = NonClientInsets();
    const int x = client.left - m_nLeftInset;
    m_tree.setGeometry(frame.left() + x, frame.top() + client.top, client.right - x, client.bottom - client.top);
    m_tree.Invalidate();
}

void CGroupTreeEx::UpdateScrollBar()
{
    if (IsDestroyed() || m_tree.IsDestroyed())
        return;
    const RECT treeClient = m_tree.GetClientRect();
    int content = m_tree.GetContentHeight();
    const int page = treeClient.bottom - treeClient.top;
    const int pos = win::ui::GetScrollPos(GetSafeHwnd(), SB_VERT);
    if (content <= page)
        content = page - 1;
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = content;
    si.nPage = static_cast<UINT>(std::max(page, 0));
    si.nPos = std::max(0, std::min(pos, content - page + 1));
    win::ui::SetScrollInfo(GetSafeHwnd(), SB_VERT, &si, TRUE);
    m_tree.m_nScrollY = si.nPos;
}

LRESULT CGroupTreeEx::OnTreeHostUpdate(WPARAM, LPARAM)
{
    m_bUpdatePending = 0;
    if (!m_tree.IsDestroyed()) {
        UpdateScrollBar();
        m_tree.Invalidate();
    }
    return 0;
}

LRESULT CGroupTreeEx::OnUserHasChangedStatus(WPARAM, LPARAM)
{
    try {
        if (Window* parent = GetParentWindow())
            parent->SendMessage(WM_GROUPTREE_CHANGED, 0, 0);
        if (GetMainDlg())
            if (IMainDlgHost* host = GetMainDlgHost())
                host->RefreshContactPane();
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("rstr", u"GroupTreeEx", LOG_ERROR), u"CGroupTreeEx::OnUserHasChangedStatus()");
    }
    return 0;
}

LRESULT CGroupTreeEx::OnVScrollMsg(WPARAM wParam, LPARAM)
{
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    win::ui::GetScrollInfo(GetSafeHwnd(), SB_VERT, &si);
    int pos = si.nPos;
    const int line = static_cast<int16_t>(m_tree.SendMessage(TVM_GETITEMHEIGHT, 0, 0));
    switch (LOWORD(wParam)) {
    case SB_LINEUP:
        pos -= line;
        break;
    case SB_LINEDOWN:
        pos += line;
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
    SCROLLINFO set;
    set.fMask = SIF_POS;
    set.nPos = pos;
    win::ui::SetScrollInfo(GetSafeHwnd(), SB_VERT, &set, TRUE);
    const int now = win::ui::GetScrollPos(GetSafeHwnd(), SB_VERT);
    if (now != m_tree.m_nScrollY) {
        const int old = m_tree.m_nScrollY;
        m_tree.m_nScrollY = now;
        m_tree.Invalidate();
        m_tree.ScrollWindow(0, old - now);
    }
    return 0;
}

LRESULT CGroupTreeEx::OnSizeMsg(WPARAM, LPARAM)
{
    Layout();
    RequestUpdate();
    return 0;
}

LRESULT CGroupTreeEx::OnEraseBkgndMsg(WPARAM wParam, LPARAM)
{
    HDC dc = reinterpret_cast<HDC>(wParam);
    if (!dc)
        return TRUE;
    const RECT client = GetClientRect();
    CMemDcAuto mem(dc, &client);
    if (HDC m = mem.GetSafeHdc()) {
        HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
        FillRect(m, &client, black);
        DeleteObject(black);
    }
    return TRUE;
}

LRESULT CGroupTreeEx::OnDestroyMsg(WPARAM, LPARAM)
{
    if (GetPropW(GetSafeHwnd(), kSkinScrollProperty))
        SkinScrollbars_Uninstall(this);
    // The tree goes with its host, as a child window does: it revokes its drop target and the own list
    // saves its view.
    m_tree.DestroyWindow();
    return 0;
}
