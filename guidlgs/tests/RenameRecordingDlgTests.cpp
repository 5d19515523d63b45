// The "Rename file" dialog of a recorded call over a recorded-files folder of the test's own: the
// names it makes of what is typed, the refusals that leave the file alone, a target that exists or a
// source that went, and a published recording renamed through the SOAP stand-in (in a network
// namespace of the test's own), whose fault keeps the published name.
#include "guidlgs/RenameRecordingDlg.h"

#include "model/AppHelpers.h"
#include "model/HistFile.h"
#include "model/VCLRMgr.h"
#include "platform/win/Text.h"
#include "services/TimerNode.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"

#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace rename_recording_dlg_tests {

namespace {

namespace fs = std::filesystem;
using Entry = hist::CVCLRMgrEntry;
using win::ui::GuiLoopKind;

using velmo_test::N;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

constexpr int kStillOpen = -7;

class RenameRecording : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        ASSERT_TRUE(WriteFolderSetting(kFolderSettingRecorded, win::Utf8ToUtf16(recordings.Path())));
        folder = N(GetRecordedFilesFolder(true));
        ASSERT_EQ(folder.rfind(recordings.Path(), 0), 0u) << folder;
        // Made first and held, the history leaves the test's files alone.
        hist::GetVCLRMgr()->AddHolder();
        hist::GetVCLRMgr()->m_bNeedsServerRefresh = false;
    }
    void TearDown() override
    {
        if (hist::CVCLRMgr::HasInstance()) {
            hist::GetVCLRMgr()->RemoveAll();
            hist::GetVCLRMgr()->DropHolder();
        }
        hist::CVCLRMgr::ReleaseHistoryMgr();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    Entry* Recording(const std::string& name, const std::string& bytes = "FLV bytes")
    {
        if (!bytes.empty())
            std::ofstream(folder + "/" + name + ".flv", std::ios::binary) << bytes;
        Entry* e = hist::GetVCLRMgr()->AddEntry();
        e->m_sName = win::Utf8ToUtf16(name);
        e->m_sFileId = win::Utf8ToUtf16("id-" + name);
        e->m_sTitle = win::Utf8ToUtf16(name + " online");
        return e;
    }
    // Runs the dialog: `act` once it is up; it ends by itself (its result) or is left open
    // (kStillOpen, ended then), within `limit` milliseconds.
    int RunDialog(Entry* e, bool published, const std::function<void(CRenameRecordingDlg&)>& act, int limit = 0)
    {
        CRenameRecordingDlg dlg(nullptr, e, published);
        bool acted = false;
        QTimer::singleShot(0, &dlg, [&] {
            act(dlg);
            acted = true;
            // Still open once what `act` set off has run: ended here (a dialog that ended itself has
            // left its loop, which runs this no more).
            if (!limit)
                QTimer::singleShot(0, &dlg, [&] { dlg.EndDialog(kStillOpen); });
        });
        if (limit)
            QTimer::singleShot(limit, &dlg, [&] { dlg.EndDialog(kStillOpen); });
        const int result = dlg.DoModal();
        EXPECT_TRUE(acted);
        return result;
    }
    static void TypeAndSave(CRenameRecordingDlg& dlg, const std::u16string& text)
    {
        dlg.GetEdit().SetWindowText(text);
        dlg.SendMessage(WM_COMMAND, CRenameRecordingDlg::IDC_SAVE, 0);
    }
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> out;
        for (const auto& b : dialogs.boxes)
            out.push_back(N(b.caption) + ": " + N(b.text));
        return out;
    }

    velmo_test::ScriptedDialogHost dialogs;
    testsupport::TempFolder recordings{"velmo-rename-rec"};
    std::string folder;
};

const std::string kForbidden =
    "Recorded files: The file name cannot contain any of the following characters: \\/:*?\"<>|";

} // namespace

TEST_P(RenameRecording, ALocalRecordingTakesTheCleanedNameOnDiskAndInItsEntry)
{
    const struct {
        const char16_t* typed;
        const char* file; // the new file's name
        const char* name; // the entry's
    } cases[] = {
        {u"  My Call.FLV ", "My Call.flv", "My Call"},
        {u"a.flv", "a.flv.flv", "a.flv"},     // five characters keep their ending
        {u".flv", ".flv.flv", ".flv"},
        {u"Ünïcode name", "Ünïcode name.flv", "Ünïcode name"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.typed));
        const std::string old = "rec" + std::to_string(++n);
        Entry* e = Recording(old, "bytes of " + old);
        const hist::DynObjPtr<Entry> keep(e);
        EXPECT_EQ(RunDialog(e, false, [&](CRenameRecordingDlg& dlg) { TypeAndSave(dlg, c.typed); }), win::ui::IDOK);
        EXPECT_TRUE(dialogs.boxes.empty()) << Boxes().front();
        EXPECT_FALSE(fs::exists(folder + "/" + old + ".flv"));
        EXPECT_EQ(ReadAll(folder + "/" + c.file), "bytes of " + old);
        EXPECT_EQ(N(e->m_sName), c.name);
        EXPECT_EQ(e->GetFilePath(), win::Utf8ToUtf16(folder + "/" + c.file));
    }
}

// The renamed entry reaches the history file through its auto-save: armed for 1000 ms, written when
// that timer fires (fired here by its id, whatever the real clock did meanwhile).
TEST_P(RenameRecording, TheRenamedEntryIsSavedWhenTheAutoSaveTimerFires)
{
    Entry* e = Recording("before");
    e->m_nStatus = Entry::kStatusUploaded; // a recording the history file keeps
    const std::string history = N(hist::GetVCLRMgr()->GetPath());
    ASSERT_FALSE(history.empty());
    fs::remove(history);
    loop->setTimers.clear();
    EXPECT_EQ(RunDialog(e, false, [&](CRenameRecordingDlg& dlg) { TypeAndSave(dlg, u"after"); }), win::ui::IDOK);
    const auto armed = std::find_if(loop->setTimers.begin(), loop->setTimers.end(),
                                    [](const auto& t) { return t.elapse == 1000u; });
    EXPECT_NE(armed, loop->setTimers.end()) << "the auto-save is armed for a second";
    if (const UINT_PTR id = hist::GetVCLRMgr()->AutoSaveTimerId())
        CTimerNode::TimerProc(nullptr, WM_TIMER, id, 0);
    EXPECT_FALSE(hist::GetVCLRMgr()->IsAutoSavePending());
    EXPECT_FALSE(hist::GetVCLRMgr()->HasUnsavedChanges());
    ASSERT_TRUE(fs::exists(history)) << "the history was written";
    // Read back as the program reads it at the next start: the file's entry is matched by its name
    // to the recording in the folder, and takes its service id from the file.
    hist::GetVCLRMgr()->RemoveAll();
    Entry* back = hist::GetVCLRMgr()->AddEntry();
    back->m_sName = u"after";
    back->m_nStatus = Entry::kStatusConverted;
    hist::LoadHistoryFile(win::Utf8ToUtf16(history), *hist::GetVCLRMgr());
    EXPECT_EQ(back->m_nStatus, Entry::kStatusUploaded) << "the file holds the new name";
    EXPECT_EQ(N(back->m_sFileId), "id-before");
}

TEST_P(RenameRecording, RefusalsAndFailuresShowTheirMessageAndLeaveTheFilesAsTheyWere)
{
    Entry* e = Recording("mine", "my bytes");
    Recording("other", "other bytes");
    Entry* gone = Recording("gone", "");
    const struct {
        Entry* entry;
        const char16_t* typed;
        std::string box;
    } cases[] = {
        {e, u"x/y", kForbidden},
        {e, u"a:b", kForbidden},
        {e, u"   ", "Recorded files: The file name cannot be empty."},
        {e, u"other", "Recorded files: Rename failed. The file name already exists."},
        {e, u"other.flv", "Recorded files: Rename failed. The file name already exists."},
        {gone, u"anything", "Recorded files: Rename failed. The file does not exist."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.typed));
        dialogs.boxes.clear();
        const std::u16string before = c.entry->m_sName;
        EXPECT_EQ(RunDialog(c.entry, false, [&](CRenameRecordingDlg& dlg) { TypeAndSave(dlg, c.typed); }), kStillOpen)
            << "the dialog stays open with the text";
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
        EXPECT_EQ(c.entry->m_sName, before);
    }
    EXPECT_EQ(ReadAll(folder + "/mine.flv"), "my bytes");
    EXPECT_EQ(ReadAll(folder + "/other.flv"), "other bytes");
    EXPECT_FALSE(fs::exists(folder + "/anything.flv"));
    EXPECT_FALSE(fs::exists(folder + "/x"));
}

TEST_P(RenameRecording, TheDialogShowsTheCurrentNameLimitsTheTextAndEnterSaves)
{
    Entry* e = Recording("mine");
    EXPECT_EQ(RunDialog(e, false,
                  [&](CRenameRecordingDlg& dlg) {
                      EXPECT_EQ(N(dlg.GetCurrentName()), "mine");
                      EXPECT_EQ(N(dlg.GetEdit().GetCueText()), "Enter a file name");
                      QWidget* editor = dlg.GetEdit().Editor();
                      editor->setFocus();
                      QTest::keyClicks(editor, QString(60, QLatin1Char('n')));
                      EXPECT_EQ(dlg.GetEdit().GetWindowText().size(), 50u);
                      QTest::keyClick(editor, Qt::Key_Return);
                  }),
              win::ui::IDOK);
    EXPECT_EQ(e->m_sName, std::u16string(50, u'n'));
    // A published recording shows its published name.
    CRenameRecordingDlg published(nullptr, e, true);
    EXPECT_EQ(N(published.GetCurrentName()), "mine online");
}

TEST_P(RenameRecording, APublishedRecordingIsRenamedOnTheServiceAndAFaultKeepsItsName)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    const std::string json = soap_tests::CatalogueJson(
        std::vector<SOAPUtils::SoapMethodDesc>{SOAPUtils::FindSoapMethod("Messages::CInput_RenamePublishedFile")}, {});
    testsupport::TempFolder service{"velmo-rename-service"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    const std::string record = service.Path() + "/record.jsonl";
    ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
    UseLoopbackEndpoints(pki.Path("ca.pem"));

    Entry* e = Recording("local-copy", "");
    EXPECT_EQ(RunDialog(e, true, [&](CRenameRecordingDlg& dlg) { TypeAndSave(dlg, u" Holiday.flv "); }, 60000),
              win::ui::IDOK);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(N(e->m_sTitle), "Holiday");
    EXPECT_EQ(N(e->m_sName), "local-copy") << "the local name stays";
    EXPECT_FALSE(fs::exists(folder + "/Holiday.flv")) << "the probe leaves nothing behind";
    const auto calls = soap_tests::RecordedCalls(record);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "WM013");
    const std::string& p1 = calls[0].second;
    EXPECT_NE(p1.find("id='id-local-copy'"), std::string::npos) << p1;
    EXPECT_NE(p1.find("name='Holiday'"), std::string::npos) << p1;

    // The service fails: "Rename failed.", the dialog stays open and the name is kept.
    service.WriteFile("record.jsonl.fail", "");
    EXPECT_EQ(RunDialog(e, true,
                  [&](CRenameRecordingDlg& dlg) {
                      TypeAndSave(dlg, u"Elsewhere");
                      WebEngineTest::Run([&] { return !dialogs.boxes.empty(); }, 60000);
                  }),
              kStillOpen);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Recorded files: Rename failed."});
    EXPECT_EQ(N(e->m_sTitle), "Holiday");
}

INSTANTIATE_TEST_SUITE_P(Qt, RenameRecording, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace rename_recording_dlg_tests
