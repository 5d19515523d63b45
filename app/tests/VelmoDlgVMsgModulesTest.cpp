// The main window's video-message modules on the offscreen platform with the fake sound back end: one
// recording window for a copy of its recipients, reused while it is open, and a viewing window of its
// own for each message viewed.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "guidlgs/VMsgWnd.h"
#include "model/GUIUsers.h"
#include "model/VODMgr.h"
#include "platform/audio/FakeAudio.h"
#include "platform/ui/QtLoop.h"
#include "testing/EnvGuard.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace velmo_dlg_v_msg_modules_test {

namespace {

class VMsgModulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.Set("XDG_CONFIG_HOME", dir.Path() + "/config");
        env.Set("XDG_DATA_HOME", dir.Path() + "/data");
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makeVideoMessage = [this](int mode, hist::CVODMgrEntry* entry) {
            made.push_back({mode, entry});
            return std::make_unique<CVMsgWnd>(mode, entry, fake);
        };
        dlg = std::make_unique<CVelmoDlg>(nullptr, nullptr);
    }
    void TearDown() override
    {
        dlg.reset();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    CObjPtr<CGUIUsers> Users(std::initializer_list<const char16_t*> jids)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (const char16_t* jid : jids) {
            int created = 0;
            CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
            list->SetAt(u->GetUserName(), u);
        }
        return list;
    }
    CVMsgWnd* Open() { return dlg->Modules().videoMessage.object; }

    testsupport::TempFolder dir{"velmo-vmsg-modules"};
    testsupport::EnvGuard env;
    win::ui::QtLoop qt;
    std::shared_ptr<audio::FakeBackend> fake = std::make_shared<audio::FakeBackend>();
    ModuleFactories saved;
    struct Made {
        int mode;
        hist::CVODMgrEntry* entry;
    };
    std::vector<Made> made;
    std::unique_ptr<CVelmoDlg> dlg;
};

} // namespace

// Recording: a new message for a copy of the recipients (bit 0 set for the object 1), the camera marked
// in use, the window shown and not returned; a second request uses the same window. Viewing closes the
// recording window and opens one of its own, which it returns; without a message nothing opens.
TEST_F(VMsgModulesTest, OneWindowRecordsAndEachViewOpensItsOwn)
{
    CObjPtr<CGUIUsers> users = Users({u"bob@velmo.test", u"carol@velmo.test"});
    dlg->SetTargetUsers(27, users.Get());
    EXPECT_EQ(dlg->ShowModule(MODULE_RECORD_VIDEO_MESSAGE, users.Get(), u"", nullptr, 1, u"de", 0), nullptr);
    EXPECT_EQ(dlg->GetTargetSource(), 62);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].mode, CVMsgWnd::kModeNew);
    hist::CVODMgrEntry* entry = made[0].entry;
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->m_pUsers);
    EXPECT_NE(entry->m_pUsers.Get(), users.Get());
    EXPECT_EQ(entry->m_pUsers->GetCount(), 2u);
    EXPECT_NE(entry->m_pUsers->Lookup(u"carol"), nullptr);
    EXPECT_EQ(entry->m_dwFlags & hist::CVODMgrEntry::kFlagEmailOnly, hist::CVODMgrEntry::kFlagEmailOnly);
    EXPECT_EQ(dlg->GetCameraInUseMask() & 4, 4u);
    CVMsgWnd* recording = Open();
    ASSERT_NE(recording, nullptr);
    EXPECT_TRUE(recording->isVisible());
    const HWND recordingId = recording->GetSafeHwnd();

    CObjPtr<CGUIUsers> other = Users({u"dave@velmo.test"});
    dlg->ShowModule(MODULE_RECORD_VIDEO_MESSAGE, other.Get(), u"", nullptr, 0, u"", 0);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(Open(), recording);
    EXPECT_EQ(entry->m_pUsers->Lookup(u"dave"), nullptr);

    // The open window holds the camera, and the camera check refuses a second one while it does: here
    // the mark is taken away to see the window replaced.
    const auto releaseCamera = [&] { dlg->SetCameraInUseState(4, true); };
    releaseCamera();
    hist::DynObjPtr<hist::CVODMgrEntry> received = hist::CVODMgrEntry::Create();
    win::ui::Window* viewing = dlg->ShowModule(MODULE_VIEW_VIDEO_MESSAGE, received.Get(), 0);
    ASSERT_NE(viewing, nullptr);
    EXPECT_FALSE(::IsWindow(recordingId));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1].mode, CVMsgWnd::kModeOpen);
    EXPECT_EQ(made[1].entry, received.Get());
    EXPECT_EQ(Open(), viewing);
    const HWND viewingId = viewing->GetSafeHwnd();

    // Another message viewed replaces this window too; none given closes it and opens nothing.
    releaseCamera();
    hist::DynObjPtr<hist::CVODMgrEntry> next = hist::CVODMgrEntry::Create();
    win::ui::Window* again = dlg->ShowModule(MODULE_VIEW_VIDEO_MESSAGE, next.Get(), 0);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(::IsWindow(viewingId));
    EXPECT_EQ(made.size(), 3u);
    const HWND againId = again->GetSafeHwnd();
    releaseCamera();
    EXPECT_EQ(dlg->ShowModule(MODULE_VIEW_VIDEO_MESSAGE, nullptr, 0), nullptr);
    EXPECT_FALSE(::IsWindow(againId));
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(dlg->ShowModule(MODULE_VIEW_VIDEO_MESSAGE, users.Get(), u"", nullptr, 0, u"", 0), nullptr);
    EXPECT_EQ(dlg->ShowModule(MODULE_RECORD_VIDEO_MESSAGE, nullptr, u"", nullptr, 0, u"", 0), nullptr);
    EXPECT_EQ(made.size(), 3u);
    EXPECT_EQ(dlg->GetTargetSource(), 62);

    // A window that closed itself is found gone: the next request opens a new one.
    releaseCamera();
    dlg->ShowModule(MODULE_RECORD_VIDEO_MESSAGE, users.Get(), u"", nullptr, 0, u"", 0);
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[3].entry->m_dwFlags & hist::CVODMgrEntry::kFlagEmailOnly, 0u);
    Open()->CloseWindow();
    releaseCamera();
    dlg->ShowModule(MODULE_RECORD_VIDEO_MESSAGE, users.Get(), u"", nullptr, 0, u"", 0);
    EXPECT_EQ(made.size(), 5u);
    EXPECT_NE(Open(), nullptr);
}

// An incoming call answered takes the camera from the recording window: the window is marked to close
// without asking (a new recording would stay a draft) and, when it is shown, closed.
TEST_F(VMsgModulesTest, AnAnsweredCallClosesTheRecordingWindowWithoutAsking)
{
    CObjPtr<CGUIUsers> users = Users({u"bob@velmo.test"});
    dlg->ShowModule(MODULE_RECORD_VIDEO_MESSAGE, users.Get(), u"", nullptr, 1, u"", 0);
    CVMsgWnd* recording = Open();
    ASSERT_NE(recording, nullptr);
    const HWND recordingId = recording->GetSafeHwnd();
    ASSERT_FALSE(recording->IsCloseWithoutAsking());
    recording->hide();
    EXPECT_TRUE(dlg->CheckCameraAvailable(3));
    EXPECT_TRUE(::IsWindow(recordingId)) << "hidden: marked only";
    EXPECT_TRUE(recording->IsCloseWithoutAsking());
    recording->show();
    EXPECT_TRUE(dlg->CheckCameraAvailable(3));
    QApplication::processEvents();
    EXPECT_FALSE(::IsWindow(recordingId));
}

} // namespace velmo_dlg_v_msg_modules_test
