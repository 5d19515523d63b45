// The queue of contacts waiting for a vCard request to the XMPP server: one request is in flight at a
// time, so that a roster of hundreds of contacts coming online does not turn into hundreds of
// simultaneous requests. The server has 30000 ms to answer; after that the whole queue is dropped.
// GUI thread only.
#pragma once

#include "model/GUIUser.h"
#include "services/TimerNode.h"

#include <cstdint>
#include <list>

class CRequestQueue {
public:
    // The queue's storage and its answer timer.
    class CServerRequestTimer : public CTimerNode {
    public:
        static constexpr DWORD kDefaultTimeOut = 30000;

        CServerRequestTimer() = default;
        ~CServerRequestTimer() override;

        // Appends the contact (holding a reference) and logs the new size.
        void PushBack(CGUIUser* contact);
        // The first contact, or null when the queue is empty.
        CObjPtr<CGUIUser> Front() const;
        // Removes the first contact and logs the new size; nothing (and no log) when empty.
        void PopFront();
        // Stops the timer and drops every contact.
        void Clear();
        // The server did not answer in time: logs the size and drops the queue.
        void OnTimer() override;

        // (Re)starts the answer timer with the time-out; stops it.
        void StartTimeOut() { SetTimer(m_timeOut); }
        void StopTimeOut() { KillTimer(); }

        int32_t Count() const { return m_count; }
        DWORD TimeOut() const { return m_timeOut; }

    private:
        std::list<CObjPtr<CGUIUser>> m_contacts;
        int32_t m_count = 0;
        DWORD m_timeOut = kDefaultTimeOut;
    };
};
