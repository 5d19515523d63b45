// The drop side of contact drag and drop. A window that takes drops mixes in CDropTargetBinder,
// registers itself when it exists (Register) and revokes when it is destroyed (Revoke); it overrides
// the binder's handlers to choose what it accepts and what a drop does. By default a window takes
// dragged contacts whose presence it accepts and gets them posted as WM_VC_DROPUSERS. A binder with
// a scroll window scrolls that list while a drag hovers within 30 pixels of its top or bottom edge.
// GUI thread only.
#pragma once

#include "guiutils/DropStorage.h"
#include "platform/ui/DragDrop.h"
#include "platform/ui/Messages.h"

#include "platform/win/ComObject.h"
#include <string>

// One format a binder takes: a predefined number, or a name registered at each use; disabled
// formats count as absent.
class CFormatDesc {
public:
    explicit CFormatDesc(UINT format) : m_bNamed(FALSE), m_nFormat(format) {}
    explicit CFormatDesc(const char16_t* name) : m_bNamed(TRUE), m_sName(name ? name : u"") {}

    UINT GetFormat() const { return m_bNamed ? RegisterClipboardFormatW(m_sName) : m_nFormat; }

    BOOL m_bNamed = FALSE;
    BOOL m_bEnabled = FALSE;
    UINT m_nFormat = 0;
    std::u16string m_sName;
};

class CDropTarget;

class CDropTargetBinder {
public:
    enum FormatIndex { FORMAT_FILES = 0, FORMAT_USERS = 1, FORMAT_SOURCE_STATE = 2 };
    // The presence values (as contacts carry them) whose contacts a window may accept.
    enum AcceptPresence { ACCEPT_ONLINE, ACCEPT_BUSY, ACCEPT_AWAY, ACCEPT_INVISIBLE, ACCEPT_OFFLINE, ACCEPT_PHONEBOOK, ACCEPT_COUNT };

    CDropTargetBinder();
    virtual ~CDropTargetBinder();
    CDropTargetBinder(const CDropTargetBinder&) = delete;
    CDropTargetBinder& operator=(const CDropTargetBinder&) = delete;

    // Registers `target` for drops; `scroll` (or null) is the list that scrolls while a drag hovers
    // near the edges. TRUE.
    BOOL Register(HWND target, HWND scroll);
    // Ends drops on the window. TRUE.
    BOOL Revoke();

    bool HasFormat(UINT format) const;
    bool HasFormatNamed(const std::u16string& name) const;
    bool HasFormatAt(int index) const;

    bool GetDroppedFiles(CStorageFiles* files);
    bool GetDroppedUsers(CStorageUsers* users);
    bool GetDroppedSourceState(CStorageSourceState* state);

    // Presence 1 busy, 2 online, 3 invisible, 4 away, 5 phone-book entry; any other value the offline flag.
    void SetAcceptPresence(BOOL accept, int presence);
    // 0 and -1 read the offline flag, 1 to 5 their own; any other value is not accepted.
    BOOL GetAcceptPresence(int presence) const;

    // The window's handlers (key state MK_*, x and y in screen coordinates), each answering a drop effect.
    virtual DWORD OnDragEnter(DWORD keyState, int x, int y);
    virtual DWORD OnDragOver(DWORD keyState, int x, int y);
    virtual void OnDragLeave();
    virtual DWORD OnDrop(DWORD keyState, int x, int y);
    virtual bool CanDrop(DWORD keyState, int x, int y, DWORD& effect);
    virtual void OnRegistered();

    // Auto-scroll with a screen point, or stopped (null).
    void AutoScroll(const POINTL* point);
    // The auto-scroll's process-wide state: 0 idle, 1 arming up, 2 scrolling up, 3 arming down,
    // 4 scrolling down; and its timer's tick (the timer posts one line to the scroll window).
    static int GetAutoScrollState();
    static void AutoScrollTimerProc();

    // The current drag's data object (one reference held from drag enter to leave, and during a drop).
    IDataObject* GetDataObject() const { return m_pDataObject; }
    void SetDataObject(IDataObject* data);

    HWND m_hWnd = nullptr;
    CDropTarget* m_pDropTarget = nullptr;
    CFormatDesc* m_pFormats[3] = {};
    BOOL m_bFormatsReady = FALSE;
    BOOL m_bAccept[ACCEPT_COUNT] = {};
    HWND m_hScrollWnd = nullptr;
    BOOL m_bAcceptPushReachable = FALSE;

protected:
    void FormatsInitialize();
    void FormatsRelease();

private:
    bool Offers(UINT format) const;
    // Asks for the descriptor's format and hands the locked block to `parse`.
    template <class Parse> bool ReadFormat(int index, Parse&& parse);

    IDataObject* m_pDataObject = nullptr;
};

// The registered target: turns the drag's calls into the binder's handlers, with auto-scroll.
class CDropTarget final : public ComObject<IDropTarget> {
public:
    explicit CDropTarget(CDropTargetBinder* binder); // count 1

    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT DragOver(DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;

    // The binder is forgotten when it revokes; later calls answer no effect.
    void Detach() { m_pBinder = nullptr; }

private:
    ~CDropTarget() override;
    CDropTargetBinder* m_pBinder;
};
