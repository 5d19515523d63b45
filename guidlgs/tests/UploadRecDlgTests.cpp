// The recording upload window against the SOAP stand-in's Messages service (real requests over
// nginx's TLS, in a network namespace of the test's own), which keeps every part at its offset: after
// a pause, a resume, a retry and a double start the service's copy is the recording byte for byte.
#include "guidlgs/UploadRecDlg.h"

#include "guidlgs/UploadBrowserDlg.h"
#include "guidlgs/tests/DirectoryUsers.h"
#include "guidlgs/tests/DocumentComplete.h"
#include "model/AppHelpers.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"

#include <QFileSystemWatcher>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace upload_rec_dlg_tests {

namespace {

namespace fs = std::filesystem;
using win::ui::GuiLoopKind;
using Entry = hist::CVCLRMgrEntry;

using velmo_test::N;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Every event the main window's subject hands on.
struct StatusObserver : CObserver {
    void OnNotify(CEvtBase* event) override
    {
        if (event && event->GetType() == hist::CEvt_VCLR_STATUS::kType) {
            const auto* s = static_cast<const hist::CEvt_VCLR_STATUS*>(event);
            seen.emplace_back(s->m_Status, N(s->m_Text));
        }
    }
    std::vector<std::pair<WORD, std::string>> seen;
};

// The part arithmetic: a tenth of the recording within 100 KiB..1 MiB, the index in whole parts.
TEST(UploadRecParts, PartSizeCountIndexAndLengthFollowTheRecordingSize)
{
    const struct {
        DWORD size, offset;
        CUploadRecDlg::Part want;
    } cases[] = {
        {500000, 0, {102400, 5, 0, 102400}},
        {500000, 409600, {102400, 5, 4, 90400}}, // the last of five
        {500000, 250000, {102400, 5, 2, 102400}}, // the service's size off the part grid
        {5000000, 0, {500000, 10, 0, 500000}},
        {5000000, 4500000, {500000, 10, 9, 500000}},
        {20000000, 0, {1048576, 20, 0, 1048576}},
        {20000000, 19 * 1048576, {1048576, 20, 19, 77056}},
        {100000000, 60000000, {1048576, 96, 57, 1048576}},
        {1024009, 1024000, {102400, 11, 10, 9}}, // ten parts and one of the last bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " at " + std::to_string(c.offset));
        const CUploadRecDlg::Part p = CUploadRecDlg::ComputePart(c.size, c.offset);
        EXPECT_EQ(p.size, c.want.size);
        EXPECT_EQ(p.count, c.want.count);
        EXPECT_EQ(p.index, c.want.index);
        EXPECT_EQ(p.length, c.want.length);
    }
}

class RecordingUpload : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.signedIn = true;
        host.userById = guidlgs_tests::DirectoryUserById;
        host.subject = &subject;
        subject.Attach(&observer);
        CGlobalParams::GetInstance()->m_bShowYouTube = 0;
        // A recorded-files folder of the test's own (the default one is the user's documents).
        ASSERT_TRUE(WriteFolderSetting(kFolderSettingRecorded, win::Utf8ToUtf16(recordings.Path())));
        folder = N(GetRecordedFilesFolder(true));
        ASSERT_EQ(folder.rfind(recordings.Path(), 0), 0u) << folder;
        // The history scans the folder when it is made: made first and held, it leaves the test's
        // files alone.
        hist::GetVCLRMgr()->AddHolder();
    }
    void TearDown() override
    {
        service.WriteFile("release-vodpart", "");
        watcher.reset();
        subject.Detach(&observer);
        CGlobalParams::ReleaseInstance();
        if (hist::CVCLRMgr::HasInstance())
            hist::GetVCLRMgr()->DropHolder();
        hist::CVCLRMgr::ReleaseHistoryMgr();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }

    // `locations`: what nginx serves itself besides the service.
    void StartService(const std::string& locations = {})
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{
            SOAPUtils::FindSoapMethod("Messages::CInput_QueryUploadVodPart"),
            SOAPUtils::FindSoapMethod("Messages::CInput_UploadVodPart")};
        std::string json = soap_tests::CatalogueJson(rows, {});
        json.replace(json.rfind('}'), 1, ",\"vodparts\":{\"WM010\":\"query\",\"WM009\":\"part\"}}");
        // The service's log wakes the loop when it grows, so that a wait for a line sees it at once.
        service.WriteFile("vod.log", "");
        watcher = std::make_unique<QFileSystemWatcher>(QStringList{QString::fromStdString(service.Path() + "/vod.log")});
        QObject::connect(watcher.get(), &QFileSystemWatcher::fileChanged, [] {});
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, {}, locations));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    // Empties the service's log (kept as the same file, so that it stays watched).
    void ClearLog() { std::ofstream(service.Path() + "/vod.log", std::ios::trunc).close(); }

    // A recorded call: an FLV of noisy test pictures (some 900 KB, so ten parts) that ffprobe reads,
    // with two participants.
    Entry* MakeRecording(const std::string& name, const std::string& fileId)
    {
        const std::string path = folder + "/" + name + ".flv";
        const testsupport::ToolRun made = testsupport::RunTool(
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25,noise=alls=40:allf=t",
             "-c:v", "flv", "-q:v", "4", path});
        EXPECT_EQ(made.status, 0) << made.err;
        return AddEntry(name, fileId, static_cast<DWORD>(fs::file_size(path)));
    }
    // An entry for a file of `size` bytes (made sparse when it is not there).
    Entry* AddEntry(const std::string& name, const std::string& fileId, DWORD size)
    {
        const std::string path = folder + "/" + name + ".flv";
        if (!fs::exists(path)) {
            std::ofstream(path, std::ios::binary).close();
            fs::resize_file(path, size);
        }
        hist::GetVCLRMgr()->m_bNeedsServerRefresh = false;
        Entry* e = hist::GetVCLRMgr()->AddEntry();
        e->m_sName = win::Utf8ToUtf16(name);
        e->m_sFileId = win::Utf8ToUtf16(fileId);
        e->m_nSize = size;
        e->m_ftTime = 133000000000000000ULL;
        e->m_nDuration = 4;
        int created = 0;
        for (const char16_t* id : {u"bob@velmo.com", u"carol@velmo.com"}) {
            CObjPtr<CGUIUser> u = GetOrCreateUser(id, created, true);
            e->m_pUsers->SetAt(u->GetUserName(), u);
        }
        return e;
    }
    std::unique_ptr<CUploadRecDlg> Open(Entry* e, bool start, const std::u16string& name = u"",
                                        bool youTube = false)
    {
        auto dlg = std::make_unique<CUploadRecDlg>(e, start, name, youTube);
        EXPECT_TRUE(dlg->Create());
        return dlg;
    }

    std::vector<std::string> Log() const { return Lines(ReadAll(service.Path() + "/vod.log")); }
    bool Logged(const std::string& line) const
    {
        const std::vector<std::string> log = Log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // The "part" lines: index and offset.
    std::vector<std::pair<int, long>> Parts() const
    {
        std::vector<std::pair<int, long>> out;
        for (const std::string& l : Log())
            if (l.rfind("part ", 0) == 0) {
                std::istringstream in(l.substr(5));
                int index = 0;
                long offset = 0;
                in >> index >> offset;
                out.emplace_back(index, offset);
            }
        return out;
    }
    std::string Copy(const std::string& fileId) const { return ReadAll(service.Path() + "/vod/" + fileId); }
    std::string Recording(const std::string& name) const { return ReadAll(folder + "/" + name + ".flv"); }
    // The service's copy is the recording, byte for byte (compared without printing either).
    ::testing::AssertionResult SameBytes(const std::string& fileId, const std::string& name) const
    {
        const std::string copy = Copy(fileId), recording = Recording(name);
        if (copy == recording)
            return ::testing::AssertionSuccess();
        size_t at = 0;
        while (at < copy.size() && at < recording.size() && copy[at] == recording[at])
            ++at;
        return ::testing::AssertionFailure() << "copy of " << copy.size() << " bytes, recording of " << recording.size()
                                             << ", first difference at " << at;
    }
    bool Finished(CUploadRecDlg& dlg)
    {
        return Run([&] { return dlg.GetState() == CUploadRecDlg::kCompleted || dlg.GetState() == CUploadRecDlg::kFailed; },
                   120000);
    }

    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost dialogs;
    CSubject subject;
    StatusObserver observer;
    std::string folder;
    testsupport::TempFolder service{"velmo-vod"};
    testsupport::TempFolder recordings{"velmo-recordings"};
    std::unique_ptr<QFileSystemWatcher> watcher;
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
};

// A failed part stops the run with "Retry" (entry state 9); Retry asks the service again and goes on
// from what it holds. The finished upload marks the entry published (0 with the refresh flag), tells
// the main window "uploaded", and the service's copy is the recording, which ffprobe reads.
TEST_P(RecordingUpload, RetryAfterAFailedPartResumesAndTheCopyIsTheRecording)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    Entry* e = MakeRecording("call one", "rec-1.flv");
    ASSERT_GT(e->m_nSize, 3u * 102400u) << "enough for several parts";
    service.WriteFile("fail-vodpart", "1");
    auto dlg = Open(e, true, u"Published call");
    EXPECT_EQ(N(e->m_sTitle), "Published call") << "the start flag keeps the given name";
    ASSERT_TRUE(Finished(*dlg)) << ReadAll(service.Path() + "/stand_in.log");
    EXPECT_EQ(dlg->GetState(), CUploadRecDlg::kFailed);
    EXPECT_EQ(e->m_nStatus, Entry::kStatusUploadStopped);
    EXPECT_EQ(N(dlg->GetPauseText()), "Retry");
    EXPECT_TRUE(dlg->IsServiceUploadActive());
    EXPECT_EQ(dlg->GetOffset(), CUploadRecDlg::ComputePart(e->m_nSize, 0).length);

    dlg->SendMessage(WM_COMMAND, IDC_UPLOADREC_PAUSE, 0);
    ASSERT_TRUE(Finished(*dlg)) << ReadAll(service.Path() + "/stand_in.log");
    ASSERT_EQ(dlg->GetState(), CUploadRecDlg::kCompleted) << ReadAll(service.Path() + "/vod.log");
    EXPECT_FALSE(dlg->IsServiceUploadActive());
    EXPECT_TRUE(dlg->PauseButton().isHidden());
    EXPECT_EQ(e->m_nStatus, Entry::kStatusConverted) << "published, then a local recording again";
    EXPECT_TRUE(hist::GetVCLRMgr()->m_bNeedsServerRefresh);
    EXPECT_EQ(observer.seen, (std::vector<std::pair<WORD, std::string>>{{5, "rec-1.flv"}}));

    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "query rec-1.flv");
    EXPECT_EQ(log[2], "fail 1");
    EXPECT_EQ(log[3], "query rec-1.flv");
    const CUploadRecDlg::Part first = CUploadRecDlg::ComputePart(e->m_nSize, 0);
    const std::vector<std::pair<int, long>> parts = Parts();
    ASSERT_EQ(parts.size(), first.count);
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].first, static_cast<int>(i));
        EXPECT_EQ(parts[i].second, static_cast<long>(i * first.size));
    }
    // Every field of a part, in the service's terms.
    const std::string total = std::to_string(first.count);
    EXPECT_EQ(log[1], "part 0 0 " + std::to_string(first.size) + " 133000000000000000 4 " +
                          std::to_string(e->m_nSize) + " " + total + " Published call|bob@velmo.com;carol@velmo.com");
    ASSERT_TRUE(SameBytes("rec-1.flv", "call one"));
    const testsupport::ToolRun probe = testsupport::RunTool(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", service.Path() + "/vod/rec-1.flv"});
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, "flv1\n");

    // Completed with no video-site upload running: closing asks nothing.
    dlg->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(dlg->IsDestroyed());
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(host.moduleClosings, (std::vector<std::pair<int, LPARAM>>{{41, reinterpret_cast<LPARAM>(dlg.get())}}));
}

// Pause while a part is in flight: its reply is dropped (entry state 10, "Resume"); the service
// stores that part meanwhile, so Resume's query continues after it. A second start in a row acts only
// on the second query's reply. Both runs end with the recording's bytes on the service.
TEST_P(RecordingUpload, PauseResumeAndDoubleStartContinueFromTheServicesSize)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    Entry* e = MakeRecording("paused", "rec-2");
    service.WriteFile("hold-vodpart", "1");
    auto dlg = Open(e, false);
    EXPECT_EQ(dlg->GetState(), CUploadRecDlg::kReady);
    dlg->NameEdit().SetWindowText(u"  My call  ");
    dlg->SendMessage(WM_COMMAND, IDC_UPLOADREC_UPLOAD, 0);
    EXPECT_EQ(N(e->m_sTitle), "My call");
    EXPECT_EQ(e->m_nStatus, Entry::kStatusUploading);
    EXPECT_EQ(dlg->GetState(), CUploadRecDlg::kUploading);
    EXPECT_TRUE(dlg->NameEdit().isHidden());
    EXPECT_TRUE(dlg->UploadButton().isHidden());
    ASSERT_TRUE(Run([&] { return Logged("hold 1"); }, 60000)) << ReadAll(service.Path() + "/stand_in.log");

    dlg->SendMessage(WM_COMMAND, IDC_UPLOADREC_PAUSE, 0);
    EXPECT_EQ(dlg->GetState(), CUploadRecDlg::kPaused);
    EXPECT_EQ(e->m_nStatus, Entry::kStatusUploaded);
    EXPECT_EQ(N(dlg->GetPauseText()), "Resume");
    fs::remove(service.Path() + "/hold-vodpart");
    service.WriteFile("release-vodpart", "");
    ASSERT_TRUE(Run([&] { return Parts().size() == 2; }, 60000));
    WorkerBarrier();
    EXPECT_EQ(dlg->GetState(), CUploadRecDlg::kPaused) << "the held part's reply is dropped";

    dlg->SendMessage(WM_COMMAND, IDC_UPLOADREC_PAUSE, 0);
    ASSERT_TRUE(Finished(*dlg)) << ReadAll(service.Path() + "/stand_in.log");
    ASSERT_EQ(dlg->GetState(), CUploadRecDlg::kCompleted) << ReadAll(service.Path() + "/vod.log");
    const std::vector<std::pair<int, long>> parts = Parts();
    ASSERT_GE(parts.size(), 3u);
    EXPECT_EQ(parts[2].first, 2) << "resumed after the part the service stored";
    EXPECT_TRUE(SameBytes("rec-2", "paused"));

    // The same recording again, started twice in a row: one run's parts, in order, once each.
    fs::remove(service.Path() + "/vod/rec-2");
    ClearLog();
    dlg->StartUpload();
    dlg->StartUpload();
    ASSERT_TRUE(Finished(*dlg));
    ASSERT_EQ(dlg->GetState(), CUploadRecDlg::kCompleted);
    const std::vector<std::string> log = Log();
    // The first query may be dropped before it goes out; its reply never counts.
    const auto queries = std::count(log.begin(), log.end(), "query rec-2");
    EXPECT_TRUE(queries == 1 || queries == 2) << queries;
    const std::vector<std::pair<int, long>> again = Parts();
    ASSERT_EQ(again.size(), CUploadRecDlg::ComputePart(e->m_nSize, 0).count);
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i].first, static_cast<int>(i));
    EXPECT_TRUE(SameBytes("rec-2", "paused"));
    EXPECT_EQ(observer.seen.size(), 2u);
}

// What the service says it holds decides where a run starts: 250,000 of 500,000 bytes starts at part 2;
// an empty size at 0; the whole size or more completes without a part; a reply without a size fails.
TEST_P(RecordingUpload, TheServicesSizeDecidesWhereTheRunStarts)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    const struct {
        const char* size;
        const char* firstPart; // the first part's index, offset and length; empty: no part
        int state;
        int status;
    } cases[] = {
        {"250000", "2 250000 102400", CUploadRecDlg::kCompleted, Entry::kStatusConverted},
        {"", "0 0 102400", CUploadRecDlg::kCompleted, Entry::kStatusConverted},
        {"500000", "", CUploadRecDlg::kCompleted, Entry::kStatusConverted},
        {"9000000", "", CUploadRecDlg::kCompleted, Entry::kStatusConverted},
        {"none", "", CUploadRecDlg::kFailed, Entry::kStatusUploadStopped},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string id = "size-" + std::to_string(++n);
        ClearLog();
        service.WriteFile("vod-size", c.size);
        Entry* e = AddEntry(id, id, 500000);
        auto dlg = Open(e, true);
        ASSERT_TRUE(Finished(*dlg)) << ReadAll(service.Path() + "/stand_in.log");
        EXPECT_EQ(dlg->GetState(), c.state);
        EXPECT_EQ(e->m_nStatus, c.status);
        const std::vector<std::string> log = Log();
        if (*c.firstPart) {
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(log[1].rfind(std::string("part ") + c.firstPart + " ", 0), 0u) << log[1];
        } else {
            EXPECT_EQ(log.size(), 1u) << "no part is sent";
        }
    }
}

// A 100,000,000-byte recording of which the service holds 60,000,000: the bar, the entry's percentage
// and the text all say 60 while the next part is under way; a total of 0 changes nothing.
TEST_P(RecordingUpload, ProgressCountsTheServicesBytesAndThePartsShare)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    service.WriteFile("vod-size", "60000000");
    service.WriteFile("hold-vodpart", "57");
    Entry* e = AddEntry("large", "rec-large", 100000000);
    auto dlg = Open(e, true);
    ASSERT_TRUE(Run([&] { return dlg->GetOffset() == 60000000u; }, 60000));
    EXPECT_EQ(dlg->GetPartIndex(), 57u);
    EXPECT_EQ(dlg->GetPartLength(), 1048576u);
    // (The part's own progress may have arrived meanwhile: a total of 0 leaves whatever it showed.)
    const std::u16string before = dlg->GetServicePercent();
    const int barBefore = dlg->ServiceBar().GetPos();
    dlg->OnProgress(0, 0);
    EXPECT_EQ(dlg->GetServicePercent(), before) << "nothing known yet";
    EXPECT_EQ(dlg->ServiceBar().GetPos(), barBefore);
    dlg->OnProgress(0, 4000);
    EXPECT_EQ(dlg->ServiceBar().GetPos(), 60);
    EXPECT_EQ(e->m_nProgress, 60u);
    EXPECT_EQ(N(dlg->GetServicePercent()), "60% completed");
    dlg->OnProgress(4000, 4000);
    EXPECT_EQ(N(dlg->GetServicePercent()), "61% completed");
    EXPECT_EQ(e->m_nProgress, 61u);
    dlg->Pause();
}

// Closing: signed out it asks nothing; while uploading it asks, No keeps the window, Yes makes the
// recording local again and closes. An empty or blank name is refused with a box.
TEST_P(RecordingUpload, ClosingAndTheNameAskAsTheStateRequires)
{
    // Nothing listens in the test's own namespace: the query's failure never arrives while the
    // loop does not run.
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    UseLoopbackEndpoints(service.Path() + "/no-ca.pem");
    Entry* e = AddEntry("ask", "rec-ask", 1000);
    {
        auto dlg = Open(e, false);
        dlg->NameEdit().SetWindowText(u"   ");
        dlg->SendMessage(WM_COMMAND, IDC_UPLOADREC_UPLOAD, 0);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, kMsgBoxOk);
        EXPECT_EQ(N(dialogs.boxes[0].caption), "Upload file");
        EXPECT_EQ(N(dialogs.boxes[0].text), "The file name cannot be empty.");
        EXPECT_EQ(dlg->GetState(), CUploadRecDlg::kReady);
        EXPECT_EQ(e->m_nStatus, Entry::kStatusConverted);

        // The run's query is never answered here (no service): the window stays uploading.
        dlg->NameEdit().SetWindowText(u"named");
        dlg->SendMessage(WM_COMMAND, IDC_UPLOADREC_UPLOAD, 0);
        ASSERT_EQ(dlg->GetState(), CUploadRecDlg::kUploading);
        dialogs.boxAnswer = IDNO;
        dlg->SendMessage(WM_CLOSE, 0, 0);
        ASSERT_EQ(dialogs.boxes.size(), 2u);
        EXPECT_EQ(dialogs.boxes[1].kind, kMsgBoxYesNo);
        EXPECT_EQ(N(dialogs.boxes[1].caption), "Uploading recorded file");
        EXPECT_EQ(N(dialogs.boxes[1].text), "Are you sure you want to cancel the upload?");
        EXPECT_FALSE(dlg->IsDestroyed());
        EXPECT_EQ(e->m_nStatus, Entry::kStatusUploading);
        dialogs.boxAnswer = IDYES;
        dlg->SendMessage(WM_CLOSE, 0, 0);
        EXPECT_TRUE(dlg->IsDestroyed());
        EXPECT_EQ(e->m_nStatus, Entry::kStatusConverted);
    }
    {
        host.signedIn = false;
        auto dlg = Open(e, true);
        ASSERT_EQ(dlg->GetState(), CUploadRecDlg::kUploading);
        dlg->SendMessage(WM_CLOSE, 0, 0);
        EXPECT_TRUE(dlg->IsDestroyed()) << "signed out: no question";
    }
    EXPECT_EQ(dialogs.boxes.size(), 3u) << "the name, then No and Yes while uploading";
    EXPECT_EQ(host.moduleClosings.size(), 2u);
}

// The face: the blue title strip over a white body; in the video-site mode the name edit and the
// Upload button stay hidden, the window is in its completed state and the page gets the recording.
TEST_P(RecordingUpload, ReadyAndVideoSiteFacesShowTheirParts)
{
    Entry* e = AddEntry("face", "rec-face", 1000);
    {
        auto dlg = Open(e, false);
        dlg->show();
        ASSERT_TRUE(Run([&] { return dlg->isVisible(); }));
        EXPECT_EQ(dlg->width(), CUploadRecDlg::kWidth + 2 * dlg->m_nFrameWidth);
        const QImage shot = dlg->grab().toImage();
        RECT body;
        dlg->GetBodyRect(&body);
        const QMargins in = dlg->NonClientInsets();
        auto at = [&](int x, int y) { return shot.pixelColor(in.left() + body.left + x, in.top() + body.top + y); };
        EXPECT_EQ(at(2, 2), QColor(0xFF, 0xA6, 0x00)) << "title strip 0x00A6FF";
        EXPECT_EQ(at(2, 25), QColor(0xCC, 0x85, 0x00)) << "its line 0x0085CC";
        EXPECT_EQ(at(300, 110), QColor(0xFF, 0xFF, 0xFF)) << "white body";
        EXPECT_FALSE(dlg->NameEdit().isHidden());
        EXPECT_FALSE(dlg->UploadButton().isHidden());
        EXPECT_EQ(N(dlg->NameEdit().GetWindowText()), "face");
        EXPECT_TRUE(dlg->CallNote().isHidden());

        // A call's traffic grows the window by the call note's row and shows the note; its end
        // takes both back.
        const int height = dlg->height();
        CGuiNotifier::NotifyTrafficChanged(true);
        EXPECT_EQ(dlg->height(), height + CUploadRecDlg::kCallNoteHeight);
        EXPECT_FALSE(dlg->CallNote().isHidden());
        CGuiNotifier::NotifyTrafficChanged(false);
        EXPECT_EQ(dlg->height(), height);
        EXPECT_TRUE(dlg->CallNote().isHidden());

        // A recording of 4 GiB is beyond 32-bit offsets, a missing one cannot be opened: nothing is
        // sent and nothing changes.
        fs::resize_file(folder + "/face.flv", 1ull << 32);
        EXPECT_ANY_THROW(dlg->StartUpload());
        fs::remove(folder + "/face.flv");
        EXPECT_ANY_THROW(dlg->StartUpload());
        EXPECT_EQ(dlg->GetState(), CUploadRecDlg::kReady);
        EXPECT_EQ(e->m_nStatus, Entry::kStatusConverted);
    }
    {
        auto dlg = Open(e, false, u"", true);
        EXPECT_TRUE(dlg->IsYouTubeMode());
        EXPECT_EQ(dlg->GetState(), CUploadRecDlg::kCompleted);
        EXPECT_TRUE(dlg->IsYouTubeRunning());
        EXPECT_TRUE(dlg->NameEdit().isHidden());
        EXPECT_TRUE(dlg->UploadButton().isHidden());
        ASSERT_NE(dlg->UploadPage(), nullptr);
        EXPECT_EQ(dlg->UploadPage()->GetUploadFile(), e->GetFilePath());

        // The page's notifications drive the video-site row.
        dlg->SendMessage(WM_HTTPUPLOADFILE, kUploadProgress, 500);
        EXPECT_EQ(N(dlg->GetYouTubePercent()), "50% completed");
        EXPECT_EQ(dlg->YouTubeBar().GetPos(), 500);
        dlg->SendMessage(WM_HTTPUPLOADFILE, kUploadProgress, 2500);
        EXPECT_EQ(N(dlg->GetYouTubePercent()), "100% completed") << "held to the recording's size";
        dlg->SendMessage(WM_HTTPUPLOADFILE, kUploadFailed, 500);
        EXPECT_TRUE(dlg->IsYouTubeFailed());
        EXPECT_FALSE(dlg->IsYouTubeRunning());
        dlg->SendMessage(WM_HTTPUPLOADFILE, kUploadStarted, 1400);
        EXPECT_TRUE(dlg->IsYouTubeRunning());
        dlg->SendMessage(WM_HTTPUPLOADFILE, kUploadFinished, 0);
        EXPECT_TRUE(dlg->IsYouTubeCompleted());
        EXPECT_FALSE(dlg->IsYouTubeFailed() || dlg->IsYouTubeRunning());
        // Completed, and no video-site upload running: closing asks nothing.
        dlg->SendMessage(WM_CLOSE, 0, 0);
        EXPECT_TRUE(dlg->IsDestroyed());
        EXPECT_TRUE(dialogs.boxes.empty());
    }
}

// The upload page's address carries the account's password: a share link that is not https gives no
// page address, so nothing is loaded; an https link loads the gateway page (nginx) with the sign-in.
TEST_P(RecordingUpload, TheUploadPageIsLoadedOnlyFromAnHttpsAddress)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService("location /yt/ { default_type text/html; }");
    fs::create_directories(nginx.Dir() + "/www/yt");
    std::ofstream(nginx.Dir() + "/www/yt/gateway.html")
        << "<html><head><script>function state() { return document.readyState; }</script></head>"
           "<body>gateway</body></html>";
    Entry* e = AddEntry("page", "rec-page", 1000);
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_YouTube.m_sLink = u"http://127.0.0.1/yt/gateway.html";
    {
        auto plain = Open(e, false);
        EXPECT_TRUE(plain->GetPageAddress().empty()) << "the password goes to https pages only";
        ASSERT_NE(plain->UploadPage(), nullptr);
        EXPECT_TRUE(plain->UploadPage()->GetStartAddress().empty());
        plain->DestroyWindow();
    }
    params->m_YouTube.m_sLink = u"HTTPS://127.0.0.1/yt/gateway.html";
    auto dlg = Open(e, false);
    EXPECT_EQ(N(dlg->GetPageAddress()).rfind("HTTPS://127.0.0.1/yt/gateway.html?User=", 0), 0u);
    CUploadBrowserDlg* page = dlg->UploadPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Run(guidlgs_tests::DocumentComplete(*page), 60000));
    EXPECT_FALSE(page->IsFailed());
    EXPECT_EQ(N(page->GetLocationURL()).rfind("https://127.0.0.1/yt/gateway.html?User=", 0), 0u);
    dlg->DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Qt, RecordingUpload, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace

} // namespace upload_rec_dlg_tests
