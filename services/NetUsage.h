// A requester's hold on one activity on the shared web worker: at most one owner token. Starting a new
// activity aborts the previous one; aborting drops every result still on its way and destroys the
// worker-side context behind the requester's queued tasks. Used on the GUI thread.
#pragma once

#include "runtime/ComPtr.h"
#include "services/UIMarshal.h"

class NetUsage {
public:
    NetUsage() = default;
    // Aborts the token (a requester that did not abort gets no late result) and releases it.
    ~NetUsage();
    NetUsage(const NetUsage&) = delete;
    NetUsage& operator=(const NetUsage&) = delete;

    // Aborts the current token, if any, and holds a new live one with `key` (all zero: no worker context).
    void Init(const GUID& key);
    // Kills the token, so that nothing more is posted through it and its queued GUI tasks are skipped;
    // with a worker context, queues its destruction behind the requester's tasks; then lets it go.
    // Nothing when no token is held.
    void Abort();
    // Asks the worker to drop the context unless its request has already been sent whole and waits
    // for its reply; the token stays alive.
    void SoftAbort();

    // The current token (null when idle); no reference added.
    CUIMarshal* GetToken() const { return m_token.Get(); }

private:
    ComPtr<CUIMarshal> m_token;
};

// Abort for destructors: a failure to queue the token's end (no worker) is not raised; the token goes
// either way.
inline void AbortQuietly(NetUsage& usage)
{
    try {
        usage.Abort();
    } catch (...) {
    }
}
