// The conversion queue: recorded calls wait in the recorded-calls history until they are converted to
// FLV, one at a time, on a thread of the job's own. The queue picks the next waiting recording, pauses
// while a call runs or nobody is signed in, and deletes a recording's files. GUI thread only.
#pragma once

#include "model/VCLRMgr.h"
#include "recording/PerfRecode.h"
#include "runtime/ITaskProcessor.h"

// One running conversion: its task processor (a thread of its own), the history entry and store it
// works for, and the task.
class RecordingConversionJob {
public:
    RecordingConversionJob(hist::CVCLRMgr* mgr, hist::CVCLRMgrEntry* entry);
    // Stops the job.
    ~RecordingConversionJob();
    RecordingConversionJob(const RecordingConversionJob&) = delete;
    RecordingConversionJob& operator=(const RecordingConversionJob&) = delete;

    // Queues the task on the job's thread.
    void Start();
    // Sets the abort flag, kills the result path and joins the thread; the conversion ends at its
    // next check and its intermediate files stay for the next attempt.
    void Stop();

    hist::CVCLRMgr* Manager() const { return m_pMgr; }
    hist::CVCLRMgrEntry* Entry() const { return m_entry.Get(); }

private:
    ComPtr<SYSUtils::ITaskProcessor> m_processor;
    hist::DynObjPtr<hist::CVCLRMgrEntry> m_entry;
    hist::CVCLRMgr* m_pMgr = nullptr; // held
    ComPtr<MovieMaker::CTaskEx_PerfRecode> m_task;
};

// Starts the first waiting recording of the current history unless a job of this history runs or the
// queue is paused; a job of another history (another user) is stopped.
void StartNextRecordingConversion();
// Pausing stops a running job (its entry waits again); resuming starts the next. Never raises.
void SetRecordingConversionPaused(bool paused);
bool IsRecordingConversionPaused();
// The entry being converted, or none.
hist::DynObjPtr<hist::CVCLRMgrEntry> GetConvertingEntry();
// Detaches and stops the current job.
void StopRecordingConversion();
// Sets the current job's entry to `state`, ends the job and starts the next one.
void FinishRecordingConversion(int state);
// Deletes the recording's FLV (its failure in `error`, 0 on success) and every other file of it;
// a job converting it is stopped first.
void DeleteRecordingFiles(hist::CVCLRMgrEntry* entry, DWORD& error);
// "VideoRec2" and "VideoRec2Idx", then the conversion files.
void DeleteRecordingSourceFiles(hist::CVCLRMgrEntry* entry);
// "BufV", "BufA", "State" and "StateN".
void DeleteConversionFiles(hist::CVCLRMgrEntry* entry);
