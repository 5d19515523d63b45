#include "render/RenderFailureLog.h"

#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/SysUtilsException.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>

#define RF_LOG(level) LOG_SITE_NAMED("vren", u"RenderEngine", level)

namespace RenderEngine {

std::u16string CurrentExceptionText()
{
    try {
        throw;
    } catch (const ComError& e) {
        return win::FormatW(u"COM error 0x%08X", static_cast<uint32_t>(e.hr));
    } catch (const SYSUtils::SYSUtilsException& e) {
        return win::FormatW(u"SYSUtilsException 0x%08X", static_cast<uint32_t>(e.GetHResult()));
    } catch (const std::exception& e) {
        return win::Utf8ToUtf16(e.what());
    } catch (...) {
        return u"an exception of unknown type";
    }
}

std::u16string ClassNameOf(const std::type_info& type)
{
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                      std::free);
    return win::Utf8ToUtf16(status == 0 && name ? name.get() : type.name());
}

void CRenderFailureLog::LogCurrent(const std::type_info& owner, const char16_t* operation) noexcept
{
    try {
        {
            std::lock_guard g(m_lock);
            if (!m_logged.insert(operation).second)
                return;
        }
        const std::u16string text = CurrentExceptionText();
        LogWrite(RF_LOG(LOG_ERROR), u"RE: %s: %s failed: %s", ClassNameOf(owner).c_str(), operation, text.c_str());
    } catch (...) {
        // Nothing more to tell: the log itself failed.
    }
}

} // namespace RenderEngine
