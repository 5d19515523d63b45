// A call nobody answers, on the assembled program over a private Prosody with an independent slixmpp
// caller (testing/call_peer.py): the call notification runs out, the call history keeps a missed call,
// the tray icon's tip counts it and the call history's Missed view shows it bold.
#include "app/tests/ProgramOnProsody.h"
#include "history/VCMngmntDlg.h"
#include "im/AIMsg.h"
#include "im/tests/AIMsgTestSupport.h"
#include "model/VCMgr.h"
#include "platform/win/Text.h"
#include "testing/CallPeer.h"

#include <QApplication>

#include <string>
#include <vector>

namespace jabber_worker_tests {
namespace {

constexpr UINT kCommandCallHistory = 2249;

class MissedCallPeers : public ProgramOnProsody {
protected:
    void TearDown() override
    {
        hist::CVCMgr::ReleaseHistoryMgr();
        ProgramOnProsody::TearDown();
    }
    static std::vector<hist::CVCMgrEntry*> Calls()
    {
        std::vector<hist::CVCMgrEntry*> out;
        hist::GetVCMgr()->ForEach([&](hist::CVCMgrEntry* e) { out.push_back(e); });
        return out;
    }
};

// bob calls from his client, which names itself by its full id (as the service's call protocol has
// it), and alice does not answer.
TEST_P(MissedCallPeers, AQueryNobodyAnswersIsAMissedCallInTheTrayAndTheMissedView)
{
    CVelmoDlg* dlg = SignedInProgram({});
    ASSERT_NE(dlg, nullptr);
    // alice takes calls from anyone (bob is no contact of hers); her notification runs out after its
    // time, shortened here.
    jab->SetPrivacyFlags(true, true);
    dlg->m_nNotificationTimeout = 1;
    testsupport::CallPeer bob;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));
    ComPtr<CImplAIMsg> query = CreateAIMsg(AIMSGID_VIDEO_CALL_QUERY);
    auto q = AIMsgAs<CImplAIMsg_VIDEO_CALL_QUERY>(query.Get());
    q->SetCallerId(u"bob@localhost/one");
    q->SetDisplayName(u"Bob");
    q->SetSessionId(u"s-1");
    q->SetCallKind(CImplAIMsg_VIDEO_CALL_QUERY::kKindVideo);
    ASSERT_TRUE(bob.Send(win::Utf16ToUtf8(me->GetFullJid()), aimsg_tests::DumpLine(query.Get())));

    ASSERT_TRUE(Run([&] { return !dlg->Modules().notifications.empty(); }))
        << "no call notification: " << ::testing::PrintToString(jab->calls) << bob.Transcript();
    ASSERT_TRUE(Run([&] { return dlg->Modules().notifications.empty() && !Calls().empty(); }))
        << dlg->Modules().notifications.size() << " notifications, " << Calls().size() << " calls";
    const std::vector<hist::CVCMgrEntry*> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->GetKind(), hist::CVCMgrEntry::kKindMissed);
    EXPECT_EQ(calls[0]->m_dwFlags, 3u) << "unseen in the main window and in the call history";
    ASSERT_EQ(calls[0]->m_pUsers->GetCount(), 1u);
    EXPECT_EQ(calls[0]->m_pUsers->GetAt(0)->GetJid(), u"bob@localhost");

    const auto tip = [&] { return win::Utf16ToUtf8(dlg->TrayIcon().Tray().ToolTip()); };
    EXPECT_TRUE(Run([&] { return tip().find("\r\n1 missed call") != std::string::npos; })) << tip();

    // The call history opens on its Missed view, the call in bold.
    dlg->SendMessage(WM_COMMAND, kCommandCallHistory, 0);
    CVCMngmntDlg* history = nullptr;
    ASSERT_TRUE(Run([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* shown = dynamic_cast<CVCMngmntDlg*>(w); shown && shown->isVisible())
                history = shown;
        return history != nullptr;
    })) << "no call history window";
    ASSERT_EQ(history->GetList().GetItemCount(), 1);
    const hist::CVCMgrEntry* row = history->GetList().GetEntry(0);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->m_dwFlags & hist::CVCMgrEntry::kFlagNewMissedInHistory) << "drawn bold";

    history->DestroyWindow();
    bob.Quit();
    CloseProgram(dlg);
}

INSTANTIATE_ON_HEADLESS_LOOP(MissedCallPeers);

} // namespace
} // namespace jabber_worker_tests
