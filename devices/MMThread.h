// A worker thread with a message queue: the owner starts and stops it and posts messages to it; the
// worker runs a message loop that ends on its stop event or a WM_QUIT.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/win/WinTypes.h"

#include <atomic>

class CWMMThread {
public:
    CWMMThread();
    virtual ~CWMMThread();
    CWMMThread(const CWMMThread&) = delete;
    CWMMThread& operator=(const CWMMThread&) = delete;

    // Waits for `handle` (or nothing) at most `timeout` ms while serving queued messages and APCs;
    // 1 to go on, 0 to end (handle signalled, time-out, failure or WM_QUIT on the worker).
    virtual int ThreadMsgLoop(HANDLE handle, UINT removeFlag, int timeout);
    virtual bool OnThreadStart() { return true; }
    virtual void OnThreadExit() {}
    // Message loop on the stop event until it ends.
    virtual int ThreadProc();
    virtual int OnThreadMessage(MSG* msg) { return 0; }

    // Starts the worker; a worker that was asked to stop and not joined yet is joined first.
    bool StartThread();
    // Ends the worker thread and waits for it. On the worker itself it only asks it to end: the
    // owner's next stop, start or the destructor joins it.
    void StopThread();
    // Asks the worker to end without waiting for it: for a thread the worker may be waiting for (a
    // frame callback of a graph the worker stops). The owner's next stop joins it.
    void RequestStop();
    // Posts (message, wParam 0, lParam) to the worker; gives up after 100 failed tries.
    bool PostThreadMsg(UINT message, WPARAM unused, LPARAM lParam);

    DWORD ThreadId() const { return m_threadId.load(); }
    // Started and not joined yet.
    bool Running() const { return m_thread != nullptr; }

protected:
    HANDLE m_stopEvent = nullptr;

private:
    static DWORD Proc(LPVOID self);

    // Owner's side only; the worker reads nothing but its id.
    HANDLE m_thread = nullptr;
    std::atomic<DWORD> m_threadId{0};
};
