#include "devices/MMThread.h"

#include "platform/threads/Thread.h"
#include "runtime/Log.h"

#define MMUTILS_SITE(level) LOG_SITE_NAMED("mdut", u"MMUtils", level)

CWMMThread::CWMMThread() : m_stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CWMMThread::~CWMMThread()
{
    StopThread();
    // Destroyed on its own worker: nothing can join it here; its handle goes with the object.
    if (m_thread)
        CloseHandle(m_thread);
    if (m_stopEvent)
        CloseHandle(m_stopEvent);
}

int CWMMThread::ThreadMsgLoop(HANDLE handle, UINT removeFlag, int timeout)
{
    const DWORD count = handle ? 1 : 0;
    const DWORD w = MsgWaitForMultipleObjectsEx(count, handle ? &handle : nullptr, static_cast<DWORD>(timeout),
                                                QS_ALLINPUT, MWMO_ALERTABLE);
    if (w == WAIT_IO_COMPLETION)
        return 1;
    if (w != WAIT_OBJECT_0 + count)
        return 0; // the handle, a time-out or a failure
    const bool onWorker = GetCurrentThreadId() == m_threadId;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, removeFlag)) {
        if (removeFlag == PM_REMOVE)
            DispatchMessageW(&msg);
        if (onWorker) {
            if (msg.message == WM_QUIT) {
                LogWrite(MMUTILS_SITE(LOG_INFO), u"CWMMThread::ThreadMsgLoop -> return -> QUIT message");
                return 0;
            }
            OnThreadMessage(&msg);
        }
        if (handle && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) {
            LogWrite(MMUTILS_SITE(LOG_INFO), u"CWMMThread::ThreadMsgLoop -> return -> event is set");
            return 0;
        }
        if (removeFlag != PM_REMOVE)
            break; // the message stays queued; peeking again would find it again
    }
    return 1;
}

int CWMMThread::ThreadProc()
{
    try {
        while (ThreadMsgLoop(m_stopEvent, PM_REMOVE, static_cast<int>(INFINITE)) != 0) {
        }
    } catch (...) {
    }
    return 0;
}

DWORD CWMMThread::Proc(LPVOID param)
{
    auto* self = static_cast<CWMMThread*>(param);
    DWORD result = 0;
    try {
        if (self->OnThreadStart())
            result = static_cast<DWORD>(self->ThreadProc());
        self->OnThreadExit();
    } catch (...) {
    }
    return result;
}

bool CWMMThread::StartThread()
{
    if (m_thread) {
        // Still running, unless it was asked to end: then it is joined and a new one starts.
        if (!m_stopEvent || WaitForSingleObject(m_stopEvent, 0) != WAIT_OBJECT_0)
            return true;
        StopThread();
        if (m_thread)
            return false; // asked on the worker itself
    }
    if (m_stopEvent)
        ResetEvent(m_stopEvent);
    // The platform's CreateThread returns once the new thread runs and its queue takes messages.
    DWORD id = 0;
    m_thread = CreateThread(nullptr, 0, &CWMMThread::Proc, this, 0, &id);
    m_threadId = m_thread ? id : 0;
    return m_thread != nullptr;
}

void CWMMThread::RequestStop()
{
    if (m_stopEvent)
        SetEvent(m_stopEvent);
}

void CWMMThread::StopThread()
{
    RequestStop();
    // On the worker itself: it ends when it returns to its loop; joining it is left to its owner.
    if (m_threadId.load() != 0 && GetCurrentThreadId() == m_threadId.load())
        return;
    if (HANDLE thread = m_thread) {
        // Joined, never killed: the worker ends at its next look at the stop event.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        m_thread = nullptr;
    }
    m_threadId = 0;
}

bool CWMMThread::PostThreadMsg(UINT message, WPARAM, LPARAM lParam)
{
    if (m_threadId == 0)
        return false;
    for (int i = 0; i < 100; ++i) {
        if (PostThreadMessageW(m_threadId, message, 0, lParam))
            return true;
        Sleep(10);
    }
    return false;
}
