// The QoS (send-rate) layer: a simple layer that lets at most a budget of bytes go to the lower
// tunnel in each period that begins with a send. A sender that hits the budget is cut short (the
// chain above keeps the rest and shows itself blocked) and is resumed when the period ends.
// Received data passes through untouched. Being the layer next to the socket, it also notes when bytes
// last moved in either direction: the clock of an inactivity time-out above it.
#pragma once

#include "netutils/LayerTimer.h"
#include "netutils/Layers.h"
#include "netutils/NetUtils.h"
#include "runtime/ObjBase.h"

#include <atomic>

namespace NETUtils {

struct ILayerQos : ILayerSimple {
    static constexpr IID kIID = MakeGuid("84BDC371-71DA-446C-9369-AF75E48809AB");
    // Length of a period in milliseconds (default 100).
    virtual void SetPeriod(DWORD ms) = 0;
    virtual DWORD GetPeriod() = 0;
    // Bytes per period; 0 = unlimited (the default).
    virtual void SetBudget(DWORD bytes) = 0;
    virtual DWORD GetBudget() = 0;
    // The tick (GetTickCount) at which bytes last went down or came up through the layer, or at
    // which it was started; any thread may ask.
    virtual DWORD GetLastActivity() = 0;
};

class CImplLayerQos final : public CImplObj<ILayerQos> {
public:
    void* FindInterface(REFIID iid) override;

    void Reset() override;
    void Start() override;
    void ShutdownReceive() override {}
    void ShutdownSend() override;
    DWORD Send(const SYSUtils::BufferRef* data) override;
    void SetEvents(ILayerSimple::IEvents* events) override;
    void OnLowerWritable() override {}
    void OnLowerData(const SYSUtils::BufferRef* data) override;
    void SetPeriod(DWORD ms) override { m_period = ms; }
    DWORD GetPeriod() override { return m_period; }
    void SetBudget(DWORD bytes) override { m_budget = bytes; }
    DWORD GetBudget() override { return m_budget; }
    DWORD GetLastActivity() override { return m_lastActivity.load(std::memory_order_relaxed); }

private:
    ~CImplLayerQos() override = default;

    // The task run at the end of a period (does not count references: the layer cancels it before
    // it goes).
    class CTimer final : public SYSUtils::CImplEmbedded<SYSUtils::ITaskProcessor::ITask> {
    public:
        explicit CTimer(CImplLayerQos* owner) : m_owner(owner) {}
        void Execute() override;

    private:
        CImplLayerQos* const m_owner;
    };

    void EndOfPeriod();

    ComPtr<ILayerSimple::IEvents> m_events;
    ComPtr<ITunnel> m_lower;
    DWORD m_budget = 0;
    DWORD m_period = 100;
    DWORD m_sent = 0; // in the current period
    CTimer m_timerTask{this};
    CLayerTimer m_timer;
    DWORD m_periodStart = 0;
    bool m_cut = false; // a Send of this period took fewer bytes than offered
    std::atomic<DWORD> m_lastActivity{0};
};

// Creation routine of the layer's class-factory record (answers ILayerQos, ILayerSimple, ILayerBase).
void CreateLayerQosObject(REFIID iid, void** out);
// A new layer through its record; `out` is released first.
void CreateLayerQos(ILayerQos** out);

} // namespace NETUtils
