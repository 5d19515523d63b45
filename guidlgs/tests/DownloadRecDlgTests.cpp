// The recording download window against the SOAP stand-in answering the address request and nginx
// serving the recording with ranges (in a network namespace of the test's own): the parts nginx
// logged, how many were in flight, the file byte for byte, failures that leave no file, the close
// question, and the names the file gets.
#include "guidlgs/DownloadRecDlg.h"

#include "guiutils/tests/MarkupProbes.h"
#include "model/AppHelpers.h"
#include "model/GUIUsers.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "services/MainDlg.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace download_rec_dlg_tests {

namespace {

using win::ui::GuiLoopKind;
namespace fs = std::filesystem;

using velmo_test::N;

using testsupport::ReadTextFile;

// One request of nginx's range log: when it started and ended (seconds), its status and range.
struct Logged {
    double start, end;
    int status;
    std::string range;
};

std::vector<Logged> ReadRangeLog(const std::string& path)
{
    std::vector<Logged> out;
    std::istringstream in(ReadTextFile(path));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        double msec = 0, took = 0;
        Logged l{};
        fields >> msec >> took >> l.status >> l.range;
        l.start = msec - took;
        l.end = msec;
        out.push_back(l);
    }
    return out;
}

// The most requests that were open at one time (start and end times are logged to the millisecond:
// a request that began within 2 ms of another's end does not count as overlapping it).
size_t MostOpen(const std::vector<Logged>& log)
{
    size_t most = 0;
    for (const Logged& a : log) {
        size_t open = 0;
        for (const Logged& b : log)
            if (b.start <= a.start + 0.002 && b.end > a.start + 0.002)
                ++open;
        most = std::max(most, open);
    }
    return most;
}

class RecDownload : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        // The recorded-files folder lies in the test's own documents folder.
        env.Set("XDG_DOCUMENTS_DIR", documents.Path());
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.signedIn = true;
        recorded = N(GetRecordedFilesFolder(true));
    }
    void TearDown() override
    {
        hist::CVCLRMgr::ReleaseHistoryMgr();
        GetSignedInUser()->SetJid(u"");
        WebEngineTest::TearDown();
    }

    // The stand-in answering the address request with the text of "url.xml", and nginx serving the
    // folder "www" under /rec/ (plainly on 127.0.0.4 and over TLS on 127.0.0.1), under /slow/ at 20
    // KiB/s and under /bad/ with a 500 for the range from 262,144. Every ranged request goes to the log.
    void StartService()
    {
        fs::create_directories(service.Path() + "/www");
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Messages::CInput_GetUrlOfFile")};
        std::string json = soap_tests::CatalogueJson(rows, {});
        json.replace(json.rfind('}'), 1, ",\"canned\":{\"WM014\":\"url.xml\"}}");
        const std::string www = service.Path() + "/www/";
        const std::string log = " access_log " + service.Path() + "/ranges.log ranges;";
        const std::string locations =
            " location /rec/ { alias " + www + ";" + log + " }" + " location /slow/ { alias " + www +
            "; limit_rate 20k;" + log + " }" + " location /bad/ { alias " + www + ";" + log +
            " if ($http_range ~ \"^bytes=262144-\") { return 500; } }";
        const std::string format = "  log_format ranges '$msec $request_time $status $http_range';\n";
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, {}, locations, format));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    void AnswerUrl(const std::string& url) { service.WriteFile("url.xml", "<iq r='0'><url>" + url + "</url></iq>"); }

    // A published recording of the store with the file served as `file`.
    hist::CVCLRMgrEntry* Published(const std::string& title, const std::string& fileId, const std::string& bytes,
                                   const std::string& file)
    {
        if (!file.empty())
            service.WriteFile("www/" + file, bytes);
        hist::CVCLRMgrEntry* e = hist::GetVCLRMgr()->AddEntry();
        e->m_nStatus = hist::CVCLRMgrEntry::kStatusOnServer;
        e->m_sTitle = win::Utf8ToUtf16(title);
        e->m_sFileId = win::Utf8ToUtf16(fileId);
        e->m_nSize = static_cast<DWORD>(bytes.size());
        return e;
    }
    std::string Target(const std::u16string& name) const { return recorded + "/" + N(name) + ".flv"; }

    static std::string Bytes(size_t size, int seed)
    {
        std::string out(size, '\0');
        for (size_t i = 0; i < size; ++i)
            out[i] = static_cast<char>((i * 131 + i / 251 + seed) & 0xFF);
        return out;
    }

    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost dialogs;
    testsupport::TempFolder documents{"velmo-documents"};
    testsupport::TempFolder service{"velmo-recdl"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string recorded;
};

} // namespace

// A real FLV (stamped with its file id, as the service keeps them), 1,000,000 bytes and 2,000,000 bytes
// come in parts of 262,144 bytes, up to five at once, each fetched with its range, by address or from
// the web service by path; the file equals the source, the folder scan finds it and the window closes
// itself.
TEST_P(RecDownload, PartsComeInRangesIntoTheFile)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    // The FLV: ffmpeg's test picture, stamped with a file id by the store's own reader.
    const std::string source = service.Path() + "/source.flv";
    const testsupport::ToolRun made = testsupport::RunTool(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "3", "-c:v", "flv1",
         "-b:v", "2M", "-f", "flv", source});
    ASSERT_EQ(made.status, 0) << made.err;
    hist::CVCLRMgrEntry* stamp = hist::GetVCLRMgr()->AddEntry();
    stamp->ReadFlvInfo(win::Utf8ToUtf16(source));
    const std::string flvId = N(stamp->m_sFileId);
    stamp->Remove();
    ASSERT_FALSE(flvId.empty());
    const std::string flv = ReadTextFile(source);
    // The folder already holds the published name and its first numbered variant.
    std::ofstream(recorded + "/name.flv") << "x";
    std::ofstream(recorded + "/name_1.flv") << "y";

    const struct {
        const char* name;
        std::string bytes, file, url, expectName;
        size_t parts, mostAtOnce;
    } cases[] = {
        {"the FLV by address", flv, "rec.flv", "http://127.0.0.4/rec/rec.flv", "name_2",
         (flv.size() + 262143) / 262144, std::min<size_t>(5, (flv.size() + 262143) / 262144)},
        {"1,000,000 bytes by address", Bytes(1000000, 1), "one.bin", "http://127.0.0.4/rec/one.bin", "one", 4, 4},
        {"2,000,000 bytes from the web service", Bytes(2000000, 2), "two.bin", "rec/two.bin", "two", 8, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied, not removed: nginx keeps writing to the file it opened.
        std::ofstream(service.Path() + "/ranges.log", std::ios::trunc);
        AnswerUrl(c.url);
        const std::string title = c.expectName == "name_2" ? "name" : c.expectName;
        hist::CVCLRMgrEntry* entry = Published(title, c.expectName == "name_2" ? flvId : "id." + title, c.bytes, c.file);
        auto dlg = std::make_unique<CDownloadRecDlg>(entry);
        ASSERT_TRUE(dlg->Create());
        const size_t closings = host.moduleClosings.size();
        dlg->StartDownload();
        EXPECT_EQ(entry->m_nStatus, hist::CVCLRMgrEntry::kStatusDownloading);
        EXPECT_EQ(N(dlg->GetFileNameUsed()), c.expectName);
        EXPECT_EQ(N(markup_probes::ShownText(dlg->FileNameLine().GetWindowText()).text),
                  "File name: " + c.expectName + ".flv");
        EXPECT_EQ(N(dlg->GetTitle()), "Downloading recorded file " + N(entry->GetStatusText()));
        ComPtr<recdl::DLoadData> data(dlg->GetData());
        ASSERT_TRUE(data);
        ASSERT_TRUE(Run([&] { return dlg->IsDestroyed(); }, 60000)) << ReadTextFile(service.Path() + "/stand_in.log");
        EXPECT_EQ(data->m_nReceived, c.bytes.size());
        EXPECT_EQ(data->GetPartsStarted(), c.parts);
        EXPECT_EQ(data->GetMostInFlight(), c.mostAtOnce);
        EXPECT_EQ(host.moduleClosings.size(), closings + 1);
        EXPECT_TRUE(dialogs.boxes.empty()) << "a finished download closes without asking";
        EXPECT_EQ(entry->m_nStatus, hist::CVCLRMgrEntry::kStatusOnServer);
        data = nullptr;

        const std::string target = Target(dlg->GetFileNameUsed());
        EXPECT_TRUE(ReadTextFile(target) == c.bytes) << fs::file_size(target) << " bytes";
        const std::vector<Logged> log = ReadRangeLog(service.Path() + "/ranges.log");
        ASSERT_EQ(log.size(), c.parts);
        std::set<std::string> ranges;
        for (const Logged& l : log) {
            EXPECT_EQ(l.status, 206) << l.range;
            ranges.insert(l.range);
        }
        for (size_t i = 0; i < c.parts; ++i) {
            const size_t from = i * 262144, to = std::min(c.bytes.size(), from + 262144) - 1;
            EXPECT_EQ(ranges.count("bytes=" + std::to_string(from) + "-" + std::to_string(to)), 1u) << i;
        }
        EXPECT_LE(MostOpen(log), 5u);
        if (c.bytes == flv) {
            const testsupport::ToolRun probe = testsupport::RunTool(
                {"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0", target});
            EXPECT_EQ(probe.out, "flv\n") << probe.err;
            EXPECT_EQ(N(entry->m_sName), c.expectName) << "the scan found the recording's file";
        }
    }
}

// A part answered 500 ends the download: state 1, "The file could not be downloaded", no file left.
// Closing then asks, unless the main window said first that it may close without asking.
TEST_P(RecDownload, AFailedPartLeavesNoFile)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    AnswerUrl("http://127.0.0.4/bad/bad.bin");
    hist::CVCLRMgrEntry* entry = Published("bad", "bad.id", Bytes(1000000, 3), "bad.bin");
    auto dlg = std::make_unique<CDownloadRecDlg>(entry);
    ASSERT_TRUE(dlg->Create());
    dlg->StartDownload();
    const std::string target = Target(dlg->GetFileNameUsed());
    EXPECT_TRUE(fs::exists(target));
    ASSERT_TRUE(Run([&] { return dlg->GetState() == CDownloadRecDlg::kFailed; }, 60000));
    EXPECT_FALSE(dlg->GetData());
    EXPECT_EQ(N(dlg->ResultLine().GetWindowText()), "The file could not be downloaded");
    EXPECT_TRUE(dlg->ResultLine().isVisible());
    EXPECT_FALSE(dlg->Bar().isVisible());
    EXPECT_EQ(N(dlg->CancelButton().GetWindowText()), "Cancel");
    // The other parts' transfers let their views go on the worker; the file goes with the last one.
    ASSERT_TRUE(Run([&] { return !fs::exists(target); }, 30000));
    EXPECT_EQ(entry->m_nStatus, hist::CVCLRMgrEntry::kStatusDownloading);

    dlg->SendMessage(WM_CLOSE_NO_CONFIRM, 0, 0);
    dlg->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(dlg->IsDestroyed());
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(entry->m_nStatus, hist::CVCLRMgrEntry::kStatusOnServer);
}

// While parts are slowly coming, closing asks "Are you sure you want to cancel the download?": No
// keeps the window and its parts, Yes closes it and the unfinished file goes.
TEST_P(RecDownload, ClosingWhileDownloadingAsks)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    AnswerUrl("http://127.0.0.4/slow/slow.bin");
    hist::CVCLRMgrEntry* entry = Published("slow", "slow.id", Bytes(1000000, 4), "slow.bin");
    auto dlg = std::make_unique<CDownloadRecDlg>(entry);
    ASSERT_TRUE(dlg->Create());
    dlg->StartDownload();
    const std::string target = Target(dlg->GetFileNameUsed());
    ASSERT_TRUE(Run([&] { return dlg->GetData() && dlg->GetData()->GetPartsInFlight() == 4; }, 30000));
    EXPECT_EQ(fs::file_size(target), 1000000u) << "sized at once to the recording";

    dialogs.boxAnswer = IDNO;
    dlg->SendMessage(WM_CLOSE, 0, 0);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(N(dialogs.boxes[0].caption), "Downloading recorded file");
    EXPECT_EQ(N(dialogs.boxes[0].text), "Are you sure you want to cancel the download?");
    EXPECT_FALSE(dlg->IsDestroyed());
    EXPECT_EQ(dlg->GetData()->GetPartsInFlight(), 4u);

    dialogs.boxAnswer = IDYES;
    dlg->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(dlg->IsDestroyed());
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(entry->m_nStatus, hist::CVCLRMgrEntry::kStatusOnServer);
    ASSERT_TRUE(Run([&] { return !fs::exists(target); }, 30000));
}

// The file is named by the published name, then "<name>_<n>" up to 100, then the file id before its
// last "."; a name that is not one plain file name goes straight to the file id, and nothing is made
// outside the folder. The window shows the name as it is, in bold: a name that holds tags turns no
// part of the line red or large.
TEST_P(RecDownload, TheFileTakesTheFirstFreeName)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    std::ofstream(recorded + "/taken.flv") << "x";
    std::ofstream(recorded + "/taken_1.flv") << "x";
    std::ofstream(recorded + "/full.flv") << "x";
    for (int n = 1; n <= 100; ++n)
        std::ofstream(recorded + "/full_" + std::to_string(n) + ".flv") << "x";
    const struct {
        std::string title, fileId, expect;
    } cases[] = {
        {"fresh", "f.id", "fresh"},
        {"taken", "t.id", "taken_2"},
        {"full", "fullid.x", "fullid"},
        {"a/b", "a.b.c", "a.b"},
        {"..", "dots", "dots"},
        {"../up", "up.x", "up"},
        {"back\\slash", "b.flv", "b"},
        // Tags without their closing ones: a file name holds no "/".
        {"<B>x<COLOR$255>y", "tag.1", "<B>x<COLOR$255>y"},
        {"<SIZE$40>z", "tag.2", "<SIZE$40>z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        hist::CVCLRMgrEntry* entry = Published(c.title, c.fileId, "0123456789", "");
        CDownloadRecDlg dlg(entry);
        ASSERT_TRUE(dlg.Create());
        dlg.StartDownload();
        EXPECT_EQ(N(dlg.GetFileNameUsed()), c.expect);
        const std::u16string shown = dlg.GetFileNameUsed() + u".flv";
        markup_probes::ExpectNamedAsTyped(dlg.FileNameLine().GetWindowText(), u"File name: " + shown, shown,
                                          {FW_BOLD, -12, 0}, 380, 40);
        EXPECT_EQ(dlg.GetState(), CDownloadRecDlg::kDownloading);
        const std::string target = Target(dlg.GetFileNameUsed());
        EXPECT_TRUE(fs::exists(target));
        dlg.SendMessage(WM_CLOSE_NO_CONFIRM, 0, 0);
        dlg.SendMessage(WM_CLOSE, 0, 0);
        EXPECT_TRUE(dlg.IsDestroyed());
        EXPECT_FALSE(fs::exists(target)) << "an unfinished download leaves no file";
    }
    EXPECT_FALSE(fs::exists(fs::path(recorded).parent_path() / "up.flv"));
    EXPECT_TRUE(dialogs.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Qt, RecDownload, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace download_rec_dlg_tests
