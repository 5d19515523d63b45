#include "netutils/NetSocketDGram.h"

namespace NETUtils {

namespace {

// A datagram operation: the record, token and descriptor, and the peer's IPv4 address.
class COverlappedDGramBuf : public COverlapped, public CIoBufsCore {
public:
    explicit COverlappedDGramBuf(CImplNetSocketDGram* socket) : COverlapped(socket) {}

    sockaddr_in m_address{};

protected:
    CImplNetSocketDGram* Socket() const { return static_cast<CImplNetSocketDGram*>(m_socket); }
};

class COverlappedDGramRcv final : public COverlappedDGramBuf {
public:
    using COverlappedDGramBuf::COverlappedDGramBuf;
    void OnTransferred(DWORD bytes) override { Socket()->OnReceived(m_record, m_address, m_token, bytes); }

    int m_addressLength = 0;
};

class COverlappedDGramSnd final : public COverlappedDGramBuf {
public:
    using COverlappedDGramBuf::COverlappedDGramBuf;
    void OnTransferred(DWORD bytes) override { Socket()->OnSent(m_record, m_address, m_token, bytes); }
};

} // namespace

void CImplNetSocketDGram::ReportError(SYSUtils::IErrorInfoEx* error)
{
    AddTotal();
    struct Keep {
        CSocketGen* s;
        ~Keep() { s->ReleaseTotal(); }
    } keep{this};
    if (auto events = Events())
        events->OnError(error);
}

void CImplNetSocketDGram::ReceiveFrom(const CIoBufBase* record, IUnknown* token)
{
    CSerialLock lock(m_processor);
    Guarded([&] {
        if (!record)
            SYSUtils::RaiseError(E_POINTER, &INetSocketDGram::kIID);
        BindBeforeUse();
        ComPtr<COverlappedDGramRcv> op(new COverlappedDGramRcv(this));
        op->Prepare();
        op->TakeRecord(*record, token);
        op->m_addressLength = sizeof op->m_address;
        DWORD flags = 0;
        if (winsock::WSARecvFrom(m_socket, &op->m_wsabuf, 1, nullptr, &flags,
                                 reinterpret_cast<sockaddr*>(&op->m_address), &op->m_addressLength,
                                 &op->m_overlapped, op->Routine()) == 0 ||
            winsock::WSAGetLastError() == winsock::WSA_IO_PENDING) {
            op.Detach(); // the pending operation owns this reference now
            return;
        }
        ReportCode(static_cast<DWORD>(winsock::WSAGetLastError()));
    });
}

void CImplNetSocketDGram::SendTo(const CIoBufBase* record, DWORD address, DWORD port, IUnknown* token)
{
    CSerialLock lock(m_processor);
    Guarded([&] {
        if (!record)
            SYSUtils::RaiseError(E_POINTER, &INetSocketDGram::kIID);
        BindBeforeUse();
        ComPtr<COverlappedDGramSnd> op(new COverlappedDGramSnd(this));
        op->Prepare();
        op->TakeRecord(*record, token);
        op->m_address.sin_family = AF_INET;
        op->m_address.sin_port = htons(static_cast<uint16_t>(port));
        op->m_address.sin_addr.s_addr = address;
        if (winsock::WSASendTo(m_socket, &op->m_wsabuf, 1, nullptr, 0,
                               reinterpret_cast<const sockaddr*>(&op->m_address), sizeof op->m_address,
                               &op->m_overlapped, op->Routine()) == 0 ||
            winsock::WSAGetLastError() == winsock::WSA_IO_PENDING) {
            op.Detach();
            return;
        }
        ReportCode(static_cast<DWORD>(winsock::WSAGetLastError()));
    });
}

void CImplNetSocketDGram::OnReceived(CIoBufBase& record, const sockaddr_in& from, IUnknown* token, DWORD bytes)
{
    record.Advance(bytes);
    if (auto events = Events())
        events->OnNetDGramRcv(&record, from.sin_addr.s_addr, ntohs(from.sin_port), token);
}

void CImplNetSocketDGram::OnSent(CIoBufBase& record, const sockaddr_in& to, IUnknown* token, DWORD bytes)
{
    record.Advance(bytes);
    if (auto events = Events())
        events->OnNetDGramSnd(&record, to.sin_addr.s_addr, ntohs(to.sin_port), token);
}

} // namespace NETUtils
