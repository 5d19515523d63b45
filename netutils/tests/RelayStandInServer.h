// The stand-in relay server of the relay tests, built of the embedded server's own record and datagram
// sockets. Every accepted TCP connection runs the server side of the TLS-style handshake: the server's
// hello, certificate and hello done, then (after the client's change-cipher record) SERVER_HELLO. The
// first connection is the control link: its SERVER_HELLO carries a fresh RSA key (unless `keyless`),
// the client's CLIENT_CIPHER_SPEC installs the session key and is answered with CIPHER_SPEC_ACCEPT, and
// a LOGIN2 is answered with LOGIN_RES. Later connections are stream links: their SERVER_HELLO carries
// no key. The UDP socket answers PING_UDP with PING_UDP_RES, up to a set number of answers.
#pragma once

#include "netutils/AvsMessages.h"
#include "netutils/SSLSocket.h"
#include "netutils/ServerSockets.h"
#include "netutils/SslMessages.h"
#include "RelaySockTestSupport.h"
#include "runtime/GrowableBuffer.h"
#include "testing/ServerProcess.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace relaysock_tests {

// Something that changes under a lock and is waited for with a bound. The lock is re-entrant, so a
// condition may read through the getters.
class Watched {
public:
    template <class Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(kWaitLimitMs))
    {
        std::unique_lock g(m_lock);
        return m_cv.wait_for(g, limit, [&] { return pred(); });
    }
    template <class T>
    T Get(const T& field)
    {
        std::lock_guard g(m_lock);
        return field;
    }

protected:
    template <class Fn>
    void Change(Fn fn)
    {
        {
            std::lock_guard g(m_lock);
            fn();
        }
        m_cv.notify_all();
    }
    std::recursive_mutex m_lock;
    std::condition_variable_any m_cv;
};

class StandInServer : public CAObject, public Watched {
public:
    static constexpr DWORD kClientId = 77;
    static constexpr DWORD kAudioPacketMs = 20;

    struct Options {
        bool split = false;     // the handshake records one byte per send
        bool keyless = false;   // SERVER_HELLO on the control link without a key
        int udpAnswers = 1000;  // PING_UDP answered at most this often
        bool udp = false;       // run the UDP socket
        bool udpPortZero = false; // LOGIN_RES names UDP port 0 (the UDP socket then shares the TCP port)
        bool streamSilent = false; // stream links get no answer to their hello
        bool junkKey = false;      // the control link's SERVER_HELLO carries a key blob that does not import
        DWORD version = 6;         // the protocol version SERVER_HELLO announces
        WORD loginResult = 0;      // LOGIN_RES's result
        // Sees every message a link received after the handshake, before the stand-in's own answer (on a
        // socket thread); a script answers from here.
        std::function<void(StandInServer& server, size_t link, CAvsMsg& msg)> onMessage;
    };

    // One accepted connection.
    class Link : public CAObject {
    public:
        CObjPtr<CTcpSocketEx> conn = new CTcpSocketEx;
        GrowableBuffer in;
        CObjPtr<CIoBuffer> block;
        size_t index = 0;
        std::mutex sendLock;
    };

    explicit StandInServer(bool splitHandshake) : StandInServer(SplitOptions(splitHandshake)) {}
    explicit StandInServer(const Options& options) : m_options(options)
    {
        CryptAcquireContextW(&m_prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT);
        CryptGenKey(m_prov, AT_KEYEXCHANGE, 0, &m_rsa);
        const WORD port = WORD(testsupport::PickFreeLoopbackPort());
        m_listener->SetReuseAddr();
        m_listener->Bind(Loopback(port));
        m_listener->Listen();
        endPoint = Loopback(port);
        if (options.udp) {
            udpSocket->SetReuseAddr();
            udpSocket->Bind(Loopback(options.udpPortZero ? port : WORD(testsupport::PickFreeLoopbackPort())));
            udpEndPoint = udpSocket->GetLocalEndPoint();
            ReceiveDatagram();
        }
        CObjPtr<Link> first = new Link;
        first->conn = conn;
        Accept(first);
    }
    ~StandInServer() override
    {
        if (m_rsa)
            CryptDestroyKey(m_rsa);
        CryptReleaseContext(m_prov, 0);
    }
    void Stop()
    {
        m_listener->Close();
        udpSocket->Close();
        std::vector<CObjPtr<Link>> links;
        {
            std::lock_guard g(m_lock);
            links = m_links;
        }
        for (auto& l : links)
            l->conn->Close();
    }
    // The session key's bytes (the imported key is exportable for this).
    Bytes SessionKey()
    {
        Bytes blob(64);
        DWORD n = DWORD(blob.size());
        if (!conn->m_keyReceive.Export(0, PLAINTEXTKEYBLOB, blob.data(), n) || n < 12)
            return {};
        return Bytes(blob.begin() + 12, blob.begin() + n);
    }
    // Sends on the control link.
    bool Send(CAvsMsg& msg) { return SendOn(0, msg); }
    bool SendOn(size_t linkIndex, CAvsMsg& msg)
    {
        CObjPtr<Link> link = LinkAt(linkIndex);
        if (!link)
            return false;
        std::lock_guard g(link->sendLock);
        CObjPtr<CAsyncResult> r = link->conn->SendMsg(CObjPtr<CAvsMsg>(&msg), false, true);
        return r && CASocket::GetError(r) == 0;
    }
    bool SendUdp(CAvsMsg& msg)
    {
        const CIPEndPoint to = Get(udpPeer);
        return udpSocket->SendMsg(CObjPtr<CAvsMsg>(&msg), to);
    }
    size_t LinkCount()
    {
        std::lock_guard g(m_lock);
        return m_links.size();
    }
    // The ids of the messages a link received, in order (control link: 0).
    std::vector<WORD> Ids(size_t linkIndex)
    {
        std::lock_guard g(m_lock);
        std::vector<WORD> ids;
        for (const auto& [index, frame] : linkFrames)
            if (index == linkIndex)
                if (CObjPtr<CAvsMsg> m = CAvsMsg::Create(frame.data(), DWORD(frame.size())))
                    ids.push_back(m->GetType());
        return ids;
    }

    CIPEndPoint endPoint;
    CIPEndPoint udpEndPoint;
    CObjPtr<CTcpSocketEx> conn = new CTcpSocketEx; // the control link
    CObjPtr<CUdpSocketEx> udpSocket = new CUdpSocketEx;
    std::vector<Bytes> frames;                          // control-link frames, decrypted
    std::vector<std::pair<size_t, Bytes>> linkFrames;   // every link's frames with the link's index
    std::vector<Bytes> encryptedBodies; // the encrypted records' bodies after the flag byte
    std::vector<Bytes> datagrams;       // every datagram's frame, in arrival order
    CIPEndPoint udpPeer;                // the sender of the last datagram
    int keyExchanges = 0, changeCiphers = 0, pingsAnswered = 0;
    bool keyInstalled = false;

private:
    static Options SplitOptions(bool split)
    {
        Options options;
        options.split = split;
        return options;
    }
    CObjPtr<Link> LinkAt(size_t index)
    {
        std::lock_guard g(m_lock);
        return index < m_links.size() ? m_links[index] : nullptr;
    }
    // A pending receive holds the server as well as the link: its completion, on a socket thread, never
    // meets a server that the test thread has let go meanwhile.
    struct Receiving : CAObject {
        CObjPtr<StandInServer> server;
        CObjPtr<Link> link;
    };
    void Accept(CObjPtr<Link> link)
    {
        m_next = link;
        m_listener->BeginAccept(CObjPtr<CASocket>(link->conn.Get()), OnAccept, CObjPtr<CAObject>(this));
    }
    static void OnAccept(CObjPtr<CAsyncResult> r)
    {
        auto* self = static_cast<StandInServer*>(r->GetAsyncState().Get());
        if (CASocket::GetError(r) || !self->m_listener->EndAccept(r))
            return;
        CObjPtr<Link> link = std::move(self->m_next);
        link->conn->SetConnected(true);
        self->Change([&] {
            link->index = self->m_links.size();
            self->m_links.push_back(link);
        });
        self->Accept(new Link);
        self->Receive(link);
    }
    void Receive(CObjPtr<Link> link)
    {
        CObjPtr<Receiving> pending = new Receiving;
        pending->server = this;
        pending->link = link;
        link->block = new CIoBuffer;
        link->conn->BeginReceive(link->block->GetData(), 0, OnReceive, CObjPtr<CAObject>(pending.Get()));
    }
    static void OnReceive(CObjPtr<CAsyncResult> r)
    {
        CObjPtr<Receiving> pending(static_cast<Receiving*>(r->GetAsyncState().Get()));
        StandInServer& server = *pending->server;
        CObjPtr<Link> link = pending->link;
        const DWORD n = link->conn->EndReceive(r);
        if (CASocket::GetError(r) || n == 0)
            return;
        link->in.Append(link->block->GetData(), n);
        for (;;) {
            DWORD used = 0;
            std::unique_ptr<CSslMsg> rec = CSslMsg::Read(link->in.Data(), DWORD(link->in.Length()), used);
            if (!used)
                break;
            if (rec)
                server.Handle(*link, *rec);
            link->in.Consume(used);
        }
        server.Receive(link);
    }
    void SendRaw(Link& link, const Bytes& bytes)
    {
        // One send per byte when split: the client must put the records back together.
        const size_t step = m_options.split ? 1 : bytes.size();
        for (size_t at = 0; at < bytes.size(); at += step) {
            CObjPtr<CSSLSend> piece = new CSSLSend(bytes.data() + at, DWORD(std::min(step, bytes.size() - at)));
            link.conn->BeginSend(piece->m_block.GetData(), piece->m_dwLength, CObjPtr<CAObject>(piece.Get()));
        }
    }
    void SendPlain(Link& link, CAvsMsg& msg)
    {
        std::lock_guard g(link.sendLock);
        link.conn->SendMsg(CObjPtr<CAvsMsg>(&msg), false, false);
    }
    void Handle(Link& link, CSslMsg& rec)
    {
        if (rec.GetContentType() == CSslMsg::kHandshake) {
            const BYTE type = static_cast<CSslMsg_Handshake&>(rec).GetHandshakeType();
            if (type == CSslMsg_Handshake::kClientHello && !(link.index > 0 && m_options.streamSilent)) {
                CSslMsg_ServerHello hello;
                hello.Init();
                CSslMsg_Certificate certificate;
                certificate.LoadCertificate();
                CSslMsg_ServerHelloDone done;
                Bytes all;
                for (CSslMsg* m : {static_cast<CSslMsg*>(&hello), static_cast<CSslMsg*>(&certificate),
                                   static_cast<CSslMsg*>(&done)}) {
                    Bytes one(CIoBuffer::kBlockSize);
                    DWORD n = 0;
                    m->Write(one.data(), DWORD(one.size()), n);
                    all.insert(all.end(), one.begin(), one.begin() + n);
                }
                SendRaw(link, all);
            } else if (type == CSslMsg_Handshake::kClientKeyExchange) {
                Change([&] { ++keyExchanges; });
            }
            return;
        }
        if (rec.GetContentType() == CSslMsg::kChangeCipherSpec) {
            Change([&] { ++changeCiphers; });
            CObjPtr<CAvsMsg_SERVER_HELLO> hello = new CAvsMsg_SERVER_HELLO;
            hello->m_version.Set(m_options.version);
            if (link.index == 0 && !m_options.keyless) {
                hello->m_dwAlgId = CALG_DES;
                BYTE blob[512];
                DWORD n = sizeof blob;
                CryptExportKey(m_rsa, 0, PUBLICKEYBLOB, 0, blob, &n);
                hello->m_payload.Write(blob, n);
                if (m_options.junkKey)
                    std::fill(hello->m_payload.GetData(), hello->m_payload.GetData() + 8, BYTE(0x42));
            }
            SendPlain(link, *hello);
            return;
        }
        auto& body = static_cast<CSslMsg_ApplicationData&>(rec).m_data;
        BYTE* frame = body.data();
        DWORD length = DWORD(body.size());
        CTcpSocketEx& c = *link.conn;
        if (c.m_keyReceive.IsActive() && length) {
            const bool encrypted = frame[0] != 0;
            ++frame, --length;
            if (encrypted) {
                Change([&] { encryptedBodies.emplace_back(frame, frame + length); });
                if (!c.m_keyReceive.Decrypt(frame, length))
                    return;
            }
        }
        CObjPtr<CAvsMsg> msg = CAvsMsg::Create(frame, length);
        if (msg && msg->GetType() == AVSMSGID_CLIENT_CIPHER_SPEC) {
            auto* spec = static_cast<CAvsMsg_CLIENT_CIPHER_SPEC*>(msg.Get());
            const bool ok = c.m_keyReceive.Import(m_prov, spec->m_payload.GetData(), spec->m_payload.GetLength(), m_rsa,
                                                  CRYPT_EXPORTABLE) &&
                            c.m_keySend.Duplicate(c.m_keyReceive.GetKey());
            Change([&] { keyInstalled = ok; });
            std::lock_guard g(link.sendLock);
            c.m_keyReceive.SetActive(ok);
            c.m_keySend.SetActive(ok);
            c.SendMsg(new CAvsMsg_CIPHER_SPEC_ACCEPT, false, false);
            return;
        }
        Change([&] {
            if (link.index == 0)
                frames.emplace_back(frame, frame + length);
            linkFrames.emplace_back(link.index, Bytes(frame, frame + length));
        });
        if (msg && m_options.onMessage)
            m_options.onMessage(*this, link.index, *msg);
        if (msg && msg->GetType() == AVSMSGID_LOGIN2) {
            CObjPtr<CAvsMsg_LOGIN_RES> reply = new CAvsMsg_LOGIN_RES;
            reply->m_dwClientId = kClientId;
            reply->m_dwAudioPacketTime = kAudioPacketMs;
            reply->m_wUdpPort = m_options.udp && !m_options.udpPortZero ? udpEndPoint.m_wPort : 0;
            reply->m_wResult = m_options.loginResult;
            SendOn(link.index, *reply);
        }
    }
    void ReceiveDatagram()
    {
        m_udpBlock = new CIoBuffer;
        udpSocket->BeginReceiveFrom(m_udpBlock->GetData(), OnDatagram, CObjPtr<CAObject>(this));
    }
    static void OnDatagram(CObjPtr<CAsyncResult> r)
    {
        auto* self = static_cast<StandInServer*>(r->GetAsyncState().Get());
        if (CASocket::GetError(r))
            return;
        CIPEndPoint from;
        const DWORD n = CASocket::EndReceiveFrom(r, from);
        const Bytes frame(self->m_udpBlock->GetData(), self->m_udpBlock->GetData() + n);
        CObjPtr<CAvsMsg> msg = CAvsMsg::Create(frame.data(), n);
        bool answer = false;
        self->Change([&] {
            self->datagrams.push_back(frame);
            self->udpPeer = from;
            if (msg && msg->GetType() == AVSMSGID_PING_UDP && self->pingsAnswered < self->m_options.udpAnswers) {
                ++self->pingsAnswered;
                answer = true;
            }
        });
        if (answer)
            self->udpSocket->SendMsg(new CAvsMsg_PING_UDP_RES, from);
        self->ReceiveDatagram();
    }

    Options m_options;
    HCRYPTPROV m_prov = 0;
    HCRYPTKEY m_rsa = 0;
    CObjPtr<CTcpSocket> m_listener = new CTcpSocket;
    CObjPtr<Link> m_next;
    std::vector<CObjPtr<Link>> m_links; // guarded by m_lock
    CObjPtr<CIoBuffer> m_udpBlock;
};

} // namespace relaysock_tests
