// The main window's outbox, its newest buddy message and its history badges on the offscreen platform:
// the outbox timer hands every waiting message (and only those) to a send window of its own, minimised
// unless a recipient is a YouTube channel; the newest buddy message is viewed when its file is on disk
// and downloaded otherwise, or a box says there is none; the three history listeners keep their counts
// and show them as the contact pane's alert badges, calls only while the main context is signed in.
#include "app/ModuleWindows.h"
#include "app/tests/AppTestEnv.h"
#include "app/VelmoDlg.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/FilesMgr.h"
#include "model/GUIUsers.h"
#include "model/VCMgr.h"
#include "model/VODMgr.h"
#include "platform/ui/Window.h"
#include "platform/win/Text.h"
#include "services/Dialogs.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <fstream>

namespace velmo_dlg_v_msg_by_id_test {

namespace {

using Msg = hist::CVODMgrEntry;

template <class Face>
struct RecordingTransfer : Face {
    explicit RecordingTransfer(Msg* e) : entry(e) {}
    win::ui::Window* Window() override { return &window; }
    hist::CVODMgrEntry* Entry() const override { return entry; }
    bool Create() override { return true; }
    win::ui::Window window;
    hist::CVODMgrEntry* entry;
};

struct RecordingSend : RecordingTransfer<CModuleSendVideoMessage> {
    using RecordingTransfer::RecordingTransfer;
    void SendMsg() override { minimized = window.isMinimized(); }
    bool minimized = false;
};

struct RecordingDownload : RecordingTransfer<CModuleDownloadVideoMessage> {
    using RecordingTransfer::RecordingTransfer;
    void StartDownload() override {}
};

// The main context, signed in or not as the test says.
struct ReadyCtx : RecordingVelmoCtx {
    bool IsReady() override { return ready; }
    bool ready = false;
};

class VMsgByIdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitContactModel();
        SetDialogHost(&boxes);
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makeSendVideoMessage = [this](Msg* e) {
            auto w = std::make_unique<RecordingSend>(e);
            sends.push_back(w.get());
            return w;
        };
        CurrentModuleFactories().makeDownloadVideoMessage = [this](Msg* e) {
            auto w = std::make_unique<RecordingDownload>(e);
            downloads.push_back(w->entry);
            return w;
        };
        CurrentModuleFactories().makeVideoMessage = [this](int mode, Msg* e) {
            viewed.push_back({mode, e});
            return std::unique_ptr<CVMsgWnd>();
        };
        hist::GetVODMgr()->AddHolder();
        ASSERT_TRUE(dlg->CreateModeless());
        dlg->m_bSignedIn = TRUE;
    }
    void TearDown() override
    {
        dlg->DetachHistoryListeners();
        dlg->m_bSignedIn = FALSE;
        dlg->DestroyWindow();
        dlg.reset();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        hist::GetVODMgr()->RemoveAll();
        hist::GetVODMgr()->DropHolder();
        SetDialogHost(nullptr);
        GetUserDirectory().RemoveAll();
    }
    Msg* Message(const char16_t* id, int state, std::initializer_list<const char16_t*> recipients)
    {
        hist::DynObjPtr<Msg> e = Msg::Create();
        e->m_sId = id;
        e->ChangeState(state);
        for (const char16_t* jid : recipients) {
            int created = 0;
            CObjPtr<CGUIUser> user = GetOrCreateUser(jid, created, true);
            e->m_pUsers->SetAt(user->GetUserName(), user);
        }
        hist::GetVODMgr()->AddEntry(e.Get(), false);
        return e.Get();
    }

    apptest::UserFolders folders{"vmid"};
    velmo_test::ScriptedDialogHost boxes;
    ModuleFactories saved;
    std::vector<RecordingSend*> sends;
    std::vector<Msg*> downloads;
    std::vector<std::pair<int, Msg*>> viewed;
    ReadyCtx ctx;
    std::unique_ptr<CVelmoDlg> dlg = std::make_unique<CVelmoDlg>(&ctx, nullptr);
};

} // namespace

// Only outbox messages are sent again, each with a window of its own; a message with a YouTube
// recipient comes to the front, any other (even one without recipients) is sent minimised.
TEST_F(VMsgByIdTest, TheOutboxTimerSendsEachWaitingMessageMinimisedUnlessItGoesToYouTube)
{
    Msg* youTube = Message(u"yt.flv", Msg::kStateOutbox, {u"YOUTUBE:chan"});
    Message(u"received.flv", Msg::kStateReceived, {u"bob@velmo.com"});
    Msg* nobody = Message(u"nobody.flv", Msg::kStateOutbox, {});
    Msg* mixed = Message(u"mixed.flv", Msg::kStateOutbox, {u"bob@velmo.com", u"YOUTUBE:chan2"});
    Message(u"draft.flv", Msg::kStateDraft, {u"bob@velmo.com"});
    Msg* plain = Message(u"plain.flv", Msg::kStateOutbox, {u"bob@velmo.com"});
    dlg->SendOutboxVideoMessages();
    ASSERT_EQ(sends.size(), 4u);
    const std::pair<Msg*, bool> expected[] = {{youTube, false}, {nobody, true}, {mixed, false}, {plain, true}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sends[i]->entry, expected[i].first);
        EXPECT_EQ(sends[i]->minimized, expected[i].second);
    }
}

// 0x1088: no buddy message gives the box; the newest one is viewed when its file is there, else it is
// downloaded, and never both.
TEST_F(VMsgByIdTest, TheNewestBuddyMessageIsViewedFromDiskOrDownloaded)
{
    dlg->SendMessage(kMainDlgMsgOpenNewestVMsg, 0, 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption + u": " + boxes.boxes[0].text, u"Velmo: No new video messages from Velmo.");
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);

    Msg* old = Message(u"old.flv", Msg::kStateReceived, {u"BUDDY:buddy"});
    old->m_ftTime = 10;
    Msg* newest = Message(u"new.flv", Msg::kStateReceived, {u"BUDDY:buddy"});
    newest->m_ftTime = 20;
    Message(u"bob.flv", Msg::kStateReceived, {u"bob@velmo.com"})->m_ftTime = 30;
    dlg->SendMessage(kMainDlgMsgOpenNewestVMsg, 0, 0);
    EXPECT_TRUE(viewed.empty());
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0], newest);

    std::ofstream(win::Utf16ToUtf8(newest->GetCurrentFilePath(true)), std::ios::binary) << "flv";
    dlg->SendMessage(kMainDlgMsgOpenNewestVMsg, 0, 0);
    EXPECT_EQ(downloads.size(), 1u);
    ASSERT_EQ(viewed.size(), 1u);
    EXPECT_EQ(viewed[0].second, newest);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

// Each listener keeps the count it read; the calls badge follows it only while the main context is
// signed in.
TEST_F(VMsgByIdTest, TheHistoryBadgesFollowTheUnseenCounts)
{
    CIMMainDlg* pane = dlg->ContactPane();
    ASSERT_NE(pane, nullptr);
    dlg->AttachHistoryListeners();

    hist::DynObjPtr<Msg> vod = Msg::Create();
    vod->m_sId = u"unseen.flv";
    vod->ChangeState(Msg::kStateReceived);
    vod->SetNew(true);
    hist::GetVODMgr()->AddEntry(vod.Get(), true);
    EXPECT_EQ(dlg->m_vodNotifier.m_nCount, 1);
    EXPECT_EQ(pane->GetAlertCount(1), 1);

    hist::DynObjPtr<hist::CFilesMgrEntry> file = hist::CFilesMgrEntry::Create();
    file->m_sId = u"offer-1";
    file->m_bNew = 1;
    file->m_Files.push_back({10, u"notes.txt", u"w-1"});
    hist::GetFilesMgr()->AddEntry(file.Get(), true);
    EXPECT_EQ(dlg->m_filesNotifier.m_nCount, 1);
    EXPECT_EQ(pane->GetAlertCount(2), 1);

    const auto missedCall = [](const char16_t* id) {
        hist::DynObjPtr<hist::CVCMgrEntry> call(new hist::CVCMgrEntry);
        call->m_pszId = id;
        call->m_dwFlags = hist::CVCMgrEntry::kFlagNewMissed;
        hist::GetVCMgr()->AddEntry(call.Get(), true);
    };
    missedCall(u"call-1");
    EXPECT_EQ(dlg->m_vcNotifier.m_nCount, 1);
    EXPECT_EQ(pane->GetAlertCount(0), 0) << "signed out of the main context";
    ctx.ready = true;
    missedCall(u"call-2");
    EXPECT_EQ(dlg->m_vcNotifier.m_nCount, 2);
    EXPECT_EQ(pane->GetAlertCount(0), 2);

    // Detached, the listeners hear nothing more.
    dlg->DetachHistoryListeners();
    missedCall(u"call-3");
    EXPECT_EQ(dlg->m_vcNotifier.m_nCount, 2);
    hist::GetVCMgr()->RemoveAll();
    hist::GetFilesMgr()->RemoveAll();
}

} // namespace velmo_dlg_v_msg_by_id_test
