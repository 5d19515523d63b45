#include "services/TimerNode.h"

#include "platform/threads/Tick.h"
#include "platform/ui/GuiLoop.h"

#include <map>

namespace {
constexpr UINT WM_TIMER = 0x0113;

// Timer id -> node; used on the GUI thread only. Never destroyed: nodes of objects that go at the
// process's end (the statistics sender's) still take themselves out of it then.
std::map<UINT_PTR, CTimerNode*>& TimerMap()
{
    static auto* map = new std::map<UINT_PTR, CTimerNode*>;
    return *map;
}
} // namespace

CTimerNode::~CTimerNode() { KillTimer(); }

bool CTimerNode::SetTimer(UINT elapse)
{
    KillTimer();
    win::ui::IGuiLoop* loop = win::ui::ProcessGuiLoop();
    if (!loop)
        return false;
    const UINT_PTR id = loop->SetTimer(0, 0, elapse, [](UINT_PTR timerId) {
        CTimerNode::TimerProc(nullptr, WM_TIMER, timerId, GetTickCount());
    });
    if (!id)
        return false;
    m_nTimerId = id;
    TimerMap()[id] = this;
    return true;
}

void CTimerNode::KillTimer()
{
    if (!m_nTimerId)
        return;
    if (win::ui::IGuiLoop* loop = win::ui::ProcessGuiLoop())
        loop->KillTimer(0, m_nTimerId);
    TimerMap().erase(m_nTimerId);
    m_nTimerId = 0;
}

void CTimerNode::TimerProc(HWND, UINT, UINT_PTR timerId, DWORD)
{
    if (CTimerNode* node = Find(timerId))
        node->OnTimer();
}

CTimerNode* CTimerNode::Find(UINT_PTR timerId)
{
    auto it = TimerMap().find(timerId);
    return it == TimerMap().end() ? nullptr : it->second;
}
