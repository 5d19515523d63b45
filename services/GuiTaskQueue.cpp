#include "services/GuiTaskQueue.h"

#include "platform/threads/Tick.h"
#include "runtime/Log.h"
#include "services/Activity.h"

#include <mutex>
#include <vector>

namespace {
std::mutex g_instanceLock; // guards g_instance against destruction while a post is under way
GuiTaskQueue* g_instance = nullptr;
} // namespace

GuiTaskQueue::GuiTaskQueue(win::ui::IGuiLoop& loop, Clock clock)
    : m_loop(loop), m_clock(clock ? std::move(clock) : Clock([] { return GetTickCount(); }))
{
    SYSUtils::GetThreadCtx(&m_ctx);
    m_window = m_loop.CreateWakeTarget(kGuiTaskQueueWndClass, WM_GUITASKS, [this] { Drain(); });
    if (!m_window)
        SYSUtils::RaiseLastError();
    std::lock_guard g(g_instanceLock);
    if (!g_instance)
        g_instance = this;
}

GuiTaskQueue::~GuiTaskQueue()
{
    {
        std::lock_guard g(g_instanceLock);
        if (g_instance == this)
            g_instance = nullptr;
    }
    if (m_idleInstalled)
        m_loop.SetIdleHandler(nullptr);
    if (m_timerId) {
        m_loop.KillTimer(m_window, m_timerId);
        m_timerId = 0;
    }
    m_loop.DestroyWakeTarget(m_window);
    std::deque<CTaskGui*> left;
    {
        CriticalSectionLock g(m_lock);
        left.swap(m_tasks);
        m_posted = false;
    }
    for (CTaskGui* task : left)
        task->Release();
}

GuiTaskQueue* GuiTaskQueue::Instance()
{
    std::lock_guard g(g_instanceLock);
    return g_instance;
}

void GuiTaskQueue::Post(CTaskGui* task)
{
    if (!task)
        return;
    CriticalSectionLock g(m_lock);
    task->AddRef();
    m_tasks.push_back(task);
    // One wake per batch; a failed post leaves the flag clear so that the next post tries again.
    if (!m_posted && m_loop.PostWake(m_window))
        m_posted = true;
}

bool GuiTaskQueue::Take(ComPtr<CTaskGui>& out)
{
    CriticalSectionLock g(m_lock);
    if (m_tasks.empty())
        return false;
    out.Attach(m_tasks.front());
    m_tasks.pop_front();
    if (m_tasks.empty())
        m_posted = false;
    return true;
}

void GuiTaskQueue::Run(CTaskGui* task)
{
    CActivity activity(m_ctx, "GUI Task execution");
    if (CUIMarshal* owner = task->GetOwner(); owner && !owner->IsAlive())
        return; // its requester has gone
    try {
        task->Execute();
    } catch (...) {
        SYSUtils::IErrorInfoEx* error = ErrorInfoFromCurrentException();
        try {
            task->OnUnhandledError(error);
        } catch (...) {
        }
        if (error)
            error->Release();
    }
}

bool GuiTaskQueue::Drain()
{
    const DWORD start = m_clock();
    for (;;) {
        ComPtr<CTaskGui> task;
        if (!Take(task))
            break;
        Run(task);
        if (static_cast<DWORD>(m_clock() - start) > kPassBudget) {
            if (!m_timerId)
                m_timerId = m_loop.SetTimer(m_window, kContinuationTimerId, kContinuationElapse,
                                            [this](UINT_PTR) { Drain(); });
            LogWrite(LOG_SITE("netu", LOG_INFO), u"Gui tasks overflood, interrupting");
            return false;
        }
    }
    if (m_timerId) {
        m_loop.KillTimer(m_window, m_timerId);
        m_timerId = 0;
    }
    return true;
}

void GuiTaskQueue::WakeForNestedLoop()
{
    CriticalSectionLock g(m_lock);
    if (!m_tasks.empty() && m_loop.PostWake(m_window))
        m_posted = true;
}

bool GuiTaskQueue::OnIdle() { return !Drain(); }

void GuiTaskQueue::InstallIdleHandler()
{
    m_loop.SetIdleHandler([this](LONG) { return OnIdle(); });
    m_idleInstalled = true;
}

bool GuiTaskQueue::IsPosted() const
{
    CriticalSectionLock g(m_lock);
    return m_posted;
}

size_t GuiTaskQueue::PendingCount() const
{
    CriticalSectionLock g(m_lock);
    return m_tasks.size();
}

void PostGuiTask(CTaskGui* task)
{
    std::lock_guard g(g_instanceLock);
    if (g_instance)
        g_instance->Post(task);
}
