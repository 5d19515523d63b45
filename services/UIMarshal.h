// The owner token of a requester (a window, a download, a picture loader, an XMPP context): the key of
// the requester's context on the shared web worker and an alive flag. Tasks carry the token; once the
// requester aborts, results posted through it are dropped.
#pragma once

#include "runtime/UnknownGeneric.h"

#include <atomic>

class CTaskGui;

class CUIMarshal : public CUnknownGeneric {
public:
    // Alive, with a copy of the key (the all-zero GUID: the owner has no worker context).
    explicit CUIMarshal(const GUID& key) : m_key(key) {}

    const GUID& GetKey() const { return m_key; }
    bool IsAlive() const { return m_alive.load(std::memory_order_acquire) != 0; }
    // From alive to dead, once and for ever (NetUsage::Abort).
    void Kill() { m_alive.store(0, std::memory_order_release); }

    // Any thread. Posts the task to the GUI thread with this token as its owner; does nothing while
    // the token is dead (the caller keeps, and later releases, its reference).
    void PostGuiTask(CTaskGui* task);

private:
    const GUID m_key;
    std::atomic<BYTE> m_alive{1};
};
