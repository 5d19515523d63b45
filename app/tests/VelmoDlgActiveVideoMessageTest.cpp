// The video-message window a call starts from: asked for it, the main window answers the open window
// while its recorder is ready and its camera is loading or on, and then ends the calls history.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "guidlgs/VMsgWnd.h"
#include "platform/audio/FakeAudio.h"
#include "platform/ui/QtLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace velmo_dlg_active_video_message_test {

namespace {

// The calls-history window: destroyed, it tells the main window that it is closing, as the program's
// history windows do, unless it is one that tells nothing.
struct CallsHistory : CModuleSingleWindow {
    struct Frame : win::ui::Window {
        std::function<void()> onDestroy;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_DESTROY && onDestroy)
                onDestroy();
            return win::ui::Window::WindowProc(message, wParam, lParam);
        }
    };
    Frame window;
    win::ui::Window* Window() override { return &window; }
};

class ActiveVideoMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        saved = CurrentModuleFactories();
        ModuleFactories& f = CurrentModuleFactories();
        // What the open window shows, whatever camera this machine has.
        f.readVideoMessageState = [this](const CVMsgWnd&) { return shown; };
        f.makeModuleWindow = [this](int module) -> std::unique_ptr<CModuleSingleWindow> {
            if (module != MODULE_HISTORY_CALLS)
                return nullptr;
            auto history = std::make_unique<CallsHistory>();
            if (historyTells)
                history->window.onDestroy = [this] {
                    ++closings;
                    dlg->OnModuleIsClosing(MODULE_HISTORY_CALLS, 0);
                };
            histories.push_back(history.get());
            return history;
        };
        dlg = std::make_unique<CVelmoDlg>(nullptr, nullptr);
    }
    void TearDown() override
    {
        videoMessage.reset();
        dlg.reset();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    // Opens the video-message window in the main window's registry.
    CVMsgWnd* OpenVideoMessage(bool visible)
    {
        videoMessage = std::make_unique<CVMsgWnd>(CVMsgWnd::kModeNew, nullptr, fake);
        dlg->Modules().videoMessage = Track(videoMessage.get(), videoMessage.get());
        if (visible)
            videoMessage->show();
        return videoMessage.get();
    }
    // Opens the calls history through the main window, as the user does.
    CallsHistory* OpenCallsHistory()
    {
        dlg->ShowModule(MODULE_HISTORY_CALLS, nullptr, u"", nullptr, 0, u"", 0);
        return histories.empty() ? nullptr : histories.back();
    }
    bool CallsHistoryOpen()
    {
        dlg->Modules().Prune();
        return dlg->Modules().windows.count(MODULE_HISTORY_CALLS) != 0;
    }

    apptest::UserFolders folders{"vactvm"};
    win::ui::QtLoop qt;
    std::shared_ptr<audio::FakeBackend> fake = std::make_shared<audio::FakeBackend>();
    ModuleFactories saved;
    VideoMessageState shown;
    bool historyTells = true;
    int closings = 0;
    std::vector<CallsHistory*> histories;
    std::unique_ptr<CVMsgWnd> videoMessage;
    std::unique_ptr<CVelmoDlg> dlg;
};

} // namespace

// With the recorder ready and the camera loading (0) or on (2) the calls history is ended once, through
// its own closing message, and its slot is empty; the window is the answer while it is shown. Any other
// status, a recorder not ready yet or no video-message window leave the history open and answer none.
TEST_F(ActiveVideoMessageTest, ALoadingOrRunningCameraEndsTheCallsHistory)
{
    struct Case {
        bool videoMessageOpen;
        bool ready;
        int status;
        bool visible;
        bool ends;
    };
    const Case cases[] = {
        {true, true, CVMsgWnd::kStWebcamLoading, true, true},
        {true, true, CVMsgWnd::kStCameraOn, true, true},
        {true, true, CVMsgWnd::kStCameraOn, false, true},
        {true, true, CVMsgWnd::kStMessageLoading, true, false},
        {true, true, CVMsgWnd::kStCameraOff, true, false},
        {true, true, CVMsgWnd::kStNoCamera, true, false},
        {true, true, CVMsgWnd::kStRecording, true, false},
        {true, true, CVMsgWnd::kStMessageTime, true, false},
        {true, false, CVMsgWnd::kStCameraOn, true, false},
        {true, false, CVMsgWnd::kStWebcamLoading, true, false},
        {false, true, CVMsgWnd::kStCameraOn, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << c.status << (c.ready ? " ready" : " not ready")
                                          << (c.videoMessageOpen ? "" : " no window") << (c.visible ? "" : " hidden"));
        shown = {c.ready, c.status};
        closings = 0;
        CVMsgWnd* window = c.videoMessageOpen ? OpenVideoMessage(c.visible) : nullptr;
        CallsHistory* history = OpenCallsHistory();
        ASSERT_NE(history, nullptr);
        ASSERT_TRUE(CallsHistoryOpen());

        EXPECT_EQ(dlg->GetActiveVideoMessageDlg(), c.ends && c.visible ? window : nullptr);
        EXPECT_EQ(history->window.IsDestroyed(), c.ends);
        EXPECT_EQ(closings, c.ends ? 1 : 0);
        EXPECT_EQ(CallsHistoryOpen(), !c.ends);

        // The next request makes a new window where the old one went, and the open one serves again.
        const size_t made = histories.size();
        OpenCallsHistory();
        EXPECT_EQ(histories.size(), made + (c.ends ? 1 : 0));
        histories.back()->window.DestroyWindow();
        EXPECT_FALSE(CallsHistoryOpen());
        videoMessage.reset();
    }
}

// Without a calls history the window is answered all the same; a history window that sends no closing
// message is forgotten too, and the next request makes a new one.
TEST_F(ActiveVideoMessageTest, TheCallsHistoryMayBeMissingOrSilent)
{
    shown = {true, CVMsgWnd::kStCameraOn};
    CVMsgWnd* window = OpenVideoMessage(true);
    EXPECT_EQ(dlg->GetActiveVideoMessageDlg(), window);
    EXPECT_FALSE(CallsHistoryOpen());

    historyTells = false;
    CallsHistory* silent = OpenCallsHistory();
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(dlg->GetActiveVideoMessageDlg(), window);
    EXPECT_TRUE(silent->window.IsDestroyed());
    EXPECT_EQ(closings, 0);
    EXPECT_FALSE(CallsHistoryOpen());
    OpenCallsHistory();
    EXPECT_EQ(histories.size(), 2u);
}

} // namespace velmo_dlg_active_video_message_test
