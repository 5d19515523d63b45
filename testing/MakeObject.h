// Test support: an object made straight through its creation routine, with the interface asked for.
#pragma once

#include "runtime/ComPtr.h"
#include "platform/win/WinTypes.h"

#include <gtest/gtest.h>

namespace testsupport {

template <class I>
ComPtr<I> Make(void (*create)(REFIID, void**))
{
    ComPtr<I> p;
    create(I::kIID, p.OutVoid());
    EXPECT_TRUE(p) << "creation routine gave nothing";
    return p;
}

} // namespace testsupport
