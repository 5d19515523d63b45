#include "guiutils/DropTarget.h"

#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "platform/ui/GuiLoop.h"
#include "platform/ui/Window.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <QPoint>

#define DND_LOG LOG_SITE("guts", LOG_ERROR)

// ---- CDropTargetBinder ---------------------------------------------------------------------------

CDropTargetBinder::CDropTargetBinder() { FormatsInitialize(); }

CDropTargetBinder::~CDropTargetBinder()
{
    // A window normally revokes when it is destroyed; a binder that goes first still stops its
    // target from calling back into it.
    if (m_pDropTarget)
        m_pDropTarget->Detach();
    SetDataObject(nullptr);
    FormatsRelease();
}

void CDropTargetBinder::FormatsInitialize()
{
    try {
        m_pFormats[FORMAT_FILES] = new CFormatDesc(CF_HDROP);
        m_pFormats[FORMAT_USERS] = new CFormatDesc(dropformat::kUsersFormat);
        m_pFormats[FORMAT_SOURCE_STATE] = new CFormatDesc(dropformat::kSourceStateFormat);
        m_bFormatsReady = TRUE;
    } catch (...) {
        m_bFormatsReady = FALSE;
        LogWrite(DND_LOG, u"CDropTargetBinder::FormatsInitialize() Initializing Error");
    }
}

void CDropTargetBinder::FormatsRelease()
{
    for (CFormatDesc*& f : m_pFormats) {
        delete f;
        f = nullptr;
    }
    m_bFormatsReady = FALSE;
}

BOOL CDropTargetBinder::Register(HWND target, HWND scroll)
{
    m_hWnd = target;
    m_hScrollWnd = scroll;
    if (m_pDropTarget) { // registered before: the old target goes
        RevokeDragDrop(target);
        m_pDropTarget->Detach();
        CoLockObjectExternal(m_pDropTarget, FALSE, TRUE);
        m_pDropTarget->Release();
    }
    m_pDropTarget = new CDropTarget(this);
    CoLockObjectExternal(m_pDropTarget, TRUE, FALSE);
    RegisterDragDrop(target, m_pDropTarget);
    OnRegistered();
    return TRUE;
}

BOOL CDropTargetBinder::Revoke()
{
    if (m_pDropTarget) {
        RevokeDragDrop(m_hWnd);
        m_hWnd = nullptr;
        m_pDropTarget->Detach();
        CoLockObjectExternal(m_pDropTarget, FALSE, TRUE);
        m_pDropTarget->Release();
        m_pDropTarget = nullptr;
    }
    return TRUE;
}

void CDropTargetBinder::SetDataObject(IDataObject* data)
{
    if (data)
        data->AddRef();
    if (m_pDataObject)
        m_pDataObject->Release();
    m_pDataObject = data;
}

bool CDropTargetBinder::Offers(UINT format) const
{
    if (!m_pDataObject || format == 0)
        return false;
    FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return m_pDataObject->QueryGetData(&f) == S_OK;
}

bool CDropTargetBinder::HasFormat(UINT format) const { return Offers(format); }

bool CDropTargetBinder::HasFormatNamed(const std::u16string& name) const
{
    return m_pDataObject && Offers(RegisterClipboardFormatW(name));
}

bool CDropTargetBinder::HasFormatAt(int index) const
{
    if (!m_bFormatsReady || index < 0 || index > 2 || !m_pFormats[index] || !m_pFormats[index]->m_bEnabled)
        return false;
    return Offers(m_pFormats[index]->GetFormat());
}

template <class Parse> bool CDropTargetBinder::ReadFormat(int index, Parse&& parse)
{
    if (!m_bFormatsReady || !m_pDataObject || !m_pFormats[index])
        return false;
    FORMATETC f{m_pFormats[index]->GetFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (m_pDataObject->QueryGetData(&f) != S_OK)
        return false;
    STGMEDIUM medium;
    if (m_pDataObject->GetData(&f, &medium) != S_OK)
        return false;
    const SIZE_T size = GlobalSize(medium.hGlobal);
    const void* block = medium.tymed == TYMED_HGLOBAL ? GlobalLock(medium.hGlobal) : nullptr;
    if (!block) {
        GlobalUnlock(medium.hGlobal);
        ReleaseStgMedium(&medium);
        return false;
    }
    parse(medium.hGlobal, static_cast<const BYTE*>(block), static_cast<size_t>(size));
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return true;
}

bool CDropTargetBinder::GetDroppedFiles(CStorageFiles* files)
{
    CObjPtr<CStorageFiles> hold(files);
    if (!files)
        return false;
    return ReadFormat(FORMAT_FILES, [files](HGLOBAL drop, const BYTE*, size_t) {
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            WCHAR name[260] = {};
            DragQueryFileW(drop, i, name, 260);
            files->m_lstFiles.emplace_back(name);
        }
    });
}

bool CDropTargetBinder::GetDroppedUsers(CStorageUsers* users)
{
    CObjPtr<CStorageUsers> hold(users);
    if (!users)
        return false;
    return ReadFormat(FORMAT_USERS, [users](HGLOBAL, const BYTE* block, size_t size) {
        users->m_bRead = FALSE;
        dropformat::ReadUsersBlock(block, size, *users);
        users->m_bRead = TRUE;
    });
}

bool CDropTargetBinder::GetDroppedSourceState(CStorageSourceState* state)
{
    CObjPtr<CStorageSourceState> hold(state);
    if (!state)
        return false;
    return ReadFormat(FORMAT_SOURCE_STATE, [state](HGLOBAL, const BYTE* block, size_t size) {
        dropformat::ReadSourceStateBlock(block, size, state->m_dwState);
    });
}

void CDropTargetBinder::SetAcceptPresence(BOOL accept, int presence)
{
    switch (presence) {
    case PRESENCE_BUSY: m_bAccept[ACCEPT_BUSY] = accept; break;
    case PRESENCE_ONLINE: m_bAccept[ACCEPT_ONLINE] = accept; break;
    case PRESENCE_INVISIBLE: m_bAccept[ACCEPT_INVISIBLE] = accept; break;
    case PRESENCE_AWAY: m_bAccept[ACCEPT_AWAY] = accept; break;
    case PRESENCE_UNKNOWN: m_bAccept[ACCEPT_PHONEBOOK] = accept; break;
    default: m_bAccept[ACCEPT_OFFLINE] = accept; break;
    }
}

BOOL CDropTargetBinder::GetAcceptPresence(int presence) const
{
    switch (presence) {
    case PRESENCE_OFFLINE_UNSEEN:
    case PRESENCE_OFFLINE: return m_bAccept[ACCEPT_OFFLINE];
    case PRESENCE_BUSY: return m_bAccept[ACCEPT_BUSY];
    case PRESENCE_ONLINE: return m_bAccept[ACCEPT_ONLINE];
    case PRESENCE_INVISIBLE: return m_bAccept[ACCEPT_INVISIBLE];
    case PRESENCE_AWAY: return m_bAccept[ACCEPT_AWAY];
    case PRESENCE_UNKNOWN: return m_bAccept[ACCEPT_PHONEBOOK];
    default: return FALSE;
    }
}

DWORD CDropTargetBinder::OnDragEnter(DWORD keyState, int x, int y)
{
    DWORD effect = DROPEFFECT_NONE;
    CanDrop(keyState, x, y, effect);
    return effect;
}

DWORD CDropTargetBinder::OnDragOver(DWORD keyState, int x, int y)
{
    DWORD effect = DROPEFFECT_NONE;
    CanDrop(keyState, x, y, effect);
    return effect;
}

void CDropTargetBinder::OnDragLeave() {}

DWORD CDropTargetBinder::OnDrop(DWORD, int, int)
{
    if (!m_bFormatsReady || !m_pFormats[FORMAT_USERS]->m_bEnabled || !HasFormatAt(FORMAT_USERS))
        return DROPEFFECT_NONE;
    CObjPtr<CStorageUsers> users(new CStorageUsers);
    if (!GetDroppedUsers(users.Get()) || !IsWindow(m_hWnd))
        return DROPEFFECT_NONE;
    // The message owns one reference: released after its window handled it, or when it is dropped
    // with a window that went before delivery.
    users->AddRefObj();
    std::shared_ptr<void> payload(users.Get(), [](void* p) { static_cast<CStorageUsers*>(p)->ReleaseObj(); });
    if (!win::PostMessagePayload(m_hWnd, WM_VC_DROPUSERS, 0, std::move(payload)))
        return DROPEFFECT_NONE;
    return DROPEFFECT_COPY;
}

bool CDropTargetBinder::CanDrop(DWORD, int, int, DWORD& effect)
{
    effect = DROPEFFECT_NONE;
    if (!m_bFormatsReady || !m_pFormats[FORMAT_USERS]->m_bEnabled || !HasFormatAt(FORMAT_USERS))
        return false;
    CObjPtr<CStorageUsers> users(new CStorageUsers);
    if (!GetDroppedUsers(users.Get()))
        return false;
    if (!GetMainDlg())
        return false;
    bool counts = false;
    for (const std::u16string& id : users->m_lstIds) {
        CObjPtr<CGUIUser> user = MainDlgUserById(id);
        if (!user)
            continue;
        if (GetAcceptPresence(user->m_nPresence) || (m_bAcceptPushReachable && user->IsMobilePushReachable())) {
            counts = true;
            break;
        }
    }
    if (!counts)
        return false;
    effect = DROPEFFECT_COPY;
    return true;
}

void CDropTargetBinder::OnRegistered()
{
    m_pFormats[FORMAT_USERS]->m_bEnabled = TRUE;
    m_pFormats[FORMAT_FILES]->m_bEnabled = FALSE;
    m_pFormats[FORMAT_SOURCE_STATE]->m_bEnabled = FALSE;
    m_bAccept[ACCEPT_ONLINE] = m_bAccept[ACCEPT_BUSY] = m_bAccept[ACCEPT_AWAY] = TRUE;
    m_bAccept[ACCEPT_INVISIBLE] = m_bAccept[ACCEPT_OFFLINE] = TRUE;
    m_bAccept[ACCEPT_PHONEBOOK] = FALSE;
}

// ---- Auto-scroll ---------------------------------------------------------------------------------

namespace {

constexpr int kScrollZone = 30;
constexpr UINT kScrollPeriod = 200;

// One drag at a time: the state, the list it scrolls and the thread timer that drives it.
struct AutoScrollState {
    int state = 0;
    HWND scroll = nullptr;
    UINT_PTR timer = 0;
};

AutoScrollState& AutoScrollOf()
{
    static AutoScrollState s; // GUI thread only
    return s;
}

void KillScrollTimer()
{
    AutoScrollState& s = AutoScrollOf();
    if (s.timer)
        if (win::ui::IGuiLoop* loop = win::ui::ProcessGuiLoop())
            loop->KillTimer(0, s.timer);
    s.timer = 0;
}

void StartScrollTimer()
{
    AutoScrollState& s = AutoScrollOf();
    if (win::ui::IGuiLoop* loop = win::ui::ProcessGuiLoop())
        s.timer = loop->SetTimer(0, 0, kScrollPeriod, [](UINT_PTR) { CDropTargetBinder::AutoScrollTimerProc(); });
}

} // namespace

int CDropTargetBinder::GetAutoScrollState() { return AutoScrollOf().state; }

void CDropTargetBinder::AutoScroll(const POINTL* point)
{
    if (!m_hScrollWnd)
        return;
    win::ui::Window* window = win::ui::Window::FromHandle(m_hWnd);
    if (!window)
        return;
    const RECT client = window->GetClientRect();
    AutoScrollState& s = AutoScrollOf();
    if (point) {
        const POINT p = window->ScreenToClient(POINT{point->x, point->y});
        const bool across = p.x >= client.left && p.x < client.right;
        const bool top = across && p.y >= client.top && p.y < client.top + kScrollZone;
        const bool bottom = across && p.y >= client.bottom - kScrollZone && p.y < client.bottom;
        if (top) {
            if (s.state == 0 || s.state == 3 || s.state == 4) {
                KillScrollTimer();
                s.scroll = m_hScrollWnd;
                s.state = 1;
                StartScrollTimer();
            }
            return;
        }
        if (bottom) {
            if (s.state == 0 || s.state == 1 || s.state == 2) {
                KillScrollTimer();
                s.scroll = m_hScrollWnd;
                s.state = 3;
                StartScrollTimer();
            }
            return;
        }
    }
    KillScrollTimer();
    s.state = 0;
    s.scroll = nullptr;
}

void CDropTargetBinder::AutoScrollTimerProc()
{
    AutoScrollState& s = AutoScrollOf();
    switch (s.state) {
    case 1:
    case 3:
        KillScrollTimer();
        s.state = s.state == 1 ? 2 : 4;
        StartScrollTimer();
        break;
    case 2:
        PostMessageW(s.scroll, WM_VSCROLL, SB_LINEUP, 0);
        break;
    case 4:
        PostMessageW(s.scroll, WM_VSCROLL, SB_LINEDOWN, 0);
        break;
    default:
        KillScrollTimer();
        s.scroll = nullptr;
        break;
    }
}

// ---- CDropTarget ---------------------------------------------------------------------------------

CDropTarget::CDropTarget(CDropTargetBinder* binder) : m_pBinder(binder) {}

CDropTarget::~CDropTarget() { m_pBinder = nullptr; }

HRESULT CDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect)
{
    DWORD e = DROPEFFECT_NONE;
    if (m_pBinder) {
        m_pBinder->AutoScroll(&pt);
        m_pBinder->SetDataObject(data);
        e = m_pBinder->OnDragEnter(keyState, pt.x, pt.y);
    }
    if (effect)
        *effect = e;
    return S_OK;
}

HRESULT CDropTarget::DragOver(DWORD keyState, POINTL pt, DWORD* effect)
{
    DWORD e = DROPEFFECT_NONE;
    if (m_pBinder) {
        m_pBinder->AutoScroll(&pt);
        e = m_pBinder->OnDragOver(keyState, pt.x, pt.y);
    }
    if (effect)
        *effect = e;
    return S_OK;
}

HRESULT CDropTarget::DragLeave()
{
    if (m_pBinder) {
        m_pBinder->AutoScroll(nullptr);
        m_pBinder->OnDragLeave();
        m_pBinder->SetDataObject(nullptr);
    }
    return S_OK;
}

HRESULT CDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect)
{
    DWORD e = DROPEFFECT_NONE;
    if (m_pBinder) {
        m_pBinder->AutoScroll(nullptr);
        m_pBinder->SetDataObject(data);
        e = m_pBinder->OnDrop(keyState, pt.x, pt.y);
        m_pBinder->SetDataObject(nullptr);
    }
    if (effect)
        *effect = e;
    return S_OK;
}
