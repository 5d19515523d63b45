// A contact that names somebody else as the sender of what it sends, on the assembled program: mallory,
// an independent slixmpp client on a private Prosody, sends the signed-in user a file offer whose
// "ujid" names bob and a video message whose root "from" names bob. The program's own pop-ups, the
// download window the file pop-up opens and the histories all show mallory, who sent them. An offer
// that names a size smaller than the stored file never puts more than that size into the received-files
// folder.
#include "app/tests/ProgramOnProsody.h"
#include "guidlgs/DownloadDlg.h"
#include "guidlgs/DownloadInfoDlg.h"
#include "guidlgs/PopDlg.h"
#include "im/AIMsg.h"
#include "im/tests/AIMsgTestSupport.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "model/FilesMgr.h"
#include "model/VODMgr.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"
#include "services/SoapMethods.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/CallPeer.h"

#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace jabber_worker_tests {
namespace {

class HostileSenderPeers : public ProgramOnProsody {
protected:
    void SetUp() override
    {
        ProgramOnProsody::SetUp();
        // Every kind of pop-up shows, as a new profile has it.
        CSettingsReg::CNotifications notify;
        notify.Reset();
        ASSERT_TRUE(notify.Save());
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

    // The download window the file pop-up opens when clicked where the user opens it; null (with a
    // failure) when there is no pop-up, no place to click or no window.
    CDownloadDlg* OpenFromFilesPopup(CVelmoDlg* dlg, CPopDlg* filesPopup)
    {
        if (!filesPopup) {
            ADD_FAILURE() << "no file pop-up";
            return nullptr;
        }
        const POINT open = OpenPoint(*filesPopup);
        if (open.x < 0) {
            ADD_FAILURE() << "the file pop-up has no place to open it";
            return nullptr;
        }
        filesPopup->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(open.x, open.y));
        if (!Run([&] { return !dlg->Modules().downloads.empty(); })) {
            ADD_FAILURE() << "no download window opened";
            return nullptr;
        }
        return dynamic_cast<CDownloadDlg*>(dlg->Modules().downloads.front().object);
    }
};

constexpr int kVideoMessagePopup = 1, kFilesPopup = 2;

TEST_P(HostileSenderPeers, PopupsTheDownloadWindowAndTheHistoriesShowTheRealSender)
{
    CVelmoDlg* dlg = SignedInProgram({"mallory"});
    ASSERT_NE(dlg, nullptr);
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
    CDownloadDlg* download = OpenFromFilesPopup(dlg, PopupOf(dlg, kFilesPopup));
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->GetEntry(), offered);
    const std::u16string from = download->SenderLine().GetWindowText();
    EXPECT_NE(from.find(realSender->GetGuiName()), std::u16string::npos) << win::Utf16ToUtf8(from);
    EXPECT_EQ(from.find(named->GetGuiName()), std::u16string::npos) << win::Utf16ToUtf8(from);

    mallory.Quit();
    download->SendMessage(WM_CLOSE, 0, 0);
    CloseProgram(dlg);
}

// mallory stores a file of 8 MB at the file service and offers it to alice as 1,000 bytes, beside an
// honest file of 300,000 bytes. The service sends the first half of the large file at once and holds
// the rest: the received-files folder never holds more than the offered 1,000 bytes of it, its row
// ends as "Download failed" without a box and leaves no file, and the honest file arrives whole.
TEST_P(HostileSenderPeers, AFileLargerThanItsOfferNeverFillsTheFolder)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    // The file service behind nginx's TLS; its store holds what mallory uploaded.
    testsupport::TempFolder service("velmo-hostile-files");
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    const std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("FileSender::CInput_DownloadFile")};
    std::string json = soap_tests::CatalogueJson(rows, {});
    json.replace(json.rfind('}'), 1, ",\"downloads\":[\"WM002\"]}");
    auto bytes = [](size_t size, int seed) {
        std::string out(size, '\0');
        for (size_t i = 0; i < size; ++i)
            out[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
        return out;
    };
    const std::string honest = bytes(300000, 1);
    std::filesystem::create_directories(service.Path() + "/downloads");
    service.WriteFile("downloads/honest.fms", honest);
    service.WriteFile("downloads/large.fms", bytes(8 * 1024 * 1024, 2));
    service.WriteFile("slow-large.fms", ""); // half at once, the rest held
    ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx));
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    testsupport::TempFolder files("velmo-hostile-received");
    {
        CRegSettings folders;
        ASSERT_TRUE(folders.OpenSection(u"Folders", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(folders.WriteString(u"Files", win::Utf8ToUtf16(files.Path())));
    }

    CVelmoDlg* dlg = SignedInProgram({"mallory"});
    ASSERT_NE(dlg, nullptr);
    testsupport::CallPeer mallory;
    ASSERT_TRUE(mallory.Start(prosody.Port(), "mallory@localhost/one", "pw-mallory"));
    ASSERT_TRUE(Befriend(u"mallory"));
    const std::string alice = win::Utf16ToUtf8(me->GetFullJid());

    ComPtr<CImplAIMsg> offer = CreateAIMsg(AIMSGID_SEND_FILES);
    AIMsgAs<CImplAIMsg_SEND_FILES>(offer.Get())
        ->SetText(u"<offer tm='133000000000000000' size_bytes='301000' subj='Photos' ujid='mallory@localhost'>"
                  u"<f size_bytes='300000' name='honest.bin' wid='honest.fms'/>"
                  u"<f size_bytes='1000' name='small.bin' wid='large.fms'/></offer>");
    ASSERT_TRUE(mallory.Send(alice, aimsg_tests::DumpLine(offer.Get())));
    ASSERT_TRUE(Run([&] { return PopupOf(dlg, kFilesPopup) != nullptr; })) << ::testing::PrintToString(jab->calls);
    CDownloadDlg* download = OpenFromFilesPopup(dlg, PopupOf(dlg, kFilesPopup));
    ASSERT_NE(download, nullptr);
    CDownloadFileScrollDlg& list = download->FileList();
    ASSERT_EQ(list.GetRowCount(), 2u);
    const std::string small = win::Utf16ToUtf8(download->GetFolder()) + "/small.bin";

    // Looked at on every event until both rows ended, or the folder held more than was offered.
    uintmax_t most = 0;
    auto ended = [&](size_t i) {
        const int state = list.GetRow(i)->GetState();
        return state == CDownloadInfoDlg::kCompleted || state == CDownloadInfoDlg::kFailed;
    };
    const bool over = Run([&] {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(small, error);
        if (!error)
            most = std::max(most, size);
        return (ended(0) && ended(1)) || most > 1000;
    });
    service.WriteFile("release-large.fms", "");
    ASSERT_TRUE(over) << "the rows did not end";
    EXPECT_LE(most, 1000u) << "the folder held more of small.bin than was offered";
    EXPECT_EQ(list.GetRow(1)->GetState(), CDownloadInfoDlg::kFailed);
    EXPECT_EQ(win::Utf16ToUtf8(list.GetRow(1)->StateLine().GetWindowText()), "Download failed");
    EXPECT_FALSE(std::filesystem::exists(small)) << "no file is left";
    EXPECT_TRUE(boxes.boxes.empty()) << "only a full disk shows a box";
    EXPECT_EQ(list.GetRow(0)->GetState(), CDownloadInfoDlg::kCompleted);
    EXPECT_TRUE(testsupport::ReadTextFile(win::Utf16ToUtf8(download->GetFolder()) + "/honest.bin") == honest);

    mallory.Quit();
    download->SendMessage(WM_CLOSE, 0, 0);
    CloseProgram(dlg);
}

INSTANTIATE_ON_HEADLESS_LOOP(HostileSenderPeers);

} // namespace
} // namespace jabber_worker_tests
