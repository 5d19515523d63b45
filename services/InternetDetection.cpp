#include "services/InternetDetection.h"

#include "runtime/Log.h"

void CTaskGui_Notify::Execute()
{
    if (m_subject)
        m_subject->Notify(m_event.Get());
}

CInternetDetection::CInternetDetection() = default;

CInternetDetection::~CInternetDetection() { Stop(); }

CEvtBase* CInternetDetection::MakeEvent(DWORD flags)
{
    if (flags & (win::net::kConnectivityIPv4Internet | win::net::kConnectivityIPv6Internet))
        return new CEvtIntDetectionConnected;
    return new CEvtIntDetectionDisconnected;
}

void CInternetDetection::Start()
{
    if (m_watcher.IsRunning())
        return;
    const DWORD flags = win::net::CurrentConnectivity();
    m_token = new CUIMarshal(GUID{});
    if (!m_watcher.Start(flags, [this](DWORD now) { ConnectivityChanged(now); })) {
        m_token = nullptr;
        return;
    }
    CObjPtr<CEvtBase> event(MakeEvent(flags));
    Notify(event.Get());
}

void CInternetDetection::Stop()
{
    if (m_token)
        m_token->Kill();
    m_watcher.Stop();
    m_token = nullptr;
}

std::u16string CInternetDetection::ConnectivityText(DWORD flags)
{
    if (flags == 0)
        return u"network disconnected";
    static constexpr struct {
        DWORD flag;
        const char16_t* name;
    } kNames[] = {
        {win::net::kConnectivityNoTraffic, u"network no traffic"},
        {win::net::kConnectivityIPv4Local, u"IPv4 local connectivity"},
        {win::net::kConnectivityIPv4Internet, u"IPv4 internet connectivity"},
        {win::net::kConnectivityIPv6Local, u"IPv6 local connectivity"},
        {win::net::kConnectivityIPv6Internet, u"IPv6 internet connectivity"},
    };
    std::u16string text;
    for (const auto& n : kNames) {
        if (!(flags & n.flag))
            continue;
        if (!text.empty())
            text += u" | ";
        text += n.name;
    }
    return text;
}

void CInternetDetection::ConnectivityChanged(DWORD flags)
{
    const std::u16string text = ConnectivityText(flags);
    LogWrite(LOG_SITE("cmtl", LOG_INFO), u"CEventSink::ConnectivityChanged NewConnectivity = %s", text.c_str());
    ComPtr<CTaskGui> task(new CTaskGui_Notify(MakeEvent(flags), this));
    if (m_token)
        m_token->PostGuiTask(task.Get());
}
