// What a context does when its connection or a sign-in fails: the failure's layer and code decide
// between a silent reconnect, the proxy prompt, the stored roster, a sign-out with a text on the sign-in
// pane and the social context's delayed reconnect.
#include "im/JabberCtxBase.h"

#include "model/AppHelpers.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "netutils/LayerHttp.h"
#include "netutils/LayerHttpProxyAuth.h"
#include "netutils/LayerHttpsProxy.h"
#include "netutils/LayerJabber.h"
#include "netutils/LayerTls.h"
#include "netutils/LayerXmpp.h"
#include "netutils/NetSocketStream.h"
#include "netutils/Tunnel.h"
#include "platform/net/ConnectivityWatch.h"
#include "runtime/Log.h"
#include "services/HttpEng.h"
#include "services/MainDlg.h"

#define ERR_LOG(level) LOG_SITE_NAMED("velm", u"JabberCtxBase", level)

namespace {

// The layers whose failures are treated as a network failure. The TLS layer reports a failed
// handshake (a certificate for another name, an unknown authority) as a plain HRESULT of the security
// facility, without its interface id: that is a TLS failure too.
bool IsNetworkLayer(const GUID& id, DWORD code)
{
    const bool securityFacility = (code & 0xFFFF0000u) == 0x80090000u;
    return id == NETUtils::INetSocketStream::kIID || id == NETUtils::ITunnelSockStream::kIID ||
           id == NETUtils::ILayerHttp::kIID || id == NETUtils::ILayerHttpProxyAuth::kIID ||
           id == NETUtils::ILayerHttpsProxy::kIID || id == NETUtils::ILayerTls::kIID ||
           id == NETUtils::ILayerJabber::kIID || (id == GUID_NULL && securityFacility);
}

void SignOut() { MainDlgDisconnectAll(GetMainDlg()); }

} // namespace

std::u16string CJabberCtxBase::GetConnectionFailedText(bool wasSignedIn)
{
    return i18n::MsgCatalog::GetText(wasSignedIn ? u"Connection to Velmo was lost" : u"Unable to log in to Velmo");
}

void CJabberCtxBase::SelectPasswordAfterAuthFailure()
{
    if (IMainDlgHost* host = GetMainDlgHost()) {
        host->SetLoginStatus(2);
        host->SelectLoginPassword();
    }
}

bool CJabberCtxBase::IsInternetConnected()
{
    using namespace win::net;
    return (CurrentConnectivity() & (kConnectivityIPv4Local | kConnectivityIPv6Local | kConnectivityIPv4Internet |
                                     kConnectivityIPv6Internet)) != 0;
}

void CJabberCtxBase::HandleLostConnection(bool wasSignedIn)
{
    IMainDlgHost* host = GetMainDlgHost();
    if (!host)
        return;
    if (wasSignedIn) {
        host->SetConnectionLostMark(true);
        host->SetLoginStatus(0);
        if (host->ReconnectWhenOnlineMark() && IsInternetConnected()) {
            host->PostToMainDlg(WM_RELOGIN_NOW, 0, 0);
            host->SetReconnectWhenOnlineMark(false);
        } else {
            host->PrepareConnectionTimer();
        }
        return;
    }
    const int keepLoggedIn = host->KeepMeLoggedInState();
    if (keepLoggedIn >= 2 && keepLoggedIn <= 5)
        host->PrepareConnectionTimer();
    host->SetLoginStatus(1);
}

void CJabberCtxBase::OnGuiError(SYSUtils::IErrorInfoEx* error)
{
    try {
        LogWrite(ERR_LOG(LOG_ERROR), u"Jabber connection failed.");
        IMainDlgHost* host = GetMainDlgHost();
        const bool visible = host && host->IsMainWindowVisible();
        const bool wasSignedIn = host && host->WasSignedIn();
        const bool social = IsSocialContext();
        bool silentReconnect = false;
        bool disconnect = true;
        bool showMessage = true;
        GUID id = GUID_NULL;
        DWORD code = 0;

        if (!error) {
            LogWrite(ERR_LOG(LOG_INFO), u"OnGuiError - error NULL");
            showMessage = false;
            HandleLostConnection(wasSignedIn);
        } else {
            LogWrite(ERR_LOG(LOG_INFO), u"OnGuiError - check if this is a known error.");
            error->GetGUID(id);
            code = static_cast<DWORD>(error->GetHResult());
            if (id == NETUtils::ILayerHttpProxyAuth::kIID && code == NETUtils::kProxyAuthDenied) {
                LogWrite(ERR_LOG(LOG_INFO), u"OnGuiError - IsErrProxyAuthDenied()");
                showMessage = false;
                if (DisplayUiProxyPass()) {
                    LogWrite(ERR_LOG(LOG_INFO), u"OnGuiError - DisplayUiProxyPass()");
                    silentReconnect = true;
                }
            }

            bool networkPath = false;
            if (IsNetworkFailure(error) || IsNetworkLayer(id, code)) {
                networkPath = true;
            } else if (id == NETUtils::ILayerXmpp::kIID && code != NETUtils::XMPP_ERR_CONFLICT) {
                LogWrite(ERR_LOG(LOG_INFO), u"OnGuiError - bErrCommonNet = true");
                networkPath = true;
            } else if (id == NETUtils::ILayerXmpp::kIID) {
                // The account signed in elsewhere.
                disconnect = false;
                showMessage = false;
                if (social) {
                    const std::u16string line = u"OnGuiError - " + m_host;
                    LogWrite(ERR_LOG(LOG_INFO), u"%s", line.c_str());
                    MarkSocialContactsOfflineAndScheduleReconnect();
                } else {
                    LogWrite(ERR_LOG(LOG_INFO), u"OnGuiError - AfxGetMainDlg()->DisconnectAll()");
                    SignOut();
                    if (host)
                        host->SetLoginStatus(4);
                }
            }

            if (networkPath) {
                if (!m_connected && !social) {
                    // Still signing in: the next server candidate, or a proxy.
                    if (!BuildConnectionParams(disconnect)) {
                        LogWrite(ERR_LOG(LOG_INFO), u"OnGuiError - !BuildConnectionParams(bDisconnect)");
                        return;
                    }
                    LogWrite(ERR_LOG(LOG_INFO), u"OnGuiError - bSilentReconnect = true;");
                    silentReconnect = true;
                } else if (!silentReconnect) {
                    disconnect = false;
                    LogWrite(ERR_LOG(LOG_INFO), u"OnGuiError - bDisconnect = false;");
                    showMessage = false;
                    if (social) {
                        if (HasConnected()) {
                            MarkSocialContactsOfflineAndScheduleReconnect();
                        } else {
                            // The attempt failed before its session came up: the next connect asks for
                            // the access token again.
                            FacebookParams& facebook = CGlobalParams::GetInstance()->m_Facebook;
                            facebook.m_sAccessToken.clear();
                            facebook.m_sAppId.clear();
                        }
                    } else {
                        LogWrite(ERR_LOG(LOG_INFO), u"OnGuiError - SetVelmoMode(CVelmoDlg::OM_JABBER_DISCONNECTED");
                        if (host)
                            host->SetVelmoMode(OM_JABBER_DISCONNECTED);
                        if (!m_connected) {
                            LogWrite(ERR_LOG(LOG_INFO),
                                     u"ROSTER WILL BE LOADED FROM LOCAL DATA BASE DUE TO JABBER DISCONNECT ON SIGN IN");
                            LoadRosterFromDB(false);
                        }
                    }
                }
            }

            if (id == NETUtils::ILayerJabber::kIID && code == NETUtils::ILayerJabber::ERR_NOTAUTHORIZED && visible) {
                LogWrite(ERR_LOG(LOG_ERROR), u"OnGuiError - ILayerJabber::ERR_NOTAUTHORIZED");
                disconnect = false;
                SignOut();
                showMessage = false;
                SelectPasswordAfterAuthFailure();
                silentReconnect = false;
            }
        }

        m_connected = 0;
        m_connecting = 0;
        if (silentReconnect) {
            LogWrite(ERR_LOG(LOG_INFO), u"OnGuiError - bSilentReconnect");
            Disconnect(false);
            CObjPtr<CGUIUser> me = GetSignedInUser();
            if (!me)
                return;
            InitGuarded(me->GetUserName(), me->GetPassword(), m_resourceText, true);
            return;
        }
        LogWrite(ERR_LOG(LOG_INFO), u"OnGuiError - !bSilentReconnect");
        if (disconnect) {
            LogWrite(ERR_LOG(LOG_ERROR), u"OnGuiError - bDisconnect");
            SignOut();
        }
        if (showMessage && visible) {
            const std::u16string text = GetConnectionFailedText(wasSignedIn);
            LogWrite(ERR_LOG(LOG_ERROR), u"%s", text.c_str());
        }
    } catch (...) {
        // The decision must not end the GUI task that delivered the failure.
        LogWrite(ERR_LOG(LOG_ERROR), u"OnGuiError - the failure handling itself failed");
    }
}
