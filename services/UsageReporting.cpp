#include "services/UsageReporting.h"

#include "runtime/CriticalSection.h"
#include "services/AppShell.h"
#include "services/OnlineMetricsReportMgr.h"
#include "services/VelmoStatistics.h"

#include <memory>

namespace {

std::unique_ptr<CVelmoStatistics> g_statistics;
CriticalSection g_senderLock;
std::unique_ptr<COnlineMetricsReportMgr> g_sender; // under g_senderLock

} // namespace

void StartUsageReporting()
{
    if (g_statistics)
        return;
    g_statistics = std::make_unique<CVelmoStatistics>();
    SetStatisticsTarget(GetCurrentThreadId(), g_statistics.get());
    g_statistics->SendAll();
    auto sender = std::make_unique<COnlineMetricsReportMgr>();
    sender->SetHost(COnlineMetricsReportMgr::ReadHostSetting());
    CriticalSectionLock lock(g_senderLock);
    g_sender = std::move(sender);
}

void StopUsageReporting()
{
    std::unique_ptr<COnlineMetricsReportMgr> sender;
    {
        CriticalSectionLock lock(g_senderLock);
        sender = std::move(g_sender);
    }
    sender.reset(); // outside the lock: it waits for the posts still queued
    if (g_statistics) {
        SetStatisticsTarget(0, nullptr);
        g_statistics.reset();
    }
}

CVelmoStatistics* GetVelmoStatistics() { return g_statistics.get(); }

void AddMetric(CMetricEventBase* event)
{
    CriticalSectionLock lock(g_senderLock);
    if (g_sender)
        g_sender->AddMetric(event);
    else
        delete event;
}
