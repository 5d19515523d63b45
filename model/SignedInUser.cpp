#include "model/SignedInUser.h"

#include "model/GUIUsers.h"

#include <atomic>

namespace {

std::atomic<ISignedInUserHost*> g_host{nullptr};

} // namespace

void SetSignedInUserHost(ISignedInUserHost* host) { g_host.store(host, std::memory_order_release); }

std::u16string GetSignedInUserName()
{
    ISignedInUserHost* host = g_host.load(std::memory_order_acquire);
    return host ? host->SignedInUserName() : GetSignedInUserNameOfModel();
}
