#include "services/AppShell.h"

#include "platform/threads/MsgQueue.h"
#include "platform/win/OsVersion.h"
#include "runtime/Log.h"

#include <atomic>
#include <memory>

void LogErrorRecord(const WCHAR* text)
{
    if (!text || !IsLogActive())
        return;
    try {
        LogPost(LOG_ERROR, LogTag("errd"), nullptr, 0, text, static_cast<DWORD>(std::char_traits<char16_t>::length(text)));
    } catch (...) {
    }
}

namespace {
std::atomic<DWORD> g_appThread{0};
std::atomic<IStatisticsTarget*> g_statistics{nullptr};
} // namespace

void SetStatisticsTarget(DWORD appThreadId, IStatisticsTarget* target)
{
    g_statistics.store(target, std::memory_order_release);
    g_appThread.store(appThreadId, std::memory_order_release);
}

void PostStatistic(DWORD id, DWORD value)
{
    IStatisticsTarget* target = g_statistics.load(std::memory_order_acquire);
    if (!target)
        return;
    const DWORD app = g_appThread.load(std::memory_order_acquire);
    if (app == GetCurrentThreadId())
        target->Set(id, value);
    else
        PostThreadMessageW(app, kMsgPostStatistic, id, static_cast<LPARAM>(value));
}

void PostStatisticText(DWORD id, const WCHAR* text)
{
    IStatisticsTarget* target = g_statistics.load(std::memory_order_acquire);
    if (!target)
        return;
    std::u16string value = text ? std::u16string(text) : std::u16string();
    const DWORD app = g_appThread.load(std::memory_order_acquire);
    if (app == GetCurrentThreadId()) {
        target->SetText(id, value);
        return;
    }
    auto* copy = new std::u16string(std::move(value));
    if (!PostThreadMessageW(app, kMsgPostStatisticText, id, reinterpret_cast<LPARAM>(copy)))
        delete copy;
}

bool HandleStatisticMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kMsgPostStatistic && message != kMsgPostStatisticText)
        return false;
    IStatisticsTarget* target = g_statistics.load(std::memory_order_acquire);
    if (message == kMsgPostStatistic) {
        if (target)
            target->Set(static_cast<DWORD>(wParam), static_cast<DWORD>(lParam));
        return true;
    }
    std::unique_ptr<std::u16string> copy(reinterpret_cast<std::u16string*>(lParam));
    if (target && copy)
        target->SetText(static_cast<DWORD>(wParam), *copy);
    return true;
}

void DrainPendingStatistics()
{
    MSG msg;
    while (PeekMessageW(&msg, reinterpret_cast<HWND>(-1), kMsgPostStatistic, kMsgPostStatisticText, PM_REMOVE))
        HandleStatisticMessage(msg.message, msg.wParam, msg.lParam);
}

const std::u16string& GetOSVersion()
{
    static const std::u16string text = win::OsVersionText();
    return text;
}
