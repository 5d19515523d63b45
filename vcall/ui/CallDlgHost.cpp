#include "vcall/ui/CallDlgHost.h"

namespace VelmoUI {
namespace {
ICallDlgHost* g_host = nullptr;
} // namespace

void SetCallDlgHost(ICallDlgHost* host) { g_host = host; }

ICallDlgHost* GetCallDlgHost() { return g_host; }

} // namespace VelmoUI
