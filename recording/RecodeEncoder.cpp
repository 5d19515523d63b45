#include "recording/RecodeEncoder.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "platform/threads/Thread.h"
#include "platform/win/LeBytes.h"
#include "recording/stream/RecordFile.h"
#include "runtime/SysUtilsException.h"

#include <algorithm>

using namespace SYSUtils;

namespace MovieMaker {

namespace {

// Frames waiting for the encoding thread: enough to keep it busy through a few milliseconds in which
// the replay does not run, few enough to bound the planes (a picture that changes in every frame
// takes planes of its own until it is encoded). A replay that filled the queue goes on once it is
// down to kRefill, so that the two threads do not hand over the processor at every frame.
constexpr size_t kMaxWaiting = 6;
constexpr size_t kRefill = 2;

} // namespace

RecodeEncoder::RecodeEncoder(CVideoEncoder& encoder, CRecordFile& bufV, DWORD& frames, DWORD& bytes, DWORD width,
                             DWORD height)
    : m_encoder(encoder), m_bufV(bufV), m_frames(frames), m_bytes(bytes), m_pictureBytes(size_t(width) * height * 3 / 2)
{
    auto black = std::make_unique<Planes>();
    black->bytes.assign(m_pictureBytes, 128);
    std::fill_n(black->bytes.begin(), size_t(width) * height, BYTE(16));
    m_current = black.get();
    m_planes.push_back(std::move(black));
    // Started by the conversion's thread, the encoding thread runs at its priority.
    m_thread = std::thread([this] { Run(); });
}

RecodeEncoder::~RecodeEncoder()
{
    {
        std::lock_guard g(m_lock);
        m_stop = true;
    }
    m_work.notify_one();
    m_thread.join();
}

BYTE* RecodeEncoder::NewPicture(int64_t source)
{
    std::lock_guard g(m_lock);
    m_source = source;
    if (m_current->queued != 0) {
        auto free = std::find_if(m_planes.begin(), m_planes.end(), [](const auto& p) { return p->queued == 0; });
        if (free == m_planes.end()) {
            m_planes.push_back(std::make_unique<Planes>());
            m_planes.back()->bytes.resize(m_pictureBytes);
            free = m_planes.end() - 1;
        }
        m_current = free->get();
    }
    return m_current->bytes.data();
}

void RecodeEncoder::Encode(DWORD clock)
{
    std::unique_lock g(m_lock);
    if (m_jobs.size() >= kMaxWaiting)
        m_room.wait(g, [this] { return m_jobs.size() <= kRefill || m_failure; });
    RaiseFailure();
    const bool idle = m_jobs.empty() && !m_busy;
    ++m_current->queued;
    m_jobs.push_back(Job{m_current, clock});
    g.unlock();
    if (idle)
        m_work.notify_one();
}

void RecodeEncoder::Drain()
{
    std::unique_lock g(m_lock);
    m_room.wait(g, [this] { return (m_jobs.empty() && !m_busy) || m_failure; });
    RaiseFailure();
}

void RecodeEncoder::RaiseFailure()
{
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void RecodeEncoder::Run()
{
    win::SetCurrentThreadName("recode-h264");
    std::unique_lock g(m_lock);
    for (;;) {
        m_work.wait(g, [this] { return m_stop || (!m_jobs.empty() && !m_failure); });
        if (m_stop)
            return;
        const Job job = m_jobs.front();
        m_jobs.pop_front();
        m_busy = true;
        g.unlock();
        std::exception_ptr failure;
        try {
            EncodeOne(job);
        } catch (...) {
            failure = std::current_exception();
        }
        g.lock();
        --job.planes->queued;
        m_busy = false;
        if (failure) {
            // Nothing after a failed frame is written.
            m_failure = failure;
            for (const Job& left : m_jobs)
                --left.planes->queued;
            m_jobs.clear();
        }
        // The replay waits for room (down to kRefill) or for the queue to be done.
        if (m_jobs.size() <= kRefill || m_failure)
            m_room.notify_one();
    }
}

void RecodeEncoder::EncodeOne(const Job& job)
{
    const BYTE* data = nullptr;
    DWORD size = 0;
    int key = 0;
    const std::vector<BYTE>& picture = job.planes->bytes;
    if (!m_encoder.Encode(picture.data(), DWORD(picture.size()), &data, &size, &key))
        RaiseHResult(E_INVALIDARG);
    if (!size)
        return;
    BYTE head[12];
    win::StoreLe32(head, job.clock);
    win::StoreLe32(head + 4, DWORD(key));
    win::StoreLe32(head + 8, size);
    m_bufV.Write(head, sizeof head);
    m_bufV.Write(data, size);
    std::lock_guard g(m_lock);
    ++m_frames;
    m_bytes += size;
}

} // namespace MovieMaker
