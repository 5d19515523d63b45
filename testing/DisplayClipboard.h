// Test support: what the X display's clipboard holds, read by xclip while this process (which may own
// the clipboard) goes on serving its events.
#pragma once

#include "testing/RunTool.h"
#include "testing/WaitLimit.h"

#include <QEventLoop>
#include <QMetaObject>

#include <string>
#include <thread>

namespace testsupport {

// xclip's run on the display DISPLAY names. It is spawned from a thread of its own (a fork of this
// many-threaded process would start threads before its exec, which the thread checker refuses),
// bounded by timeout(1); the caller's event loop runs meanwhile.
inline ToolRun ReadDisplayClipboard()
{
    ToolRun xclip;
    QEventLoop wait;
    std::thread reader([&] {
        xclip = RunTool({"timeout", std::to_string(kWaitLimitMs / 1000), "xclip", "-o", "-selection", "clipboard"});
        QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
    });
    wait.exec();
    reader.join();
    return xclip;
}

} // namespace testsupport
