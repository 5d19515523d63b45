// The error context of a guarded section: a text naming the work and a step text the work updates
// as it goes. A failure that leaves the section is logged with both texts; sections nest, and each
// guard restores the context that was current when it opened.
#pragma once

#include "platform/win/WinTypes.h"

#include <exception>
#include <string>

namespace SYSUtils {

class CErrContextGuard {
public:
    explicit CErrContextGuard(std::u16string text, std::u16string step = {});
    ~CErrContextGuard();
    CErrContextGuard(const CErrContextGuard&) = delete;
    CErrContextGuard& operator=(const CErrContextGuard&) = delete;

    void SetStep(std::u16string step) { m_step = std::move(step); }
    const std::u16string& Text() const { return m_text; }
    const std::u16string& Step() const { return m_step; }

    // The innermost open context of the calling thread, or null.
    static const CErrContextGuard* Current();
    // "text: step" of the innermost open context ("text" alone without a step), empty without one.
    static std::u16string Describe();

private:
    std::u16string m_text;
    std::u16string m_step;
    CErrContextGuard* m_previous;
    int m_uncaught;
};

} // namespace SYSUtils
