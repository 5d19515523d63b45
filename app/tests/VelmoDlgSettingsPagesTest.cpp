// The settings pages as the user reaches them: the main window as the program makes it opens the
// settings window from its Settings command, and each page's tree item shows the program's own page
// with its controls in the window's body; a page asked for by number opens on it, and the audio and
// video page's check link has the main window open the audio and video check.
#include "app/tests/MainWindowTest.h"
#include "app/tests/RecordingModuleWindows.h"
#include "model/AppHelpers.h"
#include "platform/ui/ComboBox.h"
#include "platform/win/Text.h"
#include "settings/PageAlerts.h"
#include "settings/PageAudioVideo.h"
#include "settings/PageReceivedFiles.h"
#include "settings/PageRecordedCalls.h"
#include "settings/PageSounds.h"
#include "settings/PageStartup.h"
#include "settings/PageTextChat.h"
#include "settings/PageVideoMessages.h"
#include "settings/SettingsDlg.h"
#include "testing/WaitLimit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

namespace velmo_dlg_settings_pages_test {

namespace {

class SettingsPagesWiring : public apptest::MainWindowTest {
protected:
    SettingsPagesWiring() : MainWindowTest("vsetpg", u"alice@velmo.com") {}
    void SetUp() override
    {
        StartMainWindow();
        CurrentModuleFactories().watchModuleRequest = apptest::RecordModuleRequests(requests);
        ASSERT_TRUE(MakeMainWindow());
    }
    void TearDown() override
    {
        if (CSettingsDlg* settings = Settings())
            settings->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EndMainWindow();
    }
    CSettingsDlg* Settings()
    {
        dlg.Modules().Prune();
        return dlg.Modules().settings.object;
    }
    // Whether the control is shown inside the page, and the page inside the window's body.
    static bool ShownInBody(CSettingsDlg& settings, win::ui::Window& page, QWidget* control)
    {
        if (!control || !control->isVisible() || !page.isVisible() || control->width() < 8 || control->height() < 8)
            return false;
        // A page of its own on the desktop is not in the body, wherever its rectangle lies.
        if (page.isWindow() || page.window() != &settings)
            return false;
        const QRect inPage(control->mapTo(&page, QPoint(0, 0)), control->size());
        const QRect pageInWindow(page.mapTo(&settings, QPoint(0, 0)), page.size());
        return page.rect().contains(inPage) && settings.rect().contains(pageInWindow);
    }

    std::vector<apptest::ModuleRequest> requests;
};

} // namespace

TEST_F(SettingsPagesWiring, SettingsCommandShowsEachPageWithItsControls)
{
    dlg.SendMessage(WM_COMMAND, 164, 0);
    CSettingsDlg* settings = Settings();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->isVisible());
    struct Case {
        int page;
        std::vector<UINT> controls;
    };
    for (const Case& c : {Case{0, {CPageStartup::IDC_START_WITH_SYSTEM, CPageStartup::IDC_SIGN_AUTO}},
                          Case{2, {CPageTextChat::IDC_SHOW_EMOTICONS, CPageTextChat::IDC_SAVE_HISTORY,
                                   CPageTextChat::IDC_CLEAR_HISTORY}},
                          Case{1, {CPageAudioVideo::IDC_RESOLUTION, CPageAudioVideo::IDC_FRAME_RATE,
                                   CPageAudioVideo::IDC_RESTORE, CPageAudioVideo::IDC_MIC_AUTO,
                                   CPageAudioVideo::IDC_SPEAKERS, CPageAudioVideo::IDC_APP_SPEAKERS,
                                   CPageAudioVideo::IDC_CHECK_DEVICES}}}) {
        SCOPED_TRACE(c.page);
        CSettingsSelectorTreeCtrl& tree = settings->GetTree();
        tree.SelectItem(tree.FindItem(c.page));
        EXPECT_EQ(settings->GetCurrentPage(), c.page);
        CSettingsPageBase* page = settings->GetPage(c.page);
        ASSERT_NE(page, nullptr);
        for (UINT id : c.controls)
            EXPECT_TRUE(ShownInBody(*settings, *page, page->GetDlgItem(static_cast<int>(id)))) << id;
    }
}

namespace {

// The data folder pages, the alerts and the sounds, each reached the user's way: the Settings command,
// then the page's tree item.
class DataAndSoundPagesWiring : public SettingsPagesWiring {
protected:
    // The folder pages offer their folder part only while the user is signed in: the service's
    // connection comes up as the instant-messaging side reports it.
    void ExpectReached(int pageId, const std::vector<UINT>& controls, bool signIn = false)
    {
        dlg.SendMessage(WM_COMMAND, 164, 0);
        CSettingsDlg* settings = Settings();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(settings->isVisible());
        if (signIn) {
            dlg.SetVelmoMode(OM_JABBER_CONNECTED);
            ASSERT_TRUE(settings->IsSignedIn());
        }
        CSettingsSelectorTreeCtrl& tree = settings->GetTree();
        tree.SelectItem(tree.FindItem(pageId));
        EXPECT_EQ(settings->GetCurrentPage(), pageId);
        CSettingsPageBase* page = settings->GetPage(pageId);
        ASSERT_NE(page, nullptr);
        for (UINT id : controls)
            EXPECT_TRUE(ShownInBody(*settings, *page, page->GetDlgItem(static_cast<int>(id)))) << id;
    }
};

} // namespace

TEST_F(DataAndSoundPagesWiring, ReceivedFilesPageShowsItsFolder)
{
    ExpectReached(3, {CPageReceivedFiles::IDC_FOLDER, CPageReceivedFiles::IDC_OPEN_FOLDER,
                      CPageReceivedFiles::IDC_CHANGE_FOLDER},
                  true);
}

namespace {

// Every regular file below a folder, by its path relative to it.
std::vector<std::string> FilesBelow(const std::filesystem::path& root)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            out.push_back(std::filesystem::relative(it->path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST_F(DataAndSoundPagesWiring, TheFolderDialogAcceptedAsItOpensChangesNothingAndANewFolderTakesEachFileOnce)
{
    const std::filesystem::path old = win::Utf16ToUtf8(GetReceivedFilesFolder(true));
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        std::ofstream(old / name) << name;
    const std::vector<std::string> three{"one.txt", "three.txt", "two.txt"};
    ExpectReached(3, {CPageReceivedFiles::IDC_CHANGE_FOLDER}, true);
    CSettingsDlg* settings = Settings();
    ASSERT_NE(settings, nullptr);
    auto* page = dynamic_cast<CDataFolderPage*>(settings->GetPage(3));
    ASSERT_NE(page, nullptr);

    // The desktop's folder dialog, as the program opens it: the user enters `typed` (nothing: the
    // dialog as it opens) and presses Return.
    const auto changeFolder = [&](const std::string& typed) {
        std::string openedAt;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
            if (!name || !dialog->isVisible() || !openedAt.empty())
                return;
            openedAt = dialog->directory().absolutePath().toStdString();
            // Put in whole, as a paste: typed key by key, the dialog's completion takes over the path.
            if (!typed.empty())
                name->setText(QString::fromStdString(typed));
            QTest::keyClick(name, Qt::Key_Return);
        });
        watch.start(20);
        QTest::mouseClick(&page->ChangeFolderLink(), Qt::LeftButton, {}, QPoint(6, 8));
        EXPECT_EQ(openedAt, old.string()) << "the dialog opens on the folder shown";
    };

    boxes.boxAnswer = IDYES;
    changeFolder("");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(win::Utf16ToUtf8(boxes.boxes[0].text),
              "You cannot change the folder to " + old.string() + ".\nPlease choose a folder outside the current one.");
    EXPECT_EQ(win::Utf16ToUtf8(page->FolderEdit().GetWindowText()), old.string());
    QTest::mouseClick(&settings->GetSaveButton(), Qt::LeftButton, {}, QPoint(6, 8));
    QApplication::processEvents();
    EXPECT_EQ(win::Utf16ToUtf8(GetReceivedFilesFolder(false)), old.string());
    EXPECT_EQ(FilesBelow(old), three);

    // A folder of its own: each file moves there once and the old folder is left empty.
    boxes.boxes.clear();
    const std::filesystem::path elsewhere = folders.root / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    ExpectReached(3, {CPageReceivedFiles::IDC_CHANGE_FOLDER}, true);
    settings = Settings();
    ASSERT_NE(settings, nullptr);
    page = dynamic_cast<CDataFolderPage*>(settings->GetPage(3));
    ASSERT_NE(page, nullptr);
    changeFolder(elsewhere.string());
    EXPECT_TRUE(boxes.boxes.empty());
    const std::filesystem::path moved = elsewhere / "alice" / "ReceivedFiles";
    EXPECT_EQ(win::Utf16ToUtf8(page->FolderEdit().GetWindowText()), moved.string());
    QTest::mouseClick(&settings->GetSaveButton(), Qt::LeftButton, {}, QPoint(6, 8));
    QApplication::processEvents();
    ASSERT_EQ(boxes.boxes.size(), 1u) << "the question about the old folder's files";
    EXPECT_EQ(win::Utf16ToUtf8(GetReceivedFilesFolder(false)), moved.string());
    EXPECT_EQ(FilesBelow(moved), three);
    EXPECT_EQ(FilesBelow(old), std::vector<std::string>{});
}

TEST_F(DataAndSoundPagesWiring, VideoMessagesPageShowsItsFolderAndOutboxChoice)
{
    ExpectReached(4, {CPageVideoMessages::IDC_FOLDER, CPageVideoMessages::IDC_OPEN_FOLDER,
                      CPageVideoMessages::IDC_CHANGE_FOLDER, CPageVideoMessages::IDC_AUTO_SEND},
                  true);
}

TEST_F(DataAndSoundPagesWiring, RecordedCallsPageShowsItsFolderAndQualityLists)
{
    ExpectReached(8, {CPageRecordedCalls::IDC_FOLDER, CPageRecordedCalls::IDC_OPEN_FOLDER,
                      CPageRecordedCalls::IDC_CHANGE_FOLDER, CPageRecordedCalls::IDC_RESOLUTION,
                      CPageRecordedCalls::IDC_QUALITY},
                  true);
}

TEST_F(DataAndSoundPagesWiring, AlertsPageShowsItsFourChoices)
{
    ExpectReached(10, {CPageAlerts::IDC_VIDEO_MSG, CPageAlerts::IDC_CHAT_MSG, CPageAlerts::IDC_SEND_FILES,
                       CPageAlerts::IDC_LOGGED_IN});
}

TEST_F(DataAndSoundPagesWiring, SoundsPageShowsItsListAndButtons)
{
    ExpectReached(11, {CPageSounds::IDC_SOUNDS, CPageSounds::IDC_PLAY, CPageSounds::IDC_REPLACE,
                       CPageSounds::IDC_RESTORE});
    auto* page = dynamic_cast<CPageSounds*>(Settings() ? Settings()->GetPage(11) : nullptr);
    ASSERT_NE(page, nullptr);
    // The program's own sound table fills the rows.
    EXPECT_EQ(page->SoundsList().GetItemCount(), 24);
}

TEST_F(SettingsPagesWiring, APageAskedForByNumberOpensAndItsCheckLinkOpensTheCheck)
{
    dlg.ShowModule(MODULE_SETTINGS, nullptr, u"", nullptr, 1, u"", 0);
    CSettingsDlg* settings = Settings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetCurrentPage(), 1);
    auto* page = dynamic_cast<CPageAudioVideo*>(settings->GetPage(1));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->CheckDevicesLink().isVisible());
    requests.clear();
    QTest::mouseClick(&page->CheckDevicesLink(), Qt::LeftButton, {}, QPoint(4, 6));
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), (apptest::ModuleRequest{MODULE_WELCOME_CENTER, u"", 1, 0}));
}

namespace {

// Runs the GUI thread until `done`; false after the wait limit.
bool Until(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > testsupport::kWaitLimitMs)
            return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The key as the user presses it: to the widget that holds the focus once `control` is given it.
void PressIn(QWidget& control, Qt::Key key)
{
    control.setFocus(Qt::OtherFocusReason);
    QWidget* focused = control.window()->focusWidget();
    QTest::keyClick(focused ? focused : &control, key);
}

} // namespace

// Escape anywhere in the settings window is its Cancel: from a page's control or from the page tree the
// window closes and the changed option is not kept. Enter in a page does what the window does with it:
// nothing, the window stays. Escape in an open drop-down list closes only the list.
TEST_F(SettingsPagesWiring, EscapeInAPageOrTheTreeClosesWithoutSavingAndEnterKeepsTheWindow)
{
    for (const char* where : {"page", "tree"}) {
        SCOPED_TRACE(where);
        dlg.SendMessage(WM_COMMAND, 164, 0);
        CSettingsDlg* settings = Settings();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(settings->isVisible());
        auto* startup = dynamic_cast<CPageStartup*>(settings->GetPage(0));
        ASSERT_NE(startup, nullptr);
        CCheckBoxCtrl& box = startup->SignAutoBox();
        const int before = box.GetCheck();
        QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(4, box.height() / 2));
        ASSERT_NE(box.GetCheck(), before) << "the click changes the option";

        PressIn(box, Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_EQ(Settings(), settings) << "Enter in a page keeps the window";
        ASSERT_TRUE(settings->isVisible());

        // The list of the audio and video page open: its Escape is the list's.
        CSettingsSelectorTreeCtrl& tree = settings->GetTree();
        tree.SelectItem(tree.FindItem(1));
        auto* av = dynamic_cast<CPageAudioVideo*>(settings->GetPage(1));
        ASSERT_NE(av, nullptr);
        auto* resolution = dynamic_cast<win::ui::ComboBox*>(av->GetDlgItem(static_cast<int>(CPageAudioVideo::IDC_RESOLUTION)));
        ASSERT_NE(resolution, nullptr);
        QComboBox* list = resolution->Box();
        list->showPopup();
        ASSERT_TRUE(Until([&] { return list->view()->isVisible(); }));
        QTest::keyClick(list->view(), Qt::Key_Escape);
        ASSERT_TRUE(Until([&] { return !list->view()->isVisible(); }));
        QApplication::processEvents();
        ASSERT_EQ(Settings(), settings) << "Escape in an open list closes only the list";

        if (std::string(where) == "page")
            PressIn(*resolution, Qt::Key_Escape);
        else
            PressIn(tree, Qt::Key_Escape);
        ASSERT_TRUE(Until([&] { return Settings() == nullptr; })) << "Escape closes the window";

        dlg.SendMessage(WM_COMMAND, 164, 0);
        ASSERT_NE(Settings(), nullptr);
        auto* again = dynamic_cast<CPageStartup*>(Settings()->GetPage(0));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->SignAutoBox().GetCheck(), before) << "the changed option was not saved";
        Settings()->DestroyWindow();
        ASSERT_TRUE(Until([&] { return Settings() == nullptr; }));
    }
}

} // namespace velmo_dlg_settings_pages_test
