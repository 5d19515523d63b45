// A contact that lies about who sent its offers, end to end: mallory, one of bob's contacts on a
// private Prosody (an independent slixmpp client, testing/call_peer.py), sends the built program
// signed in as bob a file offer and a video message that both name alice as their sender. The program
// keeps them as mallory's: the received-files and video-message histories it writes name her.
#include "app/e2e/tests/ProgramOnServices.h"
#include "model/FilesMgr.h"
#include "model/GUIUsers.h"
#include "model/HistFile.h"
#include "model/VODMgr.h"
#include "platform/ui/GuiLoopFactory.h"
#include "testing/CallPeer.h"
#include "testing/NetNamespace.h"
#include "testing/ScriptedHosts.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// An application message with one text field, in testing/aimsg_peer.py's line form.
std::string OneTextLine(int type, const std::u16string& text)
{
    std::string line = std::to_string(type) + " t:";
    for (const char16_t c : text) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "%02x%02x", c & 0xFF, (c >> 8) & 0xFF);
        line += hex;
    }
    return line;
}

constexpr int kRecordedVideo = 20;
constexpr int kSendFiles = 21;

class HostileContactEndToEnd : public e2e::ProgramOnServices {
protected:
    HostileContactEndToEnd() : ProgramOnServices("hc", "velmo-hostile") {}
    void TearDown() override
    {
        mallory.Quit();
        ProgramOnServices::TearDown();
    }

    // bob's full JID once his presence reached mallory; empty when it did not within a few waits of
    // the peer's (the program starts and signs in under the sanitizers).
    std::string BobOnline()
    {
        std::string bob;
        for (int attempt = 0; attempt < 4 && bob.empty(); ++attempt)
            bob = mallory.WaitFor("bob@localhost");
        return bob;
    }

    // The senders of the entries of the received-files and video-message histories the program
    // wrote, read under bob's name.
    static void ReadHistories(std::vector<std::u16string>& offers, std::vector<std::u16string>& videos)
    {
        offers.clear();
        videos.clear();
        {
            hist::CHistoryMgrPtr<hist::CFilesMgr> files(hist::GetFilesMgr());
            files->ForEach([&](hist::CFilesMgrEntry* e) { offers.push_back(e->m_pUser ? e->m_pUser->GetJid() : u"?"); });
            hist::CHistoryMgrPtr<hist::CVODMgr> vod(hist::GetVODMgr());
            vod->ForEach([&](hist::CVODMgrEntry* e) {
                for (size_t i = 0; i < e->m_pUsers->GetCount(); ++i)
                    videos.push_back(e->m_pUsers->GetAt(i)->GetJid());
            });
        }
        hist::CFilesMgr::ReleaseHistoryMgr();
        hist::CVODMgr::ReleaseHistoryMgr();
    }
    // Reads the histories until each holds an entry (the program writes each a few seconds after its
    // change) or the wait limit passed.
    static void ReadHistoriesOnceWritten(std::vector<std::u16string>& offers, std::vector<std::u16string>& videos)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs * 2);
        for (;;) {
            ReadHistories(offers, videos);
            if ((!offers.empty() && !videos.empty()) || std::chrono::steady_clock::now() > deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    testsupport::CallPeer mallory;
};

TEST_F(HostileContactEndToEnd, OffersThatNameAnotherSenderAreKeptAsTheirSendersOwn)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(pki.made);
    ASSERT_TRUE(StartXmpp({"alice", "mallory"}));
    ASSERT_TRUE(StartWebService({}));
    ASSERT_TRUE(WriteProfile(true));
    ASSERT_TRUE(mallory.Start(prosody.Port(), "mallory@localhost", "pw-mallory"));
    ASSERT_TRUE(StartProgram()) << ProgramOutput();
    ASSERT_FALSE(BobOnline().empty()) << ProgramOutput();

    ASSERT_TRUE(mallory.Send("-", OneTextLine(kSendFiles, u"<offer tm='133000000000000000' size_bytes='10' "
                                                          u"subj='Photos' ujid='alice@localhost'>"
                                                          u"<f size_bytes='10' name='a.jpg' wid='w1'/></offer>")));
    ASSERT_TRUE(mallory.Send("-", OneTextLine(kRecordedVideo, u"<iq from='alice@localhost'><msg id='vm1' ti='5'/></iq>")));

    // The histories are read here under bob's name, from the files the program wrote; the senders
    // they name are users of the contact model.
    std::unique_ptr<win::ui::IGuiLoop> loop = win::ui::MakeGuiLoop(win::ui::GuiLoopKind::Headless);
    win::ui::SetProcessGuiLoop(loop.get());
    InitContactModel();
    velmo_test::ScopedMainDlgHost host;
    host.userById = [](const std::u16string& jid) {
        int created = 0;
        return GetOrCreateUser(jid, created, true).Detach(); // the caller takes the reference
    };
    GetSignedInUser()->SetJid(u"bob@localhost");
    std::vector<std::u16string> offers, videos;
    ReadHistoriesOnceWritten(offers, videos);
    GetSignedInUser()->SetJid(u"");
    win::ui::SetProcessGuiLoop(nullptr);
    EXPECT_EQ(offers, std::vector<std::u16string>{u"mallory@localhost"});
    EXPECT_EQ(videos, std::vector<std::u16string>{u"mallory@localhost"});
}

} // namespace
