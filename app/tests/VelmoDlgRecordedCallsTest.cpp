// The recorded calls window as the user reaches it: the main window made as the program makes it,
// with the program's own module rows, over a recording that ffmpeg made in the recorded-files folder;
// History, "Recorded files", and from there Save as and Rename of the recording.
#include "app/tests/MainWindowTest.h"

#include "app/MainDlgHost.h"
#include "guidlgs/RenameRecordingDlg.h"

#include "history/VCLRMngmtDlg.h"
#include "history/VCLRSaveDlg.h"
#include "model/AppHelpers.h"
#include "model/VCLRMgr.h"
#include "platform/ui/FilePicker.h"
#include "platform/win/Text.h"
#include "recording/tests/Ffprobe.h"
#include "services/GuiTaskQueue.h"
#include "testing/RunTool.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace velmo_dlg_recorded_calls_test {

namespace {

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The user's choice in the save picker: a path and the filter it was made under.
class ChosenTarget : public win::ui::IFilePicker {
public:
    std::u16string path;
    int filter = 2;
    bool PickFiles(const win::ui::FilePickRequest& request, std::vector<std::u16string>& chosen) override
    {
        if (request.chosenFilter)
            *request.chosenFilter = filter;
        chosen = {path};
        return true;
    }
    bool PickFolder(HWND, const std::u16string&, const std::u16string&, std::u16string&) override { return false; }
};

class RecordedCallsWiringTest : public apptest::MainWindowTest {
protected:
    RecordedCallsWiringTest() : MainWindowTest("vrec", u"alice@velmo.test") {}
    void SetUp() override
    {
        StartMainWindow();
        ASSERT_TRUE(MakeMainWindow());
        recordings = win::Utf16ToUtf8(GetRecordedFilesFolder(true));
        const testsupport::ToolRun made = testsupport::RunTool(
            {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=15", "-f", "lavfi",
             "-i", "sine=440:sample_rate=22050", "-ac", "1", "-c:v", "flv", "-c:a", "libmp3lame", "-b:a", "32k", "-t",
             "2", "20130402_3.flv"},
            {}, recordings);
        ASSERT_EQ(made.status, 0) << made.err;
        win::ui::SetFilePicker(&picker);
    }
    void TearDown() override
    {
        win::ui::SetFilePicker(nullptr);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = dynamic_cast<CVCLRMngmtDlg*>(w); window && !window->IsDestroyed())
                window->DestroyWindow();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EndMainWindow();
        hist::CVCLRMgr::ReleaseHistoryMgr();
        apptest::ThreadCtxRelease release; // the queue's tasks made context data here
    }
    static CVCLRMngmtDlg* OpenWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = dynamic_cast<CVCLRMngmtDlg*>(w); window && !window->IsDestroyed() && window->isVisible())
                return window;
        return nullptr;
    }

    GuiTaskQueue queue{qt}; // the save worker's answers reach the window through it
    ChosenTarget picker;
    std::string recordings;
};

} // namespace

TEST_F(RecordedCallsWiringTest, RecordedFilesShowsTheStoresRecordingAndSaveAsWritesItsCopy)
{
    dlg.m_bSignedIn = TRUE;
    dlg.SendMessage(WM_COMMAND, 2252, 0);
    CVCLRMngmtDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetCurrentView(), 0);
    ASSERT_EQ(window->GetList().GetItemCount(), 1);
    hist::CVCLRMgrEntry* entry = window->GetList().GetEntry(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_sName, u"20130402_3");
    EXPECT_TRUE(window->GetButton(HistoryFrame::IDC_EDIT).isVisible());

    // The row selected, Save as, a target chosen: the save window runs as one of the main window's
    // pop-up windows and writes the copy.
    window->GetList().SetItemState(0, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
    QApplication::processEvents();
    ASSERT_TRUE(window->GetButton(HistoryFrame::IDC_EDIT).isEnabled());
    const std::filesystem::path target = folders.root / "copy.flv";
    picker.path = win::Utf8ToUtf16(target.string());
    bool seenAsPopup = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* save = dynamic_cast<CVCLRSaveDlg*>(w); save && !save->IsDestroyed())
                seenAsPopup = seenAsPopup || host.FindPopupOf(nullptr, false) == save->GetSafeHwnd();
    });
    watch.start(2);
    window->SendMessage(WM_COMMAND, HistoryFrame::IDC_EDIT, 0);
    watch.stop();
    EXPECT_TRUE(seenAsPopup);
    EXPECT_TRUE(host.popupWindows.empty());
    EXPECT_EQ(ReadAll(target), ReadAll(std::filesystem::path(recordings) / "20130402_3.flv"));
}

TEST_F(RecordedCallsWiringTest, SaveAsInTheDesktopsDialogTakesTheChosenFormatsExtension)
{
    // The toolkit's own save dialog, as the program opens it.
    win::ui::SetFilePicker(nullptr);
    dlg.m_bSignedIn = TRUE;
    dlg.SendMessage(WM_COMMAND, 2252, 0);
    CVCLRMngmtDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->GetList().GetItemCount(), 1);
    window->GetList().SetItemState(0, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
    QApplication::processEvents();
    const std::filesystem::path out = folders.root / "saved";
    std::filesystem::create_directories(out);
    // Save as: the user steps the type list down to `filter` (1-based), enters `name` and presses Return.
    const auto saveAs = [&](int filter, const std::string& name) {
        bool answered = false, overwriteAsked = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Asked whether to replace a file saved before: the name was not the one meant.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                overwriteAsked = true;
                box->reject();
                return;
            }
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog && overwriteAsked) {
                dialog->reject();
                return;
            }
            auto* types = dialog ? dialog->findChild<QComboBox*>("fileTypeCombo") : nullptr;
            auto* edit = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
            if (!types || !edit || !dialog->isVisible() || answered)
                return;
            answered = true;
            types->setFocus();
            for (int i = 1; i < filter; ++i)
                QTest::keyClick(types, Qt::Key_Down);
            // Put in whole, as a paste: typed key by key, the dialog's completion takes over the path.
            edit->setText(QString::fromStdString(name));
            // Pressed after this look: a question the key brings up is seen by the next one.
            QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
        });
        watch.start(20);
        window->SendMessage(WM_COMMAND, HistoryFrame::IDC_EDIT, 0);
        EXPECT_TRUE(answered);
        EXPECT_FALSE(overwriteAsked);
    };

    const struct {
        int filter;
        const char* file;
        const char* format; // what ffprobe reads, empty: a web page
    } rows[] = {{1, "mycall.avi", "avi"}, {2, "mycall.flv", "flv"}, {3, "mycall.htm", ""}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        saveAs(r.filter, (out / "mycall").string());
        ASSERT_TRUE(std::filesystem::exists(out / r.file));
        if (*r.format) {
            EXPECT_EQ(recording_tests::Probe(out.string(), r.file, "", "format=format_name")["format_name"], r.format);
        }
    }
    EXPECT_TRUE(std::filesystem::exists(out / "mycall_files" / "movie.flv"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"mycall.avi", "mycall.flv", "mycall.htm", "mycall_files"}));
    EXPECT_TRUE(boxes.boxes.empty());

    // A target in a "folder" that is a plain file: the user is told which file could not be written, and
    // nothing is left.
    const std::filesystem::path plain = folders.root / "plain";
    std::ofstream(plain) << "a file, not a folder";
    saveAs(2, (plain / "mycall").string());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(win::Utf16ToUtf8(boxes.boxes[0].caption), "Save as");
    EXPECT_NE(win::Utf16ToUtf8(boxes.boxes[0].text).find((plain / "mycall.flv").string()), std::string::npos)
        << win::Utf16ToUtf8(boxes.boxes[0].text);
    EXPECT_TRUE(std::filesystem::is_regular_file(plain));
    EXPECT_EQ(ReadAll(plain), "a file, not a folder");
}

TEST_F(RecordedCallsWiringTest, RenameFromTheWindowRunsTheProgramsRenameDialogAndRenamesTheFile)
{
    dlg.m_bSignedIn = TRUE;
    dlg.SendMessage(WM_COMMAND, 2252, 0);
    CVCLRMngmtDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->GetList().GetItemCount(), 1);
    hist::CVCLRMgrEntry* entry = window->GetList().GetEntry(0);
    const hist::DynObjPtr<hist::CVCLRMgrEntry> keep(entry);
    window->GetList().SetItemState(0, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
    QApplication::processEvents();

    // The program's own answer to the window's rename (the main window's host), not the fixture's.
    CMainDlgHost programs(nullptr, nullptr);
    SetMainDlgHost(&programs);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* rename = dynamic_cast<CRenameRecordingDlg*>(w); rename && rename->IsModalRunning()) {
                seen = rename->isVisible();
                rename->GetEdit().SetWindowText(u"Our call");
                rename->SendMessage(WM_COMMAND, CRenameRecordingDlg::IDC_SAVE, 0);
            }
    });
    window->SendMessage(WM_COMMAND, CVCLRMngmtDlg::IDM_RENAME, 0);
    SetMainDlgHost(&host);
    EXPECT_TRUE(seen);
    EXPECT_EQ(entry->m_sName, u"Our call");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(recordings) / "Our call.flv"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(recordings) / "20130402_3.flv"));
}

} // namespace velmo_dlg_recorded_calls_test
