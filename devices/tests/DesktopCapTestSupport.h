// Shared pieces of the desktop capture tests: a chunk sink standing in for call control, and GUI
// tasks kept for the test's own thread to run.
#pragma once

#include "devices/DesktopCapMgr.h"
#include "devices/DskViewFrame.h"
#include "services/TaskGui.h"
#include "testing/WaitLimit.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace desktop_tests {

struct Chunk {
    uint16_t picture = 0;
    uint16_t counter = 0;
    uint16_t flags = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t codec = 0;
    std::vector<BYTE> data;
};

// Records every chunk and, when asked, confirms it at once (state 0) as the relay connection does.
class RecordingHost : public IDesktopShareHost {
public:
    void SendDesktopViewFrame(CDskViewFrame* f) override
    {
        Chunk c{f->m_wFrameNum, f->m_wChunkNum, f->m_wFlags, f->m_wWidth, f->m_wHeight, f->m_dwCodecId,
                std::vector<BYTE>(f->m_Data.GetData(), f->m_Data.GetData() + f->m_Data.GetLength())};
        {
            std::lock_guard lock(m);
            chunks.push_back(std::move(c));
        }
        cv.notify_all();
        if (confirm && mgr)
            mgr->SetDesktopCapState(0);
    }
    void RestartDesktopSharing(int wholeMonitor) override
    {
        std::lock_guard lock(m);
        restarts.push_back(wholeMonitor);
    }
    void ShowSharingNotice(int stalled) override
    {
        std::lock_guard lock(m);
        notices.push_back(stalled);
    }
    template <class Pred>
    bool WaitFor(Pred pred)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(testsupport::kWaitLimitMs), [&] { return pred(chunks); });
    }
    std::vector<Chunk> Chunks()
    {
        std::lock_guard lock(m);
        return chunks;
    }

    bool confirm = false;
    CDesktopCapMgr* mgr = nullptr;
    std::mutex m;
    std::condition_variable cv;
    std::vector<Chunk> chunks;
    std::vector<int> restarts;
    std::vector<int> notices;
};

// GUI tasks posted by the manager, run when the test says.
class GuiTasks {
public:
    std::function<void(CTaskGui*)> Poster()
    {
        return [this](CTaskGui* t) {
            {
                std::lock_guard lock(m);
                tasks.emplace_back(t);
            }
            cv.notify_all();
        };
    }
    // Waits (bounded) for at least one task and runs everything queued; false when none came.
    bool RunNext()
    {
        std::vector<ComPtr<CTaskGui>> run;
        {
            std::unique_lock lock(m);
            if (!cv.wait_for(lock, std::chrono::milliseconds(testsupport::kWaitLimitMs), [&] { return !tasks.empty(); }))
                return false;
            run.swap(tasks);
        }
        for (auto& t : run)
            t->Execute();
        return true;
    }
    void RunAll()
    {
        std::vector<ComPtr<CTaskGui>> run;
        {
            std::lock_guard lock(m);
            run.swap(tasks);
        }
        for (auto& t : run)
            t->Execute();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    std::vector<ComPtr<CTaskGui>> tasks;
};

} // namespace desktop_tests
