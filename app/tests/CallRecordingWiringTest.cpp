// A call recorded in the call window as the program makes it (the main window's call window row, the
// program's recording-conversion hooks): the conversion of recorded calls waits while the window is
// open, and once the window closes after a recording, the recorded-calls history lists the recording
// and its conversion to FLV runs without a new sign-in. On a real desktop (Xvfb with openbox), the stop
// link of the recording indicator's balloon, clicked on the screen, ends the recording.
#include "app/VelmoDlg.h"
#include "app/tests/MainWindowTest.h"
#include "model/AppHelpers.h"
#include "model/VCLRMgr.h"
#include "recording/RecordingConversion.h"
#include "render/RenderMgr.h"
#include "services/GuiTaskQueue.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"
#include "testing/XClientWindow.h"
#include "testing/XvfbServer.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/RecordingMgr.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/StatusItems.h"
#include "vcalldlg/VCallDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <optional>
#include <string>

namespace call_recording_wiring_test {

namespace {

using hist::CVCLRMgrEntry;

class CallRecordingWiringTest : public apptest::ThreadCtxRelease, public apptest::MainWindowTest {
protected:
    CallRecordingWiringTest() : MainWindowTest("vcrec", u"alice@velmo.test") {}
    void SetUp() override
    {
        env.NoSessionBus();
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmo-bus");
        StartMainWindow();
        ASSERT_TRUE(MakeMainWindow());
        host.xmppConnected = true;
        host.userById = [](const std::u16string& id) {
            int created = 0;
            return GetOrCreateUser(id, created, true).Detach();
        };
    }
    void TearDown() override
    {
        if (CVCallDlg* open = CVCallDlg::GetOpenCallDlg())
            open->DestroyWindow();
        QApplication::processEvents();
        StopRecordingConversion();
        SetRecordingConversionPaused(false);
        EndMainWindow();
    }
    CObjPtr<CGUIUsers> Bob()
    {
        int created = 0;
        CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.test", created, true);
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        users->SetAt(bob->GetUserName(), bob);
        return users;
    }
    bool Wait(const std::function<bool()>& done) { return qt.RunUntil(done, testsupport::kWaitLimitMs); }
    // The recorded-calls history's entries that are recordings of a call (live or converted), by name
    // and state.
    static std::vector<std::pair<std::u16string, int>> Recordings()
    {
        std::vector<std::pair<std::u16string, int>> out;
        hist::GetVCLRMgr()->ForEach([&](CVCLRMgrEntry* e) {
            if (!e->m_sName.empty())
                out.emplace_back(e->m_sName, e->m_nStatus);
        });
        return out;
    }

    testsupport::EnvGuard env;
    GuiTaskQueue queue{qt}; // the application's: the conversion's end reaches the history through it
};

} // namespace

// The user records part of a call and closes the call window: the history lists the recording at once,
// and its conversion starts and ends with the FLV file in the recorded-files folder.
TEST_F(CallRecordingWiringTest, ARecordingIsConvertedOnceTheCallWindowCloses)
{
    ASSERT_TRUE(Recordings().empty());
    ASSERT_EQ(dlg.CreateVideoCallDlg(Bob().Get(), nullptr), 0);
    CVCallDlg* call = CVCallDlg::GetOpenCallDlg();
    ASSERT_TRUE(call);
    EXPECT_TRUE(IsRecordingConversionPaused()) << "the open call window holds the conversion";

    ASSERT_TRUE(PostCallUiText(call->GetSafeHwnd(), WM_CALLUI_RIBBON_ITEM, u"RIBBON_ITEM_RECORD"));
    ASSERT_TRUE(Wait([] { return RenderEngine::IsRecordingActive(); }));
    ASSERT_TRUE(PostCallUiText(call->GetSafeHwnd(), WM_CALLUI_RIBBON_ITEM, u"RIBBON_ITEM_RECORD"));
    ASSERT_TRUE(Wait([] { return !RenderEngine::IsRecordingActive(); }));

    call->DestroyWindow();
    QApplication::processEvents();
    ASSERT_EQ(CVCallDlg::GetOpenCallDlg(), nullptr);
    EXPECT_FALSE(IsRecordingConversionPaused());
    const auto listed = Recordings();
    ASSERT_EQ(listed.size(), 1u) << "the closed window handed its recording to the history";
    const std::u16string name = listed[0].first;
    EXPECT_EQ(listed[0].second, CVCLRMgrEntry::kStatusLive);
    EXPECT_TRUE(GetConvertingEntry()) << "the conversion of the recording started";

    ASSERT_TRUE(Wait([&] { return !GetConvertingEntry(); }));
    EXPECT_EQ(Recordings(), (std::vector<std::pair<std::u16string, int>>{{name, CVCLRMgrEntry::kStatusConverted}}));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(GetRecordedFilesFolder(false)) /
                                        std::filesystem::path(name + u".flv")));
}

// Runs only as the child of the test below, on the X11 platform of its Xvfb with openbox: the user
// starts the recording from the ribbon and clicks "Click here to stop recording." in the balloon of the
// toolbar's indicator, where the link shows on the screen; the recording stops, the indicator goes and
// the status the peers get no longer says that this side records.
TEST_F(CallRecordingWiringTest, DISABLED_StopLinkOnX11)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_EQ(dlg.CreateVideoCallDlg(Bob().Get(), nullptr), 0);
    CVCallDlg* call = CVCallDlg::GetOpenCallDlg();
    ASSERT_TRUE(call);
    call->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(call, testsupport::kWaitLimitMs));
    ASSERT_TRUE(PostCallUiText(call->GetSafeHwnd(), WM_CALLUI_RIBBON_ITEM, u"RIBBON_ITEM_RECORD"));
    ASSERT_TRUE(Wait([] { return RenderEngine::IsRecordingActive(); }));
    CVideoCallMgr* mgr = GetVideoCallMgr();
    ASSERT_TRUE(mgr && mgr->GetSelfUser());
    EXPECT_NE(mgr->GetSelfUser()->m_Status.Recording(), 0);

    ASSERT_TRUE(call->GetToolbar());
    const auto indicator = std::dynamic_pointer_cast<VelmoUI::RecordingIndicator>(
        call->GetToolbar()->GetRoot()->FindChild(VelmoUI::kRecordingIndicatorId));
    ASSERT_TRUE(indicator);
    ASSERT_TRUE(Wait([&] { return indicator->Balloon().IsOpen(); })) << "the own recording's balloon";
    auto balloon = indicator->Balloon().Get();
    ASSERT_EQ(balloon->GetLinkId(), VelmoUI::RecordingIndicator::kStopLinkId);
    QWidget* shownIn = balloon->GetWnd();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shownIn, testsupport::kWaitLimitMs));
    // Where the link's text shows in the balloon's window (its colour), on the screen.
    const QImage shown = shownIn->grab().toImage();
    std::optional<QPoint> link;
    for (int y = 0; y < shown.height() && !link; ++y)
        for (int x = 0; x < shown.width() && !link; ++x)
            if ((shown.pixel(x, y) & 0xFFFFFF) == 0xB7A535)
                link = QPoint(x, y);
    ASSERT_TRUE(link) << "the link shows";
    const QPoint at = shownIn->mapToGlobal(*link);
    balloon.reset();
    ASSERT_EQ(testsupport::RunTool({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y())}).status, 0);
    ASSERT_EQ(testsupport::RunTool({"xdotool", "click", "1"}).status, 0);
    Wait([] { return !RenderEngine::IsRecordingActive(); });
    QApplication::processEvents();

    EXPECT_FALSE(RenderEngine::IsRecordingActive()) << "the recorder stopped";
    EXPECT_FALSE(call->GetRecordingMgr()->IsRecording());
    EXPECT_FALSE(indicator->IsVisible());
    EXPECT_EQ(mgr->GetSelfUser()->m_Status.Recording(), 0) << "the peers hear that the recording ended";
}

TEST(CallRecordingOnX11Desktop, TheBalloonsStopLinkStopsTheRecording)
{
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("1600x1000x24", &error)) << error;
    testsupport::TempFolder home("velmo-recstop");
    testsupport::ServerProcess manager;
    ASSERT_TRUE(manager.Start({"openbox", "--sm-disable"}, home.Path(), home.Path() + "/openbox.log", &error)) << error;
    testsupport::XClientWindow root;
    ASSERT_TRUE(root.Open(xvfb.Display()) && root.WaitForWindowManager(testsupport::kWaitLimitMs));
    const testsupport::ToolRun child = testsupport::RunTestOnX11("CallRecordingWiringTest.DISABLED_StopLinkOnX11");
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

} // namespace call_recording_wiring_test
