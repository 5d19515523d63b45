#include "AddInviteDlgs/MAPIHelper.h"

#include "runtime/Log.h"

CMAPIHelper::~CMAPIHelper()
{
    try {
        Logoff();
        if (m_bInitialized && m_pfnUninitialize)
            m_pfnUninitialize();
        m_bInitialized = FALSE;
    } catch (...) {
        LogWrite(LOG_SITE("guts", LOG_ERROR), u"CMAPIHelper::~CMAPIHelper()");
    }
    // Nothing to free: the library is never loaded on this desktop.
    m_hModule = nullptr;
}

void CMAPIHelper::Attach(IMAPISession* session, bool loggedOn)
{
    Logoff();
    if (session)
        session->AddRef();
    m_pSession = session;
    m_bLoggedOn = session && loggedOn;
}

void CMAPIHelper::Logoff()
{
    if (!m_pSession)
        return;
    try {
        if (m_bLoggedOn) {
            m_pSession->Logoff(0, 0, 0);
            m_bLoggedOn = FALSE;
        }
    } catch (...) {
        LogWrite(LOG_SITE("guts", LOG_ERROR), u"CMAPIHelper::Logoff()");
    }
    IMAPISession* session = m_pSession;
    m_pSession = nullptr;
    m_bLoggedOn = FALSE;
    try {
        session->Release();
    } catch (...) {
        LogWrite(LOG_SITE("guts", LOG_ERROR), u"CMAPIHelper::Logoff()");
    }
}
