// The watch-together player's video thumbnails: one worker thread per player window,
// "YoutubeThumbThread", fetches each video's picture once from the thumbnail host, keeps it for the
// life of the player window and announces it to the window (WM_WT_THUMBNAIL). The store is shared by
// the window and every task, so that a worker that does not stop in time never loses the pictures
// under a task that still runs; a peer names the videos, so the store keeps a bounded number of them.
#pragma once

#include "model/BitmapCore.h"
#include "platform/win/WinTypes.h"
#include "runtime/ComPtr.h"
#include "runtime/ITaskProcessor.h"
#include "runtime/TaskGeneric.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// Posted to the player window, and by it to the call window: wParam the video's picture (a
// BitmapCore that the store keeps), lParam 0; the message also carries the picture as its payload
// (std::shared_ptr<BitmapCore>), which keeps a picture the store did not keep alive while it travels.
inline constexpr UINT WM_WT_THUMBNAIL = 1093;

// The pictures by video id. Entries stay until the player window goes; any thread.
class CYouTubeThumbnailMap {
public:
    // The most pictures kept: once that many are kept, a video not among them is not fetched.
    static constexpr size_t kMaxEntries = 256;

    CYouTubeThumbnailMap() { m_map.reserve(17); }
    std::shared_ptr<BitmapCore> Lookup(const std::u16string& id) const;
    // Keeps the picture under the id unless the store is full (false then) or has the id already.
    bool Add(const std::u16string& id, std::shared_ptr<BitmapCore> picture);
    size_t GetCount() const;
    bool IsFull() const;
    // Destroys every picture and empties the store (once no task can run any more).
    void RemoveAll();

private:
    mutable std::mutex m_lock;
    std::unordered_map<std::u16string, std::shared_ptr<BitmapCore>> m_map;
};

// The player window's half of the thumbnails: the worker, the store and the window the results go to.
class CYouTubeThumbnails {
public:
    static constexpr const char* kThreadName = "YoutubeThumbThread";
    // The video service's thumbnail host.
    static constexpr const char* kThumbnailHost = "img.youtube.com";
    // The largest picture body taken.
    static constexpr size_t kMaxPictureBytes = 1u << 20;

    ~CYouTubeThumbnails() { StopWorker(); }

    // Makes the worker (releasing one held) for results to `target`; false when none could be made.
    bool CreateWorker(HWND target);
    // Stops the worker (it ends after the tasks queued so far), releases it, then frees the pictures.
    void StopWorker();
    bool HasWorker() const { return m_pWorker != nullptr; }
    // Starts a task for the video; false when there is no worker (the task is deleted unrun) or the
    // store is full and does not hold the video.
    bool Request(const std::u16string& videoId);

    HWND GetTarget() const { return m_hTarget; }
    SYSUtils::ITaskProcessor* GetWorker() const { return m_pWorker.Get(); }
    const std::shared_ptr<CYouTubeThumbnailMap>& GetMap() const { return m_pMap; }

    // The thumbnail host (host and optional port): the video service's, or the tests' own server.
    static std::string GetThumbnailHost();
    static void SetThumbnailHostForTesting(const std::string& host);

private:
    HWND m_hTarget = nullptr;
    ComPtr<SYSUtils::ITaskProcessor> m_pWorker;
    bool m_bRuntimeStarted = false;
    std::shared_ptr<CYouTubeThumbnailMap> m_pMap = std::make_shared<CYouTubeThumbnailMap>();
};

class CWorkerTask_DownLoadYouTubeThumbnail : public CTaskGeneric {
public:
    // Takes, on the GUI thread, the window and the store of `owner` and the video id.
    CWorkerTask_DownLoadYouTubeThumbnail(const CYouTubeThumbnails& owner, std::u16string videoId);

    // Pushes the task to the owner's worker (which keeps its own reference until the task ran); false
    // without a worker.
    bool Post();

    // The address of a video's picture on the thumbnail host.
    static std::string ThumbnailUrl(const std::u16string& videoId);

protected:
    // The stored picture, else the download decoded, stored and announced; nothing for a full store
    // (no download then) or an empty or oversized reply or one that does not decode.
    void Run() override;

private:
    void Announce(const std::shared_ptr<BitmapCore>& picture) const;

    HWND m_hTarget;
    SYSUtils::ITaskProcessor* m_pWorker; // the owner's, alive while the owner is
    std::shared_ptr<CYouTubeThumbnailMap> m_pMap;
    std::u16string m_strVideoId;
};
