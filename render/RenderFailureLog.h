// What the render code's catch-all handlers leave in the log: the engine (or the manager), the
// operation and the exception's text, once per owner and operation. A device that fails at every
// tick so shows as one line, neither as none nor as one a tick.
#pragma once

#include "platform/win/WinTypes.h"

#include <mutex>
#include <set>
#include <string>
#include <typeinfo>

namespace RenderEngine {

// A failing Direct3D call: the exception the drawing code stops with (a COM error of its HRESULT).
struct ComError {
    HRESULT hr;
};

class CRenderFailureLog {
public:
    // Called in a catch block: logs "RE: <owner's class>: <operation> failed: <text>" for the exception
    // being handled, unless a failure of `operation` was logged already. Never throws.
    void LogCurrent(const std::type_info& owner, const char16_t* operation) noexcept;

private:
    std::mutex m_lock;
    std::set<std::u16string> m_logged; // the operations already logged: a few fixed names
};

// The text of the exception being handled (only in a catch block).
std::u16string CurrentExceptionText();
// A class's name as the log shows it ("RenderEngine::CImplC3DFullRenderEng").
std::u16string ClassNameOf(const std::type_info& type);

} // namespace RenderEngine
