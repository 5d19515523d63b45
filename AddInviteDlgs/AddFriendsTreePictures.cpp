// The add-friends tree's pictures: the people's pictures are fetched lazily, one at a time, on a thread
// of the tree's own, for the rows that get painted. The thread works on a job that it shares with the
// tree (the person, the address, the result) and reports through the window's id only, so that a tree
// that went meanwhile is never touched; a thread still running when its tree goes is handed to a
// process-wide list that shut-down joins.
#include "AddInviteDlgs/AddFriendsTree.h"

#include "runtime/FinishingThreads.h"

#include "model/BitmapMemStream.h"
#include "model/WebAddress.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/PocoHttpHelper.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

struct CAddFriendsTree::PictureJob {
    CObjPtr<CAddFriendsUser> user;
    std::string url;   // UTF-8
    std::u16string name;
    HWND target = nullptr;
    std::string bytes; // the result
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

namespace {

const LogSite* PictureSite() { return LOG_SITE_NAMED("addf", u"AddFriendsTree", LOG_INFO); }

constexpr auto kDestroyWait = std::chrono::milliseconds(2000);

} // namespace

void CAddFriendsTree::JoinAbandonedPictureThreads() { JoinFinishingThreads(); }

LRESULT CAddFriendsTree::OnRequestUserImage(WPARAM, LPARAM)
{
    if (m_PictureThread.joinable()) {
        LogWrite(PictureSite(),
                 u"CAddFriendsTree::OnRequestUserImage()- [m_hThread != NULL] request thread is currently in process --> aborting!");
        return 0;
    }
    if (!m_pPictureUser) {
        LogWrite(PictureSite(), u"CAddFriendsTree::OnRequestUserImage()- user is NULL!!!!");
        return 0;
    }
    auto job = std::make_shared<PictureJob>();
    job->user = m_pPictureUser;
    job->url = win::Utf16ToUtf8(m_pPictureUser->m_sPictureUrl);
    job->name = m_pPictureUser->m_sDisplayName.empty() ? m_pPictureUser->GetKey() : m_pPictureUser->m_sDisplayName;
    job->target = GetSafeHwnd();
    m_pPictureJob = job;
    m_PictureThread = std::thread(&CAddFriendsTree::RequestUserImage, job);
    return 0;
}

void CAddFriendsTree::RequestUserImage(std::shared_ptr<PictureJob> job)
{
    LogWrite(PictureSite(), u"CAddFriendsTree::RequestUserImage() - User Name [%s]", job->name.c_str());
    // Only web addresses are fetched; an over-large body is no picture.
    std::string bytes = IsWebAddress(job->url) ? PocoHttpHelper::GetBitmapFromURL(job->url) : std::string();
    if (bytes.size() > kMaxPictureBytes)
        bytes.clear();
    LogWrite(PictureSite(), u"CAddFriendsTree::RequestUserImage() - after GetBitmapFromURL");
    {
        std::lock_guard<std::mutex> g(job->lock);
        job->bytes = std::move(bytes);
        job->done = true;
    }
    job->ended.notify_all();
    // The window's id: posting to a window that went is refused and the job is dropped with the thread.
    ::PostMessageW(job->target, WM_AFT_PICTURE_READY, 0, 0);
}

LRESULT CAddFriendsTree::OnUserImageReady(WPARAM, LPARAM)
{
    const std::shared_ptr<PictureJob> job = std::move(m_pPictureJob);
    if (m_PictureThread.joinable())
        m_PictureThread.join();
    if (!job)
        return 0;
    std::string bytes;
    {
        std::lock_guard<std::mutex> g(job->lock);
        bytes.swap(job->bytes);
    }
    CAddFriendsUser* user = job->user.Get();
    if (bytes.empty()) {
        // Not asked for again.
        user->m_sPictureUrl.clear();
    } else {
        ComPtr<IStream> stream;
        BitmapCore picture;
        if (BitmapCore::CMemStream::Create(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), nullptr, stream) == S_OK &&
            picture.LoadFromStream(stream.Get()) && picture.Resize(38, 38))
            user->m_Picture = std::move(picture);
        else
            user->m_sPictureUrl.clear();
    }
    user->m_PictureBytes.clear();
    m_pPictureUser = nullptr;
    Invalidate();
    return 0;
}

LRESULT CAddFriendsTree::OnDestroyMsg(WPARAM, LPARAM)
{
    LogWrite(PictureSite(), u"CAddFriendsTree::OnDestroy()");
    SkinScrollbars_Uninstall(this);
    if (m_PictureThread.joinable()) {
        bool done = false;
        if (m_pPictureJob) {
            std::unique_lock<std::mutex> g(m_pPictureJob->lock);
            done = m_pPictureJob->ended.wait_for(g, kDestroyWait, [&] { return m_pPictureJob->done; });
        }
        if (done) {
            m_PictureThread.join();
        } else {
            // Abandoned: it keeps its job and can no longer reach this tree.
            HandOverFinishingThread(std::move(m_PictureThread));
        }
    }
    m_pPictureJob.reset();
    m_pPictureUser = nullptr;
    return 0;
}
