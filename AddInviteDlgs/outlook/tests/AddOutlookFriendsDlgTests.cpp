// The Outlook page's search thread as a real offscreen page reads the scripted MAPI library: stopped
// when the page goes, or left to finish on its own and joined later, never touching the page again.
#include "AddInviteDlgs/AddOutlookFriendsDlg.h"
#include "runtime/FinishingThreads.h"
#include "AddInviteDlgs/tests/ScriptedMapi.h"

#include "model/GUIUsers.h"
#include "platform/threads/Sync.h"
#include "platform/ui/QtLoop.h"
#include "runtime/SysUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

class OutlookSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        win::ui::SetProcessGuiLoop(&loop);
        InitContactModel();
    }
    void TearDown() override
    {
        win::ui::SetProcessGuiLoop(nullptr);
        SysUtilsUninitialize();
    }
    win::ui::QtLoop loop;
};

} // namespace

// A page that goes while its search reads: a reader that heeds the stop event ends at once; one that
// does not is left to finish on its own after two seconds, never touching the page again, and is
// joined with the friend finder's finishing threads.
TEST_F(OutlookSearch, IsStoppedWhenThePageGoesAndNeverOutlivesTheProcess)
{
    mapi_test::Library mapi;
    mapi_test::Container book;
    book.rows = {mapi_test::MailUser(u"Ann", u"ann@mail.example")};
    mapi.containers = {book};
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (const bool heeds : {true, false}) {
        SCOPED_TRACE(heeds);
        ResetEvent(entered);
        auto page = std::make_unique<CAddOutlookFriendsDlg>();
        HANDLE stop = page->GetStopEvent();
        mapi.onQuery = [&, stop, heeds] {
            SetEvent(entered);
            // Bounded either way: the test ends the wait if the page does not.
            WaitForSingleObject(heeds ? stop : release, 10000);
        };
        page->resize(380, 500);
        ASSERT_TRUE(page->CreateModeless());
        ASSERT_EQ(WaitForSingleObject(entered, 10000), WAIT_OBJECT_0);
        EXPECT_TRUE(page->IsSearchRunning());
        page->StartSearchThread();
        EXPECT_EQ(mapi.logons, 1) << "one search at a time";
        const size_t finishing = FinishingThreadCount();
        const auto start = std::chrono::steady_clock::now();
        page->DestroyWindow();
        // The page never waits for a reader that does not stop (it would block ten seconds here).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
        EXPECT_EQ(FinishingThreadCount(), finishing + (heeds ? 0 : 1))
            << (heeds ? "stopped and joined" : "left to finish");
        page.reset();
        mapi.logons = 0;
    }
    SetEvent(release);
    JoinFinishingThreads();
    EXPECT_EQ(FinishingThreadCount(), 0u);
    mapi.onQuery = nullptr;
    EXPECT_TRUE(mapi.buffers.empty());
    EXPECT_EQ(mapi.liveObjects, 0);
    CloseHandle(entered);
    CloseHandle(release);
}

