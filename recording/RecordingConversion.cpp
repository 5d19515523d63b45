#include "recording/RecordingConversion.h"

#include "model/AppHelpers.h"
#include "platform/threads/File.h"
#include "runtime/SysUtilsException.h"
#include "runtime/WorkerThread.h"

#include <memory>

using hist::CVCLRMgr;
using hist::CVCLRMgrEntry;

namespace {

// Not a static object: a job still running at process exit is not stopped from the exit handlers,
// after the thread-local data its stop needs is gone; the application stops it before.
RecordingConversionJob* g_job = nullptr;
bool g_paused = false;

// A recording name that names a file of the folder, nothing beside or above it.
bool IsPlainName(const std::u16string& name)
{
    return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"/\\") == std::u16string::npos;
}

void DeleteFiles(CVCLRMgrEntry* entry, std::initializer_list<const char16_t*> extensions)
{
    if (!entry || !IsPlainName(entry->m_sName))
        return;
    const std::u16string folder = GetCurrentUserFolder();
    for (const char16_t* ext : extensions)
        DeleteFileW(MovieMaker::RecordingFilePath(folder, entry->m_sName, ext).c_str());
}

// At each start: whoever cleared the store's source since (a closing store, a test) does not leave the
// next job's progress unseen.
void RegisterSource()
{
    hist::SetConvertingEntrySource([] { return g_job ? g_job->Entry() : nullptr; });
}

} // namespace

RecordingConversionJob::RecordingConversionJob(CVCLRMgr* mgr, CVCLRMgrEntry* entry) : m_entry(entry), m_pMgr(mgr)
{
    m_pMgr->AddHolder();
}

RecordingConversionJob::~RecordingConversionJob()
{
    Stop();
    if (m_pMgr)
        std::exchange(m_pMgr, nullptr)->DropHolder();
}

void RecordingConversionJob::Start()
{
    SYSUtils::CreateWorkerThread(&m_processor);
    if (!m_processor)
        SYSUtils::RaiseHResult(E_FAIL);
    if (ComQIPtr<SYSUtils::IThread> thread{m_processor.Get()})
        thread->SetName("recode");
    m_task = new MovieMaker::CTaskEx_PerfRecode(m_entry->m_sName, m_entry->m_bIncomplete != 0);
    m_processor->Push(m_task.Get());
}

void RecordingConversionJob::Stop()
{
    if (m_task)
        m_task->Abort();
    if (m_processor) {
        ComPtr<SYSUtils::ITaskProcessor> processor = std::move(m_processor);
        if (ComQIPtr<SYSUtils::IThread> thread{processor.Get()})
            thread->Stop();
    }
    m_task = nullptr;
}

void StartNextRecordingConversion()
{
    CVCLRMgr* mgr = hist::GetVCLRMgr();
    if (g_job) {
        if (g_job->Manager() == mgr)
            return;
        StopRecordingConversion();
    }
    if (g_paused || !mgr)
        return;
    CVCLRMgrEntry* next = nullptr;
    mgr->ForEach([&](CVCLRMgrEntry* e) {
        if (!next && e->m_nStatus == CVCLRMgrEntry::kStatusLive && IsPlainName(e->m_sName))
            next = e;
    });
    if (!next)
        return;
    RegisterSource();
    auto job = std::make_unique<RecordingConversionJob>(mgr, next);
    job->Start();
    g_job = job.release();
    mgr->OnChanged(1);
}

void SetRecordingConversionPaused(bool paused)
{
    try {
        g_paused = paused;
        if (!paused) {
            StartNextRecordingConversion();
        } else if (g_job) {
            hist::DynObjPtr<CVCLRMgrEntry> entry(g_job->Entry());
            StopRecordingConversion();
            if (CVCLRMgr* mgr = entry->GetOwner())
                mgr->OnChanged(1);
        }
    } catch (...) {
        // Pausing and resuming are never in the caller's way.
    }
}

bool IsRecordingConversionPaused() { return g_paused; }

hist::DynObjPtr<CVCLRMgrEntry> GetConvertingEntry() { return hist::DynObjPtr<CVCLRMgrEntry>(g_job ? g_job->Entry() : nullptr); }

void StopRecordingConversion()
{
    std::unique_ptr<RecordingConversionJob> job(std::exchange(g_job, nullptr));
    job.reset();
}

void FinishRecordingConversion(int state)
{
    if (!g_job)
        return;
    hist::DynObjPtr<CVCLRMgrEntry> entry(g_job->Entry());
    entry->m_nStatus = state;
    if (CVCLRMgr* mgr = entry->GetOwner())
        mgr->OnChanged(0);
    StopRecordingConversion();
    StartNextRecordingConversion();
}

void DeleteRecordingFiles(CVCLRMgrEntry* entry, DWORD& error)
{
    error = 0;
    if (!entry)
        return;
    if (g_job && g_job->Entry() == entry)
        StopRecordingConversion();
    if (!IsPlainName(entry->m_sName)) {
        error = ERROR_INVALID_PARAMETER;
        return;
    }
    std::u16string flv = MovieMaker::RecordingFilePath(GetRecordedFilesFolder(false), entry->m_sName, u"flv");
    if (!DeleteFileW(flv.c_str()))
        error = GetLastError();
    DeleteRecordingSourceFiles(entry);
}

void DeleteRecordingSourceFiles(CVCLRMgrEntry* entry)
{
    DeleteFiles(entry, {u"VideoRec2", u"VideoRec2Idx"});
    DeleteConversionFiles(entry);
}

void DeleteConversionFiles(CVCLRMgrEntry* entry) { DeleteFiles(entry, {u"BufV", u"BufA", u"State", u"StateN"}); }
