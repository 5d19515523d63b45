#include "platform/win/DebugOutput.h"

#include <atomic>

namespace {
constinit std::atomic<win::DebugOutputSink> g_sink{nullptr};
}

void OutputDebugStringW(LPCWSTR text)
{
    if (!text)
        return;
    if (win::DebugOutputSink sink = g_sink.load(std::memory_order_acquire))
        sink(std::u16string_view(text));
}

namespace win {
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) { return g_sink.exchange(sink, std::memory_order_acq_rel); }
} // namespace win
