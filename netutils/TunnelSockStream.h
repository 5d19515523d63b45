// The socket tunnel: the bottom tunnel of every stack, a TCP connection made from a stream socket,
// by address or by host name (through a name resolver), with a fixed number of overlapped receives
// whose data is delivered strictly in the order they were posted, and a send window.
//
// The tunnel keeps two reference counts as the sockets do: user references (through its tunnel
// interfaces) and a total that also counts its event faces held by the socket's event marshaller
// and by the resolver. The last user reference drops the connection and the user's sink at once;
// the object itself goes when the faces are let go too, so an event still being delivered never
// finds it freed.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/DnsResolver.h"
#include "netutils/Marshallers.h"
#include "netutils/NetEng.h"
#include "netutils/Tunnel.h"

#include <atomic>

namespace NETUtils {

// Not on the object bases: two counts (the users', and a total that the event faces and pending work
// share), and the last user reference closes the connection while the total keeps the object.
class CImplTunnelSockStream final : public ITunnelSockStream {
public:
    static constexpr DWORD kDefaultReceiveCount = 3;
    static constexpr DWORD kDefaultReceiveSize = 1024;
    static constexpr DWORD kDefaultSendWindow = 65536;

    class CRcvBuf;

    CImplTunnelSockStream();

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    void* FindInterface(REFIID iid);

    // IEventsNotifier, IServer
    void SetEvents(IUnknown* sink) override;
    IUnknown* GetEvents() override { return m_sink.Get(); }
    void SetProcessor(SYSUtils::ITaskProcessorSerial* processor) override { m_processor = processor; }
    SYSUtils::ITaskProcessorSerial* GetProcessor() override { return m_processor.Get(); }

    // ITunnel
    DWORD GetState() override;
    void Close() override;
    void Connect() override;
    void ShutdownReceive() override;
    void ShutdownSend() override;
    DWORD Send(const SYSUtils::BufferRef* data) override;
    bool Post(const SYSUtils::BufferRef* data) override;

    // ITunnelSockStream
    void SetAddress(DWORD address, DWORD port) override;
    void GetAddress(NetAddress* out) override;
    void SetHost(const SYSUtils::AStrRef* host) override;
    void GetHost(SYSUtils::AStrRef* out) override;
    INetSocketStream* GetSocket() override { return m_socket.Get(); }
    void SetReceiveCount(DWORD count) override;
    DWORD GetReceiveCount() override { return m_receiveCount; }
    void SetReceiveSize(DWORD size) override { m_receiveSize = size; }
    DWORD GetReceiveSize() override { return m_receiveSize; }
    void SetSendWindow(DWORD window) override { m_sendWindow = window; }
    DWORD GetSendWindow() override { return m_sendWindow; }

private:
    // The faces the socket (through its marshaller) and the resolver report to; they count in the
    // tunnel's total only.
    class CEvents final : public INetSocketStream::IEvents, public INetDnsResolver::IEvents {
    public:
        explicit CEvents(CImplTunnelSockStream* owner) : m_owner(owner) {}
        HRESULT QueryInterface(REFIID iid, void** out) override;
        ULONG AddRef() override;
        ULONG Release() override;
        void OnError(SYSUtils::IErrorInfoEx* error) override;
        void OnNetStreamState(DWORD state) override;
        void OnNetStreamRcv(const CIoBufBase* record, IUnknown* token) override;
        void OnNetStreamSnd(const CIoBufBase* record, IUnknown* token) override;
        void OnResolved(DWORD address) override;

    private:
        CImplTunnelSockStream* const m_owner;
    };

    // Keeps the object (total count) for a scope.
    class CHold {
    public:
        explicit CHold(CImplTunnelSockStream* t) : m_t(t) { m_t->AddTotal(); }
        ~CHold() { m_t->ReleaseTotal(); }
        CHold(const CHold&) = delete;
        CHold& operator=(const CHold&) = delete;

    private:
        CImplTunnelSockStream* const m_t;
    };

    ~CImplTunnelSockStream();

    void AddTotal() { m_total.fetch_add(1, std::memory_order_relaxed); }
    ULONG ReleaseTotal();
    void OnLastUser();

    ComPtr<ITunnel::IEvents> Sink() const { return m_sink; }
    DWORD StateLocked();
    void Reset();
    void ConnectSocket();
    // Posts one receive into `rest` (the unused end of a completed buffer) or a new buffer.
    void PostReceive(const SYSUtils::BufferRef* rest);
    void FreePending();
    // What an event handler raised goes to the sink as an error.
    template <class Fn>
    void Guarded(Fn&& fn);

    void HandleError(SYSUtils::IErrorInfoEx* error);
    void HandleState(DWORD state);
    void HandleReceived(const CIoBufBase* record, IUnknown* token);
    void HandleSent(const CIoBufBase* record);
    void HandleResolved(DWORD address);
    // Gives `block` (the next in order) to the sink, then every pending one that follows it.
    void Deliver(SYSUtils::BufferRef block);

    ComPtr<SYSUtils::ITaskProcessorSerial> m_processor;
    ComPtr<ITunnel::IEvents> m_sink;
    ComPtr<INetSocketStream> m_socket;
    ComPtr<INetDnsResolver> m_resolver;
    SYSUtils::AStrRef m_host;
    DWORD m_address = 0;
    DWORD m_port = 0;
    ComPtr<CImplNetSocketStreamMarshaller> m_marshaller;
    bool m_open = false;
    bool m_blocked = false;
    bool m_receiving = false;
    DWORD m_inFlight = 0;
    DWORD m_receiveCount = kDefaultReceiveCount;
    DWORD m_posted = 0;
    DWORD m_receiveSize = kDefaultReceiveSize;
    DWORD m_sendWindow = kDefaultSendWindow;
    DWORD m_nextReceive = 0;
    DWORD m_nextDeliver = 0;
    CRcvBuf* m_pending = nullptr; // ascending by sequence number; the list holds a reference each
    CEvents m_events{this};
    std::atomic<ULONG> m_user{0};
    std::atomic<ULONG> m_total{0};
    SYSUtils::CCountedMember<&ObjectCount> m_counted;
};

// The token of one posted receive: its sequence number and, once it completed ahead of its turn,
// the bytes it received.
class CImplTunnelSockStream::CRcvBuf final : public SYSUtils::CImplUncounted<IUnknown> {
public:
    explicit CRcvBuf(DWORD sequence) : m_sequence(sequence) {}

    CRcvBuf* m_next = nullptr;
    const DWORD m_sequence;
    SYSUtils::BufferRef m_block;

private:
    ~CRcvBuf() override = default;
};

// Creation routine of the socket tunnel's class-factory record: makes sure the network engine
// exists, then makes the tunnel.
void CreateTunnelSockStreamObject(REFIID iid, void** out);
// A new socket tunnel through its record; `out` is released first and gets one reference.
void CreateTunnelSockStream(ITunnelSockStream** out);

} // namespace NETUtils
