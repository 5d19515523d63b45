// The connect time-out layer: an extended layer that passes every operation and event through and
// fails the connection with a time-out error when the tunnel below has not reported the connected
// bit before a deadline set at Connect. Stacked on top, its deadline covers everything below it
// (name resolution, TCP connect, proxy exchange, TLS handshake).
#pragma once

#include "netutils/LayerTimer.h"
#include "netutils/Layers.h"
#include "netutils/NetUtils.h"
#include "runtime/ObjBase.h"

namespace NETUtils {

struct ILayerTimeout : ILayerEx {
    static constexpr IID kIID = MakeGuid("529A238F-0080-4F7F-B76F-0E757641F9C7");
    // The deadline in milliseconds after Connect; 0xFFFFFFFF = none.
    virtual void SetTimeout(DWORD ms) = 0;
    virtual DWORD GetTimeout() = 0;
};

// Texts of the time-out error.
inline constexpr WCHAR kTimeoutSource[] = u"Timeout Controller";
inline constexpr WCHAR kTimeoutDescription[] = u"Connection timeout expired.";

class CImplLayerTimeoutConnect final : public CImplObj<ILayerTimeout> {
public:
    void* FindInterface(REFIID iid) override;

    void Close() override;
    void Connect() override;
    void ShutdownReceive() override;
    void ShutdownSend() override;
    DWORD Send(const SYSUtils::BufferRef* data) override;
    void SetEvents(ILayerEx::IEvents* events) override;
    void OnLowerState(DWORD state) override;
    void OnLowerData(const SYSUtils::BufferRef* data) override;
    void OnLowerError(SYSUtils::IErrorInfoEx* error) override;
    void SetTimeout(DWORD ms) override { m_timeout = ms; }
    DWORD GetTimeout() override { return m_timeout; }

private:
    ~CImplLayerTimeoutConnect() override = default;

    // The task the timer runs (does not count references: the layer cancels it before it goes).
    class CTimer final : public SYSUtils::CImplEmbedded<SYSUtils::ITaskProcessor::ITask> {
    public:
        explicit CTimer(CImplLayerTimeoutConnect* owner) : m_owner(owner) {}
        void Execute() override { m_owner->OnTimer(); }

    private:
        CImplLayerTimeoutConnect* const m_owner;
    };

    void OnTimer();

    DWORD m_timeout = 0xFFFFFFFF;
    CTimer m_timerTask{this};
    CLayerTimer m_timer;
    ComPtr<ILayerEx::IEvents> m_events;
    ComPtr<ITunnel> m_lower;
};

// Creation routine of the layer's class-factory record (answers ILayerTimeout, ILayerEx, ILayerBase).
void CreateLayerTimeoutConnectObject(REFIID iid, void** out);
// A new layer through its record; `out` is released first.
void CreateLayerTimeoutConnect(ILayerTimeout** out);

} // namespace NETUtils
