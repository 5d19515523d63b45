// The receiving window and its rows against the SOAP stand-in's file service (downloads over nginx's
// TLS, in a network namespace of the test's own): offers made by the upload window and by hand arrive
// byte for byte in the received-files folder, failures and cancels leave no partial file, a full disk
// (a small tmpfs in a mount namespace of the test's own) shows the storage box, and "Open" asks first.
#include "guidlgs/DownloadDlg.h"
#include "guidlgs/TransferFileDlg.h"

#include "guidlgs/tests/DirectoryUsers.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "model/AppHelpers.h"
#include "model/FilesMgr.h"
#include "model/FormatFileSize.h"
#include "model/GUIUsers.h"
#include "platform/ui/Screen.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"

#include <QTest>
#include <QTimer>

#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace download_dlg_tests {

namespace {

namespace fs = std::filesystem;
using win::ui::GuiLoopKind;

using velmo_test::N;
using velmo_test::W;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Bytes of `size` whose content tells files apart.
std::string Bytes(size_t size, int seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
    return bytes;
}

struct Offered {
    std::string name, wid;
    ULONGLONG size;
};

class Receiving : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.signedIn = true;
        host.userById = guidlgs_tests::DirectoryUserById;
        // The received files go below a folder of the test's own.
        CRegSettings folders;
        ASSERT_TRUE(folders.OpenSection(u"Folders", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(folders.WriteString(u"Files", W(base.Path())));
        received = base.Path() + "/me/ReceivedFiles";
        int created = 0;
        bob = GetOrCreateUser(u"bob@velmo.com", created, true);
    }
    void TearDown() override
    {
        bob = {};
        hist::CFilesMgr::ReleaseHistoryMgr();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }

    // The file service: uploads are stored in "uploads" and downloads are served from the same folder.
    // Without `downloads` the service answers DownloadFile with an envelope (echoing the request).
    void StartService(bool downloads = true)
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("FileSender::CInput_UploadFile"),
                                                    SOAPUtils::FindSoapMethod("FileSender::CInput_DownloadFile")};
        std::string json = soap_tests::CatalogueJson(rows, {});
        json.replace(json.rfind('}'), 1,
                     std::string(",\"files\":[\"WM001\"]") + (downloads ? ",\"downloads\":[\"WM002\"]" : "") + "}");
        fs::create_directories(service.Path() + "/uploads");
        fs::create_directory_symlink(service.Path() + "/uploads", service.Path() + "/downloads");
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    void Serve(const std::string& wid, const std::string& bytes) { service.WriteFile("uploads/" + wid, bytes); }

    // An offer in the file history as an older history file could hold it (no checks on its names).
    hist::CFilesMgrEntry* ByHand(const std::vector<Offered>& files, const std::u16string& subject = u"")
    {
        hist::DynObjPtr<hist::CFilesMgrEntry> entry = hist::CFilesMgrEntry::Create();
        entry->m_sId = W("offer-" + std::to_string(++offers));
        entry->m_sSubject = subject;
        entry->m_pUser = bob;
        for (const Offered& f : files) {
            entry->m_Files.push_back({f.size, W(f.name), W(f.wid)});
            entry->m_nSize += f.size;
        }
        hist::GetFilesMgr()->AddEntry(entry.Get(), true);
        return entry.Get();
    }
    std::unique_ptr<CDownloadDlg> Open(hist::CFilesMgrEntry* entry)
    {
        auto dlg = std::make_unique<CDownloadDlg>(entry);
        EXPECT_TRUE(dlg->Create());
        return dlg;
    }
    static bool Ended(CDownloadDlg& dlg)
    {
        CDownloadFileScrollDlg& list = dlg.FileList();
        for (size_t i = 0; i < list.GetRowCount(); ++i) {
            const int state = list.GetRow(i)->GetState();
            if (state != CDownloadInfoDlg::kCompleted && state != CDownloadInfoDlg::kFailed)
                return false;
        }
        return true;
    }
    std::string Log() const { return ReadAll(service.Path() + "/stand_in.log"); }
    // The arguments the viewer was started with, once it has written them (empty after 30 s without).
    std::vector<std::string> ViewerArguments(const std::string& out)
    {
        QTimer tick; // another process writes the file, which sends no event: the wait looks again on every tick
        tick.start(10);
        if (!Run([&] { return fs::exists(out); }, 30000))
            return {};
        std::ifstream opened(out);
        std::vector<std::string> lines;
        for (std::string line; std::getline(opened, line);)
            lines.push_back(line);
        return lines;
    }
    // A viewer of the test's own in `bin`, first on PATH, that writes its arguments, one a line, to
    // `out`; it is the desktop's program for plain text.
    void UseViewer(const std::string& bin, const std::string& out)
    {
        fs::create_directories(bin);
        std::ofstream(bin + "/velmo-viewer") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << out
                                             << ".part' && mv '" << out << ".part' '" << out << "'\n";
        fs::permissions(bin + "/velmo-viewer", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        env.Set("PATH", bin + ":" + (path ? path : "/usr/bin:/bin"));
        env.Set("HOME", base.Path());
        env.Set("XDG_DATA_DIRS", base.Path() + "/nosystem");
        fs::create_directories(folder.Path() + "/data/applications");
        fs::create_directories(folder.Path() + "/config");
        std::ofstream(folder.Path() + "/data/applications/velmo-viewer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=velmo-viewer --open %f\n";
        std::ofstream(folder.Path() + "/config/mimeapps.list")
            << "[Default Applications]\ntext/plain=velmo-viewer.desktop\n";
    }
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        if (fs::is_directory(received))
            for (const auto& e : fs::directory_iterator(received))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost dialogs;
    testsupport::TempFolder service{"velmo-receive-service"};
    testsupport::TempFolder base{"velmo-receive"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string received;
    CObjPtr<CGUIUser> bob;
    int offers = 0;
};

struct Notify : CTransferFile_Notify {
    void OnFilesSent(CGUIUsers*, const std::u16string& result) override { text = result; }
    std::u16string text;
};

} // namespace

// Files of 0, 1, 99 bytes and 3 MB go up through the upload window; its offer, taken into the file
// history, opens the receiving window, whose rows bring every file back byte for byte. Then the button
// reads "Close", closing asks nothing and the offer leaves the file history. A file offered by hand arrives
// whole too.
TEST_P(Receiving, AnUploadedOfferArrivesByteForByte)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    testsupport::TempFolder sources{"velmo-receive-sources"};
    const std::vector<std::pair<std::string, size_t>> files{
        {"empty.txt", 0}, {"one.bin", 1}, {"what?.txt", 99}, {"big.dat", 3 * 1024 * 1024}};
    std::string inner;
    size_t total = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string path = sources.WriteFile(files[i].first, Bytes(files[i].second, static_cast<int>(i)));
        inner += "<file path=\"" + path + "\" name=\"" + files[i].first + "\" size_bytes=\"" +
                 std::to_string(files[i].second) + "\"/>";
        total += files[i].second;
    }
    Notify notify;
    {
        CTransferFileDlg upload(W("<send_file><files size_bytes=\"" + std::to_string(total) +
                                  "\" count=\"4\" subj=\"two\nlines\">" + inner +
                                  "</files><users><user jid=\"bob@velmo.com\"/></users></send_file>"));
        upload.SetNotify(&notify);
        ASSERT_TRUE(upload.Create());
        ASSERT_TRUE(Run([&] { return !notify.text.empty(); }, 120000)) << Log();
    }
    hist::CFilesMgrEntry* entry = nullptr;
    ASSERT_TRUE(hist::GetFilesMgr()->AddNew(notify.text, u"me@velmo.com", &entry));
    ASSERT_TRUE(entry);
    const std::u16string id = entry->m_sId;

    std::unique_ptr<CDownloadDlg> dlg = Open(entry);
    EXPECT_TRUE(entry->IsInUse()) << "the open window holds the file history";
    EXPECT_EQ(N(dlg->GetTitle()), "Downloading 4 files (" + N(FormatFileSize(total)) + ")");
    EXPECT_EQ(N(dlg->FolderLabel().GetWindowText()), "Downloading files to:");
    EXPECT_EQ(N(dlg->SenderLine().GetWindowText()), "From: me") << "the uploader offered the files";
    EXPECT_EQ(N(dlg->SubjectLine().GetWindowText()), "Subject: two lines") << "line feeds show as blanks";
    EXPECT_EQ(dlg->GetFolder(), W(received));
    ASSERT_EQ(dlg->FileList().GetRowCount(), 4u);
    EXPECT_EQ(dlg->FileList().GetRow(3)->geometry(), QRect(0, 3 * 37, 380, 37));
    EXPECT_EQ(dlg->FileList().GetArea().bottom - dlg->FileList().GetArea().top, 4 * 37 + 4);

    ASSERT_TRUE(Run([&] { return Ended(*dlg); }, 120000)) << Log();
    // Each row heard its last count before its outcome; a count still on its way would be dropped.
    EXPECT_EQ(dlg->FileList().GetRow(3)->ProgressBar().GetPos(), 100);
    dlg->FileList().GetRow(3)->OnProgress(0, 3 * 1024 * 1024);
    EXPECT_EQ(dlg->FileList().GetRow(3)->ProgressBar().GetPos(), 100) << "a late count leaves the ended row alone";
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].first);
        CDownloadInfoDlg* row = dlg->FileList().GetRow(i);
        EXPECT_EQ(row->GetState(), CDownloadInfoDlg::kCompleted);
        EXPECT_EQ(N(row->GetTargetPath()), received + "/" + files[i].first);
        EXPECT_EQ(ReadAll(received + "/" + files[i].first), ReadAll(sources.Path() + "/" + files[i].first));
        struct stat st {};
        ASSERT_EQ(::stat((received + "/" + files[i].first).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0111, 0u) << "received files are never executable";
    }
    // The bar's percentage counts a total under 100 bytes as 100; the size text shows both sizes.
    {
        CDownloadInfoDlg* row = dlg->FileList().GetRow(2);
        const struct {
            DWORD total, done;
            int pos;
        } steps[] = {{99, 99, 99}, {99, 40, 40}, {0, 0, 0}, {1000, 500, 50}, {3145728, 3145728, 100}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.total);
            row->SetProgress(step.total, step.done);
            EXPECT_EQ(row->ProgressBar().GetPos(), step.pos);
            EXPECT_EQ(row->SizeText().GetWindowText(), FormatFileSize(step.done) + u"/" + FormatFileSize(step.total));
        }
    }
    EXPECT_EQ(dlg->FileList().m_nArrived, 4u);
    EXPECT_EQ(N(dlg->Button().GetWindowText()), "Close");
    CGuiNotifier::NotifyLangChanged();
    EXPECT_EQ(N(dlg->Button().GetWindowText()), "Close") << "after a language change too";

    // What the user sees: the light body with the header picture at its top right, the title in grey,
    // the dividing line, the frame around the list and the dark band along the bottom; the arrived
    // rows' pale green band beside their state line.
    {
        using skintest::Near;
        using skintest::Rgb;
        constexpr int kBodyX = 5, kBodyY = 31, kBodyRight = 423 - 5, kBodyBottom = 318 - 5;
        const QImage face = dlg->grab().toImage();
        EXPECT_TRUE(Near(face.pixel(kBodyX + 20, kBodyY + 45), Rgb(0xF0F0F0)));
        EXPECT_TRUE(Near(face.pixel(kBodyRight - 3, kBodyY + 2), skintest::FrameColour(CDownloadDlg::kHeaderPicture, 0), 3));
        EXPECT_TRUE(skintest::AnyNear(face, QRect(kBodyX + 50, kBodyY + 17, 150, 22), Rgb(0x666666), 30)) << "the title";
        EXPECT_TRUE(Near(face.pixel(kBodyX + 200, kBodyY + 97), Rgb(0xCCCCCC)));
        EXPECT_TRUE(Near(face.pixel(kBodyX + 6, kBodyY + 200), Rgb(0xD3C2A9)));
        EXPECT_TRUE(Near(face.pixel(kBodyX + 20, kBodyBottom - 30), Rgb(0xDBDBDB)));
        EXPECT_TRUE(Near(face.pixel(kBodyX + 20, kBodyBottom - 14), Rgb(0x525252), 8));
    }
    const QImage rows = dlg->FileList().grab().toImage();
    EXPECT_TRUE(skintest::Near(rows.pixel(300, 37 + 20), skintest::Rgb(CDownloadInfoDlg::kCompletedBack), 2));

    dlg->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(dlg->IsDestroyed());
    EXPECT_TRUE(dialogs.boxes.empty()) << "every file arrived: no question";
    EXPECT_EQ(hist::GetFilesMgr()->Find(id), nullptr) << "the offer left the file history";
    ASSERT_FALSE(host.moduleClosings.empty());
    EXPECT_EQ(host.moduleClosings.back(), std::make_pair(CDownloadDlg::kModule, reinterpret_cast<LPARAM>(dlg.get())));
    EXPECT_EQ(FolderNames().size(), 4u) << "arrived files stay";

    const std::string large = Bytes(3 * 1024 * 1024, 9);
    Serve("large.fms", large);
    dlg = Open(ByHand({{"large.bin", "large.fms", large.size()}}));
    EXPECT_EQ(N(dlg->GetTitle()), "Downloading 1 file (" + N(FormatFileSize(large.size())) + ")");
    EXPECT_EQ(N(dlg->FolderLabel().GetWindowText()), "Downloading file to:");
    EXPECT_EQ(N(dlg->SubjectLine().GetWindowText()), "Subject: ") << "no subject";
    // Placed by the work area's size alone.
    const RECT work = win::ui::GetWorkArea();
    EXPECT_EQ(dlg->geometry(), QRect(((work.right - work.left) - 423) / 2, ((work.bottom - work.top) - 318) / 2, 423, 318));
    ASSERT_TRUE(Run([&] { return Ended(*dlg); }, 60000)) << Log();
    EXPECT_EQ(dlg->FileList().GetRow(0)->GetState(), CDownloadInfoDlg::kCompleted);
    EXPECT_TRUE(ReadAll(received + "/large.bin") == large);
    dlg->SendMessage(WM_CLOSE, 0, 0);
}

// A file the service fails ends its row as "Download failed" and leaves nothing; the window keeps
// "Cancel", closes without a question once nothing runs, and the offer stays in the file history.
// A slowed file: closing mid-download asks (No as the default), No keeps it, Yes closes and no partial
// file stays.
TEST_P(Receiving, AFailedFileKeepsTheOfferAndACancelLeavesNoPartialFile)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    Serve("good.fms", Bytes(1000, 1));
    {
        hist::CFilesMgrEntry* entry = ByHand({{"good.txt", "good.fms", 1000}, {"gone.txt", "missing.fms", 500}});
        std::unique_ptr<CDownloadDlg> dlg = Open(entry);
        ASSERT_TRUE(Run([&] { return Ended(*dlg); }, 60000)) << Log();
        EXPECT_EQ(dlg->FileList().GetRow(0)->GetState(), CDownloadInfoDlg::kCompleted);
        CDownloadInfoDlg* failed = dlg->FileList().GetRow(1);
        EXPECT_EQ(failed->GetState(), CDownloadInfoDlg::kFailed);
        EXPECT_EQ(N(failed->StateLine().GetWindowText()), "Download failed");
        EXPECT_EQ(N(dlg->Button().GetWindowText()), "Cancel");
        EXPECT_TRUE(dialogs.boxes.empty()) << "only a full disk shows a box";
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"good.txt"});
        const QImage rows = dlg->FileList().grab().toImage();
        EXPECT_TRUE(skintest::Near(rows.pixel(300, 37 + 20), skintest::Rgb(CDownloadInfoDlg::kFailedBack), 2));
        dlg->SendMessage(WM_CLOSE, 0, 0);
        EXPECT_TRUE(dlg->IsDestroyed());
        EXPECT_TRUE(dialogs.boxes.empty());
        EXPECT_EQ(hist::GetFilesMgr()->Find(entry->m_sId), entry) << "the offer can be opened again";
        EXPECT_FALSE(entry->IsInUse());
    }
    {
        Serve("slow.fms", Bytes(3 * 1024 * 1024, 2));
        service.WriteFile("slow-slow.fms", "");
        hist::CFilesMgrEntry* entry = ByHand({{"slow.bin", "slow.fms", 3 * 1024 * 1024}});
        std::unique_ptr<CDownloadDlg> dlg = Open(entry);
        CDownloadInfoDlg* row = dlg->FileList().GetRow(0);
        const std::string partial = received + "/slow.bin";
        QTimer tick; // the file's size sends no event: the wait looks again on every tick
        tick.start(10);
        ASSERT_TRUE(Run([&] { return fs::exists(partial) && fs::file_size(partial) > 0; }, 60000)) << Log();
        EXPECT_EQ(row->GetState(), CDownloadInfoDlg::kDownloading);
        dialogs.boxAnswer = IDNO;
        dlg->SendMessage(WM_CLOSE, 0, 0);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(N(dialogs.boxes[0].caption), "Download files");
        EXPECT_EQ(N(dialogs.boxes[0].text), "Are you sure you want to cancel the download?");
        EXPECT_EQ(dialogs.boxes[0].defaultButton, 2);
        EXPECT_FALSE(dlg->IsDestroyed());
        dialogs.boxAnswer = IDYES;
        dlg->SendMessage(WM_CLOSE, 0, 0);
        EXPECT_TRUE(dlg->IsDestroyed());
        EXPECT_FALSE(fs::exists(partial)) << "the partial file went with its row";
        EXPECT_EQ(hist::GetFilesMgr()->Find(entry->m_sId), entry);
    }
    {
        // Signed out: closing mid-download asks nothing.
        hist::CFilesMgrEntry* entry = ByHand({{"slow2.bin", "slow.fms", 3 * 1024 * 1024}});
        std::unique_ptr<CDownloadDlg> dlg = Open(entry);
        host.signedIn = false;
        const size_t boxes = dialogs.boxes.size();
        dlg->SendMessage(WM_CLOSE, 0, 0);
        EXPECT_TRUE(dlg->IsDestroyed());
        EXPECT_EQ(dialogs.boxes.size(), boxes);
        host.signedIn = true;
    }
    {
        // Escape closes at once, without the question, and the partial file goes with its row.
        hist::CFilesMgrEntry* entry = ByHand({{"slow3.bin", "slow.fms", 3 * 1024 * 1024}});
        std::unique_ptr<CDownloadDlg> dlg = Open(entry);
        const std::string partial = received + "/slow3.bin";
        QTimer tick; // the file's size sends no event: the wait looks again on every tick
        tick.start(10);
        ASSERT_TRUE(Run([&] { return fs::exists(partial) && fs::file_size(partial) > 0; }, 60000)) << Log();
        const size_t boxes = dialogs.boxes.size();
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        EXPECT_TRUE(dlg->IsDestroyed());
        EXPECT_EQ(dialogs.boxes.size(), boxes);
        EXPECT_FALSE(fs::exists(partial));
    }
    service.WriteFile("release-slow.fms", "");
}

// A row keeps only the whole offered file: a body of another size, or an envelope where the file's
// bytes belong (the service's echo of the request, account attributes included), ends as
// "Download failed" and leaves no file, nor touches a same-named file already there; no envelope byte
// reaches the folder.
class WholeFiles : public Receiving {
protected:
    void Check(bool echo)
    {
        StartService(!echo);
        Serve("short.fms", Bytes(1000, 4));
        Serve("whole.fms", Bytes(300000, 5));
        // A file of the same name from an earlier offer is the user's: a failed download leaves it as it was.
        fs::create_directories(received);
        std::ofstream(received + "/long.bin", std::ios::binary) << "an earlier long.bin";
        hist::CFilesMgrEntry* entry =
            ByHand({{"short.bin", "short.fms", 300000}, {"long.bin", "whole.fms", 1000}, {"whole.bin", "whole.fms", 300000}});
        std::unique_ptr<CDownloadDlg> dlg = Open(entry);
        ASSERT_TRUE(Run([&] { return Ended(*dlg); }, 60000)) << Log();
        EXPECT_EQ(ReadAll(received + "/long.bin"), "an earlier long.bin");
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            CDownloadInfoDlg* row = dlg->FileList().GetRow(i);
            const bool whole = !echo && i == 2;
            EXPECT_EQ(row->GetState(), whole ? CDownloadInfoDlg::kCompleted : CDownloadInfoDlg::kFailed);
            EXPECT_EQ(N(row->StateLine().GetWindowText()), whole ? "Download completed" : "Download failed");
        }
        const std::vector<std::string> kept =
            echo ? std::vector<std::string>{"long.bin"} : std::vector<std::string>{"long.bin", "whole.bin"};
        EXPECT_EQ(FolderNames(), kept);
        if (!echo) {
            EXPECT_TRUE(ReadAll(received + "/whole.bin") == Bytes(300000, 5));
        }
        EXPECT_EQ(dlg->FileList().m_nArrived, echo ? 0u : 1u);
    }
};

TEST_P(WholeFiles, ABodyOfAnotherSizeFails)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    Check(false);
}

TEST_P(WholeFiles, AnEnvelopeInPlaceOfTheFileFails)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    Check(true);
}

// An offered name reaches the folder only as one plain name: "../x" and "a/b" keep their last part,
// control characters become "_", ".." fails without a file; a name a directory holds gets "_1".
TEST_P(Receiving, OfferedNamesBecomeOnePlainNameInTheFolder)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    for (const char* wid : {"w1.fms", "w2.fms", "w3.fms", "w4.fms", "w5.fms"})
        Serve(wid, Bytes(10, wid[1]));
    fs::create_directories(received + "/taken.txt");
    hist::CFilesMgrEntry* entry = ByHand({{"../x", "w1.fms", 10},
                                          {"a/b", "w2.fms", 10},
                                          {"x\ny", "w3.fms", 10},
                                          {"..", "w4.fms", 10},
                                          {"taken.txt", "w5.fms", 10}});
    std::unique_ptr<CDownloadDlg> dlg = Open(entry);
    ASSERT_TRUE(Run([&] { return Ended(*dlg); }, 60000)) << Log();
    const struct {
        int state;
        const char* file; // null: none made
    } expected[] = {{CDownloadInfoDlg::kCompleted, "x"},
                    {CDownloadInfoDlg::kCompleted, "b"},
                    {CDownloadInfoDlg::kCompleted, "x_y"},
                    {CDownloadInfoDlg::kFailed, nullptr},
                    {CDownloadInfoDlg::kCompleted, "taken_1.txt"}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        CDownloadInfoDlg* row = dlg->FileList().GetRow(i);
        EXPECT_EQ(row->GetState(), expected[i].state);
        if (expected[i].file) {
            EXPECT_EQ(N(row->GetTargetPath()), received + "/" + expected[i].file);
            EXPECT_EQ(ReadAll(received + "/" + expected[i].file), Bytes(10, "w1w2w3w4w5"[2 * i + 1]));
        }
    }
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"b", "taken.txt", "taken_1.txt", "x", "x_y"}));
    EXPECT_FALSE(fs::exists(base.Path() + "/me/x")) << "nothing outside the folder";
    dlg.reset();
    EXPECT_FALSE(entry->IsInUse()) << "a window deleted without closing gives its hold back";
}

// A row only makes new files: a name the folder holds counts as taken, so the user's earlier file of
// that name stays byte for byte whether the download completes, fails or is cancelled, and two rows of
// one name make two files.
TEST_P(Receiving, AReceivedFileNeverReplacesOneOfTheSameName)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    fs::create_directories(received);
    const std::string earlier = Bytes(42, 7);
    {
        std::ofstream(received + "/report.pdf", std::ios::binary) << earlier;
    }
    Serve("r.fms", Bytes(1000, 1));
    {
        std::unique_ptr<CDownloadDlg> dlg = Open(ByHand({{"report.pdf", "r.fms", 1000}}));
        ASSERT_TRUE(Run([&] { return Ended(*dlg); }, 60000)) << Log();
        CDownloadInfoDlg* row = dlg->FileList().GetRow(0);
        EXPECT_EQ(row->GetState(), CDownloadInfoDlg::kCompleted);
        EXPECT_EQ(N(row->GetTargetPath()), received + "/report_1.pdf");
        EXPECT_TRUE(ReadAll(received + "/report_1.pdf") == Bytes(1000, 1));
        dlg->SendMessage(WM_CLOSE, 0, 0);
    }
    EXPECT_TRUE(ReadAll(received + "/report.pdf") == earlier) << "completed";
    {
        std::unique_ptr<CDownloadDlg> dlg = Open(ByHand({{"report.pdf", "missing.fms", 500}}));
        ASSERT_TRUE(Run([&] { return Ended(*dlg); }, 60000)) << Log();
        EXPECT_EQ(dlg->FileList().GetRow(0)->GetState(), CDownloadInfoDlg::kFailed);
        dlg->SendMessage(WM_CLOSE, 0, 0);
    }
    EXPECT_TRUE(ReadAll(received + "/report.pdf") == earlier) << "failed";
    EXPECT_TRUE(ReadAll(received + "/report_1.pdf") == Bytes(1000, 1)) << "failed";
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"report.pdf", "report_1.pdf"}));
    {
        Serve("slow.fms", Bytes(3 * 1024 * 1024, 2));
        service.WriteFile("slow-slow.fms", "");
        std::unique_ptr<CDownloadDlg> dlg = Open(ByHand({{"report.pdf", "slow.fms", 3 * 1024 * 1024}}));
        const std::string partial = received + "/report_2.pdf";
        QTimer tick; // the file's size sends no event: the wait looks again on every tick
        tick.start(10);
        ASSERT_TRUE(Run([&] { return fs::exists(partial) && fs::file_size(partial) > 0; }, 60000)) << Log();
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        ASSERT_TRUE(dlg->IsDestroyed());
        service.WriteFile("release-slow.fms", "");
    }
    EXPECT_TRUE(ReadAll(received + "/report.pdf") == earlier) << "cancelled";
    EXPECT_TRUE(ReadAll(received + "/report_1.pdf") == Bytes(1000, 1)) << "cancelled";
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"report.pdf", "report_1.pdf"}));

    Serve("a1.fms", Bytes(300, 3));
    Serve("a2.fms", Bytes(400, 4));
    std::unique_ptr<CDownloadDlg> dlg = Open(ByHand({{"a.txt", "a1.fms", 300}, {"a.txt", "a2.fms", 400}}));
    ASSERT_TRUE(Run([&] { return Ended(*dlg); }, 60000)) << Log();
    EXPECT_EQ(dlg->FileList().GetRow(0)->GetState(), CDownloadInfoDlg::kCompleted);
    EXPECT_EQ(dlg->FileList().GetRow(1)->GetState(), CDownloadInfoDlg::kCompleted);
    EXPECT_TRUE(ReadAll(received + "/a.txt") == Bytes(300, 3));
    EXPECT_TRUE(ReadAll(received + "/a_1.txt") == Bytes(400, 4));
}

// A full disk: a 2 MB file into a 1 MiB file system ends its row as failed with the storage-space box
// and leaves nothing behind.
TEST_P(Receiving, AFullDiskShowsTheStorageBoxAndLeavesNothing)
{
    if (services_tests::RerunInOwnNetworkNamespace("ip link set lo up", "-n -m"))
        return;
    StartService();
    Serve("big.fms", Bytes(2 * 1000 * 1000, 3));
    fs::create_directories(received);
    ASSERT_EQ(::mount("tmpfs", received.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    {
        hist::CFilesMgrEntry* entry = ByHand({{"big.bin", "big.fms", 2 * 1000 * 1000}});
        std::unique_ptr<CDownloadDlg> dlg = Open(entry);
        ASSERT_TRUE(Run([&] { return Ended(*dlg); }, 60000)) << Log();
        EXPECT_EQ(dlg->FileList().GetRow(0)->GetState(), CDownloadInfoDlg::kFailed);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, kMsgBoxOk);
        EXPECT_EQ(N(dialogs.boxes[0].caption), "Download files");
        EXPECT_EQ(N(dialogs.boxes[0].text), "You don't have enough storage space. You can either free up space on your "
                                            "disk or choose another location from the Settings window.");
        EXPECT_TRUE(FolderNames().empty());
        dlg->SendMessage(WM_CLOSE, 0, 0);
    }
    ::umount(received.c_str());
}

// "Open" on an arrived file: the first time the virus warning (Yes/No with its check box); No opens
// nothing but stores the box's state, so the next click goes straight to the desktop's program, which
// gets the path as one argument. Clicks outside the link or on a row still downloading do nothing.
TEST_P(Receiving, OpenWarnsOnceTheBoxIsCheckedAndStartsTheProgram)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    Serve("note.fms", "plain text\n");
    const std::string bin = base.Path() + "/bin", out = base.Path() + "/opened.txt";
    UseViewer(bin, out);

    hist::CFilesMgrEntry* entry = ByHand({{"it's a <note>.txt", "note.fms", 11}}, u"see this");
    std::unique_ptr<CDownloadDlg> dlg = Open(entry);
    ASSERT_TRUE(Run([&] { return Ended(*dlg); }, 60000)) << Log();
    CDownloadInfoDlg* row = dlg->FileList().GetRow(0);
    ASSERT_EQ(row->GetState(), CDownloadInfoDlg::kCompleted);
    dlg->show();
    skintest::Deliver();

    // The hand shows over the link alone; the folder link reacts over its text, not the empty rest.
    skintest::Move(row, QPoint(336, 18));
    EXPECT_EQ(row->cursor().shape(), Qt::PointingHandCursor);
    skintest::Move(row, QPoint(300, 18));
    EXPECT_NE(row->cursor().shape(), Qt::PointingHandCursor);
    const QRect hot = dlg->FolderHotArea(), link = dlg->FolderLink().geometry();
    ASSERT_GT(hot.width(), 0);
    ASSERT_LT(hot.width(), link.width());
    skintest::Move(dlg.get(), QPoint(hot.left() + 2, hot.center().y()));
    EXPECT_TRUE(dlg->IsFolderHover());
    EXPECT_EQ(N(dlg->ToolTip().GetToolText(1)), received);
    // A click on the folder opens it in the desktop's file manager (here a stand-in "xdg-open").
    const std::string folderOpened = base.Path() + "/folder.txt";
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << folderOpened
                                     << ".part' && mv '" << folderOpened << ".part' '" << folderOpened << "'\n";
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    skintest::Click(dlg.get(), QPoint(hot.left() + 2, hot.center().y()));
    {
        QTimer tick; // another process writes the file, which sends no event: the wait looks again on every tick
        tick.start(10);
        ASSERT_TRUE(Run([&] { return fs::exists(folderOpened); }, 30000));
    }
    EXPECT_EQ(ReadAll(folderOpened), received + "\n");
    skintest::Move(dlg.get(), QPoint(hot.right() + 5, hot.center().y()));
    EXPECT_FALSE(dlg->IsFolderHover());
    const QRect subject = dlg->SubjectHotArea();
    skintest::Move(dlg.get(), QPoint(subject.left() + 2, subject.center().y()));
    EXPECT_EQ(N(dlg->ToolTip().GetToolText(1)), "see this") << "the subject's tip";

    skintest::Click(row, QPoint(300, 18));
    EXPECT_TRUE(dialogs.boxes.empty()) << "outside the link";
    dialogs.boxAnswer = IDNO;
    dialogs.boxCheckState = 2;
    skintest::Click(row, QPoint(336, 18));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, kMsgBoxYesNo);
    EXPECT_EQ(N(dialogs.boxes[0].caption), "Accept files");
    EXPECT_TRUE(dialogs.boxes[0].tall);
    EXPECT_TRUE(dialogs.boxes[0].checkBox);
    EXPECT_EQ(N(dialogs.boxes[0].checkLabel), "Don't show me this warning again");
    EXPECT_EQ(dialogs.boxes[0].defaultButton, 1);
    EXPECT_EQ(N(dialogs.boxes[0].text).rfind("<B>Accept file(s)</B>\n\nFiles may contain viruses.", 0), 0u);
    CRegSettings general;
    ASSERT_TRUE(general.OpenSection(u"General", false, KEY_READ));
    EXPECT_EQ(general.ReadDword(u"MBWarning"), 1u) << "stored although the answer was No";
    EXPECT_FALSE(fs::exists(out));

    skintest::Click(row, QPoint(336, 18));
    EXPECT_EQ(dialogs.boxes.size(), 1u) << "the warning is off now";
    EXPECT_EQ(ViewerArguments(out), (std::vector<std::string>{"--open", received + "/it's a <note>.txt"}));
    dlg->SendMessage(WM_CLOSE, 0, 0);
}

// One name offered twice: the second file is saved as "notes_1.txt", and its row names that file (its
// tip the full path), which Open opens; the offer keeps the name it was offered under.
TEST_P(Receiving, ARowNamesTheFileItSavedAndOpensThatFile)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    Serve("n1.fms", "first\n");
    Serve("n2.fms", "second\n");
    const std::string bin = base.Path() + "/bin", out = base.Path() + "/opened.txt";
    UseViewer(bin, out);
    {
        CRegSettings general;
        ASSERT_TRUE(general.OpenSection(u"General", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(general.WriteDword(u"MBWarning", 1)); // the virus warning was turned off before
    }
    hist::CFilesMgrEntry* entry = ByHand({{"notes.txt", "n1.fms", 6}, {"notes.txt", "n2.fms", 7}});
    std::unique_ptr<CDownloadDlg> dlg = Open(entry);
    ASSERT_TRUE(Run([&] { return Ended(*dlg); }, 60000)) << Log();
    CDownloadInfoDlg* first = dlg->FileList().GetRow(0);
    CDownloadInfoDlg* second = dlg->FileList().GetRow(1);
    ASSERT_EQ(second->GetState(), CDownloadInfoDlg::kCompleted);
    EXPECT_EQ(N(first->NameText().GetWindowText()), "notes.txt");
    EXPECT_EQ(N(second->NameText().GetWindowText()), "notes_1.txt");
    EXPECT_EQ(N(second->NameTip()), received + "/notes_1.txt");
    EXPECT_EQ(N(second->GetFileName()), "notes.txt") << "the offer's name";
    EXPECT_EQ(N(entry->m_Files[1].m_sName), "notes.txt");
    dlg->show();
    skintest::Deliver();
    skintest::Click(second, QPoint(336, 18));
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(ViewerArguments(out), (std::vector<std::string>{"--open", received + "/notes_1.txt"}));
    EXPECT_EQ(ReadAll(received + "/notes_1.txt"), "second\n");
    dlg->SendMessage(WM_CLOSE, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(Qt, Receiving, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);
INSTANTIATE_TEST_SUITE_P(Qt, WholeFiles, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace download_dlg_tests
