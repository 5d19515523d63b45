// The notifications of the desktop command API: the lines a client's call, chat and contact
// observers send when their subjects report, as a real outside program (tools/cmdapi_client.py)
// receives them.
#include "app/CmdWnd.h"

#include "app/tests/CmdApiPeers.h"
#include "guidlgs/ChatEvents.h"
#include "model/VCLRMgr.h"
#include "platform/ipc/Datagram.h"
#include "services/MainDlgEvents.h"
#include "vcall/CallRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace cmd_observers_test {

namespace {

using Lines = std::vector<std::string>;

class CmdObserversTest : public apptest::CmdSessionFixture {
protected:
    // An attached outside program that waits for `count` lines; runs `raise` once it is attached and
    // gives the lines it received.
    Lines Receive(size_t count, const std::function<void(CCmdWnd::ClientState&)>& raise)
    {
        CCmdWnd::ClientState* client = nullptr;
        onAttach = [&](CCmdWnd::ClientState& attached) { client = &attached; };
        auto program = Start({"send:SET SESSION k", "replies:" + std::to_string(count)});
        EXPECT_TRUE(Run([&] { return client != nullptr || program->Exited(); }));
        if (client)
            raise(*client);
        EXPECT_TRUE(Run([&] { return program->Exited(); }));
        EXPECT_EQ(program->Status(), 0);
        Lines lines;
        for (const std::string& line : program->Lines())
            if (line.rfind("reply ", 0) == 0)
                lines.push_back(line.substr(6));
        return lines;
    }
};

TEST_F(CmdObserversTest, ACallReportsItsStatusUntilItsCloseWhichEndsItsIdAndTheWatch)
{
    struct Status {
        LONG code;
        LONG value;
        const char16_t* text;
    };
    struct Call {
        const char16_t* id;
        std::vector<Status> events;
        Lines lines;
    };
    const std::vector<Call> calls = {
        // Accepted and ended here (the ordinary close raises 5 first): the duration counts.
        {u"ID-1",
         {{2, 0, u""}, {3, 0, u""}, {4, 0, u""}, {5, 0, u""}, {6, 42, u""}, {2, 0, u""}},
         {"CALL ID-1 STATUS CALLING", "CALL ID-1 STATUS ACCEPTED", "CALL ID-1 STATUS CLOSE BYME 42"}},
        // Never accepted, ended by the other side: no duration.
        {u"ID-2", {{2, 0, u""}, {6, 17, u""}}, {"CALL ID-2 STATUS CALLING", "CALL ID-2 STATUS CLOSE BYOTHER 0"}},
        // Every other status; codes outside the table are dropped, and a new CALLING forgets the
        // close asked for on this side.
        {u"ID-3",
         {{0, 0, u""}, {1, 0, u""}, {7, 0, u""}, {8, 0, u"link text"}, {9, 0, u""}, {-1, 0, u""}, {5, 0, u""},
          {2, 0, u""}, {4, 0, u""}, {6, 5, u""}},
         {"CALL ID-3 STATUS REJECTED", "CALL ID-3 STATUS BUSY", "CALL ID-3 STATUS CANCELED",
          "CALL ID-3 STATUS JAVALINK link text", "CALL ID-3 STATUS CALLING", "CALL ID-3 STATUS ACCEPTED",
          "CALL ID-3 STATUS CLOSE BYOTHER 5"}},
    };
    Lines want;
    for (const Call& call : calls)
        want.insert(want.end(), call.lines.begin(), call.lines.end());
    CSubject callMgr;
    const Lines got = Receive(want.size(), [&](CCmdWnd::ClientState& client) {
        // Without a call id nothing is reported.
        callMgr.Attach(&client.vcall);
        callMgr.Notify(new CEvt_CALL_STATUS(2, 0));
        for (const Call& call : calls) {
            client.vcall.callId = call.id;
            callMgr.Attach(&client.vcall);
            for (const Status& s : call.events)
                callMgr.Notify(new CEvt_CALL_STATUS(s.code, s.value, s.text));
            EXPECT_TRUE(client.vcall.callId.empty());
            EXPECT_EQ(callMgr.GetObserverCount(), 0u) << "the close ends the watch";
        }
    });
    EXPECT_EQ(got, want);
}

TEST_F(CmdObserversTest, ChatsAndContactsAreReportedAndAChatsCloseEndsItsWatch)
{
    const Lines want = {
        "CHAT c1 ADDUSER bob",
        "CHAT c1 EXITUSER bob",
        "CHAT c1 MESSAGE bob:hi  There ",
        "CHAT c1 STATUS OPEN x",
        "CHAT c1 STATUS CLOSE",
        "USERSTATE bob USERADD ONLINE",
        "USERSTATE bob USERSTATUS OFFLINE", // invisible is reported offline
        "USERSTATE bob USERSTATUS BUSY",
        "USERSTATE bob USERSTATUS AWAY",
        "USERSTATE bob USERSTATUS UNKNOWN",
        "USERSTATE bob USERSTATUS OFFLINE",
        "USERSTATE bob USERSTATUS OFFLINE",
        "USERSTATE bob USERSTATUS ",
        "USERSTATE bob@x.org USERREMOVE OFFLINE",
    };
    CSubject chatSession, mainWindow;
    const Lines got = Receive(want.size(), [&](CCmdWnd::ClientState& client) {
        // The program's own command line has a record too; it hears nothing.
        ASSERT_EQ(wnd.SendToSelf(win::ipc::kKindSelfCopyData, 0, "GROUP", 5), 1);
        CCmdWnd::ClientState* self = wnd.FindClient(wnd.GetSafeHwnd());
        ASSERT_NE(self, nullptr);
        mainWindow.Attach(&self->user);
        wnd.ObserveChatSession(&chatSession, true);
        EXPECT_EQ(chatSession.GetObserverCount(), 2u);
        for (WORD kind : {0, 1})
            chatSession.Notify(new CEvt_CHAT_STATUS(u"c1", kind, u"bob"));
        chatSession.Notify(new CEvt_CHAT_STATUS(u"c1", 2, u"bob:hi  There "));
        chatSession.Notify(new CEvt_CHAT_STATUS(u"c1", 4, u"x"));
        chatSession.Notify(new CEvt_CHAT_STATUS(u"c1", 5, u"dropped"));
        chatSession.Notify(new CEvt_CHAT_STATUS(u"c1", 3));
        EXPECT_EQ(chatSession.GetObserverCount(), 0u);
        chatSession.Notify(new CEvt_CHAT_STATUS(u"c1", 0, u"late"));

        mainWindow.Attach(&client.user);
        mainWindow.Notify(new CEvt_USER_STATE(u"bob", 0, 2));
        for (WORD presence : {3, 1, 4, 5, 0xFFFF, 0xFFFE, 6})
            mainWindow.Notify(new CEvt_USER_STATE(u"bob", 2, presence));
        mainWindow.Notify(new CEvt_USER_STATE(u"bob", 3, 2)); // no such change
        mainWindow.Notify(new CEvt_USER_STATE(u"bob@x.org", 1, 0));
    });
    EXPECT_EQ(got, want);
    for (const auto& [client, line] : queued)
        EXPECT_NE(client, wnd.GetSafeHwnd());
}

TEST_F(CmdObserversTest, RecordedCallsThatWereCreatedOrUploadedAreReportedWithTheirOneEntry)
{
    hist::CVCLRMgrEntry* entry = hist::GetVCLRMgr()->AddEntry();
    entry->m_sName = u"rec";
    entry->m_sFileId = u"{A}";
    entry->m_nDuration = 9;
    const std::string path = win::Utf16ToUtf8(entry->GetFilePath());
    entry->m_sTitle = u"Shown";
    std::u16string page;
    entry->GetEmbedHtml(page);
    const std::string urls = "ViewURL=\"" + win::Utf16ToUtf8(page) + "\" FileURL=\"" + win::Utf16ToUtf8(entry->GetPlayUrl()) +
                             "\" ";
    const std::string tail = "id=\"{A}\" size=\"0\" duration=\"9\" time=\"0\"/></files>";
    const Lines want = {
        "RECORDED CREATED <files><file path=\"" + path + "\" name=\"rec\" " + tail,
        "RECORDED UPLOADED <files/>", // the history no longer knows it
        "RECORDED UPLOADED <files><file name=\"Shown\" EmbedCode=",
    };
    CSubject mainWindow;
    host.subject = &mainWindow;
    const Lines got = Receive(want.size(), [&](CCmdWnd::ClientState& client) {
        mainWindow.Attach(&client.vclr);
        hist::NotifyVCLRStatus(hist::CEvt_VCLR_STATUS::kCreated, u"{A}.flv");
        hist::NotifyVCLRStatus(3, u"{A}.flv"); // no such status
        hist::NotifyVCLRStatus(hist::CEvt_VCLR_STATUS::kUploaded, u"{B}");
        hist::NotifyVCLRStatus(hist::CEvt_VCLR_STATUS::kUploaded, u"{A}");
    });
    host.subject = nullptr;
    hist::CVCLRMgr::ReleaseHistoryMgr();
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got[0], want[0]);
    EXPECT_EQ(got[1], want[1]);
    EXPECT_EQ(got[2].rfind(want[2], 0), 0u) << got[2];
    EXPECT_NE(got[2].find(urls + tail), std::string::npos) << got[2];
    EXPECT_EQ(got[2].substr(got[2].size() - tail.size()), tail);
}

} // namespace

} // namespace cmd_observers_test
