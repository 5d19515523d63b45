#include "platform/threads/MsgQueue.h"

#include "platform/threads/ThreadRecord.h"
#include "platform/threads/Tick.h"

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace win {
namespace {

struct WindowEntry {
    std::weak_ptr<ThreadRecord> owner;
    DWORD threadId = 0;
    std::shared_ptr<WindowProc> proc;
};

struct WindowTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, WindowEntry> windows;
    uintptr_t next = 0x10002;
};

WindowTable& Windows()
{
    static WindowTable* t = new WindowTable; // posts may come from threads that outlive statics
    return *t;
}

bool FindWindow(HWND hwnd, WindowEntry& out)
{
    auto& t = Windows();
    std::lock_guard g(t.lock);
    auto it = t.windows.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == t.windows.end())
        return false;
    out = it->second;
    return true;
}

} // namespace

HWND CreateWindowId(WindowProc proc)
{
    auto rec = CurrentThreadRecord();
    auto& t = Windows();
    std::lock_guard g(t.lock);
    const uintptr_t id = t.next;
    t.next += 2;
    t.windows.emplace(id, WindowEntry{rec, rec->ThreadId(), std::make_shared<WindowProc>(std::move(proc))});
    return reinterpret_cast<HWND>(id);
}

void DestroyWindowId(HWND hwnd)
{
    std::shared_ptr<WindowProc> dying;
    auto& t = Windows();
    std::lock_guard g(t.lock);
    auto it = t.windows.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == t.windows.end())
        return;
    dying = std::move(it->second.proc);
    t.windows.erase(it);
}

DWORD WindowThreadId(HWND hwnd)
{
    WindowEntry e;
    return FindWindow(hwnd, e) ? e.threadId : 0;
}

} // namespace win

namespace {
MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    return m;
}
} // namespace

BOOL IsWindow(HWND hwnd) { return win::WindowThreadId(hwnd) != 0 ? TRUE : FALSE; }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    const DWORD tid = win::WindowThreadId(hwnd);
    if (processId)
        *processId = tid ? GetCurrentProcessId() : 0;
    return tid;
}

UINT RegisterWindowMessageW(LPCWSTR name)
{
    if (!name || !*name)
        return 0;
    static std::mutex lock;
    static auto* names = new std::map<std::u16string, UINT>; // used from threads that outlive statics
    std::lock_guard<std::mutex> hold(lock);
    const auto [it, added] = names->emplace(name, static_cast<UINT>(0xC000 + names->size()));
    if (it->second > 0xFFFF) {
        names->erase(it);
        return 0;
    }
    return it->second;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd)
        return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
    win::WindowEntry e;
    auto rec = win::FindWindow(hwnd, e) ? e.owner.lock() : nullptr;
    if (!rec || !rec->PostMsg(MakeMsg(hwnd, message, wParam, lParam))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto rec = threadId == GetCurrentThreadId() ? win::CurrentThreadRecord() : win::FindThreadRecord(threadId);
    if (!rec || !rec->PostMsg(MakeMsg(nullptr, message, wParam, lParam))) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    auto rec = win::CurrentThreadRecord();
    return rec->PeekMsg(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg || !msg->hwnd)
        return 0;
    win::WindowEntry e;
    if (!win::FindWindow(msg->hwnd, e) || !e.proc || !*e.proc)
        return 0;
    return (*e.proc)(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD GetQueueStatus(UINT flags)
{
    auto rec = win::CurrentThreadRecord();
    const DWORD kinds = rec->HasMessages() ? (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE) & flags : 0;
    return (kinds << 16) | kinds;
}
