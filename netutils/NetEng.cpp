#include "netutils/NetEng.h"

#include "runtime/ThreadCtx.h"

#include <mutex>

namespace NETUtils {

namespace {

class CImplNetEng final : public INetSocketStream::IFactory,
                          public INetSocketDGram::IFactory,
                          public INetDnsResolver::IFactory,
                          public INetAddrResolver {
public:
    ~CImplNetEng()
    {
        if (m_started)
            winsock::WSACleanup();
    }

    // Every face moves the engine's use count; Release never destroys it.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = FindInterface(iid);
        if (!*out)
            return E_NOINTERFACE;
        NetEngUseCount().fetch_add(1);
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(NetEngUseCount().fetch_add(1) + 1); }
    ULONG Release() override { return static_cast<ULONG>(NetEngUseCount().fetch_sub(1) - 1); }

    void* FindInterface(REFIID iid)
    {
        if (iid == IUnknown::kIID || iid == INetSocketStream::IFactory::kIID)
            return static_cast<INetSocketStream::IFactory*>(this);
        if (iid == INetSocketDGram::IFactory::kIID)
            return static_cast<INetSocketDGram::IFactory*>(this);
        if (iid == INetDnsResolver::IFactory::kIID)
            return static_cast<INetDnsResolver::IFactory*>(this);
        if (iid == INetAddrResolver::kIID)
            return static_cast<INetAddrResolver*>(this);
        return nullptr;
    }

    void Start();

    winsock::SOCKET Create(DWORD protocol, INetSocketStream** out) override
    {
        return MakeSocket<CImplNetSocketStream>(SOCK_STREAM, protocol, out);
    }
    winsock::SOCKET Create(DWORD protocol, INetSocketDGram** out) override
    {
        return MakeSocket<CImplNetSocketDGram>(SOCK_DGRAM, protocol, out);
    }
    void Create(INetDnsResolver** out) override { CreateDnsResolverObject(out); }
    DWORD ParseAddress(const char* text) override { return text ? ::inet_addr(text) : INADDR_NONE; }

    void GetLocalAddresses(SYSUtils::BufferRef* out) override
    {
        std::vector<uint32_t> addresses;
        if (int error = winsock::LocalIPv4Addresses(addresses))
            SYSUtils::RaiseHResult(error);
        out->Clear();
        if (addresses.empty())
            return;
        BufferFactory()->CreateBuffer(static_cast<DWORD>(4 * addresses.size()), *out);
        BYTE* p = out->Data();
        // Each address as its four bytes in network order (the host keeps them so in memory).
        for (uint32_t a : addresses)
            for (int i = 0; i < 4; ++i)
                *p++ = static_cast<BYTE>(a >> (8 * i));
    }

private:
    template <class Impl, class I>
    winsock::SOCKET MakeSocket(int type, DWORD protocol, I** out)
    {
        if (I* old = *out) {
            *out = nullptr;
            old->Release();
        }
        auto* socket = new Impl;
        socket->AddRef();
        *out = socket;
        socket->m_socket = winsock::WSASocketW(AF_INET, type, static_cast<int>(protocol), nullptr, 0,
                                               winsock::WSA_FLAG_OVERLAPPED);
        if (socket->m_socket == winsock::INVALID_SOCKET)
            SYSUtils::RaiseHResult(winsock::WSAGetLastError());
        return socket->m_socket;
    }

    bool m_started = false;
};

std::mutex g_engineLock;
CImplNetEng* g_engine = nullptr; // guarded by g_engineLock

void CImplNetEng::Start()
{
    // Describe the start on the calling thread while it runs.
    static const SYSUtils::ActivityItem kItems[2] = {{1, "NetEng Construction, ", -1}, {1, "WSAStartup", -1}};
    auto* ctx = static_cast<SYSUtils::IThreadCtx*>(ThreadCtxService());
    void* saved = ctx ? ctx->GetThreadValue() : nullptr;
    SYSUtils::ActivityRecord record{saved, ctx, kItems, 2};
    if (ctx)
        ctx->SetThreadValue(&record);
    struct Restore {
        SYSUtils::IThreadCtx* ctx;
        void* saved;
        ~Restore()
        {
            if (ctx)
                ctx->SetThreadValue(saved);
        }
    } restore{ctx, saved};

    winsock::WSADATA data;
    if (int error = winsock::WSAStartup(0x0202, &data))
        SYSUtils::RaiseHResult(error);
    m_started = true;
}

bool EngineExists()
{
    std::lock_guard g(g_engineLock);
    return g_engine != nullptr;
}

void DestroyEngine()
{
    std::lock_guard g(g_engineLock);
    delete g_engine;
    g_engine = nullptr;
}

void EnsureNetEngLocked()
{
    if (g_engine)
        return;
    auto* engine = new CImplNetEng;
    try {
        engine->Start();
    } catch (...) {
        delete engine;
        throw;
    }
    g_engine = engine;
    RegisterSingleton(SINGLETON_NETENG, SYSUtils::SingletonSlot{"CImplNetEng", &NetEngUseCount(), DestroyEngine,
                                                                EngineExists});
}

CImplNetEng* Engine()
{
    std::lock_guard g(g_engineLock);
    return g_engine;
}

} // namespace

void EnsureNetEng()
{
    std::lock_guard g(g_engineLock);
    EnsureNetEngLocked();
}

void CreateNetEngObject(REFIID iid, void** out)
{
    *out = nullptr;
    std::lock_guard g(g_engineLock);
    EnsureNetEngLocked();
    if (void* p = g_engine->FindInterface(iid)) {
        NetEngUseCount().fetch_add(1);
        *out = p;
    }
}

INetSocketStream::IFactory* NetEngStreamFactory() { return Engine(); }
INetSocketDGram::IFactory* NetEngDGramFactory() { return Engine(); }
INetDnsResolver::IFactory* NetEngDnsFactory() { return Engine(); }
INetAddrResolver* NetEngAddrResolver() { return Engine(); }

} // namespace NETUtils
