// The reader of the user's Outlook address books through Extended MAPI: it loads the MAPI library at
// run time by name ("MAPI32.DLL"; nothing of MAPI is linked), logs on to the default profile without
// any dialog, walks every container of the address book's search path and collects each plain mail
// user with an SMTP address into an address-book collection, keyed by the address as read. The owner
// runs it on a search thread of its own and may end the walk early with a stop event, which is checked
// before every container, row and recipient. Every buffer MAPI hands out is freed once, on every path.
// Constructed, used once and destroyed on the same thread; at most one at a time (the entry-point
// table is process-wide). Where no MAPI library is registered, nothing loads and the walk answers false.
#pragma once

#include "AddInviteDlgs/AddFriendsUser.h"
#include "AddInviteDlgs/MAPIHelper.h"
#include "platform/win/NamedModules.h"

#include <string>
#include <type_traits>

inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);

// MAPI's flags and property tags the reader uses.
inline constexpr ULONG MAPI_UNICODE = 0x80000000, MAPI_EXTENDED = 0x00000020, MAPI_USE_DEFAULT = 0x00000040,
                       MAPI_TIMEOUT_SHORT = 0x00100000, AB_NO_DIALOG = 0x00000001;
inline constexpr ULONG kMapiLogonFlags = MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_TIMEOUT_SHORT | MAPI_UNICODE;
inline constexpr ULONG PR_ENTRYID = 0x0FFF0102, PR_DISPLAY_TYPE = 0x39000003, PR_DISPLAY_NAME_W = 0x3001001F,
                       PR_ADDRTYPE_W = 0x3002001F, PR_EMAIL_ADDRESS_W = 0x3003001F;
// The interface an address-book entry of the search path is asked for.
inline constexpr IID IID_IMAPIContainer = MakeGuid("0002030B-0000-0000-C000-000000000046");
inline constexpr LONG DT_MAILUSER = 0, DT_DISTLIST = 1, DT_PRIVATE_DISTLIST = 5;

// The seven entry points, as MAPI declares them.
using MAPILOGONEX = HRESULT (*)(ULONG_PTR uiParam, const WCHAR* profile, const WCHAR* password, ULONG flags,
                                IMAPISession** session);
using MAPIFREEBUFFER = ULONG (*)(void* buffer);
using MAPIINITIALIZE = HRESULT (*)(void* init);
using MAPIUNINITIALIZE = void (*)();
using FREEPROWS = void (*)(SRowSet* rows);
using PPROPFINDPROP = SPropValue* (*)(SPropValue* props, ULONG count, ULONG tag);
using LPVALFINDPROP = SPropValue* (*)(ULONG tag, ULONG count, SPropValue* props);

// One buffer MAPI allocated, freed with MAPIFreeBuffer when released (only while MAPI is loaded). A
// row set goes as MAPI made it: each row's property array, then the set.
template <typename T> class MapiBufferPtr {
public:
    MapiBufferPtr() = default;
    ~MapiBufferPtr() { Release(); }
    MapiBufferPtr(const MapiBufferPtr&) = delete;
    MapiBufferPtr& operator=(const MapiBufferPtr&) = delete;

    T** operator&() { return &m_p; }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void Release();

private:
    T* m_p = nullptr;
};

class CMAPIEx2 {
public:
    // `stopEvent` is the owner's manual-reset event (may be null: never stops); not owned.
    explicit CMAPIEx2(HANDLE stopEvent);
    ~CMAPIEx2();
    CMAPIEx2(const CMAPIEx2&) = delete;
    CMAPIEx2& operator=(const CMAPIEx2&) = delete;

    // The walk: true when the search path was walked to its end (even if single containers failed).
    bool GetRecipients(CImportContactUsers* users);
    // One container of the search path: false when stopped or when it could not be read to its end.
    bool HandleEntry(const SRow& row, IAddrBook* addressBook, CImportContactUsers* users);
    // One mail-user row: false when stopped or when the row has no display name.
    bool AddRecipient(const SRow& row, CImportContactUsers* users);

    bool IsLoaded() const { return m_bLoaded != 0; }
    bool IsInitialized() const { return m_bInitialized != 0; }
    // The hub's probe: S_OK when MAPI's entry points load, else REGDB_E_CLASSNOTREG.
    static HRESULT CanRead();

    // The entry points through their wrappers: the failure value when an entry point is missing (or,
    // for log-on, freeing and finding, raised an exception).
    static HRESULT MAPILogonEx(ULONG_PTR uiParam, const WCHAR* profile, const WCHAR* password, ULONG flags,
                               IMAPISession** session);
    static ULONG MAPIFreeBuffer(void* buffer);
    static HRESULT MAPIInitialize(void* init);
    static void MAPIUninitialize();
    static SPropValue* LpValFindProp(ULONG tag, ULONG count, SPropValue* props);
    static bool EntryPointsLoaded();

    // A property of a row as text: a Unicode value as it is, an 8-bit one converted; else empty.
    static std::u16string PropText(const SPropValue* value);

private:
    void LoadEntryPoints();
    bool Stopped() const;

    BOOL m_bInitialized = FALSE;
    BOOL m_bLoaded = FALSE;
    HANDLE m_hStopEvent = nullptr;
    HMODULE m_hLibrary = nullptr;
};

template <typename T> void MapiBufferPtr<T>::Release()
{
    if (m_p && CMAPIEx2::EntryPointsLoaded()) {
        if constexpr (std::is_same_v<T, SRowSet>)
            for (ULONG i = 0; i < m_p->cRows; ++i)
                CMAPIEx2::MAPIFreeBuffer(m_p->aRow[i].lpProps);
        CMAPIEx2::MAPIFreeBuffer(m_p);
    }
    m_p = nullptr;
}
