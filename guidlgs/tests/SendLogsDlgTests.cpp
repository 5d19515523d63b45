// The send-logs window against the SOAP stand-in's log upload (nginx's TLS in front, in a network
// namespace of the test's own), which keeps what each request carried: the newest files go up in
// order, a failure stops it until Retry, closing asks only while it sends, nothing is sent without
// bytes, and logging begins a new file while the window lists the files.
#include "guidlgs/SendLogsDlg.h"

#include "guiutils/GuiNotifier.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "model/FormatFileSize.h"
#include "model/GUIUsers.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"

#include <Poco/JSON/Parser.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace send_logs_dlg_tests {

namespace {

namespace fs = std::filesystem;
using win::ui::GuiLoopKind;

using velmo_test::N;

using testsupport::ReadTextFile;

// One upload as the stand-in recorded it: the request's p1 and what its p2 decoded to.
struct Upload {
    std::string p1;
    std::string content;
};

// FILETIME of a given hour of one day.
ULONGLONG At(int hour) { return 133500000000000000ULL + static_cast<ULONGLONG>(hour) * 36000000000ULL; }

class SendLogs : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.signedIn = true;
        logs = N(GetLogFolder());
        ASSERT_FALSE(logs.empty());
        fs::create_directories(logs);
    }
    void TearDown() override
    {
        GetSignedInUser()->SetJid(u"");
        WebEngineTest::TearDown();
    }

    void StartService()
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("SendLogs::CInput_UploadLogFile")};
        std::string json = soap_tests::CatalogueJson(rows, {});
        json.replace(json.rfind('}'), 1, ",\"keep_p2\":[\"WM003\"]}");
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }

    // A log file whose bytes tell it apart, with the creation time the window is to see.
    std::string MakeLog(const std::string& name, size_t size, ULONGLONG created)
    {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + name.size() * 7 + static_cast<size_t>(name[0])) & 0xFF);
        std::ofstream(logs + "/" + name, std::ios::binary) << bytes;
        times[win::Utf8ToUtf16(name)] = created;
        return logs + "/" + name;
    }

    std::unique_ptr<CSendLogsDlg> Open(bool autoClose = true)
    {
        auto dlg = std::make_unique<CSendLogsDlg>();
        dlg->m_fnCreationTime = [this](const CFileFinder::FindData& d) {
            auto it = times.find(d.fileName);
            return it == times.end() ? d.creationTime : it->second;
        };
        EXPECT_TRUE(dlg->Create());
        if (!autoClose)
            dlg->AutoCloseBox().SetState(0);
        return dlg;
    }

    std::vector<Upload> Uploads() const
    {
        std::vector<Upload> out;
        std::istringstream in(ReadTextFile(record));
        for (std::string line; std::getline(in, line);) {
            Poco::JSON::Parser parser;
            auto object = parser.parse(line).extract<Poco::JSON::Object::Ptr>();
            out.push_back({object->getValue<std::string>("p1"), ReadTextFile(object->getValue<std::string>("p2_file"))});
        }
        return out;
    }
    // An attribute of the request's "file" element ("?" when it is not there).
    static std::string AttrOf(const Upload& u, const std::string& name)
    {
        std::smatch m;
        if (std::regex_search(u.p1, m, std::regex("<file[^>]*\\s" + name + "=[\"']([^\"']*)[\"']")))
            return m[1].str();
        return "?";
    }
    static std::string NameOf(const Upload& u) { return AttrOf(u, "name"); }

    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost dialogs;
    testsupport::TempFolder service{"velmo-logs-service"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
    std::string logs;
    std::map<std::u16string, ULONGLONG> times;
};

// Three log files made at 10:00, 11:00 and 12:00 (their names in another order) and one QoS log: the
// 12:00 and 11:00 files go up in that order, then the QoS log, each byte for byte with the signed-in
// user's id; the file line counts 1 of 3 to 3 of 3 and the window closes by itself when done.
TEST_P(SendLogs, TheNewestFilesGoUpNewestFirstAndTheWindowClosesWhenDone)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    MakeLog("velmo_2.vlmlog", 3000, At(10));
    const std::string eleven = MakeLog("velmo_3.vlmlog", 2000, At(11));
    const std::string noon = MakeLog("velmo_1.vlmlog", 1000, At(12));
    const std::string qos = MakeLog("call.qoslog", 500, At(9));
    fs::create_directories(logs + "/folder.vlmlog");
    times[u"folder.vlmlog"] = At(23);

    auto dlg = Open();
    ASSERT_EQ(dlg->GetFileCount(), 3u);
    EXPECT_EQ(N(dlg->GetTitle()), "Sending 3 log files (" + N(FormatFileSize(3500)) + ")");
    EXPECT_EQ(dlg->GetTotalSize(), 3500u);
    EXPECT_EQ(dlg->size(), QSize(404, 245));
    EXPECT_EQ(N(dlg->GetWindowText()), "Send log files");
    EXPECT_EQ(dlg->AutoCloseBox().GetState(), 2);
    EXPECT_FALSE(dlg->CallNote().isVisible()) << "no call traffic";
    std::vector<std::string> lines;
    ASSERT_TRUE(Run(
        [&] {
            if (!dlg->IsDestroyed()) {
                const std::string line = N(dlg->ProgressPane().LeftCaption().GetWindowText());
                if (lines.empty() || lines.back() != line)
                    lines.push_back(line);
            }
            return !host.moduleClosings.empty();
        },
        60000))
        << ReadTextFile(service.Path() + "/stand_in.log");
    EXPECT_EQ(lines, (std::vector<std::string>{"Sending file 1 (1/3)", "Sending file 2 (2/3)", "Sending file 3 (3/3)"}));
    EXPECT_TRUE(dlg->IsDestroyed()) << "ticked: closed when done";
    EXPECT_EQ(host.moduleClosings[0], std::make_pair(CSendLogsDlg::kModule, reinterpret_cast<LPARAM>(dlg.get())));
    EXPECT_TRUE(dialogs.boxes.empty());

    const std::vector<Upload> up = Uploads();
    ASSERT_EQ(up.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"velmo_1.vlmlog", noon}, {"velmo_3.vlmlog", eleven}, {"call.qoslog", qos}};
    for (size_t i = 0; i < up.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(NameOf(up[i]), expected[i].first);
        EXPECT_EQ(AttrOf(up[i], "user_id"), "me@velmo.com") << up[i].p1;
        EXPECT_TRUE(up[i].content == ReadTextFile(expected[i].second));
    }
}

// A fault on the second file stops the window with "Retry"; closing then would ask nothing. Retry
// sends the first file again and goes on to the end; unticked, the window stays open.
TEST_P(SendLogs, RetryAfterAFailureStartsAgainFromTheFirstFile)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    service.WriteFile("fail-upload", "2");
    MakeLog("a.vlmlog", 100, At(2));
    MakeLog("b.vlmlog", 200, At(1));
    auto dlg = Open(false);
    ASSERT_TRUE(Run([&] { return dlg->IsStopped(); }, 60000)) << ReadTextFile(service.Path() + "/stand_in.log");
    EXPECT_EQ(dlg->GetCurrentIndex(), 1u);
    EXPECT_EQ(dlg->ProgressPane().GetState(), CSendInfoDlg::kFailed);
    EXPECT_TRUE(dlg->ProgressPane().IsRetryShown());
    EXPECT_EQ(N(dlg->CancelButton().GetWindowText()), "Close");

    dlg->PostMessage(WM_TRANSFER_RETRY, 0, 0);
    ASSERT_TRUE(Run([&] { return dlg->ProgressPane().GetState() == CSendInfoDlg::kCompleted; }, 60000));
    EXPECT_FALSE(dlg->IsDestroyed());
    EXPECT_EQ(N(dlg->StatusLine().GetWindowText()), "Sent your log files");
    std::vector<std::string> names;
    for (const Upload& u : Uploads())
        names.push_back(NameOf(u));
    EXPECT_EQ(names, (std::vector<std::string>{"a.vlmlog", "b.vlmlog", "a.vlmlog", "b.vlmlog"}));
    dlg->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(dlg->IsDestroyed());
    EXPECT_TRUE(dialogs.boxes.empty()) << "completed: no question";
}

// Closing while the second of three files goes up asks with "No" focused; No keeps sending. A No to
// a close from a double click on the caption icon leaves the closing mark: the next close asks
// nothing. Enter closes nothing; signed out, closing asks nothing.
TEST_P(SendLogs, ClosingAsksWhileSendingAndTheDoubleClickMarkClosesWithoutAsking)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    MakeLog("a.vlmlog", 100, At(3));
    MakeLog("b.vlmlog", 100, At(2));
    MakeLog("c.qoslog", 100, At(1));
    auto dlg = Open();
    dialogs.boxAnswer = IDNO;
    // Run stops between events: the second request is out, its reply not taken yet.
    ASSERT_TRUE(Run([&] { return dlg->GetCurrentIndex() == 1; }, 60000));
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    EXPECT_FALSE(dlg->IsDestroyed()) << "Enter";
    dlg->SendMessage(WM_CLOSE, 0, 0);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, kMsgBoxYesNo);
    EXPECT_EQ(N(dialogs.boxes[0].caption), "Sending log files");
    EXPECT_EQ(N(dialogs.boxes[0].text), "Are you sure you want to cancel sending?");
    EXPECT_EQ(dialogs.boxes[0].defaultButton, 2);
    EXPECT_EQ(dialogs.boxes[0].parent, dlg->GetSafeHwnd());
    EXPECT_FALSE(dlg->IsDestroyed());

    ASSERT_TRUE(Run([&] { return dlg->GetCurrentIndex() == 2; }, 60000)) << "No keeps sending";
    // The caption icon's double click: asked, No, and the mark stays.
    POINT icon{-1, -1};
    for (int y = 0; y < 26 && icon.x < 0; ++y)
        for (int x = 0; x < 60 && icon.x < 0; ++x)
            if (dlg->HitTestCaption(POINT{x, y}) == kCapIcon)
                icon = POINT{x, y};
    ASSERT_GE(icon.x, 0);
    dlg->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(icon.x, icon.y));
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_FALSE(dlg->IsDestroyed());
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_TRANSFER_CANCEL, 0), 0);
    EXPECT_TRUE(dlg->IsDestroyed()) << "the closing mark: no second question";
    EXPECT_EQ(dialogs.boxes.size(), 2u);

    // Signed out: no question while sending.
    host.signedIn = false;
    auto other = Open();
    ASSERT_LT(other->GetCurrentIndex(), other->GetFileCount());
    other->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(other->IsDestroyed());
    EXPECT_EQ(dialogs.boxes.size(), 2u);
}

// Files without bytes: nothing found and nothing sent, the plural header for two files; the call
// notice follows the call traffic.
TEST_P(SendLogs, EmptyFilesAreNoLogsAndNothingIsSent)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    MakeLog("a.vlmlog", 0, At(2));
    MakeLog("b.qoslog", 0, At(1));
    auto dlg = Open();
    EXPECT_EQ(dlg->GetFileCount(), 2u);
    EXPECT_EQ(N(dlg->GetTitle()), "Sending 2 log files (" + N(FormatFileSize(0)) + ")");
    EXPECT_EQ(dlg->ProgressPane().GetState(), CSendInfoDlg::kNoLogs);
    EXPECT_TRUE(dlg->IsStopped());
    EXPECT_FALSE(dlg->AutoCloseBox().isVisible());
    EXPECT_FALSE(dlg->StatusLine().isVisible());
    EXPECT_EQ(N(dlg->CancelButton().GetWindowText()), "Close");
    WorkerBarrier();
    EXPECT_FALSE(fs::exists(record)) << "no request";

    CGuiNotifier::NotifyTrafficChanged(true);
    EXPECT_TRUE(dlg->CallNote().isVisible());
    // The picture: the notice's own background under its text.
    const QImage shot = dlg->grab().toImage();
    EXPECT_TRUE(skintest::AnyNear(shot, dlg->CallNote().geometry(), QColor(238, 243, 247), 2));
    CGuiNotifier::NotifyTrafficChanged(false);
    EXPECT_FALSE(dlg->CallNote().isVisible());
    dlg->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(dlg->IsDestroyed());
    EXPECT_TRUE(dialogs.boxes.empty());
}

// With logging on, the window closes the current log file while it lists the files and a new one
// begins: the closed one (the only file, so the singular header) goes up, the new one stays.
TEST_P(SendLogs, ListingTheFilesBeginsANewLogFile)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    {
        CRegSettings s;
        ASSERT_TRUE(s.OpenKey(HKEY_CURRENT_USER, win::Utf8ToUtf16(kLogEnableKey).c_str(), true, KEY_ALL_ACCESS));
        ASSERT_TRUE(s.WriteString(win::Utf8ToUtf16(kLogEnableValue).c_str(), win::Utf8ToUtf16(kLogEnableMarker)));
    }
    LogInit();
    ASSERT_TRUE(IsLogActive());
    LogWrite(LOG_SITE("gdgs", LOG_INFO), u"before the window");
    auto listLogs = [&] {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(logs))
            if (e.path().extension() == ".vlmlog")
                out.insert(e.path().filename().string());
        return out;
    };
    auto dlg = Open();
    // Logging goes on into a file of its own (made with its first record).
    LogWrite(LOG_SITE("gdgs", LOG_INFO), u"after the window opened");
    LogShutdown();
    const std::set<std::string> after = listLogs();
    ASSERT_EQ(dlg->GetFileCount(), 1u);
    const std::string sent = N(dlg->GetLogFiles()[0].name);
    EXPECT_EQ(N(dlg->GetTitle()), "Sending 1 log file (" + N(dlg->GetTotalSizeText()) + ")");
    EXPECT_EQ(after.size(), 2u) << "the listed file and a new one";
    EXPECT_EQ(after.count(sent), 1u);
    ASSERT_TRUE(Run([&] { return !host.moduleClosings.empty(); }, 60000));
    ASSERT_EQ(Uploads().size(), 1u);
    EXPECT_EQ(NameOf(Uploads()[0]), sent);
}

INSTANTIATE_TEST_SUITE_P(Qt, SendLogs, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace

} // namespace send_logs_dlg_tests
