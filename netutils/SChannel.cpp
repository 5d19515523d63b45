#include "netutils/SChannel.h"

#include "netutils/NetUtils.h"

#include <mutex>

namespace NETUtils {

namespace {

std::mutex g_lock;
CImplSChannel* g_instance = nullptr; // guarded by g_lock

} // namespace

std::atomic<LONG>& SChannelUseCount()
{
    static std::atomic<LONG> count{0};
    return count;
}

// Creation and destruction of the singleton, for the functions below.
struct SChannelAccess {
    static CImplSChannel* Make() { return new CImplSChannel; }
    static void Destroy()
    {
        std::lock_guard g(g_lock);
        if (SChannelUseCount().load() != 0)
            return; // taken again since the pass looked
        delete g_instance;
        g_instance = nullptr;
    }
    static bool Exists()
    {
        std::lock_guard g(g_lock);
        return g_instance != nullptr;
    }
};

CImplSChannel::CImplSChannel()
{
    m_table = InitSecurityInterfaceW();
    if (!m_table)
        SYSUtils::RaiseHResult(E_FAIL);
}

HRESULT CImplSChannel::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid != IUnknown::kIID) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
}

ULONG CImplSChannel::AddRef() { return static_cast<ULONG>(SChannelUseCount().fetch_add(1) + 1); }

ULONG CImplSChannel::Release() { return static_cast<ULONG>(SChannelUseCount().fetch_sub(1) - 1); }

void GetSChannel(ComPtr<CImplSChannel>& out)
{
    out.Reset();
    NetUtilsInitialize();
    std::lock_guard g(g_lock);
    if (!g_instance) {
        g_instance = SChannelAccess::Make();
        RegisterSingleton(SINGLETON_SCHANNEL, SYSUtils::SingletonSlot{CImplSChannel::kName, &SChannelUseCount(),
                                                                      &SChannelAccess::Destroy,
                                                                      &SChannelAccess::Exists});
    }
    out = g_instance;
}

} // namespace NETUtils
