// The runtime's blocking object queue: interface pointers in arrival order, counted by a semaphore,
// so that a consumer can wait for the next entry through its thread context.
#pragma once

#include "runtime/CriticalSection.h"
#include "runtime/ObjBase.h"

#include <deque>
#include <vector>

namespace SYSUtils {

struct IObjHandler : IUnknown {
    static constexpr IID kIID = MakeGuid("D577C59E-400F-48DD-8B2C-3B7A30B65FFD");
    // Appends `object` (a reference is added; null is a valid entry) and counts it.
    virtual void Handle(IUnknown* object) = 0;
};

struct IObjQueue : IObjHandler {
    static constexpr IID kIID = MakeGuid("B13C024D-99C3-4E27-977F-6B2834230BAB");
    // Releases what `out` held; moves the oldest entry into it when one is counted now.
    virtual bool TryPop(IUnknown** out) = 0;
    // As TryPop, else waits through the calling thread's context; false when that wait ended
    // without an entry (the thread is being released, or another schedule ended the wait).
    virtual bool Pop(IUnknown** out) = 0;
};

// The queue itself, embedded by the worker threads and the thread context's task processor.
class CObjQueueBase {
public:
    CObjQueueBase() = default;
    CObjQueueBase(const CObjQueueBase&) = delete;
    CObjQueueBase& operator=(const CObjQueueBase&) = delete;
    // Releases the entries left (unrun) and closes the semaphore.
    ~CObjQueueBase();

    // Creates the counting semaphore (initial 0, maximum 0x0FFFFFFF); raises the system error.
    void CreateQueueSemaphore();
    HANDLE Semaphore() const { return m_semaphore; }

    void Append(IUnknown* object);
    bool TryPopEntry(IUnknown** out);
    bool PopEntry(IUnknown** out);

protected:
    // Moves the head entry into `out` under the lock; false when the list is empty.
    bool TakeHead(IUnknown** out);
    // Takes every entry out of the list (under the lock); the caller releases them.
    std::vector<IUnknown*> TakeAll();

    std::deque<IUnknown*> m_list;
    HANDLE m_semaphore = nullptr;
    CriticalSection m_lock;
};

class CImplObjQueue : public CImplObj<IObjQueue>, public CObjQueueBase {
public:
    void* FindInterface(REFIID iid) override;
    void Handle(IUnknown* object) override { Append(object); }
    bool TryPop(IUnknown** out) override { return TryPopEntry(out); }
    bool Pop(IUnknown** out) override { return PopEntry(out); }
};

// Creation routine of the queue class (its semaphore made): answers IObjQueue and IObjHandler.
void CreateObjQueueObject(REFIID iid, void** out);

} // namespace SYSUtils
