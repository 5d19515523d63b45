// Overlapped IPv4 datagram sockets: receive-from and send-to operations on the common socket part.
// A datagram socket has no state: it is usable from creation to close, and errors do not stop it.
#pragma once

#include "netutils/NetSocketStream.h"

namespace NETUtils {

struct INetSocketDGram : INetSocket {
    static constexpr IID kIID = MakeGuid("D867B0C7-FD4A-4B5C-8BF8-4C67696EA70C");

    struct IEvents : SYSUtils::IServer::IEvents {
        static constexpr IID kIID = MakeGuid("63896351-18B7-4FFC-82EA-0E88FE1BD55B");
        // A datagram of n bytes arrived from `address` (network order), `port` (host order); the
        // record is advanced by n.
        virtual void OnNetDGramRcv(const CIoBufBase* record, DWORD address, DWORD port, IUnknown* token) = 0;
        virtual void OnNetDGramSnd(const CIoBufBase* record, DWORD address, DWORD port, IUnknown* token) = 0;
    };

    struct IFactory : IUnknown {
        static constexpr IID kIID = MakeGuid("57587E94-9EC2-433B-BB7B-3D419C18CC41");
        virtual winsock::SOCKET Create(DWORD protocol, INetSocketDGram** out) = 0;
    };

    virtual void ReceiveFrom(const CIoBufBase* record, IUnknown* token) = 0;
    // `address` in network order, `port` in host order.
    virtual void SendTo(const CIoBufBase* record, DWORD address, DWORD port, IUnknown* token) = 0;
};

class CImplNetSocketDGram final : public CSocketT<INetSocketDGram, INetSocketDGram::IEvents> {
public:
    void ReportError(SYSUtils::IErrorInfoEx* error) override;

    void ReceiveFrom(const CIoBufBase* record, IUnknown* token) override;
    void SendTo(const CIoBufBase* record, DWORD address, DWORD port, IUnknown* token) override;

    // Completions.
    void OnReceived(CIoBufBase& record, const sockaddr_in& from, IUnknown* token, DWORD bytes);
    void OnSent(CIoBufBase& record, const sockaddr_in& to, IUnknown* token, DWORD bytes);

private:
    ~CImplNetSocketDGram() override = default;
};

} // namespace NETUtils
