#include "services/CallMgr.h"

#include <atomic>

namespace {
std::atomic<ICallMgr*> g_callMgr{nullptr};
}

void SetCallMgr(ICallMgr* mgr) { g_callMgr.store(mgr, std::memory_order_release); }

ICallMgr* GetCallMgr() { return g_callMgr.load(std::memory_order_acquire); }
