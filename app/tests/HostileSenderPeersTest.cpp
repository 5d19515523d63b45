// A contact that names somebody else as the sender of what it sends, on the assembled program: mallory,
// an independent slixmpp client on a private Prosody, sends the signed-in user a file offer whose
// "ujid" names bob and a video message whose root "from" names bob. The program's own pop-ups, the
// download window the file pop-up opens and the histories all show mallory, who sent them.
#include "app/MainDlgHost.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "guidlgs/DownloadDlg.h"
#include "guidlgs/PopDlg.h"
#include "im/AIMsg.h"
#include "im/tests/AIMsgTestSupport.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "model/FilesMgr.h"
#include "model/VODMgr.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "runtime/SettingsReg.h"
#include "testing/CallPeer.h"
#include "testing/ScriptedHosts.h"

#include <QApplication>

#include <string>
#include <vector>

namespace jabber_worker_tests {
namespace {

class HostileSenderPeers : public JabberCtxVelmoPeers {
protected:
    void SetUp() override
    {
        JabberCtxVelmoPeers::SetUp();
        saved = CurrentModuleFactories();
        // Every kind of pop-up shows, as a new profile has it.
        CSettingsReg::CNotifications notify;
        notify.Reset();
        ASSERT_TRUE(notify.Save());
    }
    void TearDown() override
    {
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        JabberCtxVelmoPeers::TearDown();
    }

    // The open pop-up of `kind`, null while there is none.
    static CPopDlg* PopupOf(CVelmoDlg* dlg, int kind)
    {
        for (const OpenPopupWindow& open : dlg->Modules().popups)
            if (open.kind == kind)
                if (auto* pop = dynamic_cast<CPopDlg*>(open.object->Window()))
                    return pop;
        return nullptr;
    }
    // A point of the pop-up that a click takes as the user's "open" (result 1), or {-1, -1}.
    static POINT OpenPoint(const CPopDlg& pop)
    {
        for (int y = CPopDlg::kTitleBottom; y < pop.height(); y += 2)
            for (int x = 0; x < pop.width(); x += 2)
                if (pop.ResultAt(POINT{x, y}) == 1)
                    return POINT{x, y};
        return POINT{-1, -1};
    }

    ModuleFactories saved;
    velmo_test::ScriptedDialogHost boxes;
};

constexpr int kVideoMessagePopup = 1, kFilesPopup = 2;

TEST_P(HostileSenderPeers, PopupsTheDownloadWindowAndTheHistoriesShowTheRealSender)
{
    ProgramEdges edges;
    edges.playSound = [](UINT) {}; // the test machine has no sound server
    AssembleProgram(edges);
    ASSERT_TRUE(StartServer({"mallory"}));
    CMainDlgHost mainHost(jab.get(), nullptr);
    ASSERT_TRUE(mainHost.Create());
    CVelmoDlg* dlg = mainHost.MainDlg();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    // The context was signed in directly, not through the sign-in pane that sets the window's flag.
    dlg->m_bSignedIn = TRUE;
    testsupport::CallPeer mallory;
    ASSERT_TRUE(mallory.Start(prosody.Port(), "mallory@localhost/one", "pw-mallory"));
    const CObjPtr<CGUIUser> realSender = Befriend(u"mallory");
    ASSERT_TRUE(realSender);
    const CObjPtr<CGUIUser> named = dlg->GetUserById(u"bob@localhost", false);
    ASSERT_TRUE(named);
    ASSERT_NE(named->GetGuiName(), realSender->GetGuiName());
    const std::string alice = win::Utf16ToUtf8(me->GetFullJid());

    ComPtr<CImplAIMsg> offer = CreateAIMsg(AIMSGID_SEND_FILES);
    AIMsgAs<CImplAIMsg_SEND_FILES>(offer.Get())
        ->SetText(u"<offer tm='133000000000000000' size_bytes='10' subj='Photos' ujid='bob@localhost'>"
                  u"<f size_bytes='10' name='a.jpg' wid='w1'/></offer>");
    ASSERT_TRUE(mallory.Send(alice, aimsg_tests::DumpLine(offer.Get())));
    ASSERT_TRUE(Run([&] { return PopupOf(dlg, kFilesPopup) != nullptr; })) << ::testing::PrintToString(jab->calls);
    ComPtr<CImplAIMsg> video = CreateAIMsg(AIMSGID_RECORDED_VIDEO);
    AIMsgAs<CImplAIMsg_RECORDED_VIDEO>(video.Get())->SetText(u"<iq from='bob@localhost'><msg id='vm1' ti='5'/></iq>");
    ASSERT_TRUE(mallory.Send(alice, aimsg_tests::DumpLine(video.Get())));
    ASSERT_TRUE(Run([&] { return PopupOf(dlg, kVideoMessagePopup) != nullptr; })) << ::testing::PrintToString(jab->calls);

    // The histories keep both as mallory's.
    hist::CFilesMgrEntry* offered = nullptr;
    hist::GetFilesMgr()->ForEach([&](hist::CFilesMgrEntry* e) { offered = e; });
    ASSERT_NE(offered, nullptr);
    ASSERT_TRUE(offered->m_pUser);
    EXPECT_EQ(offered->m_pUser->GetJid(), u"mallory@localhost");
    hist::CVODMgrEntry* message = hist::GetVODMgr()->FindById(u"vm1");
    ASSERT_NE(message, nullptr);
    ASSERT_EQ(message->m_pUsers->GetCount(), 1u);
    EXPECT_EQ(message->m_pUsers->GetAt(0)->GetJid(), u"mallory@localhost");

    // Both pop-ups name mallory and carry their entry.
    for (const int kind : {kFilesPopup, kVideoMessagePopup}) {
        SCOPED_TRACE(kind);
        CPopDlg* pop = PopupOf(dlg, kind);
        ASSERT_NE(pop, nullptr);
        EXPECT_EQ(pop->GetNameLine(), realSender->GetGuiName());
        EXPECT_EQ(pop->GetUserId(), u"mallory@localhost");
    }
    EXPECT_EQ(PopupOf(dlg, kFilesPopup)->GetFilesEntry(), offered);
    EXPECT_EQ(PopupOf(dlg, kVideoMessagePopup)->GetVideoMessage(), message);

    // The file pop-up clicked where the user opens it: the download window says it is from mallory.
    CPopDlg* filesPopup = PopupOf(dlg, kFilesPopup);
    const POINT open = OpenPoint(*filesPopup);
    ASSERT_GE(open.x, 0) << "the file pop-up has no place to open it";
    filesPopup->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(open.x, open.y));
    ASSERT_TRUE(Run([&] { return !dlg->Modules().downloads.empty(); })) << "no download window opened";
    auto* download = dynamic_cast<CDownloadDlg*>(dlg->Modules().downloads.front().object);
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->GetEntry(), offered);
    const std::u16string from = download->SenderLine().GetWindowText();
    EXPECT_NE(from.find(realSender->GetGuiName()), std::u16string::npos) << win::Utf16ToUtf8(from);
    EXPECT_EQ(from.find(named->GetGuiName()), std::u16string::npos) << win::Utf16ToUtf8(from);

    mallory.Quit();
    download->SendMessage(WM_CLOSE, 0, 0);
    dlg->m_bSignedIn = FALSE;
    dlg->DestroyWindow();
    QApplication::processEvents();
}

INSTANTIATE_ON_HEADLESS_LOOP(HostileSenderPeers);

} // namespace
} // namespace jabber_worker_tests
