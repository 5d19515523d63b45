// Test support: what a call raised, read back from the runtime's exception.
#pragma once

#include "runtime/SysUtilsException.h"

#include <functional>

namespace testsupport {

struct Raised {
    bool raised = false;
    HRESULT hr = S_OK;
    IID iid{};
};

// Runs `fn`; the HRESULT and IID of the SYSUtilsException it raised, if any.
inline Raised RaisedBy(const std::function<void()>& fn)
{
    Raised r;
    try {
        fn();
    } catch (const SYSUtils::SYSUtilsException& e) {
        r.raised = true;
        r.hr = e.GetHResult();
        if (e.Iid())
            r.iid = *e.Iid();
    }
    return r;
}

} // namespace testsupport
