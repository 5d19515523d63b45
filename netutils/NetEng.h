// The network engine: the process-wide singleton that keeps the socket library started while any
// socket, resolver or tunnel lives, makes stream and datagram sockets and name resolvers, and lists
// the machine's IPv4 addresses.
#pragma once

#include "netutils/NetSocketDGram.h"
#include "netutils/NetSocketStream.h"

namespace NETUtils {

// Resolves one host name to an IPv4 address without blocking the calling thread.
struct INetDnsResolver : SYSUtils::IServer {
    static constexpr IID kIID = MakeGuid("33ABA8C3-D12F-45FD-B3A3-C6A6DE00948E");

    struct IEvents : SYSUtils::IServer::IEvents {
        static constexpr IID kIID = MakeGuid("D9067DA4-938C-4C71-8DFB-86016D37AD56");
        // The first IPv4 address of the name, in network byte order.
        virtual void OnResolved(DWORD address) = 0;
    };

    struct IFactory : IUnknown {
        static constexpr IID kIID = MakeGuid("13436C7B-FD85-4241-B0B9-FC944FD055C6");
        virtual void Create(INetDnsResolver** out) = 0;
        // The text as a dotted IPv4 address in network byte order; 0xFFFFFFFF when it is not one.
        virtual DWORD ParseAddress(const char* text) = 0;
    };

    virtual void SetHost(const SYSUtils::AStrRef* name) = 0;
    virtual void AttachHost(const SYSUtils::AStrRef* name) = 0;
    virtual void Resolve() = 0;
};

struct INetAddrResolver : IUnknown {
    static constexpr IID kIID = MakeGuid("D362D1E5-B30A-46A3-BFB2-663B6B74808B");
    // The machine's IPv4 addresses, 4 bytes each in network byte order; empty when there are none.
    virtual void GetLocalAddresses(SYSUtils::BufferRef* out) = 0;
};

// Creation routine of the engine's class-factory record (CF_NetEng): makes the engine on first use
// and hands out `iid` with one use count.
void CreateNetEngObject(REFIID iid, void** out);
// Makes and starts the engine unless it exists (the socket tunnel's record runs this first).
void EnsureNetEng();
// The engine's faces, without an added use (null while there is no engine).
INetSocketStream::IFactory* NetEngStreamFactory();
INetSocketDGram::IFactory* NetEngDGramFactory();
INetDnsResolver::IFactory* NetEngDnsFactory();
INetAddrResolver* NetEngAddrResolver();

// An engine interface through its class-factory record; raises E_NOINTERFACE when it has none.
template <class I>
void GetNetEng(I** out)
{
    CreateThroughRecord(CF_NetEng, CreateNetEngObject, out);
    if (!*out)
        SYSUtils::RaiseError(E_NOINTERFACE, &I::kIID);
}

// Makes a name resolver (the engine's INetDnsResolver::IFactory::Create).
void CreateDnsResolverObject(INetDnsResolver** out);

} // namespace NETUtils
