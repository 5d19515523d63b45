// The end-of-recording notice as the user meets it in the program as it assembles itself: the main
// window made by the program's own host, signed in, opens its call window (the program's own call
// window row), the user records through the ribbon's "RECORD" entry, and the call window goes; the
// notice then comes up over the main window. Ticking "Don't show this window again." and OK keeps
// the next recorded call's end quiet.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "guidlgs/EndRecordingDlg.h"
#include "model/GUIUsers.h"
#include "platform/ui/QtLoop.h"
#include "recording/RecordingConversion.h"
#include "runtime/SettingsReg.h"
#include "services/GuiTaskQueue.h"
#include "testing/EnvGuard.h"
#include "testing/WaitLimit.h"
#include "vcall/RecordingMgr.h"
#include "vcall/ui/Ribbon.h"
#include "vcalldlg/VCallDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <memory>

namespace recorded_call_notice_wiring_test {

namespace {

class RecordedCallNoticeWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The call window's keep-awake finds no bus.
        env.NoSessionBus();
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmo-bus");
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        saved = CurrentModuleFactories();
        AssembleProgram();
        host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
        ASSERT_TRUE(host->Create());
        dlg = host->MainDlg();
        ASSERT_NE(dlg, nullptr);
        dlg->m_bSignedIn = TRUE;
    }
    void TearDown() override
    {
        poll.stop();
        if (CVCallDlg* open = CVCallDlg::GetOpenCallDlg())
            open->DestroyWindow();
        QApplication::processEvents();
        if (dlg)
            dlg->m_bSignedIn = FALSE;
        host.reset();
        QApplication::processEvents();
        // The recorded calls' conversion runs on after the call window; the program stops it on its way
        // out, before the exit handlers.
        StopRecordingConversion();
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    // The main window opens its call window; the user records with the ribbon's entry and the call
    // window goes. Answers how many notices came up (each answered with the box ticked and OK), waiting
    // for one when `expected`, else a while for one that must not come.
    int RecordAndClose(bool expected)
    {
        int shown = 0;
        poll.disconnect();
        QObject::connect(&poll, &QTimer::timeout, [&shown] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* notice = dynamic_cast<CEndRecordingDlg*>(w);
                if (!notice || notice->IsDestroyed() || !notice->IsModalRunning())
                    continue;
                ++shown;
                QTest::mouseClick(&notice->GetDontShowBox(), Qt::LeftButton, {}, QPoint(5, 6));
                QTest::mouseClick(&notice->GetOkButton(), Qt::LeftButton);
            }
        });
        poll.start(5);
        EXPECT_EQ(dlg->CreateVideoCallDlg(nullptr, nullptr), 0);
        CVCallDlg* call = CVCallDlg::GetOpenCallDlg();
        EXPECT_TRUE(call && call->GetRibbon());
        if (!call || !call->GetRibbon())
            return -1;
        VelmoUI::Ribbon& ribbon = *call->GetRibbon();
        ribbon.OpenMenu(VelmoUI::kRibbonActions);
        EXPECT_TRUE(ribbon.GetMenu());
        if (!ribbon.GetMenu())
            return -1;
        ribbon.GetMenu()->OnItemClick(std::u16string(VelmoUI::kRibbonItemPrefix) + u"RECORD", POINT{});
        // The entry's command reaches the call window through its message queue.
        qt.RunUntil([&] { return call->GetRecordingMgr()->IsRecording(); }, testsupport::kWaitLimitMs);
        EXPECT_TRUE(call->GetRecordingMgr()->IsRecording());
        call->DestroyWindow();
        // The notice is posted to the main window.
        qt.RunUntil([&] { return shown > 0; }, expected ? testsupport::kWaitLimitMs : 500);
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
        poll.stop();
        return shown;
    }
    static int StoredShowMsg()
    {
        CSettingsReg::CRecordedFiles files;
        files.Reset();
        files.Load();
        return files.ShowMsg;
    }

    apptest::ThreadCtxRelease release;
    testsupport::EnvGuard env;
    apptest::UserFolders folders{"vrcn"};
    win::ui::QtLoop qt;
    GuiTaskQueue guiTasks{qt};
    ModuleFactories saved;
    std::unique_ptr<CMainDlgHost> host;
    CVelmoDlg* dlg = nullptr;
    QTimer poll;
};

} // namespace

// A user who never answered the notice has no "ShowMsg": the first recorded call's end shows it; OK
// with the box ticked stores 0, and the next recorded call's end shows nothing.
TEST_F(RecordedCallNoticeWiring, ARecordedCallsEndShowsTheNoticeUntilItIsTurnedOff)
{
    CSettingsReg::CRecordedFiles fresh;
    fresh.Reset();
    ASSERT_FALSE(fresh.Load()) << "nothing stored yet";
    EXPECT_EQ(RecordAndClose(true), 1);
    EXPECT_EQ(StoredShowMsg(), 0);
    EXPECT_EQ(RecordAndClose(false), 0);
}

} // namespace recorded_call_notice_wiring_test
