#include "runtime/ErrContext.h"

#include "runtime/Log.h"

namespace SYSUtils {

namespace {
thread_local CErrContextGuard* t_current = nullptr;
}

CErrContextGuard::CErrContextGuard(std::u16string text, std::u16string step)
    : m_text(std::move(text)), m_step(std::move(step)), m_previous(t_current),
      m_uncaught(std::uncaught_exceptions())
{
    t_current = this;
}

CErrContextGuard::~CErrContextGuard()
{
    if (std::uncaught_exceptions() > m_uncaught) {
        // Leaving through a failure: say where it happened before the context is gone.
        const std::u16string where = Describe();
        LogWrite(LOG_SITE("sysu", LOG_ERROR), u"Failure in %s", where.c_str());
    }
    t_current = m_previous;
}

const CErrContextGuard* CErrContextGuard::Current() { return t_current; }

std::u16string CErrContextGuard::Describe()
{
    const CErrContextGuard* c = t_current;
    if (!c)
        return {};
    if (c->m_step.empty())
        return c->m_text;
    return c->m_text + u": " + c->m_step;
}

} // namespace SYSUtils
