#include "services/OnlineMetricsReportMgr.h"

#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "services/PocoHttpHelper.h"

COnlineMetricsReportMgr::COnlineMetricsReportMgr()
{
    Init();
}

COnlineMetricsReportMgr::~COnlineMetricsReportMgr()
{
    Uninit();
}

std::string COnlineMetricsReportMgr::ReadHostSetting()
{
    CRegSettings conn;
    std::u16string host = kDefaultWebRtmHost;
    if (conn.OpenSection(u"Conn", false, KEY_QUERY_VALUE))
        conn.ReadString(u"WebRTM", host, kDefaultWebRtmHost);
    return win::Utf16ToUtf8(host);
}

void COnlineMetricsReportMgr::SetHost(std::string host)
{
    CriticalSectionLock lock(m_csHost);
    m_strHost = std::move(host);
}

void COnlineMetricsReportMgr::AddMetric(CMetricEventBase* pEvent)
{
    if (!pEvent)
        return;
    std::unique_ptr<CMetricEventBase> event(pEvent);
    std::string host;
    {
        CriticalSectionLock lock(m_csHost);
        host = m_strHost;
    }
    Push(CObjPtr<CTask>(new CTask_AddMetric(std::move(event), std::move(host))));
}

void COnlineMetricsReportMgr::CTask_AddMetric::Execute()
{
    if (!m_pEvent)
        return;
    const std::string path = "/VelmoAnalyticsWeb/ActivityMetrics/CreateEventJson/" + m_pEvent->GetID();
    const std::string body = m_pEvent->Serialize("");
    const int status = PocoHttpHelper::SendPostMessage(m_strHost, path, body, "");
    LogWrite(LOG_SITE("netu", LOG_INFO), u"OnlineMetric :  [%S], [response - %u]", body.c_str(),
             static_cast<unsigned>(status));
}
