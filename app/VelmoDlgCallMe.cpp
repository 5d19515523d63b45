// The call-me link of the signed-in user: enabled on the service when the sign-in reply gave it
// disabled, and announced to the user or shown by the running call.
#include "app/ModuleWindows.h"
#include "app/VCallHostsRegistrar.h"
#include "app/VelmoDlg.h"

#include "runtime/Log.h"
#include "services/SoapMethods.h"
#include "vcall/VideoCallMgr.h"

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

bool CVelmoDlg::IsCallShown()
{
    CModuleCallWindow* call = m_pModules ? m_pModules->callWindow.get() : nullptr;
    const bool callWindowUp = call && call->HasWindow() && call->Window();
    const bool shown = (m_pCallHosts && IsCallActive()) || callWindowUp;
    // While the desktop is shared the side bar stands in for the call window.
    return shown && !(call && call->IsSideBarOpen());
}

LRESULT CVelmoDlg::OnEnableCallMeLink(WPARAM, LPARAM)
{
    const bool callShown = IsCallShown();
    CIMLoginDlg* login = m_pLoginDlg.get();
    if (login && login->m_strCallMeEnable == u"0") {
        // Marked enabled before the reply, so that a second request sends nothing.
        login->m_strCallMeEnable = u"1";
        SOAPUtils::CallMe::CInput_SetCallMeParams request;
        SOAPUtils::CSoapElement& callme = request.Group("callme");
        callme["pwd"] = login->m_strCallMePassword;
        callme["enable"] = std::u16string(u"1");
        m_callMe.m_usage.Init(GUID{});
        request.Send(&m_callMe, SOAPUtils::COwner{m_callMe.m_usage});
    } else if (!callShown) {
        ShowModule(MODULE_CALL_NOTIFICATION, nullptr, u"", nullptr, kCallMeNotificationKind, u"", 0);
    }
    if (callShown)
        CallMgr().GetRenderMgr().StartSkypeCall();
    return 0;
}

void CVelmoDlg::CCallMe::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    if (CModuleCallWindow* call = m_dlg.m_pModules ? m_dlg.m_pModules->callWindow.get() : nullptr;
        call && call->HasWindow() && m_dlg.m_pLoginDlg)
        call->SetCallMeLink(m_dlg.m_pLoginDlg->m_strCallMeLink, 1);
    if (!m_dlg.IsCallShown())
        m_dlg.ShowModule(MODULE_CALL_NOTIFICATION, nullptr, u"Link enabled", nullptr, kCallMeNotificationKind, u"", 0);
    LogWrite(VELMODLG_LOG(LOG_INFO), u" CVelmoDlg::CCallMe::OnSoapRes ----> enable call me link");
}

void CVelmoDlg::CCallMe::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u" CVelmoDlg::CCallMe::OnWebErr ----> enable call me link failed");
}
