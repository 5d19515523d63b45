// GUI-thread timers with one timer procedure for all of them: a node arms a thread timer of the GUI
// loop, and the procedure finds the node by the timer's id in the process-wide timer map.
#pragma once

#include "platform/threads/MsgQueue.h"

class CTimerNode {
public:
    // Called on the GUI thread each time the timer fires.
    virtual void OnTimer() = 0;
    // Kills the timer.
    virtual ~CTimerNode();

    // Arms the node to fire every `elapse` ms (an armed node is re-armed: its old timer is killed
    // first). False when the process has no GUI loop or the loop refused.
    bool SetTimer(UINT elapse);
    // Kills the timer; nothing when the node is not armed.
    void KillTimer();
    bool IsArmed() const { return m_nTimerId != 0; }
    UINT_PTR GetTimerId() const { return m_nTimerId; }

    // The procedure of every node's timer: calls OnTimer of the node armed under `timerId`; unknown ids
    // are ignored.
    static void TimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time);

    // The node armed under `timerId`, or null (GUI thread).
    static CTimerNode* Find(UINT_PTR timerId);

protected:
    CTimerNode() = default;
    CTimerNode(const CTimerNode&) = delete;
    CTimerNode& operator=(const CTimerNode&) = delete;

private:
    UINT_PTR m_nTimerId = 0;
};
