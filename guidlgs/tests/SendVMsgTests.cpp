// The video-message send window against the SOAP stand-in's Messages service (nginx's TLS in front, in
// a network namespace of the test's own), which keeps the message file each request carried: the file
// goes up byte for byte with its description, e-mail invitations by the other method, a failure offers
// Retry, and the channel-only message sends nothing to the service and is sent when the video site's
// upload finishes. The download window fetches a received message from the same service, marks it
// watched and opens it.
#include "guidlgs/SendVMsg.h"
#include "guidlgs/VMDownloadDlg.h"
#include "guidlgs/UploadBrowserDlg.h"

#include "guidlgs/tests/DirectoryUsers.h"
#include "guidlgs/tests/DocumentComplete.h"
#include "model/ClientMetric.h"
#include "model/FormatFileSize.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "platform/threads/Sync.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "services/AppShell.h"
#include "services/HttpUploadFile.h"
#include "services/MetricEvents.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"

#include <Poco/JSON/Parser.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace send_v_msg_tests {

namespace {

namespace fs = std::filesystem;
using win::ui::GuiLoopKind;
using Entry = hist::CVODMgrEntry;
using testsupport::ReadTextFile;

using velmo_test::N;

// One send as the stand-in recorded it: the method, the message file it carried and the description.
struct Sent {
    std::string method;
    std::string file;
    std::string description;
};

struct Statistics : IStatisticsTarget {
    void Set(DWORD id, DWORD value) override { set.emplace_back(id, value); }
    void SetText(DWORD, const std::u16string&) override {}
    std::vector<std::pair<DWORD, DWORD>> set;
};

class SendVMsg : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        // The message folders under a home of the test's own.
        env.Set("HOME", home.Path());
        env.Unset("XDG_DOCUMENTS_DIR");
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.signedIn = true;
        host.userById = guidlgs_tests::DirectoryUserById;
        hist::GetVODMgr()->RemoveAll();
    }
    void TearDown() override
    {
        hist::GetVODMgr()->RemoveAll();
        CGlobalParams::ReleaseInstance();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    // `locations`: what nginx serves itself besides the service.
    void StartService(const std::string& locations = {})
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Messages::CInput_Send"),
                                                    SOAPUtils::FindSoapMethod("Messages::CInput_Send2")};
        std::string json = soap_tests::CatalogueJson(rows, {});
        json.replace(json.rfind('}'), 1, ",\"keep_p1\":[\"WM001\",\"WM007\"]}");
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record, locations));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    // A message in the outbox for these recipients, with a file of `size` bytes that tell it apart.
    Entry* Message(std::initializer_list<const char16_t*> ids, size_t size = 5000, DWORD flags = 0)
    {
        hist::DynObjPtr<Entry> e = Entry::Create();
        e->m_sId = u"msg-" + win::Utf8ToUtf16(std::to_string(++made)) + u".flv";
        e->ChangeState(Entry::kStateOutbox);
        e->m_sSubject = u"Hi & bye";
        e->m_nDuration = 3000;
        e->m_dwFlags = flags;
        int created = 0;
        for (const char16_t* id : ids) {
            CObjPtr<CGUIUser> u = GetOrCreateUser(id, created, true);
            e->m_pUsers->SetAt(u->GetUserName(), u);
        }
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 37 + made) & 0xFF);
        std::ofstream(N(e->GetFilePath(Entry::kStateOutbox, true)), std::ios::binary) << bytes;
        e->m_nSize = size;
        hist::GetVODMgr()->AddEntry(e.Get(), true);
        return e.Get();
    }
    std::unique_ptr<CSendVMsg> Open(Entry* e)
    {
        auto dlg = std::make_unique<CSendVMsg>(e);
        EXPECT_TRUE(dlg->Create());
        dlg->show();
        return dlg;
    }
    std::vector<Sent> Sends() const
    {
        std::vector<Sent> out;
        std::istringstream in(ReadTextFile(record));
        for (std::string line; std::getline(in, line);) {
            Poco::JSON::Parser parser;
            auto object = parser.parse(line).extract<Poco::JSON::Object::Ptr>();
            const bool kept = object->has("p1_file");
            out.push_back({object->getValue<std::string>("method"),
                           kept ? ReadTextFile(object->getValue<std::string>("p1_file")) : std::string(),
                           kept ? object->getValue<std::string>("p2") : std::string()});
        }
        return out;
    }
    // An XPath value of a description, read by xmllint.
    std::string XPath(const std::string& xml, const std::string& path)
    {
        const std::string file = service.WriteFile("description.xml", xml);
        std::string value = testsupport::RunTool({"xmllint", "--xpath", path, file}).out;
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }
    bool Ended(CSendVMsg& dlg)
    {
        return Run([&] { return dlg.IsServerDone() || dlg.IsServerFailed(); }, 60000);
    }
    // A click at a point of the body (drawing coordinates).
    static void ClickBody(CSendVMsg& dlg, POINT at)
    {
        const QMargins in = dlg.NonClientInsets();
        const LPARAM where = MAKELPARAM(at.x + in.left(), at.y + in.top());
        dlg.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, where);
        dlg.SendMessage(WM_LBUTTONUP, 0, where);
    }

    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost dialogs;
    testsupport::TempFolder home{"velmo-vmsg-home"};
    testsupport::TempFolder service{"velmo-vmsg-service"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
    int made = 0;
};

} // namespace

// The download window: a received message comes from the service by its id (an e-mail invitation by
// the other method) into the message's file, is marked watched (not an invitation) and opened; an id
// the service does not hold shows its text and leaves no file.
TEST_P(SendVMsg, AReceivedMessageIsDownloadedMarkedWatchedAndOpened)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Messages::CInput_DownloadVodFile"),
                                                SOAPUtils::FindSoapMethod("Messages::CInput_DownloadNonSecureVodFile"),
                                                SOAPUtils::FindSoapMethod("Messages::CInput_SetWatched2")};
    std::string json = soap_tests::CatalogueJson(rows, {});
    json.replace(json.rfind('}'), 1, ",\"downloads\":[\"WM003\",\"WM004\"]}");
    ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    service.WriteFile("missing-is-404", "");
    // A full disk: the message's file is a link to a device that answers every write with ENOSPC.
    struct Case {
        DWORD flags;
        bool onService, diskFull;
        std::vector<std::string> methods;
        const char* box; // the start of the failure's text, or none
    };
    for (const Case& c : {Case{0, true, false, {"WM003", "WM015"}, nullptr},
                          Case{Entry::kFlagEmailOnly, true, false, {"WM004"}, nullptr},
                          Case{0, false, false, {"WM003"}, "This video message cannot be viewed"},
                          Case{0, true, true, {"WM003"}, "You don't have enough storage space."}}) {
        SCOPED_TRACE(c.methods[0] + (c.onService ? "" : " missing") + (c.diskFull ? " disk full" : ""));
        fs::remove(record);
        host.videoMessageModules.clear();
        dialogs.boxes.clear();
        Entry* e = Message({u"ann@velmo.com"}, 3000, c.flags);
        const std::string bytes = ReadTextFile(N(e->GetCurrentFilePath(false)));
        fs::remove(N(e->GetCurrentFilePath(false)));
        e->ChangeState(Entry::kStateReceived);
        e->SetNew(true);
        e->m_sSubject = u"Line one\r\nline two";
        fs::create_directories(service.Path() + "/downloads");
        if (c.onService)
            service.WriteFile("downloads/" + N(e->m_sId), bytes);
        if (c.diskFull)
            fs::create_symlink("/dev/full", N(e->GetCurrentFilePath(true)));
        e->SetInUse(true);
        auto dlg = std::make_unique<CVMDownloadDlg>(e);
        ASSERT_TRUE(dlg->Create());
        dlg->show();
        EXPECT_EQ(dlg->StartDownload(), 1);
        EXPECT_EQ(N(dlg->GetFromLine()), "From: ann");
        EXPECT_EQ(dlg->SenderPicture().m_pUser.Get(), e->m_pUsers->GetAt(0).Get());
        EXPECT_EQ(N(dlg->GetSubjectLine()), "Subject: Line one line two");
        ASSERT_TRUE(Run([&] { return dlg->IsDestroyed(); }, 60000)) << ReadTextFile(service.Path() + "/stand_in.log");
        std::vector<std::string> methods;
        for (const Sent& s : Sends())
            methods.push_back(s.method);
        EXPECT_EQ(methods, c.methods);
        const std::string file = N(e->GetCurrentFilePath(false));
        if (!c.box) {
            EXPECT_TRUE(ReadTextFile(file) == bytes) << "the message byte for byte";
            EXPECT_EQ(e->GetState(), Entry::kStateDownloaded);
            EXPECT_FALSE(e->IsNew());
            EXPECT_EQ(host.videoMessageModules, std::vector<int>{MODULE_VIEW_VIDEO_MESSAGE});
            EXPECT_TRUE(dialogs.boxes.empty());
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
            EXPECT_EQ(e->GetState(), Entry::kStateReceived);
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(N(dialogs.boxes[0].caption), "Download video message");
            EXPECT_EQ(dialogs.boxes[0].text.rfind(win::Utf8ToUtf16(c.box), 0), 0u) << N(dialogs.boxes[0].text);
        }
        EXPECT_FALSE(e->IsInUse());
    }
}

// A buddy's message comes from its direct address: half of a 1,000,000-byte message shows 50 and the
// two sizes; closing asks, No keeps the transfer going, Yes ends it. A real one arrives from nginx and
// is opened.
TEST_P(SendVMsg, ABuddysMessageComesFromItsAddressAndClosingAsksFirst)
{
    Entry* e = Message({u"BUDDY:helper"}, 1000000);
    fs::remove(N(e->GetCurrentFilePath(false)));
    e->ChangeState(Entry::kStateReceived);
    {
        CVMDownloadDlg dlg(e);
        ASSERT_TRUE(dlg.Create());
        EXPECT_TRUE(dlg.IsBuddy());
        dlg.SendMessage(WM_TRANSFER_FILE_STATUS, 1, 500000);
        EXPECT_EQ(dlg.GetPos(), 50);
        EXPECT_EQ(dlg.GetSizes(), FormatFileSize(500000) + u"/" + FormatFileSize(1000000));
        EXPECT_EQ(dlg.GetTitle(), u"Receiving video message (" + FormatFileSize(1000000) + u")");
        SetEvent(dlg.GetAbortEvent());
        dialogs.boxAnswer = IDNO;
        dlg.SendMessage(WM_CLOSE, 0, 0);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(N(dialogs.boxes[0].text), "Are you sure you want to cancel the download?");
        EXPECT_EQ(dialogs.boxes[0].defaultButton, 2);
        EXPECT_FALSE(dlg.IsDestroyed());
        EXPECT_EQ(WaitForSingleObject(dlg.GetAbortEvent(), 0), WAIT_TIMEOUT) << "reset: the transfer goes on";
        dialogs.boxAnswer = IDYES;
        dlg.SendMessage(WM_CLOSE, 0, 0);
        EXPECT_TRUE(dlg.IsDestroyed());
    }

    http_peers::Nginx web;
    ASSERT_TRUE(web.Start());
    // Signed out: no watched mark goes anywhere.
    host.signedIn = false;
    Entry* f = Message({u"BUDDY:helper"}, 10);
    fs::remove(N(f->GetCurrentFilePath(false)));
    f->ChangeState(Entry::kStateReceived);
    f->m_sBuddyPath = win::Utf8ToUtf16("http://127.0.0.1:" + std::to_string(web.port) + "/file.bin");
    CVMDownloadDlg dlg(f);
    ASSERT_TRUE(dlg.Create());
    dlg.StartDownload();
    ASSERT_TRUE(Run([&] { return !host.videoMessageModules.empty(); }, 60000));
    EXPECT_TRUE(ReadTextFile(N(f->GetCurrentFilePath(false))) == http_peers::BinaryFile());
    EXPECT_EQ(f->GetState(), Entry::kStateDownloaded);
    dlg.DestroyWindow();

    // A real transfer at 20 kB a second: No keeps it going, Yes ends it and leaves no file.
    http_peers::Nginx slow;
    slow.serverExtra = "limit_rate 20k;";
    ASSERT_TRUE(slow.Start());
    std::ofstream(slow.Dir() + "/www/big.bin", std::ios::binary) << std::string(1000000, 'm');
    host.signedIn = true;
    dialogs.boxes.clear();
    Entry* g = Message({u"BUDDY:helper"}, 1000000);
    const fs::path file(N(g->GetCurrentFilePath(false)));
    fs::remove(file);
    g->ChangeState(Entry::kStateReceived);
    const fs::path folder = fs::path(N(g->GetCurrentFilePath(true))).parent_path();
    g->m_sBuddyPath = win::Utf8ToUtf16("http://127.0.0.1:" + std::to_string(slow.port) + "/big.bin");
    g->SetInUse(true);
    auto running = std::make_unique<CVMDownloadDlg>(g);
    ASSERT_TRUE(running->Create());
    running->StartDownload();
    ASSERT_TRUE(Run([&] { return running->GetPos() > 0; }, 60000));
    dialogs.boxAnswer = IDNO;
    running->SendMessage(WM_CLOSE, 0, 0);
    ASSERT_FALSE(running->IsDestroyed());
    const int at = running->GetPos();
    ASSERT_TRUE(Run([&] { return running->GetPos() > at; }, 60000)) << "the transfer goes on";
    dialogs.boxAnswer = IDYES;
    running->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(running->IsDestroyed());
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    running.reset();
    const auto leftovers = [&] {
        size_t n = 0;
        for (const auto& item : fs::directory_iterator(folder))
            n += item.path().filename().string().find(N(g->m_sId)) != std::string::npos;
        return n;
    };
    EXPECT_TRUE(Run([&] { return leftovers() == 0; }, 10000)) << "no partial file stays";
    EXPECT_EQ(g->GetState(), Entry::kStateReceived);
    EXPECT_FALSE(g->IsInUse());
}

// The message file goes up byte for byte in p1 with the description in p2 (the recipients and the
// subject as xmllint reads them); an e-mail invitation goes by WM007. The finished upload goes to the
// main window and shows 100%.
TEST_P(SendVMsg, TheFileAndItsDescriptionGoUpAndTheMainWindowHearsOfIt)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    struct Case {
        DWORD flags;
        const char* method;
    };
    for (const Case& c : {Case{0, "WM001"}, Case{Entry::kFlagEmailOnly, "WM007"}}) {
        SCOPED_TRACE(c.method);
        fs::remove(record);
        host.vmsgsSent.clear();
        Entry* e = Message({u"bob@velmo.com", u"EMAIL:carol@mail.example"}, 70000, c.flags);
        auto dlg = Open(e);
        EXPECT_EQ(dlg->GetMode(), CSendVMsg::kModeServer);
        EXPECT_EQ(dlg->IsEmailOnly(), c.flags != 0);
        EXPECT_EQ(dlg->GetFileSize(), 70000u);
        EXPECT_EQ(dlg->SendMsg(), 1);
        EXPECT_EQ(N(dlg->GetRecipientsLine()), "Multiple contacts");
        EXPECT_EQ(N(dlg->GetRecipientsTip()), "bob;\r\ncarol@mail.example");
        ASSERT_TRUE(Ended(*dlg)) << ReadTextFile(service.Path() + "/stand_in.log");
        ASSERT_TRUE(dlg->IsServerDone()) << ReadTextFile(service.Path() + "/stand_in.log");
        ASSERT_EQ(host.vmsgsSent, std::vector<Entry*>{e});
        EXPECT_EQ(N(dlg->GetServerPercent()), "100% completed");
        EXPECT_TRUE(e->IsInUse());

        const std::vector<Sent> sent = Sends();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, c.method);
        EXPECT_TRUE(sent[0].file == ReadTextFile(N(e->GetCurrentFilePath(false)))) << "the file byte for byte";
        EXPECT_EQ(XPath(sent[0].description, "string(/iq/msg/@subj)"), "Hi & bye") << sent[0].description;
        EXPECT_EQ(XPath(sent[0].description, "string(/iq/msg/@id)"), N(e->m_sId));
        EXPECT_EQ(XPath(sent[0].description, "string(/iq/@from)"), "me");
        EXPECT_EQ(XPath(sent[0].description, "string(/iq/msg/user/@id)"), "bob");
        EXPECT_EQ(XPath(sent[0].description, "string(/iq/msg/mail/@add)"), "carol@mail.example");
        EXPECT_EQ(XPath(sent[0].description, "string(/iq/msg/@emlonly)"), c.flags ? "1" : "0");
        dlg->SendMessage(WM_CLOSE, 0, 0);
        EXPECT_TRUE(dlg->IsDestroyed()) << "done: closes without a question";
        EXPECT_TRUE(dialogs.boxes.empty());
        EXPECT_FALSE(e->IsInUse());
    }
}

// A fault shows "Failed" with Retry; a click on Retry sends the whole file again with a new
// description, and the tool tip is built anew.
TEST_P(SendVMsg, RetryAfterAFailureSendsTheWholeFileAgain)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    service.WriteFile("fail-upload", "1");
    Entry* e = Message({u"bob@velmo.com", u"carol@velmo.com"});
    auto dlg = Open(e);
    dlg->SendMsg();
    ASSERT_TRUE(Ended(*dlg));
    ASSERT_TRUE(dlg->IsServerFailed());
    EXPECT_TRUE(host.vmsgsSent.empty());
    const RECT retry = dlg->GetRetryRect();
    ASSERT_LT(retry.left, retry.right);
    const std::u16string tip = dlg->GetRecipientsTip();
    ClickBody(*dlg, POINT{(retry.left + retry.right) / 2, (retry.top + retry.bottom) / 2});
    ASSERT_TRUE(Run([&] { return dlg->IsServerDone(); }, 60000)) << ReadTextFile(service.Path() + "/stand_in.log");
    EXPECT_EQ(dlg->GetRecipientsTip(), tip);
    const std::vector<Sent> sent = Sends();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].file == sent[1].file);
    EXPECT_EQ(host.vmsgsSent.size(), 1u);
}

// The mode follows the recipients; the line names two and sums up more; the window is compact for an
// audio-only message to the channel and without a page to show.
TEST_P(SendVMsg, ModesRecipientLinesAndSizes)
{
    struct Case {
        std::initializer_list<const char16_t*> ids;
        DWORD flags;
        int mode;
        const char* line;
    };
    for (const Case& c : {Case{{u"YOUTUBE:YouTube"}, 0, CSendVMsg::kModeYouTubeOnly, "YouTube"},
                          Case{{u"bob@velmo.com"}, 0, CSendVMsg::kModeServer, "bob"},
                          Case{{u"bob@velmo.com", u"YOUTUBE:YouTube"}, 0, CSendVMsg::kModeBoth, "bob; YouTube"},
                          Case{{u"bob@velmo.com", u"carol@velmo.com", u"YOUTUBE:YouTube"}, 0, CSendVMsg::kModeBoth,
                               "YouTube; Multiple contacts"},
                          Case{{u"MOBILE:+15550100", u"YOUTUBE:YouTube"}, Entry::kFlagAudioOnly, CSendVMsg::kModeBoth,
                               "+15550100; YouTube"}}) {
        SCOPED_TRACE(c.line);
        Entry* e = Message(c.ids, 100, c.flags);
        CSendVMsg dlg(e);
        EXPECT_EQ(dlg.GetMode(), c.mode);
        ASSERT_TRUE(dlg.Create());
        // No page address in these settings: the short body.
        EXPECT_EQ(dlg.height(), CSendVMsg::kCompactBodyHeight + dlg.m_nFrameHeight + dlg.m_nCaptionHeight);
        EXPECT_EQ(dlg.width(), CSendVMsg::kWidth + 2 * dlg.m_nFrameWidth);
        EXPECT_EQ(dlg.IsCompact(), (c.flags & Entry::kFlagAudioOnly) != 0);
        EXPECT_EQ(dlg.ServerBar().isHidden(), c.mode == CSendVMsg::kModeYouTubeOnly);
        dlg.BuildRecipientTexts();
        EXPECT_EQ(N(dlg.GetRecipientsLine()), c.line);
        dlg.DestroyWindow();
    }
    Entry* missing = Message({u"bob@velmo.com"});
    fs::remove(N(missing->GetCurrentFilePath(false)));
    EXPECT_THROW(CSendVMsg{missing}, SYSUtils::SYSUtilsException);
}

// A message for the channel only: no request to the service; the upload page's events drive the
// channel's section (a progress beyond the file shows the file and 100%); the finished upload moves
// the message with its file to the sent ones and counts statistic 195.
TEST_P(SendVMsg, AChannelOnlyMessageIsSentByTheVideoSiteUpload)
{
    Statistics stats;
    SetStatisticsTarget(GetCurrentThreadId(), &stats);
    Entry* e = Message({u"YOUTUBE:YouTube"}, 1000);
    auto dlg = Open(e);
    EXPECT_EQ(dlg->SendMsg(), 1);
    EXPECT_FALSE(fs::exists(record)) << "nothing for the service";
    EXPECT_TRUE(dlg->IsYouTubePending());
    dlg->SendMessage(WM_HTTPUPLOADFILE, kUploadStarted, 1200);
    dlg->SendMessage(WM_HTTPUPLOADFILE, kUploadProgress, 500);
    EXPECT_EQ(N(dlg->GetYouTubePercent()), "50% completed");
    dlg->SendMessage(WM_HTTPUPLOADFILE, kUploadProgress, 1200);
    EXPECT_EQ(N(dlg->GetYouTubePercent()), "100% completed");
    EXPECT_EQ(dlg->YouTubeBar().GetPos(), 1000);
    // Closing while the channel's upload is on asks; No keeps the window.
    dialogs.boxAnswer = IDNO;
    dlg->SendMessage(WM_CLOSE, 0, 0);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(N(dialogs.boxes[0].text), "Are you sure you want to cancel sending?");
    EXPECT_EQ(dialogs.boxes[0].defaultButton, 2);
    EXPECT_FALSE(dlg->IsDestroyed());

    const fs::path outbox(N(e->GetCurrentFilePath(false)));
    dlg->SendMessage(WM_HTTPUPLOADFILE, kUploadFinished, 0);
    EXPECT_FALSE(dlg->IsYouTubePending());
    EXPECT_EQ(e->GetState(), Entry::kStateSent);
    EXPECT_TRUE(fs::exists(N(e->GetCurrentFilePath(false))));
    EXPECT_FALSE(fs::exists(outbox));
    EXPECT_EQ(std::count(stats.set.begin(), stats.set.end(), std::make_pair(DWORD(195), DWORD(0))), 1);
    SetStatisticsTarget(0, nullptr);
    dlg->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(dlg->IsDestroyed());
    EXPECT_EQ(dialogs.boxes.size(), 1u);
}

// An empty message file shows 0% while it goes and 100% at the end, never a division by zero.
TEST_P(SendVMsg, AnEmptyFileShowsNoPercentUntilDone)
{
    Entry* e = Message({u"YOUTUBE:YouTube"}, 0);
    auto dlg = Open(e);
    dlg->SendMessage(WM_HTTPUPLOADFILE, kUploadProgress, 10);
    EXPECT_EQ(N(dlg->GetYouTubePercent()), "0% completed");
    dlg->OnProgress(10, 20);
    EXPECT_EQ(N(dlg->GetServerPercent()), "0% completed");
    dlg->OnSoapRes(nullptr);
    EXPECT_EQ(N(dlg->GetServerPercent()), "100% completed");
    dlg->DestroyWindow();
}

// The channel's upload finishing after the service's failed: the message moves with its file to the
// sent ones; while the service's part is done, the channel's end leaves the message to the main window.
TEST_P(SendVMsg, TheChannelsUploadAfterAFailedServerUploadKeepsTheMessageWithItsFile)
{
    for (const bool serverFailed : {true, false}) {
        SCOPED_TRACE(serverFailed);
        Entry* e = Message({u"bob@velmo.com", u"YOUTUBE:YouTube"});
        auto dlg = Open(e);
        EXPECT_EQ(dlg->GetMode(), CSendVMsg::kModeBoth);
        if (serverFailed)
            dlg->OnWebErr(nullptr);
        else
            dlg->OnSoapRes(nullptr);
        dlg->SendMessage(WM_HTTPUPLOADFILE, kUploadFinished, 0);
        EXPECT_EQ(e->GetState(), serverFailed ? Entry::kStateSent : Entry::kStateOutbox);
        EXPECT_TRUE(fs::exists(N(e->GetCurrentFilePath(false))));
        dlg->DestroyWindow();
    }
}

// A send the user cancelled reports E_ABORT: the hidden window goes without a box or a sound; any
// other failure keeps it with Retry.
TEST_P(SendVMsg, ACancelledSendEndsTheWindowAndOtherFailuresOfferRetry)
{
    auto errorOf = [](HRESULT hr) {
        ComPtr<SYSUtils::IErrorInfoEx> error;
        try {
            SYSUtils::RaiseError(hr, nullptr);
        } catch (...) {
            error.Attach(ErrorInfoFromCurrentException());
        }
        return error;
    };
    for (const HRESULT hr : {E_ABORT, E_FAIL}) {
        SCOPED_TRACE(hr);
        auto dlg = Open(Message({u"bob@velmo.com"}));
        ComPtr<SYSUtils::IErrorInfoEx> error = errorOf(hr);
        ASSERT_TRUE(error);
        dlg->OnWebErr(error.Get());
        EXPECT_EQ(dlg->IsDestroyed(), hr == E_ABORT);
        if (hr != E_ABORT) {
            EXPECT_TRUE(dlg->IsServerFailed());
            EXPECT_LT(dlg->GetRetryRect().left, dlg->GetRetryRect().right);
            dlg->DestroyWindow();
        }
        EXPECT_TRUE(dialogs.boxes.empty());
    }
}

// A message for the user's channel alone through the real upload page: the share settings' https
// gateway (nginx) hands over the upload address, the page sends the message file to the upload
// receiver, and its events 0, 1 and 2 drive the channel's section to "Completed"; the message goes to
// the sent ones with its file, and nothing goes to the service. A gateway that is not https gets no
// page at all.
TEST_P(SendVMsg, TheUploadPageSendsAChannelOnlyMessageToTheVideoSite)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService("location /yt/ { default_type text/html; }");
    testsupport::TempFolder received{"velmo-vmsg-received"};
    testsupport::ServerProcess receiver;
    const uint16_t receiverPort = testsupport::PickFreeLoopbackPort();
    const std::string result = "https://127.0.0.1/yt/result.html";
    std::string error;
    ASSERT_TRUE(receiver.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tools/upload_receiver.py",
                                std::to_string(receiverPort), received.Path(), result},
                               received.Path(), received.Path() + "/out.log", &error))
        << error;
    ASSERT_TRUE(receiver.WaitReady(receiverPort));
    fs::create_directories(nginx.Dir() + "/www/yt");
    std::ofstream(nginx.Dir() + "/www/yt/result.html") << "<html><body>uploaded</body></html>";
    std::ofstream(nginx.Dir() + "/www/yt/gateway.html")
        << "<html><head><script>function clickIt(id) { document.getElementById(id).click(); return id; }"
           "function state() { return document.readyState; }</script></head><body>"
           "<button id='hiddenGateway' style='display:none' Token='tok' TokenUrl='http://127.0.0.1:"
        << receiverPort << "/moved' ErrorUrl='https://127.0.0.1/yt/error.html'></button></body></html>";
    Statistics stats;
    SetStatisticsTarget(GetCurrentThreadId(), &stats);
    struct StatisticsOff {
        ~StatisticsOff() { SetStatisticsTarget(0, nullptr); }
    } statsOff;
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_YouTube.m_sLinkLogin = u"http://127.0.0.1/yt/gateway.html";
    {
        auto plain = Open(Message({u"YOUTUBE:YouTube"}));
        EXPECT_EQ(plain->UploadPage(), nullptr) << "the password goes to https pages only";
        EXPECT_TRUE(plain->GetPageAddress().empty());
        plain->DestroyWindow();
    }
    params->m_YouTube.m_sLinkLogin = u"https://127.0.0.1/yt/gateway.html";

    Entry* e = Message({u"YOUTUBE:YouTube"}, 40000);
    const std::string bytes = ReadTextFile(N(e->GetCurrentFilePath(false)));
    auto dlg = Open(e);
    EXPECT_EQ(dlg->height(), CSendVMsg::kBodyHeight + dlg->m_nFrameHeight + dlg->m_nCaptionHeight);
    CUploadBrowserDlg* page = dlg->UploadPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(N(dlg->GetPageAddress()).rfind("https://127.0.0.1/yt/gateway.html?User=", 0), 0u);
    ASSERT_EQ(dlg->SendMsg(), 1);
    EXPECT_EQ(page->GetUploadFile(), e->GetCurrentFilePath(false)) << "mode 0 hands the file over at once";
    // The page's scripts run once its document is complete; then the gateway reports.
    ASSERT_TRUE(Run(guidlgs_tests::DocumentComplete(*page), 60000));
    const CJsArg id = std::u16string(u"hiddenGateway");
    ASSERT_EQ(page->ExecuteJSFunction(u"clickIt", &id, 1), S_OK);
    ASSERT_TRUE(Run([&] { return !dlg->IsYouTubePending() || dlg->IsYouTubeFailed(); }, 60000))
        << ReadTextFile(received.Path() + "/out.log");
    EXPECT_FALSE(dlg->IsYouTubeFailed());
    EXPECT_EQ(N(dlg->GetYouTubePercent()), "100% completed");
    EXPECT_EQ(dlg->YouTubeBar().GetPos(), 40000);
    EXPECT_EQ(e->GetState(), Entry::kStateSent);
    EXPECT_TRUE(ReadTextFile(N(e->GetCurrentFilePath(false))) == bytes);
    EXPECT_EQ(std::count(stats.set.begin(), stats.set.end(), std::make_pair(DWORD(195), DWORD(0))), 1);
    EXPECT_NE(ReadTextFile(received.Path() + "/body.bin").find(bytes), std::string::npos) << "the file went up whole";
    EXPECT_FALSE(fs::exists(record)) << "nothing for the service";
    dlg->DestroyWindow();
}

// A call's traffic: the window grows by the note's row while a call is on and shrinks again after,
// the note showing just as long, also for the channel-only message, whose note starts hidden.
TEST_P(SendVMsg, TheCallNoteAndItsRowFollowTheCallTraffic)
{
    struct TrafficOff {
        ~TrafficOff() { CGuiNotifier::NotifyTrafficChanged(false); }
    } off;
    for (const char16_t* id : {u"bob@velmo.com", u"YOUTUBE:YouTube"}) {
        SCOPED_TRACE(N(id));
        auto dlg = Open(Message({id}));
        const int height = dlg->height();
        EXPECT_EQ(height, CSendVMsg::kCompactBodyHeight + dlg->m_nFrameHeight + dlg->m_nCaptionHeight);
        EXPECT_FALSE(dlg->CallNote().isVisible());
        CGuiNotifier::NotifyTrafficChanged(true);
        ASSERT_TRUE(Run([&] { return dlg->height() == height + CSendVMsg::kCallNoteHeight; }, 10000));
        EXPECT_TRUE(dlg->CallNote().isVisible());
        RECT body;
        dlg->GetBodyRect(&body);
        EXPECT_EQ(dlg->CallNote().geometry().bottom() + 1 - dlg->NonClientInsets().top(), body.bottom - 5);
        CGuiNotifier::NotifyTrafficChanged(false);
        ASSERT_TRUE(Run([&] { return dlg->height() == height; }, 10000));
        EXPECT_FALSE(dlg->CallNote().isVisible());
        dlg->DestroyWindow();
    }
}

// Cancelling a running send asks, hides the window and aborts the request softly. While the message
// is still going up (slowly, as during a call) the request ends with the abort: the window goes, the
// service has nothing, and the message waits in the outbox with its file. Once the service holds the
// whole message the request is left to finish: the message is sent and the hidden window goes.
TEST_P(SendVMsg, CancellingARunningSendEndsItUnlessTheServiceHasTheMessage)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    struct TrafficOff {
        ~TrafficOff()
        {
            CHttpEng::SetTrafficMode(false);
            CGuiNotifier::NotifyTrafficChanged(false);
        }
    } off;
    for (const bool withService : {false, true}) {
        SCOPED_TRACE(withService ? "the service has it" : "still going up");
        fs::remove(record);
        host.vmsgsSent.clear();
        dialogs.boxes.clear();
        // During a call a large upload goes at 1,600 bytes a second: this one takes minutes.
        CHttpEng::SetTrafficMode(!withService);
        CGuiNotifier::NotifyTrafficChanged(!withService);
        if (withService)
            service.WriteFile("hold-upload", "");
        Entry* e = Message({u"bob@velmo.com"}, withService ? 5000 : 300000);
        const std::string outbox = N(e->GetCurrentFilePath(false));
        auto dlg = Open(e);
        ASSERT_EQ(dlg->SendMsg(), 1);
        ASSERT_TRUE(Run([&] { return dlg->IsServerRunning() && (!withService || !Sends().empty()); }, 60000))
            << ReadTextFile(service.Path() + "/stand_in.log");
        dialogs.boxAnswer = IDYES;
        dlg->SendMessage(WM_CLOSE, 0, 0);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(N(dialogs.boxes[0].text), "Are you sure you want to cancel sending?");
        EXPECT_FALSE(dlg->IsDestroyed());
        EXPECT_FALSE(dlg->isVisible());
        if (withService) {
            // The soft abort has reached the worker before the service answers.
            WorkerBarrier();
            fs::remove(service.Path() + "/hold-upload");
        }
        ASSERT_TRUE(Run([&] { return dlg->IsDestroyed(); }, 60000));
        EXPECT_EQ(dialogs.boxes.size(), 1u) << "no failure shown";
        EXPECT_FALSE(e->IsInUse());
        if (withService) {
            EXPECT_EQ(host.vmsgsSent, std::vector<Entry*>{e});
            ASSERT_EQ(Sends().size(), 1u);
            EXPECT_TRUE(Sends()[0].file == ReadTextFile(N(e->GetCurrentFilePath(false))));
        } else {
            EXPECT_TRUE(host.vmsgsSent.empty());
            EXPECT_TRUE(Sends().empty());
            EXPECT_EQ(e->GetState(), Entry::kStateOutbox);
            EXPECT_TRUE(fs::exists(outbox));
        }
    }
}

// The metric of a finished channel upload as the send window makes it: id "1031" from the client, a
// fresh 36-character event GUID each time, and a message id with a quote kept by the JSON escaping.
TEST(VMsgUploadMetric, EachEventHasItsOwnGuidAndKeepsTheMessageId)
{
    std::vector<std::string> guids;
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<CMetricEvent_VMUploadYT> metric = NewClientMetric<CMetricEvent_VMUploadYT>();
        metric->m_strVMsgID = "id\"1.flv";
        const testsupport::ToolRun py = testsupport::RunTool(
            {"/usr/bin/python3", "-c",
             "import json,sys; j=json.loads(sys.stdin.read()); e=j['Event']; "
             "sys.stdout.write('|'.join([e['ID'], e['Platform'], e['SubCT'], e['RTMGUID'], j['Att']['VMsgID']]))"},
            metric->Serialize(""));
        ASSERT_EQ(py.status, 0) << py.err;
        const std::string out = py.out;
        const size_t guidAt = std::string("1031|Client|Win PC|").size();
        ASSERT_GT(out.size(), guidAt + 36);
        EXPECT_EQ(out.substr(0, guidAt), "1031|Client|Win PC|");
        EXPECT_EQ(out.substr(guidAt + 36), "|id\"1.flv");
        guids.push_back(out.substr(guidAt, 36));
    }
    EXPECT_NE(guids[0], guids[1]);
    EXPECT_EQ(guids[0].find('{'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Qt, SendVMsg, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace send_v_msg_tests
