#include "model/ExtendedRosterMgr.h"

#include "model/ExtendedRosterTasks.h"
#include "platform/threads/Handle.h"
#include "platform/threads/Sync.h"
#include "platform/win/LocalTime.h"
#include "runtime/Log.h"
#include "runtime/SysUtils.h"
#include "runtime/WorkerThread.h"
#include "services/GuiTaskQueue.h"

#include <chrono>

CExtendedRosterMgr* CExtendedRosterMgr::s_pInstance = nullptr;

namespace {

// Carries one result to the GUI thread, where it becomes the event of its type on the manager's subject.
// It holds the manager: a result can still wait in the GUI queue when the manager's last holder lets
// go of it (the store closed and the instance released in one step of the GUI thread), and the
// manager then goes once the result has been delivered to nobody.
class CTaskGui_ExtendedRoster final : public CTaskGui {
public:
    CTaskGui_ExtendedRoster(CExtendedRosterMgr* mgr, WORD type, CAObject* first, CAObject* second, DWORD value)
        : m_pMgr(mgr), m_wType(type), m_pFirst(first), m_pSecond(second), m_dwValue(value)
    {
    }
    void Execute() override
    {
        CObjPtr<CEvtBase> evt(new CEvtExtendedRoster(m_wType, m_pFirst.Get(), m_pSecond.Get(), m_dwValue));
        m_pMgr->Notify(evt.Get());
    }

private:
    CObjPtr<CExtendedRosterMgr> m_pMgr;
    WORD m_wType;
    CObjPtr<CAObject> m_pFirst;
    CObjPtr<CAObject> m_pSecond;
    DWORD m_dwValue;
};

// Signals its own event when it runs: every task queued before it has finished.
class CExtendedRosterTask_SetClosingDBEvent final : public CExtendedRosterTaskSync {
public:
    CExtendedRosterTask_SetClosingDBEvent() : CExtendedRosterTaskSync(nullptr) {}
};

class CExtendedRosterTask_DBInit final : public CExtendedRosterTask {
public:
    CExtendedRosterTask_DBInit(CExtendedRosterMgr* mgr, std::u16string_view path) : CExtendedRosterTask(mgr), m_sPath(path)
    {
    }
    void Run() override { m_pMgr->_DBInit(m_sPath); }

private:
    std::u16string m_sPath;
};

} // namespace

// ---- synchronous tasks ----

CExtendedRosterTaskSync::CExtendedRosterTaskSync(CExtendedRosterMgr* mgr)
    : CExtendedRosterTask(mgr), m_hEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

CExtendedRosterTaskSync::~CExtendedRosterTaskSync()
{
    if (m_hEvent)
        CloseHandle(m_hEvent);
}

void CExtendedRosterTaskSync::Execute()
{
    // Whatever happens in the run, the waiting caller is released.
    RunGuarded([this] { Run(); }, [](SYSUtils::IErrorInfoEx*) {});
    SetEvent(m_hEvent);
}

bool CExtendedRosterTaskSync::PushAndWait(DWORD limitMs)
{
    if (!m_pMgr->PushTask(this))
        return false;
    return WaitForSingleObject(m_hEvent, limitMs) == WAIT_OBJECT_0;
}

// ---- events ----

void CExtendedRosterObserver::OnNotify(CEvtBase* event)
{
    CObjPtr<CEvtBase> hold(event);
    if (event)
        event->ReleaseObj(); // the reference the subject gave; `hold` keeps it for the call
    auto* evt = dynamic_cast<CEvtExtendedRoster*>(event);
    if (!evt)
        return;
    auto users = [](CAObject* o) { return dynamic_cast<CGUIUsers*>(o); };
    switch (evt->GetType()) {
    case EVT_XR_PHONEBOOK_GET: OnDBPhoneBookGet(users(evt->GetFirst())); break;
    case EVT_XR_PHONEBOOK_INSERT: OnDBPhoneBookInsert(users(evt->GetFirst())); break;
    case EVT_XR_PHONEBOOK_UPDATE: OnDBPhoneBookUpdate(users(evt->GetFirst())); break;
    case EVT_XR_PHONEBOOK_DELETE: OnDBPhoneBookDelete(users(evt->GetFirst())); break;
    case EVT_XR_LASTDIALED_GET: OnDBLastDialedNumbersGet(evt->GetFirst()); break;
    case EVT_XR_LASTDIALED_INSERT: OnDBLastDialedNumberInsert(evt->GetFirst()); break;
    case EVT_XR_LASTDIALED_DELETE: OnDBLastDialedNumbersDelete(evt->GetFirst()); break;
    case EVT_XR_PHONEBOOK_UI_STATE: OnPhoneBookUISetState(evt->GetFirst()); break;
    case EVT_XR_PHONEBOOK_VALIDATE_INSERT:
        OnDBPhoneBookValidateInsert(users(evt->GetFirst()), users(evt->GetSecond()), evt->GetValue());
        break;
    case EVT_XR_PHONEBOOK_VALIDATE_UPDATE: OnDBPhoneBookValidateUpdate(users(evt->GetFirst()), evt->GetValue()); break;
    case EVT_XR_FIRST_TIME_ACTIVITY: OnFirstTimeActivitySendReport(evt->GetValue()); break;
    case EVT_XR_DBINIT_DONE: OnDBInitDone(); break;
    default: break;
    }
}

// ---- singleton ----

CExtendedRosterMgr* CExtendedRosterMgr::GetInstance()
{
    if (!s_pInstance) {
        s_pInstance = new CExtendedRosterMgr;
        s_pInstance->AddRefObj();
    }
    return s_pInstance;
}

void CExtendedRosterMgr::ReleaseInstance()
{
    if (!s_pInstance)
        return;
    CObjPtr<CExtendedRosterMgr> hold(s_pInstance);
    CExtendedRosterMgr* p = std::exchange(s_pInstance, nullptr);
    p->ReleaseObj();
}

CExtendedRosterMgr::CExtendedRosterMgr() { Attach(this); }

CExtendedRosterMgr::~CExtendedRosterMgr()
{
    DeletePendingRequests();
    Detach(this);
    DetachAll();
    {
        CriticalSectionLock g(m_lockBooks);
        m_pLastDialedNumbers = nullptr;
        m_pPhoneBook = nullptr;
    }
    CriticalSectionLock g(m_lockWorker);
    m_pWorker.Reset();
}

// ---- worker and database lifetime ----

bool CExtendedRosterMgr::HasWorker()
{
    CriticalSectionLock g(m_lockWorker);
    return static_cast<bool>(m_pWorker);
}

bool CExtendedRosterMgr::PushTask(SYSUtils::ITaskProcessor::ITask* task)
{
    CriticalSectionLock g(m_lockWorker);
    if (!m_pWorker || !task)
        return false;
    m_pWorker->Push(task);
    return true;
}

void CExtendedRosterMgr::OpenDB(std::u16string_view path)
{
    // An old worker is drained and stopped first, so that two threads never share the connection.
    if (HasWorker())
        DrainAndStop(true);
    SysUtilsInitialize();
    ComPtr<SYSUtils::ITaskProcessor> worker;
    SYSUtils::CreateWorkerThread(&worker);
    if (ComQIPtr<SYSUtils::IThread> thread = worker.Get())
        thread->SetName("ExtendedRoster");
    {
        CriticalSectionLock g(m_lockWorker);
        m_pWorker = worker;
    }
    DBInit(path);
}

void CExtendedRosterMgr::CloseDB()
{
    XR_LOG_INFO(u"CExtendedRosterMgr::CloseDB()\n");
    SetPhoneBook(nullptr);
    {
        CriticalSectionLock g(m_lockBooks);
        m_pLastDialedNumbers = nullptr;
    }
    if (!m_db.isOpen())
        return;
    DrainAndStop(true);
}

void CExtendedRosterMgr::DrainAndStop(bool closeConnection)
{
    ComPtr<SYSUtils::ITaskProcessor> worker;
    {
        CriticalSectionLock g(m_lockWorker);
        worker = m_pWorker;
    }
    if (worker) {
        // Each drain has its own event: a closing task that runs after a time-out signals nobody else.
        ComPtr<CExtendedRosterTask_SetClosingDBEvent> closing(new CExtendedRosterTask_SetClosingDBEvent);
        worker->Push(closing.Get());
        const DWORD rc = WaitForSingleObject(closing->Event(), kCloseWaitMs);
        XR_LOG_INFO(u"CExtendedRosterMgr::CloseDB() - received event for closing [%ld]\n", rc);
    }
    if (closeConnection)
        m_db.close();
    if (worker) {
        XR_LOG_INFO(u"CExtendedRosterMgr::CloseDB() - destroying worker thread\n");
        if (ComQIPtr<SYSUtils::IThread> thread = worker.Get())
            thread->Stop();
        {
            CriticalSectionLock g(m_lockWorker);
            if (m_pWorker.Get() == worker.Get())
                m_pWorker.Reset();
        }
        worker.Reset();
        SysUtilsUninitialize(); // the runtime use OpenDB took for this worker
    }
}

void CExtendedRosterMgr::SetPhoneBook(CObjPtr<CGUIUsers> book)
{
    CriticalSectionLock g(m_lockBooks);
    m_pPhoneBook = std::move(book);
}

CObjPtr<CGUIUsers> CExtendedRosterMgr::GetPhoneBook()
{
    CriticalSectionLock g(m_lockBooks);
    return m_pPhoneBook;
}

void CExtendedRosterMgr::Raise(CEvtBase* event)
{
    CObjPtr<CEvtBase> hold(event);
    Notify(event);
}

// ---- queue operations ----

void CExtendedRosterMgr::DBInit(std::u16string_view path)
{
    ComPtr<CExtendedRosterTask> task(new CExtendedRosterTask_DBInit(this, path));
    PushTask(task.Get());
}

// ---- result operations ----

void CExtendedRosterMgr::PostResult(WORD type, CAObject* first, CAObject* second, DWORD value)
{
    ComPtr<CTaskGui> task(new CTaskGui_ExtendedRoster(this, type, first, second, value));
    PostGuiTask(task.Get());
}

void CExtendedRosterMgr::OnDBPhoneBookGet(CGUIUsers* users) { PostResult(EVT_XR_PHONEBOOK_GET, users, nullptr, 0); }
void CExtendedRosterMgr::OnDBPhoneBookInsert(CGUIUsers* users) { PostResult(EVT_XR_PHONEBOOK_INSERT, users, nullptr, 0); }
void CExtendedRosterMgr::OnDBPhoneBookUpdate(CGUIUsers* users) { PostResult(EVT_XR_PHONEBOOK_UPDATE, users, nullptr, 0); }
void CExtendedRosterMgr::OnDBPhoneBookDelete(CGUIUsers* users) { PostResult(EVT_XR_PHONEBOOK_DELETE, users, nullptr, 0); }
void CExtendedRosterMgr::OnDBLastDialedNumbersGet(CAObject* map) { PostResult(EVT_XR_LASTDIALED_GET, map, nullptr, 0); }
void CExtendedRosterMgr::OnDBLastDialedNumberInsert(CAObject* number)
{
    PostResult(EVT_XR_LASTDIALED_INSERT, number, nullptr, 0);
}
void CExtendedRosterMgr::OnDBLastDialedNumbersDelete(CAObject* map) { PostResult(EVT_XR_LASTDIALED_DELETE, map, nullptr, 0); }
void CExtendedRosterMgr::OnPhoneBookUISetState(CAObject* state) { PostResult(EVT_XR_PHONEBOOK_UI_STATE, state, nullptr, 0); }
void CExtendedRosterMgr::OnDBPhoneBookValidateInsert(CGUIUsers* first, CGUIUsers* second, DWORD flag)
{
    PostResult(EVT_XR_PHONEBOOK_VALIDATE_INSERT, first, second, flag);
}
void CExtendedRosterMgr::OnDBPhoneBookValidateUpdate(CGUIUsers* users, DWORD flag)
{
    PostResult(EVT_XR_PHONEBOOK_VALIDATE_UPDATE, users, nullptr, flag);
}
void CExtendedRosterMgr::OnFirstTimeActivitySendReport(DWORD value) { PostResult(EVT_XR_FIRST_TIME_ACTIVITY, nullptr, nullptr, value); }
void CExtendedRosterMgr::OnDBInitDone() { PostResult(EVT_XR_DBINIT_DONE, nullptr, nullptr, 0); }

// ---- time ----

uint64_t CExtendedRosterMgr::NowFileTime() { return win::UtcNowFileTime(); }

bool CExtendedRosterMgr::IsDayOver(uint64_t now, uint64_t stored) { return now - stored >= 864000000000ull; }
