#include "services/UsageUserData.h"

#include <atomic>

namespace {
std::atomic<IUsageUserData*> g_source{nullptr};
}

void SetUsageUserData(IUsageUserData* source) { g_source.store(source, std::memory_order_release); }

IUsageUserData* GetUsageUserData() { return g_source.load(std::memory_order_acquire); }
