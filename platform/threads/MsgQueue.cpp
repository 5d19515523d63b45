#include "platform/threads/MsgQueue.h"

#include "platform/threads/ThreadRecord.h"
#include "platform/threads/Tick.h"

#include <condition_variable>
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

// A message sent from another thread: the sender waits until `done` or it gives up (`abandoned`).
struct SentCall {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    LRESULT result = 0;
};

namespace {
thread_local const MSG* t_dispatching = nullptr;
} // namespace

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg || !msg->hwnd)
        return 0;
    win::WindowEntry e;
    LRESULT result = 0;
    if (msg->sent) {
        std::lock_guard g(msg->sent->lock);
        if (msg->sent->abandoned)
            return 0;
    }
    if (win::FindWindow(msg->hwnd, e) && e.proc && *e.proc) {
        const MSG* outer = t_dispatching;
        t_dispatching = msg;
        struct Back {
            const MSG* outer;
            ~Back() { t_dispatching = outer; }
        } back{outer};
        result = (*e.proc)(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    }
    if (msg->sent) {
        std::lock_guard g(msg->sent->lock);
        msg->sent->result = result;
        msg->sent->done = true;
        msg->sent->cv.notify_all();
    }
    return result;
}

BOOL win::PostMessagePayload(HWND hwnd, UINT message, WPARAM wParam, std::shared_ptr<void> payload)
{
    win::WindowEntry e;
    auto rec = hwnd && win::FindWindow(hwnd, e) ? e.owner.lock() : nullptr;
    MSG m = MakeMsg(hwnd, message, wParam, reinterpret_cast<LPARAM>(payload.get()));
    m.payload = std::move(payload);
    if (!rec || !rec->PostMsg(m)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

std::shared_ptr<void> win::CurrentPayload() { return t_dispatching ? t_dispatching->payload : nullptr; }

BOOL SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT timeout, DWORD_PTR* result)
{
    if (result)
        *result = 0;
    win::WindowEntry e;
    if (!hwnd || !win::FindWindow(hwnd, e) || !e.proc || !*e.proc) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (e.threadId == GetCurrentThreadId()) {
        MSG m = MakeMsg(hwnd, message, wParam, lParam);
        const LRESULT r = DispatchMessageW(&m);
        if (result)
            *result = static_cast<DWORD_PTR>(r);
        return TRUE;
    }
    auto rec = e.owner.lock();
    auto call = std::make_shared<SentCall>();
    MSG m = MakeMsg(hwnd, message, wParam, lParam);
    m.sent = call;
    if (!rec || !rec->PostMsg(m)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::unique_lock g(call->lock);
    if (!call->cv.wait_for(g, std::chrono::milliseconds(timeout), [&] { return call->done; })) {
        call->abandoned = true;
        SetLastError(1460); // ERROR_TIMEOUT
        return FALSE;
    }
    if (result)
        *result = static_cast<DWORD_PTR>(call->result);
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(hwnd, message, wParam, lParam, win::kSendMessageTimeout, &result);
    return static_cast<LRESULT>(result);
}

DWORD GetQueueStatus(UINT flags)
{
    auto rec = win::CurrentThreadRecord();
    const DWORD kinds = rec->HasMessages() ? (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE) & flags : 0;
    return (kinds << 16) | kinds;
}
