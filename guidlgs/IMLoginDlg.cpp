#include "guidlgs/IMLoginDlg.h"

#include "runtime/Log.h"

#include <cstdlib>

#define IMLOGIN_LOG(level) LOG_SITE_NAMED("velm", u"IMLoginDlg", level)

void CIMLoginDlg::PrepareConnectionTimer()
{
    KillTimer(IDT_GET_INTERNET_CONNECTION);
    UINT delay = 2000;
    if (!m_bResumedFromStandby) {
        const double r = std::rand() % 32768;
        delay = static_cast<UINT>(r / 32767.0 * (double(m_dwReconnectMs) - 1000.0) + 1000.0 + 300000.0);
    }
    m_nConnectionTimerDelay = delay;
    LogWrite(IMLOGIN_LOG(LOG_INFO), u"CIMLoginDlg::PrepareConnectionTimer() - calling timer with %ld miliseconds",
             long(delay));
    SetTimer(IDT_GET_INTERNET_CONNECTION, delay);
}
