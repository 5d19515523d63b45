#include "services/SignInTrace.h"

#include "runtime/Log.h"
#include "services/TimerNode.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>

#define TRACE_LOG(level) LOG_SITE_NAMED("velm", u"SignInTrace", level)

namespace sign_in_trace {
namespace {

uint64_t NowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void Mark(const WCHAR* milestone, uint64_t ms)
{
    LogWrite(TRACE_LOG(LOG_INFO), u"bench: %s at %llu ms", milestone, static_cast<unsigned long long>(ms));
}

// The GUI loop's ticks: the longest gap between two, from Start to "roster shown".
class CGapTimer final : public CTimerNode {
public:
    void OnTimer() override
    {
        const uint64_t now = NowMs();
        if (m_last != 0)
            m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    uint64_t Longest() const { return m_longest; }

private:
    uint64_t m_last = 0;
    uint64_t m_longest = 0;
};

// GUI thread only.
struct State {
    bool signedIn = false;
    bool merged = false;
    bool shown = false;
    CGapTimer gaps;
};

State& TheState()
{
    // Never destroyed: its timer node would leave the timer map after the loop has gone.
    static auto* state = new State;
    return *state;
}

} // namespace

bool Enabled()
{
    static const bool enabled = std::getenv("VELMO_BENCH_SIGNIN") != nullptr;
    return enabled;
}

bool PortMappingOff()
{
    static const bool off = [] {
        const char* value = std::getenv("VELMO_BENCH_SIGNIN");
        return value && std::string_view(value) == "no-port-mapping";
    }();
    return off;
}

void Start()
{
    if (!Enabled())
        return;
    State& s = TheState();
    s.gaps.SetTimer(5);
    Mark(u"start", NowMs());
}

void SignedIn()
{
    if (!Enabled() || TheState().signedIn)
        return;
    TheState().signedIn = true;
    Mark(u"signed in", NowMs());
}

void RosterMerged()
{
    if (!Enabled() || TheState().shown)
        return;
    TheState().merged = true;
    Mark(u"roster merged", NowMs());
}

void ListPainted()
{
    if (!Enabled())
        return;
    State& s = TheState();
    if (!s.merged || s.shown)
        return;
    s.shown = true;
    const uint64_t now = NowMs();
    s.gaps.OnTimer();
    s.gaps.KillTimer();
    Mark(u"roster shown", now);
    LogWrite(TRACE_LOG(LOG_INFO), u"bench: longest GUI-loop gap %llu ms", static_cast<unsigned long long>(s.gaps.Longest()));
}

} // namespace sign_in_trace
