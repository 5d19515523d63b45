// Activity records: a step that wants to be recognisable in diagnostics pushes a named record on the
// calling thread's activity value for its duration and restores the previous value afterwards.
#pragma once

#include "runtime/ThreadCtx.h"

class CActivity {
public:
    // `name` must outlive the record (a literal). Without a thread context nothing is recorded.
    CActivity(SYSUtils::IThreadCtx* ctx, const char* name);
    ~CActivity();
    CActivity(const CActivity&) = delete;
    CActivity& operator=(const CActivity&) = delete;

    // The name of the innermost activity record of the calling thread, or null.
    static const char* Current(SYSUtils::IThreadCtx* ctx);

private:
    SYSUtils::IThreadCtx* m_ctx;
    void* m_saved = nullptr;
    SYSUtils::ActivityItem m_item;
    SYSUtils::ActivityRecord m_record;
};
