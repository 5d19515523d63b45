// Shared pieces of the desktop capture tests: a chunk sink standing in for call control, and GUI
// tasks kept for the test's own thread to run.
#pragma once

#include "devices/DesktopCapMgr.h"
#include "devices/DskViewFrame.h"
#include "services/TaskGui.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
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

inline void Put16(std::string& s, unsigned v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8 & 0xFF));
}
inline void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// The complete pictures of the chunks (first to last of one picture number, in order).
inline std::vector<std::vector<BYTE>> Pictures(const std::vector<Chunk>& chunks)
{
    std::vector<std::vector<BYTE>> out;
    std::vector<BYTE> current;
    bool open = false;
    for (const Chunk& c : chunks) {
        if (c.flags & 2) {
            current.clear();
            open = true;
        }
        if (!open)
            continue;
        current.insert(current.end(), c.data.begin(), c.data.end());
        if (c.flags & 4) {
            out.push_back(current);
            open = false;
        }
    }
    return out;
}

// Decodes the pictures as one VP8 stream with ffmpeg; the last picture as top-down RGB, empty on failure.
inline std::vector<BYTE> DecodeLast(const std::vector<std::vector<BYTE>>& pictures, int width, int height,
                             const std::string& folder, std::string& why)
{
    std::string ivf = "DKIF";
    Put16(ivf, 0);
    Put16(ivf, 32);
    ivf += "VP80";
    Put16(ivf, static_cast<unsigned>(width));
    Put16(ivf, static_cast<unsigned>(height));
    Put32(ivf, 2);
    Put32(ivf, 1);
    Put32(ivf, static_cast<uint32_t>(pictures.size()));
    Put32(ivf, 0);
    for (size_t i = 0; i < pictures.size(); ++i) {
        Put32(ivf, static_cast<uint32_t>(pictures[i].size()));
        Put32(ivf, static_cast<uint32_t>(i));
        Put32(ivf, 0);
        ivf.append(reinterpret_cast<const char*>(pictures[i].data()), pictures[i].size());
    }
    const std::string in = folder + "/share.ivf", out = folder + "/share.rgb";
    std::ofstream(in, std::ios::binary) << ivf;
    testsupport::ToolRun run =
        testsupport::RunTool({"ffmpeg", "-v", "error", "-y", "-i", in, "-f", "rawvideo", "-pix_fmt", "rgb24", out});
    if (run.status != 0) {
        why = run.err;
        return {};
    }
    const std::string all = testsupport::ReadTextFile(out);
    const size_t frame = static_cast<size_t>(width) * height * 3;
    if (all.size() < frame || all.size() % frame) {
        why = "decoded " + std::to_string(all.size()) + " bytes";
        return {};
    }
    return std::vector<BYTE>(all.end() - static_cast<std::ptrdiff_t>(frame), all.end());
}

inline uint32_t Rgb(const std::vector<BYTE>& pic, int width, int x, int y)
{
    const BYTE* p = pic.data() + (static_cast<size_t>(y) * width + x) * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

inline bool Near(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 48)
            return false;
    return true;
}

} // namespace desktop_tests
