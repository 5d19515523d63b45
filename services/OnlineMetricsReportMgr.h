// Sends usage-metric events to the analytics web service, one POST per event, in the order they were
// added, on a thread of its own so that no reporter waits for the network.
#pragma once

#include "runtime/TaskProcessor.h"
#include "services/MetricEvents.h"

#include <memory>
#include <string>

// Host of the analytics service when the "WebRTM" value of the Conn settings is not set.
inline constexpr const char16_t* kDefaultWebRtmHost = u"rtm.velmo.com";

class COnlineMetricsReportMgr : public CTaskProcessor {
public:
    COnlineMetricsReportMgr();
    ~COnlineMetricsReportMgr() override;

    // The "WebRTM" value of the Conn settings, or its default.
    static std::string ReadHostSetting();
    // Tasks take the host current when they are made.
    void SetHost(std::string host);

    // Takes the event over; returns at once. A null event is ignored.
    void AddMetric(CMetricEventBase* pEvent);

    class CTask_AddMetric : public CTask {
    public:
        CTask_AddMetric(std::unique_ptr<CMetricEventBase> event, std::string host)
            : m_pEvent(std::move(event)), m_strHost(std::move(host))
        {
        }
        void Execute() override;

    private:
        std::unique_ptr<CMetricEventBase> m_pEvent;
        std::string m_strHost;
    };

private:
    CriticalSection m_csHost;
    std::string m_strHost;
};
