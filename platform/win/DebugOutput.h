// OutputDebugStringW: texts for an attached debugger. Linux has no debugger channel, so the texts go
// to a sink that a developer or a test installs; without one they are dropped, as on the original
// platform when no debugger listens.
#pragma once

#include "platform/win/WinTypes.h"

#include <string_view>

void OutputDebugStringW(LPCWSTR text);

namespace win {
using DebugOutputSink = void (*)(std::u16string_view text);
// Installs the sink (null: drop the texts again) and returns the previous one.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);
} // namespace win
