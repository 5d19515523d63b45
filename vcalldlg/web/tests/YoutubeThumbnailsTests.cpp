// The thumbnail worker against nginx on loopback: one download per video, nothing for a missing,
// oversized or undecodable picture (and a later try), the store's bound, and the stop that ends the
// worker before the pictures go. Also under the thread checker.
#include "vcalldlg/YoutubeThumbnails.h"

#include "platform/threads/MsgQueue.h"
#include "platform/ui/QtLoop.h"
#include "platform/ui/Window.h"
#include "platform/threads/Tick.h"
#include "platform/win/Text.h"
#include "runtime/SysUtils.h"
#include "runtime/WorkerThread.h"
#include "testing/EnvGuard.h"
#include "testing/HttpPeers.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr DWORD kLimit = 30000;

// The player window's stand-in: records every thumbnail message with the picture it carries.
class ThumbnailTarget : public win::ui::Window {
public:
    struct Got {
        WPARAM wParam;
        std::shared_ptr<BitmapCore> picture;
    };
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_WT_THUMBNAIL)
            got.push_back({wParam, win::CurrentPayloadAs<BitmapCore>()});
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
    std::vector<Got> got;
};

std::string JpegBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(200, 30, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPG"));
    return bytes.toStdString();
}

class ThumbnailsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "no_proxy"})
            env.Unset(name);
        SysUtilsInitialize();
        win::ui::SetProcessGuiLoop(&loop);
        ASSERT_TRUE(nginx.Start());
        Picture("abc", JpegBytes(48, 36));
        CYouTubeThumbnails::SetThumbnailHostForTesting("127.0.0.1:" + std::to_string(nginx.port));
        target.resize(10, 10);
    }
    void TearDown() override
    {
        thumbnails.StopWorker();
        CYouTubeThumbnails::SetThumbnailHostForTesting(CYouTubeThumbnails::kThumbnailHost);
        target.DestroyWindow();
        win::ui::SetProcessGuiLoop(nullptr);
        SysUtilsUninitialize();
    }
    void Picture(const std::string& id, const std::string& bytes)
    {
        const std::string dir = nginx.Dir() + "/www/vi/" + id;
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/0.jpg", std::ios::binary) << bytes;
    }
    // The statuses of the requests that reached nginx for a video's picture, in order, once nginx has
    // logged `count` of them (it logs a request after its answer went out); a bounded wait.
    std::vector<std::string> Requests(const std::string& id, size_t count = 0) const
    {
        const int64_t end = win::RealTickCount64() + kLimit;
        std::vector<std::string> out = LoggedRequests(id);
        while (out.size() < count && win::RealTickCount64() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            out = LoggedRequests(id);
        }
        return out;
    }
    std::vector<std::string> LoggedRequests(const std::string& id) const
    {
        std::vector<std::string> out;
        std::istringstream log(nginx.AccessLog());
        const std::string path = " GET /vi/" + id + "/0.jpg ";
        for (std::string line; std::getline(log, line);)
            if (line.find(path) != std::string::npos)
                out.push_back(line.substr(line.rfind(' ') + 1));
        return out;
    }
    bool WaitMessages(size_t count)
    {
        return loop.RunUntil([&] { return target.got.size() >= count; }, kLimit);
    }

    testsupport::EnvGuard env;
    win::ui::QtLoop loop;
    http_peers::Nginx nginx;
    ThumbnailTarget target;
    CYouTubeThumbnails thumbnails;
};

} // namespace

TEST_F(ThumbnailsTest, TwoCommandsForOneVideoDownloadItOnceAndAnnounceOnePicture)
{
    ASSERT_TRUE(thumbnails.CreateWorker(target.GetSafeHwnd()));
    ComQIPtr<SYSUtils::IThread> thread = thumbnails.GetWorker();
    ASSERT_TRUE(thread);
    EXPECT_STREQ(thread->GetName(), "YoutubeThumbThread");

    EXPECT_TRUE(thumbnails.Request(u"abc"));
    EXPECT_TRUE(thumbnails.Request(u"abc"));
    ASSERT_TRUE(WaitMessages(2));
    ASSERT_EQ(target.got.size(), 2u);
    EXPECT_EQ(target.got[0].wParam, target.got[1].wParam);
    ASSERT_TRUE(target.got[0].picture);
    EXPECT_EQ(reinterpret_cast<WPARAM>(target.got[0].picture.get()), target.got[0].wParam);
    EXPECT_EQ(target.got[0].picture->GetWidth(), 48);
    EXPECT_EQ(thumbnails.GetMap()->GetCount(), 1u);
    EXPECT_EQ(Requests("abc", 1), (std::vector<std::string>{"200"}));
}

TEST_F(ThumbnailsTest, AFailedPictureAnnouncesNothingKeepsNothingAndIsTriedAgain)
{
    Picture("huge", std::string(CYouTubeThumbnails::kMaxPictureBytes + 1, 'x'));
    Picture("junk", "this is no picture");
    ASSERT_TRUE(thumbnails.CreateWorker(target.GetSafeHwnd()));
    for (const char16_t* id : {u"gone", u"huge", u"junk"})
        EXPECT_TRUE(thumbnails.Request(id));
    // The worker runs its tasks in order: once this one is announced, the three before it are done.
    EXPECT_TRUE(thumbnails.Request(u"abc"));
    ASSERT_TRUE(WaitMessages(1));
    ASSERT_EQ(target.got.size(), 1u);
    EXPECT_EQ(thumbnails.GetMap()->GetCount(), 1u);
    EXPECT_TRUE(thumbnails.GetMap()->Lookup(u"abc"));
    EXPECT_EQ(Requests("gone", 1), (std::vector<std::string>{"404"}));

    // The picture is there now: the next command for the video fetches it.
    Picture("gone", JpegBytes(20, 10));
    EXPECT_TRUE(thumbnails.Request(u"gone"));
    ASSERT_TRUE(WaitMessages(2));
    EXPECT_EQ(Requests("gone", 2), (std::vector<std::string>{"404", "200"}));
    EXPECT_EQ(target.got[1].picture->GetWidth(), 20);
}

TEST_F(ThumbnailsTest, WithoutAWorkerOrAValidIdNoTaskRuns)
{
    EXPECT_FALSE(thumbnails.Request(u"abc")) << "no worker yet";
    ASSERT_TRUE(thumbnails.CreateWorker(target.GetSafeHwnd()));
    for (const char16_t* id : {u"", u"a/b", u"..", u"a b", u"x%2Fy"})
        EXPECT_FALSE(thumbnails.Request(id)) << win::Utf16ToUtf8(id);
    EXPECT_TRUE(thumbnails.Request(u"abc"));
    ASSERT_TRUE(WaitMessages(1));
    EXPECT_EQ(target.got.size(), 1u);
    // Only the valid id reached the host.
    Requests("abc", 1);
    const std::string log = nginx.AccessLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(ThumbnailsTest, TheStopEndsTheWorkerBeforeThePicturesGo)
{
    ASSERT_TRUE(thumbnails.CreateWorker(target.GetSafeHwnd()));
    EXPECT_TRUE(thumbnails.Request(u"abc"));
    ASSERT_TRUE(WaitMessages(1));
    std::shared_ptr<BitmapCore> held = target.got[0].picture;
    thumbnails.StopWorker();
    EXPECT_FALSE(thumbnails.HasWorker());
    EXPECT_EQ(thumbnails.GetMap()->GetCount(), 0u);
    // A holder of an announced picture keeps a valid, emptied object.
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->IsEmpty());
    EXPECT_FALSE(thumbnails.Request(u"abc"));
}

// A peer names the videos: once the store is full a video it does not hold is not fetched at all,
// while those it holds are still announced.
TEST_F(ThumbnailsTest, AFullStoreFetchesNothingNew)
{
    ASSERT_TRUE(thumbnails.CreateWorker(target.GetSafeHwnd()));
    const std::shared_ptr<CYouTubeThumbnailMap>& map = thumbnails.GetMap();
    for (size_t i = 0; i < CYouTubeThumbnailMap::kMaxEntries; ++i)
        ASSERT_TRUE(map->Add(win::Utf8ToUtf16("v" + std::to_string(i)), std::make_shared<BitmapCore>()));
    thumbnails.Request(u"abc");
    // The worker runs its tasks in order: once the kept one is announced, the one before it is done.
    EXPECT_TRUE(thumbnails.Request(u"v7"));
    ASSERT_TRUE(WaitMessages(1));
    ASSERT_EQ(target.got.size(), 1u);
    EXPECT_EQ(target.got[0].picture, map->Lookup(u"v7"));
    EXPECT_FALSE(map->Lookup(u"abc"));
    EXPECT_EQ(nginx.AccessLog(), "");
}

TEST(ThumbnailMap, KeepsABoundedNumberOfPicturesAndTheFirstOfEachId)
{
    CYouTubeThumbnailMap map;
    for (size_t i = 0; i < CYouTubeThumbnailMap::kMaxEntries; ++i)
        EXPECT_TRUE(map.Add(win::Utf8ToUtf16("v" + std::to_string(i)), std::make_shared<BitmapCore>()));
    EXPECT_FALSE(map.Add(u"one-more", std::make_shared<BitmapCore>()));
    EXPECT_EQ(map.GetCount(), CYouTubeThumbnailMap::kMaxEntries);
    EXPECT_FALSE(map.Lookup(u"one-more"));
    const std::shared_ptr<BitmapCore> first = map.Lookup(u"v0");
    EXPECT_FALSE(map.Add(u"v0", std::make_shared<BitmapCore>()));
    EXPECT_EQ(map.Lookup(u"v0"), first);
    map.RemoveAll();
    EXPECT_EQ(map.GetCount(), 0u);
}
