// Helpers of the tunnel and layer tests: an in-memory bottom tunnel driven by the test, a sink that
// records what a tunnel reports, test layers (a transparent extended layer with a send capacity, a
// simple layer with a greeting handshake), and a scope that moves the tick clock.
#pragma once

#include "netutils/Layers.h"
#include "netutils/TunnelChainer.h"
#include "platform/threads/Tick.h"
#include "netutils/tests/NetTestSupport.h"
#include "testing/TestBytes.h"

#include <algorithm>
#include <cstdio>
#include <climits>
#include <string>
#include <vector>

namespace net_tests {

inline std::string Text(const SYSUtils::BufferRef* data)
{
    return data ? std::string(reinterpret_cast<const char*>(data->Data()), data->Length()) : std::string();
}

// A block over the bytes of `text` (no holder: valid while `text` lives).
inline SYSUtils::BufferRef Block(const std::string& text)
{
    return SYSUtils::BufferRef(reinterpret_cast<BYTE*>(const_cast<char*>(text.data())),
                               static_cast<DWORD>(text.size()));
}

using testsupport::Pattern;

inline std::string Hex(DWORD v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Moves the tick clock (and with it the thread's timers) for a test; restores it afterwards.
class TickOffsetScope {
public:
    TickOffsetScope() : m_saved(win::GetTickOffset()) {}
    ~TickOffsetScope() { win::SetTickOffset(m_saved); }
    void Advance(DWORD ms) { win::SetTickOffset(win::GetTickOffset() + ms); }

private:
    int64_t m_saved;
};

// The bottom of a test stack: the test raises its events; it records what the stack asks of it.
class CMemTunnel : public CTestObj<NETUtils::ITunnel> {
public:
    explicit CMemTunnel(std::vector<std::string>* log = nullptr) : m_log(log)
    {
        NETUtils::NewSerialProcessor(&m_processor);
    }

    void SetEvents(IUnknown* sink) override
    {
        m_sink.Reset();
        if (sink)
            sink->QueryInterface(NETUtils::ITunnel::IEvents::kIID, m_sink.OutVoid());
    }
    IUnknown* GetEvents() override { return m_sink.Get(); }
    void SetProcessor(SYSUtils::ITaskProcessorSerial* p) override { m_processor = p; }
    SYSUtils::ITaskProcessorSerial* GetProcessor() override { return m_processor.Get(); }
    DWORD GetState() override { return state; }
    void Close() override
    {
        ++closes;
        state = 0;
        Log("lower:close");
    }
    void Connect() override
    {
        ++connects;
        state = NETUtils::StateConnecting;
        Log("lower:connect");
    }
    void ShutdownReceive() override { state &= ~NETUtils::StateReceive; }
    void ShutdownSend() override
    {
        ++shutdownSends;
        state &= ~NETUtils::StateSend;
        Log("lower:shutdown-send");
    }
    // Takes at most `capacity` more bytes.
    DWORD Send(const SYSUtils::BufferRef* data) override
    {
        if (!(state & NETUtils::StateSend))
            return 0;
        const DWORD n = std::min(data->Length(), capacity);
        capacity -= n;
        sent += std::string(reinterpret_cast<const char*>(data->Data()), n);
        Log("lower:send " + std::to_string(n));
        Waiter::Poke();
        return n;
    }
    bool Post(const SYSUtils::BufferRef* data) override
    {
        if (!(state & NETUtils::StateSend))
            return false;
        sent += Text(data);
        Waiter::Poke();
        return true;
    }

    // Events, raised by the test.
    void Raise(DWORD s)
    {
        state = s;
        if (auto sink = m_sink)
            sink->OnTunnelState(s);
    }
    void Deliver(const std::string& bytes)
    {
        const SYSUtils::BufferRef b = Block(bytes);
        if (auto sink = m_sink)
            sink->OnTunnelDataIn(&b);
    }
    void Fail(HRESULT hr)
    {
        ComPtr<SYSUtils::IErrorInfoEx> error;
        NETUtils::ErrorFactory()->FromHResult(hr, &error);
        if (auto sink = m_sink)
            sink->OnError(error);
    }
    bool Subscribed() const { return static_cast<bool>(m_sink); }

    DWORD state = 0;
    DWORD capacity = UINT_MAX;
    std::string sent;
    int closes = 0;
    int connects = 0;
    int shutdownSends = 0;

private:
    void Log(const std::string& s)
    {
        if (m_log)
            m_log->push_back(s);
    }
    std::vector<std::string>* m_log;
    ComPtr<NETUtils::ITunnel::IEvents> m_sink;
    ComPtr<SYSUtils::ITaskProcessorSerial> m_processor;
};

// An error as a tunnel reports it.
struct ReportedError {
    HRESULT hr = S_OK;
    GUID iid{};
    std::u16string source;
    std::u16string description;
};

// Records what a tunnel reports to its user.
class CTunnelSink : public CTestObj<NETUtils::ITunnel::IEvents> {
public:
    explicit CTunnelSink(Waiter* waiter, std::vector<std::string>* log = nullptr) : m_waiter(waiter), m_log(log) {}

    void OnError(SYSUtils::IErrorInfoEx* error) override
    {
        ReportedError e;
        if (error) {
            e.hr = error->GetHResult();
            error->GetGUID(e.iid);
            SYSUtils::WStrRef s;
            error->GetSource(s);
            e.source = s.Str();
            error->GetDescription(s);
            e.description = s.Str();
        }
        errors.push_back(e);
        Log("user:error");
        m_waiter->Check();
    }
    void OnTunnelState(DWORD state) override
    {
        states.push_back(state);
        Log("user:state " + Hex(state));
        if (onState)
            onState(state);
        m_waiter->Check();
    }
    void OnTunnelDataIn(const SYSUtils::BufferRef* data) override
    {
        received += Text(data);
        m_waiter->Check();
    }

    std::vector<ReportedError> errors;
    std::vector<DWORD> states;
    std::string received;
    std::function<void(DWORD)> onState;

protected:
    void FindMore(REFIID iid, void*& p) override
    {
        if (!p && iid == SYSUtils::IServer::IEvents::kIID)
            p = static_cast<NETUtils::ITunnel::IEvents*>(this);
    }

private:
    void Log(const std::string& s)
    {
        if (m_log)
            m_log->push_back(s);
    }
    Waiter* m_waiter;
    std::vector<std::string>* m_log;
};

// A transparent extended layer that takes at most `capacity` more bytes (UINT_MAX: any number) and
// records the sizes offered; the test reports its state through Report.
class CRecordingLayerEx : public CTestObj<NETUtils::ILayerEx> {
public:
    explicit CRecordingLayerEx(std::vector<std::string>* log = nullptr) : m_log(log) {}

    void Close() override
    {
        ++closes;
        if (m_events)
            m_events->AttachLower(false);
        if (auto lower = Lower())
            lower->Close();
    }
    void Connect() override
    {
        m_events->AttachLower(true);
        Lower()->Connect();
    }
    void ShutdownReceive() override {}
    void ShutdownSend() override
    {
        ++shutdownSends;
        Log("layer:shutdown-send");
    }
    DWORD Send(const SYSUtils::BufferRef* data) override
    {
        offered.push_back(data->Length());
        const DWORD n = std::min(data->Length(), capacity);
        if (capacity != UINT_MAX)
            capacity -= n;
        taken += std::string(reinterpret_cast<const char*>(data->Data()), n);
        Log("layer:send " + std::to_string(n));
        return n;
    }
    void SetEvents(NETUtils::ILayerEx::IEvents* events) override { m_events = events; }
    void OnLowerState(DWORD state) override { m_events->OnTunnelState(state); }
    void OnLowerData(const SYSUtils::BufferRef* data) override { m_events->OnTunnelDataIn(data); }
    void OnLowerError(SYSUtils::IErrorInfoEx* error) override { m_events->OnError(error); }

    void Report(DWORD state) { m_events->OnTunnelState(state); }
    NETUtils::ITunnel* Lower() { return m_events ? m_events->GetLower() : nullptr; }
    NETUtils::ILayerEx::IEvents* Events() { return m_events; }

    DWORD capacity = UINT_MAX;
    std::vector<DWORD> offered;
    std::string taken;
    int closes = 0;
    int shutdownSends = 0;

protected:
    void FindMore(REFIID iid, void*& p) override
    {
        if (!p && iid == NETUtils::ILayerBase::kIID)
            p = static_cast<NETUtils::ILayerEx*>(this);
    }

private:
    void Log(const std::string& s)
    {
        if (m_log)
            m_log->push_back(s);
    }
    std::vector<std::string>* m_log;
    NETUtils::ILayerEx::IEvents* m_events = nullptr;
};

// A simple layer with a handshake: on Start it sends "HELLO" below and reports itself open when
// "OK" comes back. Then it shifts each byte up by one on the way down and back on the way up, and
// fails (raises E_FAIL) on a received '!'.
class CHandshakeLayer : public CTestObj<NETUtils::ILayerSimple> {
public:
    void Reset() override
    {
        ++resets;
        m_open = false;
    }
    void Start() override
    {
        ++starts;
        const std::string hello = "HELLO";
        const SYSUtils::BufferRef b = Block(hello);
        m_events->GetLower()->Send(&b);
    }
    void ShutdownReceive() override {}
    void ShutdownSend() override { m_events->GetLower()->ShutdownSend(); }
    DWORD Send(const SYSUtils::BufferRef* data) override
    {
        std::string coded = Text(data);
        for (char& c : coded)
            ++c;
        const SYSUtils::BufferRef b = Block(coded);
        return m_events->GetLower()->Send(&b);
    }
    void SetEvents(NETUtils::ILayerSimple::IEvents* events) override { m_events = events; }
    void OnLowerWritable() override {}
    void OnLowerData(const SYSUtils::BufferRef* data) override
    {
        std::string text = Text(data);
        dataSeen += text;
        if (!m_open) {
            if (text == "OK") {
                m_open = true;
                m_events->OnTunnelState(NETUtils::StateOpen);
            }
            return;
        }
        if (text.find('!') != std::string::npos)
            SYSUtils::RaiseHResult(E_FAIL);
        for (char& c : text)
            --c;
        const SYSUtils::BufferRef b = Block(text);
        m_events->OnTunnelDataIn(&b);
    }

    int resets = 0;
    int starts = 0;
    std::string dataSeen;

protected:
    void FindMore(REFIID iid, void*& p) override
    {
        if (!p && iid == NETUtils::ILayerBase::kIID)
            p = static_cast<NETUtils::ILayerSimple*>(this);
    }

private:
    NETUtils::ILayerSimple::IEvents* m_events = nullptr;
    bool m_open = false;
};

// Runs what is ready on the calling thread a few times (to show that nothing more happens).
inline void RunReady(Waiter& waiter)
{
    for (int i = 0; i < 5; ++i)
        waiter.Ctx()->RunSchedules();
}

} // namespace net_tests
