// The holder of an Outlook address-book session (Extended MAPI). This desktop has no MAPI subsystem:
// the library never loads and no session is ever opened here, so the holder stays empty and its log-off
// and clean-up only free what it holds. A session opened elsewhere can be handed to it.
#pragma once

#include "platform/win/WinTypes.h"

// The part of a MAPI session the holder uses.
struct IMAPISession : IUnknown {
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
