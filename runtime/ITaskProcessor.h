// Task hand-off between threads.
#pragma once

#include "platform/win/WinTypes.h"

namespace SYSUtils {

struct ITaskProcessor : IUnknown {
    static constexpr IID kIID = MakeGuid("EF6CF69D-4DB6-40BD-9832-05AA6DA2A9A9");

    struct ITask : IUnknown {
        static constexpr IID kIID = MakeGuid("73A3A866-2D1B-441C-B41C-6760E1FC604F");
        virtual void Execute() = 0;
    };

    // Queues the task (a reference is taken); callable from any thread.
    virtual void Push(ITask* task) = 0;
};

} // namespace SYSUtils
