#include "vcalldlg/YoutubeThumbnails.h"

#include "model/UrlEncoding.h"
#include "platform/threads/MsgQueue.h"
#include "runtime/Log.h"
#include "runtime/SysUtils.h"
#include "runtime/WorkerThread.h"
#include "services/PocoHttpHelper.h"
#include "vcalldlg/PlayerCommand.h"

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

std::mutex g_hostLock;
std::string g_host = CYouTubeThumbnails::kThumbnailHost;

} // namespace

// ---- The store --------------------------------------------------------------------------------------

std::shared_ptr<BitmapCore> CYouTubeThumbnailMap::Lookup(const std::u16string& id) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_map.find(id);
    return it == m_map.end() ? nullptr : it->second;
}

bool CYouTubeThumbnailMap::Add(const std::u16string& id, std::shared_ptr<BitmapCore> picture)
{
    std::lock_guard lock(m_lock);
    if (m_map.size() >= kMaxEntries || m_map.count(id))
        return false;
    m_map.emplace(id, std::move(picture));
    return true;
}

size_t CYouTubeThumbnailMap::GetCount() const
{
    std::lock_guard lock(m_lock);
    return m_map.size();
}

bool CYouTubeThumbnailMap::IsFull() const
{
    std::lock_guard lock(m_lock);
    return m_map.size() >= kMaxEntries;
}

void CYouTubeThumbnailMap::RemoveAll()
{
    std::lock_guard lock(m_lock);
    for (auto& [id, picture] : m_map)
        if (picture)
            picture->Destroy();
    m_map.clear();
}

// ---- The player's worker ----------------------------------------------------------------------------

bool CYouTubeThumbnails::CreateWorker(HWND target)
{
    StopWorker();
    m_hTarget = target;
    SysUtilsInitialize();
    m_bRuntimeStarted = true;
    SYSUtils::CreateWorkerThread(&m_pWorker);
    if (!m_pWorker)
        return false;
    if (ComQIPtr<SYSUtils::IThread> thread = m_pWorker.Get())
        thread->SetName(kThreadName);
    return true;
}

void CYouTubeThumbnails::StopWorker()
{
    if (m_pWorker) {
        if (ComQIPtr<SYSUtils::IThread> thread = m_pWorker.Get())
            thread->Stop();
        m_pWorker.Reset();
    }
    // A task that outlived a stop that gave up holds the store itself: only the window's hold goes.
    m_pMap->RemoveAll();
    if (m_bRuntimeStarted) {
        m_bRuntimeStarted = false;
        SysUtilsUninitialize();
    }
}

bool CYouTubeThumbnails::Request(const std::u16string& videoId)
{
    // The id becomes a path segment and a key: only a video id of the service's form is fetched.
    if (!IsPlayerVideoId(videoId))
        return false;
    // A peer names the videos: past the store's bound only those it holds are still announced.
    if (m_pMap->IsFull() && !m_pMap->Lookup(videoId))
        return false;
    ComPtr<SYSUtils::ITaskProcessor::ITask> task(new CWorkerTask_DownLoadYouTubeThumbnail(*this, videoId));
    return static_cast<CWorkerTask_DownLoadYouTubeThumbnail*>(task.Get())->Post();
}

std::string CYouTubeThumbnails::GetThumbnailHost()
{
    std::lock_guard lock(g_hostLock);
    return g_host;
}

void CYouTubeThumbnails::SetThumbnailHostForTesting(const std::string& host)
{
    std::lock_guard lock(g_hostLock);
    g_host = host;
}

// ---- The task -----------------------------------------------------------------------------------------

CWorkerTask_DownLoadYouTubeThumbnail::CWorkerTask_DownLoadYouTubeThumbnail(const CYouTubeThumbnails& owner,
                                                                         std::u16string videoId)
    : m_hTarget(owner.GetTarget()), m_pWorker(owner.GetWorker()), m_pMap(owner.GetMap()),
      m_strVideoId(std::move(videoId))
{
}

bool CWorkerTask_DownLoadYouTubeThumbnail::Post()
{
    if (!m_pWorker)
        return false;
    m_pWorker->Push(this);
    return true;
}

std::string CWorkerTask_DownLoadYouTubeThumbnail::ThumbnailUrl(const std::u16string& videoId)
{
    return "http://" + CYouTubeThumbnails::GetThumbnailHost() + "/vi/" + UrlPercentEncodeUnreserved(videoId) + "/0.jpg";
}

void CWorkerTask_DownLoadYouTubeThumbnail::Run()
{
    if (std::shared_ptr<BitmapCore> kept = m_pMap->Lookup(m_strVideoId)) {
        Announce(kept);
        return;
    }
    // Tasks queued before the store filled fetch nothing either.
    if (m_pMap->IsFull())
        return;
    const std::string bytes = PocoHttpHelper::GetBitmapFromURL(ThumbnailUrl(m_strVideoId));
    if (bytes.empty() || bytes.size() > CYouTubeThumbnails::kMaxPictureBytes)
        return;
    auto picture = std::make_shared<BitmapCore>();
    if (!picture->LoadFromImageBytes(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()))
        return;
    if (!m_pMap->Add(m_strVideoId, picture)) {
        // Another task stored this video meanwhile: announce the stored one.
        if (std::shared_ptr<BitmapCore> kept = m_pMap->Lookup(m_strVideoId))
            picture = kept;
    }
    Announce(picture);
}

void CWorkerTask_DownLoadYouTubeThumbnail::Announce(const std::shared_ptr<BitmapCore>& picture) const
{
    win::PostMessagePayload(m_hTarget, WM_WT_THUMBNAIL, reinterpret_cast<WPARAM>(picture.get()), picture);
}
