// A call recorded in the call window as the program makes it (the main window's call window row, the
// program's recording-conversion hooks): the conversion of recorded calls waits while the window is
// open, and once the window closes after a recording, the recorded-calls history lists the recording
// and its conversion to FLV runs without a new sign-in.
#include "app/VelmoDlg.h"
#include "app/tests/MainWindowTest.h"
#include "model/AppHelpers.h"
#include "model/VCLRMgr.h"
#include "recording/RecordingConversion.h"
#include "render/RenderMgr.h"
#include "services/GuiTaskQueue.h"
#include "testing/WaitLimit.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcalldlg/VCallDlg.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>

namespace call_recording_wiring_test {

namespace {

using hist::CVCLRMgrEntry;

class CallRecordingWiringTest : public apptest::ThreadCtxRelease, public apptest::MainWindowTest {
protected:
    CallRecordingWiringTest() : MainWindowTest("vcrec", u"alice@velmo.test") {}
    void SetUp() override
    {
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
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

} // namespace call_recording_wiring_test
