#include "recording/RecordedCallsHost.h"

#include <atomic>

namespace {

std::atomic<IRecordedCallsHost*> g_host{nullptr};

} // namespace

void SetRecordedCallsHost(IRecordedCallsHost* host) { g_host.store(host, std::memory_order_release); }

IRecordedCallsHost& RecordedCallsHost()
{
    static CRecordedCallsNoHost none;
    IRecordedCallsHost* host = g_host.load(std::memory_order_acquire);
    return host ? *host : none;
}

bool HasRecordedCallsHost() { return g_host.load(std::memory_order_acquire) != nullptr; }
