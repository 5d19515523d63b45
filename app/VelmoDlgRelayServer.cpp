// The main window's hosted relay server: made and started with the window on the configured ports,
// its listening ports reported to the call manager, its router port mapping started by the sign-in
// reply and again when the local address of the XMPP connection changes.
#include "app/VelmoDlg.h"

#include "platform/win/Text.h"
#include "relayserver/AvsServerPlus.h"
#include "runtime/Log.h"
#include "services/SignInTrace.h"
#include "vcall/VideoCallMgr.h"

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

bool CVelmoDlg::s_bHostRelayServer = true;

void CVelmoDlg::CreateAvsServer()
{
    if (!s_bHostRelayServer)
        return;
    CVideoCallMgr* callMgr = &CallMgr();
    m_pAvsServer = std::make_unique<CAvsServerPlus>(
        Poco::SharedPtr<Velmo::Net::TaskProcessor>(new Velmo::Net::TaskProcessor("CAvsServer", 1)),
        [callMgr](WORD configPort, WORD mainPort, WORD udpPort) { callMgr->SetLocalPorts(configPort, mainPort, udpPort); });
    m_pAvsServer->Start();
}

void CVelmoDlg::EnablePortMapping(bool useRouterLibrary)
{
    if (!m_pAvsServer || sign_in_trace::PortMappingOff())
        return;
    m_pAvsServer->SetUseRouterLibrary(useRouterLibrary);
    m_pAvsServer->EnablePortMapping(true);
}

void CVelmoDlg::SetIPInternal(const std::u16string& address)
{
    m_strIPInternal = address;
    CallMgr().SetAddress(address, false);
    LogWrite(VELMODLG_LOG(LOG_INFO), u"SetIPInternal: %s", address.c_str());
    if (m_pAvsServer)
        m_pAvsServer->ChangeLocalAddress(win::Utf16ToUtf8(address));
}
