// The holder of an Outlook address-book session (Extended MAPI), and the MAPI interfaces. This desktop has no MAPI subsystem:
// the library never loads and no session is ever opened here, so the holder stays empty and its log-off
// and clean-up only free what it holds. A session opened elsewhere can be handed to it.
#pragma once

#include "platform/win/WinTypes.h"

// The parts of Extended MAPI that the holder and the address-book reader use, in MAPI's call shapes.
inline constexpr ULONG PT_LONG = 0x0003, PT_STRING8 = 0x001E, PT_UNICODE = 0x001F, PT_BINARY = 0x0102;
inline constexpr ULONG PropType(ULONG tag) { return tag & 0xFFFF; }
inline constexpr ULONG PropId(ULONG tag) { return tag >> 16; }

struct SBinary {
    ULONG cb;
    BYTE* lpb;
};

union PropValueData {
    LONG l;
    ULONG ul;
    char* lpszA;
    WCHAR* lpszW;
    SBinary bin;
    int64_t li;
};

struct SPropValue {
    ULONG ulPropTag;
    ULONG dwAlignPad;
    PropValueData Value;
};

struct SRow {
    ULONG ulAdrEntryPad;
    ULONG cValues;
    SPropValue* lpProps;
};

// A row set as MAPI allocates it: `cRows` rows follow one another from aRow.
struct SRowSet {
    ULONG cRows;
    SRow aRow[1];
};

struct IMAPITable : IUnknown {
    virtual HRESULT GetRowCount(ULONG flags, ULONG* count) = 0;
    virtual HRESULT QueryRows(LONG rowCount, ULONG flags, SRowSet** rows) = 0;
};

struct IMAPIContainer : IUnknown {
    virtual HRESULT GetContentsTable(ULONG flags, IMAPITable** table) = 0;
};

struct IAddrBook : IUnknown {
    virtual HRESULT OpenEntry(ULONG entryIdSize, const BYTE* entryId, const IID* iid, ULONG flags, ULONG* objectType,
                              IUnknown** opened) = 0;
    virtual HRESULT GetSearchPath(ULONG flags, SRowSet** searchPath) = 0;
};

struct IMAPISession : IUnknown {
    virtual HRESULT OpenAddressBook(ULONG_PTR uiParam, const IID* iid, ULONG flags, IAddrBook** addressBook) = 0;
    virtual HRESULT Logoff(ULONG_PTR uiParam, ULONG flags, ULONG reserved) = 0;
};

class CMAPIHelper {
public:
    CMAPIHelper() = default;
    // Logs off, runs the library's clean-up when it was initialised, and frees the library.
    ~CMAPIHelper();
    CMAPIHelper(const CMAPIHelper&) = delete;
    CMAPIHelper& operator=(const CMAPIHelper&) = delete;

    // Takes a reference to an open session.
    void Attach(IMAPISession* session, bool loggedOn);
    // Logs the session off when it is logged on, then releases it. A failure is logged.
    void Logoff();

    bool HasSession() const { return m_pSession != nullptr; }
    bool IsLoggedOn() const { return m_bLoggedOn != 0; }

private:
    IMAPISession* m_pSession = nullptr;
    BOOL m_bInitialized = FALSE;
    BOOL m_bLoggedOn = FALSE;
    void* m_hModule = nullptr;              // the MAPI library: never loaded here
    void (*m_pfnUninitialize)() = nullptr;  // its clean-up entry
};
