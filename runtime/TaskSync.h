// What a waiting caller and its work item share: an auto-reset event that the item sets when it is
// done. Both hold the item, so one that ends after its caller stopped waiting signals only itself.
#pragma once

#include "platform/threads/Sync.h"

namespace SYSUtils {

class CTaskSync {
public:
    CTaskSync() : m_event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~CTaskSync()
    {
        if (m_event)
            CloseHandle(m_event);
    }
    CTaskSync(const CTaskSync&) = delete;
    CTaskSync& operator=(const CTaskSync&) = delete;
    bool HasEvent() const { return m_event != nullptr; }
    bool Wait(DWORD ms) { return m_event && WaitForSingleObject(m_event, ms) == WAIT_OBJECT_0; }

protected:
    void Done() { SetEvent(m_event); }

private:
    HANDLE m_event;
};

} // namespace SYSUtils
