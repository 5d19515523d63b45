#include "im/ChatHistoryMgr.h"

#include "model/AppHelpers.h"
#include "platform/threads/Thread.h"
#include "platform/threads/Tick.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/ObjBase.h"
#include "runtime/TaskSync.h"
#include "runtime/WorkerThread.h"
#include "services/GuiTaskQueue.h"

#include <ctime>
#include <exception>
#include <memory>

#define CHAT_MGR_LOG LOG_SITE_NAMED("sqll", u"ChatHistoryMgr", LOG_ERROR)
#define CHAT_TASK_LOG LOG_SITE_NAMED("sqll", u"Tasks", LOG_ERROR)

// ---- the commit timer ----

class CChatHistoryMgr::CSQLiteTimer final : public SYSUtils::CTimerBase {
public:
    explicit CSQLiteTimer(CChatHistoryMgr* mgr) : m_mgr(mgr) {}

private:
    bool OnTimer() override
    {
        m_mgr->_OnTimerExpiry();
        return true;
    }
    CChatHistoryMgr* m_mgr;
};

// ---- construction ----

CChatHistoryMgr::CChatHistoryMgr() : CChatHistoryMgr(Options{}) {}

CChatHistoryMgr::CChatHistoryMgr(Options options) : m_options(std::move(options)), m_store(m_options.store)
{
    if (!m_options.tickMs)
        m_options.tickMs = [] { return GetTickCount(); };
    if (!m_options.fileTimeNow)
        m_options.fileTimeNow = [] { return static_cast<uint64_t>(GetNowFileTime()); };
    m_timer = new CSQLiteTimer(this);
}

CChatHistoryMgr::~CChatHistoryMgr() { CloseDB(); }

CChatHistoryMgr& CChatHistoryMgr::Instance()
{
    static CChatHistoryMgr mgr;
    return mgr;
}

// ---- work items ----

// One operation queued on the worker. A failure is logged and goes no further; the commit timer
// follows what the operation left pending.
class CChatHistoryTask : public SYSUtils::CImplUncounted<SYSUtils::ITaskProcessor::ITask> {
public:
    explicit CChatHistoryTask(CChatHistoryMgr* mgr) : m_mgr(mgr) {}
    void Execute() final
    {
        try {
            ExecuteGuarded();
        } catch (const CppSQLite3Exception& e) {
            LogWrite(CHAT_TASK_LOG, u"failed to perform query on database, reason: %s\n", e.errorMessage());
        } catch (const std::exception& e) {
            LogWrite(CHAT_TASK_LOG, u"failed to perform query on database, reason: %s\n",
                     win::Utf8ToUtf16(e.what()).c_str());
        }
        try {
            m_mgr->_AfterTask();
        } catch (const std::exception& e) {
            LogWrite(CHAT_TASK_LOG, u"failed to perform query on database, reason: %s\n",
                     win::Utf8ToUtf16(e.what()).c_str());
        }
    }

protected:
    virtual void ExecuteGuarded() = 0;
    CChatHistoryMgr* m_mgr;
};

namespace {

// An operation that is a function of the store (the captured arguments are its copies).
class CTask_Store final : public CChatHistoryTask {
public:
    CTask_Store(CChatHistoryMgr* mgr, std::function<void(CChatHistoryMgr&)> run)
        : CChatHistoryTask(mgr), m_run(std::move(run))
    {
    }

private:
    void ExecuteGuarded() override { m_run(*m_mgr); }
    std::function<void(CChatHistoryMgr&)> m_run;
};

// Writes what is queued and closes, for a caller that waits.
class CTask_Commit_Sync final : public CChatHistoryTask, public SYSUtils::CTaskSync {
public:
    using CChatHistoryTask::CChatHistoryTask;

private:
    void ExecuteGuarded() override
    {
        struct Signal {
            CTask_Commit_Sync* task;
            ~Signal() { task->Done(); }
        } signal{this};
        m_mgr->_Close();
    }
};

// A result on its way to the GUI thread: calls the sink there when one is set. The query is finalized
// when the record goes.
class CChatHistoryGuiTask : public CTaskGui {
public:
    CChatHistoryGuiTask(CChatHistoryMgr* mgr, CppSQLite3Query query) : m_mgr(mgr), m_query(std::move(query)) {}
    void Execute() final
    {
        if (IChatHistoryEvents* sink = m_mgr->Events())
            Call(*sink);
    }

protected:
    virtual void Call(IChatHistoryEvents& sink) = 0;
    CChatHistoryMgr* m_mgr;
    CppSQLite3Query m_query;
};

class CTaskGui_FinishedGetAllContacts final : public CChatHistoryGuiTask {
public:
    using CChatHistoryGuiTask::CChatHistoryGuiTask;

private:
    void Call(IChatHistoryEvents& sink) override { sink.FinishedGetAllContacts(m_query); }
};

class CTaskGui_FinishedGetLimitedItems final : public CChatHistoryGuiTask {
public:
    CTaskGui_FinishedGetLimitedItems(CChatHistoryMgr* mgr, CChatHistoryStore::Page page)
        : CChatHistoryGuiTask(mgr, std::move(page.query)), m_total(page.total), m_withCount(page.withCount)
    {
    }

private:
    void Call(IChatHistoryEvents& sink) override { sink.FinishedGetLimitedItems(m_query, m_total, m_withCount); }
    int32_t m_total;
    bool m_withCount;
};

class CTaskGui_FinishPerformFind final : public CChatHistoryGuiTask {
public:
    CTaskGui_FinishPerformFind(CChatHistoryMgr* mgr, CChatHistoryStore::Found found)
        : CChatHistoryGuiTask(mgr, std::move(found.query)), m_firstRow(found.firstRow), m_anchor(found.anchor)
    {
    }

private:
    void Call(IChatHistoryEvents& sink) override { sink.FinishPerformFind(m_query, m_firstRow, m_anchor); }
    int32_t m_firstRow;
    uint64_t m_anchor;
};

class CTaskGui_FinishedPrepareExportToFile final : public CChatHistoryGuiTask {
public:
    using CChatHistoryGuiTask::CChatHistoryGuiTask;

private:
    void Call(IChatHistoryEvents& sink) override { sink.FinishedPrepareExportToFile(m_query); }
};

// Tells the window that asked for it that the whole history is gone, while the window exists.
class CTaskGui_FinishedRemoveAll final : public CTaskGui {
public:
    explicit CTaskGui_FinishedRemoveAll(HWND window) : m_window(window) {}
    void Execute() override
    {
        if (IsWindow(m_window))
            PostMessageW(m_window, kChatHistoryRemovedAllMsg, 0, 0);
    }

private:
    HWND m_window;
};

void Post(CTaskGui* task)
{
    ComPtr<CTaskGui> hold(task);
    PostGuiTask(hold.Get());
}

} // namespace

bool CChatHistoryMgr::Queue(CChatHistoryTask* task)
{
    ComPtr<SYSUtils::ITaskProcessor::ITask> hold(task); // released here when there is no worker
    if (!m_worker)
        return false;
    m_worker->Push(hold.Get());
    return true;
}

// ---- public operations ----

bool CChatHistoryMgr::InitDB(const std::u16string& path)
{
    if (path.empty())
        return false;
    CloseDB(); // the previous worker, with what it still has queued
    SYSUtils::CreateWorkerThread(&m_worker);
    if (!m_worker)
        return false;
    ComPtr<SYSUtils::IThread> thread;
    m_worker->QueryInterface(SYSUtils::IThread::kIID, thread.OutVoid());
    if (thread) {
        thread->SetName("ChatHistoryThread");
        thread->SetPriority(THREAD_PRIORITY_LOWEST);
    }
    return Queue(new CTask_Store(this, [path](CChatHistoryMgr& m) { m._Open(path); }));
}

bool CChatHistoryMgr::CloseDB()
{
    if (!m_worker)
        return true;
    bool closed = true;
    ComPtr<CTask_Commit_Sync> task(new CTask_Commit_Sync(this));
    Queue(task.Get());
    const DWORD start = m_options.tickMs();
    bool written = false;
    while (!(written = task->Wait(kChatHistoryCloseSliceMs)) && m_options.tickMs() - start < kChatHistoryCloseWaitMs) {
    }
    if (!written) {
        LogWrite(CHAT_MGR_LOG, u"failed to close database , reason: %s\n", u"the queued messages were not written in time");
        m_store.Db().interrupt();
        closed = false;
    }
    // Stopping runs every item queued so far (the close among them) before the thread ends.
    ComPtr<SYSUtils::IThread> thread;
    m_worker->QueryInterface(SYSUtils::IThread::kIID, thread.OutVoid());
    if (thread)
        thread->Stop();
    m_worker.Reset();
    return closed;
}

bool CChatHistoryMgr::IsDBInitialized()
{
    if (m_open.load())
        return true;
    LogWrite(CHAT_MGR_LOG, u"database was not initialized error : %s", u"Database not open");
    return false;
}

void CChatHistoryMgr::GetCounts(int64_t& messages, int64_t& contacts)
{
    messages = contacts = 0;
    if (m_open.load())
        m_store.GetCounts(messages, contacts);
}

bool CChatHistoryMgr::AddChatInfo(const std::u16string& from, const std::u16string& text, uint64_t date,
                                  const std::array<std::u16string, kChatRecipients>& to)
{
    return Queue(new CTask_Store(this, [from, text, date, to](CChatHistoryMgr& m) {
        m.Store().AddMessage(from, text, date, to);
    }));
}

bool CChatHistoryMgr::RemoveChatInfo(std::unique_ptr<std::vector<std::u16string>> numbers,
                                     std::unique_ptr<std::vector<std::u16string>> dates)
{
    if (!numbers || !dates)
        return false;
    std::shared_ptr<std::vector<std::u16string>> n(std::move(numbers)), d(std::move(dates));
    return Queue(new CTask_Store(this, [n, d](CChatHistoryMgr& m) { m.Store().RemoveMessages(*n, *d); }));
}

bool CChatHistoryMgr::RemoveContact(const std::u16string& id)
{
    return Queue(new CTask_Store(this, [id](CChatHistoryMgr& m) { m.Store().RemoveContact(id); }));
}

bool CChatHistoryMgr::RemoveByChatInfo(const std::u16string& id, int period)
{
    return Queue(new CTask_Store(this, [id, period](CChatHistoryMgr& m) {
        m.Store().RemoveByPeriod(id, period, m.Now());
    }));
}

bool CChatHistoryMgr::RemoveAllChatInfo(HWND window)
{
    return Queue(new CTask_Store(this, [window](CChatHistoryMgr& m) {
        if (m.Store().RemoveAll())
            Post(new CTaskGui_FinishedRemoveAll(window));
    }));
}

bool CChatHistoryMgr::GetAllContacts()
{
    return Queue(new CTask_Store(this, [](CChatHistoryMgr& m) {
        Post(new CTaskGui_FinishedGetAllContacts(&m, m.Store().AllContacts()));
    }));
}

bool CChatHistoryMgr::GetLimitedItems(const std::u16string& id, int period, bool order, int32_t direction,
                                      uint64_t anchor, bool firstPage, bool withCount)
{
    return Queue(new CTask_Store(this, [=](CChatHistoryMgr& m) {
        m.Commit(); // what is queued is written first: the read alone may be interrupted
        CReadingScope reading(m);
        Post(new CTaskGui_FinishedGetLimitedItems(
            &m, m.Store().GetLimitedItems(id, period, order, direction, anchor, firstPage, withCount, m.Now())));
    }));
}

bool CChatHistoryMgr::PerformFind(int32_t direction, bool order, bool exportRows, const std::u16string& text,
                                  uint64_t anchor)
{
    return Queue(new CTask_Store(this, [=](CChatHistoryMgr& m) {
        if (exportRows)
            Post(new CTaskGui_FinishedPrepareExportToFile(&m, m.Store().ExportRows()));
        else {
            CReadingScope reading(m);
            Post(new CTaskGui_FinishPerformFind(&m, m.Store().PerformFind(direction, order, text, anchor)));
        }
    }));
}

bool CChatHistoryMgr::PrepareExportToFile() { return PerformFind(0, true, true, std::u16string(), 0); }

bool CChatHistoryMgr::DropTempTable(const std::u16string& name)
{
    return Queue(new CTask_Store(this, [name](CChatHistoryMgr& m) { m.Store().DropTempTable(name); }));
}

CChatHistoryMgr::CReadingScope::CReadingScope(CChatHistoryMgr& mgr) : m_mgr(mgr)
{
    std::lock_guard<std::mutex> lock(m_mgr.m_readLock);
    m_mgr.m_reading = true;
}

CChatHistoryMgr::CReadingScope::~CReadingScope()
{
    std::lock_guard<std::mutex> lock(m_mgr.m_readLock);
    m_mgr.m_reading = false;
    m_mgr.m_store.Db().setCancelled(false);
}

void CChatHistoryMgr::InterruptQuery()
{
    std::lock_guard<std::mutex> lock(m_readLock);
    if (!m_reading)
        return;
    m_store.Db().setCancelled(true); // also the read's statements that have not started yet
    m_store.Db().interrupt();
}

bool CChatHistoryMgr::IsReading()
{
    std::lock_guard<std::mutex> lock(m_readLock);
    return m_reading;
}

void CChatHistoryMgr::RunTimerNow()
{
    Queue(new CTask_Store(this, [](CChatHistoryMgr& m) { m._OnTimerExpiry(); }));
}

std::u16string CChatHistoryMgr::FormatDate(const std::u16string& date)
{
    const std::string digits = win::Utf16ToUtf8(date);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 20)
        return {};
    uint64_t fileTime = 0;
    try {
        fileTime = std::stoull(digits);
    } catch (const std::exception&) {
        return {};
    }
    // FILETIME counts 100-ns units from 1601-01-01; Unix time starts 11644473600 s later.
    constexpr uint64_t kUnixEpoch = 116444736000000000ull;
    if (fileTime < kUnixEpoch)
        return {};
    const std::time_t seconds = static_cast<std::time_t>((fileTime - kUnixEpoch) / 10000000ull);
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return {};
    char day[200], time[200];
    if (!std::strftime(day, sizeof day, "%x", &local) || !std::strftime(time, sizeof time, "%H:%M", &local))
        return {};
    return win::Utf8ToUtf16(std::string(day) + " " + time);
}

// ---- worker side ----

void CChatHistoryMgr::_Open(const std::u16string& path) { m_open.store(m_store.Open(path)); }

void CChatHistoryMgr::_Close()
{
    m_timer->Stop();
    m_open.store(false);
    m_store.Close(); // writes what is pending first
}

void CChatHistoryMgr::Commit()
{
    m_timer->Stop();
    m_store.Commit();
}

void CChatHistoryMgr::_AfterTask()
{
    if (!m_store.HasPending()) {
        m_timer->Stop();
    } else if (!m_timer->IsArmed()) {
        m_firstQueued = m_options.tickMs();
        m_timer->Start(kChatHistoryCommitDelayMs);
    }
}

void CChatHistoryMgr::_OnTimerExpiry()
{
    _OnTimer();
    // A batch the file refused (locked by another process) stays pending: the timer follows it as
    // it does after any operation, so it is tried again without waiting for the next message.
    _AfterTask();
}

void CChatHistoryMgr::_OnTimer()
{
    if (!m_store.HasPending())
        return;
    const DWORD waited = m_options.tickMs() - m_firstQueued;
    if (waited >= kChatHistoryCommitDelayMs)
        Commit();
    else
        m_timer->Start(kChatHistoryCommitDelayMs - waited);
}
