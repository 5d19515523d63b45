// The file chooser: a batch is checked whole against the limits (real files of the boundary sizes),
// the request it hands over, and when sending and closing are offered.
#include "guidlgs/SelectFilesDlg.h"

#include "guiutils/DropStorage.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "guidlgs/tests/DirectoryUsers.h"
#include "model/GUIUsers.h"
#include "platform/ui/FilePicker.h"
#include "platform/win/Text.h"
#include "testing/ServerProcess.h"
#include "testing/ScriptedHosts.h"
#include "testing/EnvGuard.h"
#include "testing/TestPaths.h"
#include "platform/ui/QtLoop.h"
#include "testing/WaitLimit.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QTimer>
#include <QTest>
#include <QUrl>

#include <deque>
#include <filesystem>
#include <fstream>

namespace select_files_dlg_tests {

using namespace skintest;

namespace {

using velmo_test::N;
using velmo_test::W;

class Chooser : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The picker's contact list reads and saves view settings: a private registry.
        env.Set("XDG_CONFIG_HOME", dir.Path() + "/config");
        env.Set("XDG_DATA_HOME", dir.Path() + "/data");
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.signedIn = true;
    }
    void TearDown() override
    {
        dlg.reset();
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }

    // A file of `size` bytes (made sparse with truncate).
    std::u16string File(const std::string& name, unsigned long long size)
    {
        const std::string path = dir.Path() + "/" + name;
        std::ofstream(path).close();
        std::filesystem::resize_file(path, size);
        return W(path);
    }
    CSelectFilesDlg& Open()
    {
        dlg = std::make_unique<CSelectFilesDlg>();
        EXPECT_TRUE(dlg->Create());
        Deliver();
        return *dlg;
    }
    CObjPtr<CGUIUser> User(const std::u16string& jid)
    {
        int created = 0;
        return GetOrCreateUser(jid, created, true);
    }

    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost dialogs;
    testsupport::TempFolder dir{"velmo-chooser"};
    testsupport::EnvGuard env;
    win::ui::QtLoop qt;
    std::unique_ptr<CSelectFilesDlg> dlg;
};

const char kTooLarge[] = "A single file can be up to 25 MB. \nYou selected file(s) which exceed this limit.";
const char kEmpty[] = "The file size must be greater than 0 KB.\nYou selected file(s) with only 0 KB.";
const char kTooMany[] = "You selected too many files at the same time.\nPlease select up to 20 files.";
const char kFolder[] = "The operation has failed.\nYou cannot drag folders (only files are allowed).";

} // namespace

// Each batch is added whole or not at all; its first failing file names the error, in an OK box
// captioned "Select files".
TEST_F(Chooser, BatchesAreCheckedWholeAgainstTheLimits)
{
    CSelectFilesDlg& d = Open();
    std::filesystem::create_directory(dir.Path() + "/folder");
    const struct {
        std::vector<std::u16string> paths;
        const char* error; // null: added
        int rowsAfter;
    } cases[] = {
        {{File("exact", 26214400)}, nullptr, 1},
        {{File("ok", 5), File("over", 26214401)}, kTooLarge, 1},
        {{File("huge", 5ULL << 30)}, kTooLarge, 1},
        {{File("ok2", 5), File("zero", 0)}, kEmpty, 1},
        {{File("ok3", 5), W(dir.Path() + "/folder")}, kFolder, 1},
        {{W(dir.Path() + "/missing")}, "The operation has failed.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error ? c.error : "added");
        const size_t boxes = dialogs.boxes.size();
        EXPECT_EQ(d.AddFiles(c.paths), c.error == nullptr);
        EXPECT_EQ(d.FileList().GetItemCount(), c.rowsAfter);
        if (c.error) {
            ASSERT_EQ(dialogs.boxes.size(), boxes + 1);
            EXPECT_EQ(dialogs.boxes.back().kind, kMsgBoxOk);
            EXPECT_EQ(N(dialogs.boxes.back().caption), "Select files");
            EXPECT_EQ(N(dialogs.boxes.back().text), c.error);
        } else {
            EXPECT_EQ(dialogs.boxes.size(), boxes);
        }
    }

    // Up to 19 rows; then two new files are one too many, while a listed one and a new one fit.
    std::vector<std::u16string> eighteen;
    for (int i = 0; i < 18; ++i)
        eighteen.push_back(File("f" + std::to_string(i), 10 + i));
    ASSERT_TRUE(d.AddFiles(eighteen));
    ASSERT_EQ(d.FileList().GetItemCount(), 19);
    EXPECT_FALSE(d.AddFiles({File("n1", 1), File("n2", 2)}));
    EXPECT_EQ(N(dialogs.boxes.back().text), kTooMany);
    EXPECT_EQ(d.FileList().GetItemCount(), 19);
    EXPECT_TRUE(d.AddFiles({eighteen[0], File("n3", 3)}));
    EXPECT_EQ(d.FileList().GetItemCount(), 20);
    d.UpdateControls();
    EXPECT_FALSE(d.Toolbar().m_btnAdd.isEnabled()) << "no more files at 20 rows";
}

// The file dialog opens again after an error and adds the batch that passes.
TEST_F(Chooser, TheFileDialogOpensAgainAfterAnError)
{
    struct Picker : win::ui::IFilePicker {
        bool PickFiles(const win::ui::FilePickRequest& request, std::vector<std::u16string>& chosen) override
        {
            titles.push_back(request.title);
            multiple = request.multiple;
            if (answers.empty())
                return false;
            chosen = answers.front();
            answers.pop_front();
            return true;
        }
        bool PickFolder(HWND, const std::u16string&, const std::u16string&, std::u16string&) override { return false; }
        std::deque<std::vector<std::u16string>> answers;
        std::vector<std::u16string> titles;
        bool multiple = false;
    } picker;
    win::ui::SetFilePicker(&picker);
    CSelectFilesDlg& d = Open();
    picker.answers = {{File("zero", 0)}, {File("a", 1), File("b", 2)}};
    d.BrowseFiles();
    win::ui::SetFilePicker(nullptr);
    EXPECT_EQ(picker.titles.size(), 2u);
    EXPECT_EQ(N(picker.titles[0]), "Select files");
    EXPECT_TRUE(picker.multiple);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(N(dialogs.boxes[0].text), kEmpty);
    EXPECT_EQ(d.FileList().GetItemCount(), 2);
}

// A picked file's row shows its name and size in their columns, and the summary line counts it.
TEST_F(Chooser, APickedFilesRowShowsItsNameAndSizeAndTheSummaryCountsIt)
{
    CSelectFilesDlg& d = Open();
    d.show();
    ASSERT_TRUE(d.AddFiles({File("rand300k.bin", 300000)}));
    Deliver();
    EXPECT_EQ(N(d.SummaryLine().GetWindowText()), "1 file 293 KB");
    CListCtrlFiles& list = d.FileList();
    ASSERT_EQ(list.GetItemCount(), 1);
    const QImage shot = list.grab().toImage();
    // Light text over the row's dark fill, within a column's rectangle.
    const auto textIn = [&](int column) {
        RECT r{};
        if (!list.GetSubItemRect(0, column, &r) || r.right <= r.left)
            return 0;
        int light = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                light += qGray(shot.pixel(x, y)) > 0xA0;
        return light;
    };
    EXPECT_GT(textIn(1), 20) << "the name";
    EXPECT_GT(textIn(2), 10) << "the size";
    RECT name{};
    ASSERT_TRUE(list.GetSubItemRect(0, 1, &name));
    EXPECT_EQ(name.right - name.left, 169);

    // The recipients' Add toggle is its face with the "Add" label: no bare label colour around it.
    const QImage toggle = d.AddContactsToggle().grab().toImage();
    int red = 0, label = 0;
    for (int y = 0; y < toggle.height(); ++y)
        for (int x = 0; x < toggle.width(); ++x) {
            const QRgb c = toggle.pixel(x, y);
            red += qRed(c) > 0xE0 && qGreen(c) < 0x20 && qBlue(c) < 0x20;
            label += x > 40 && qGray(c) > 0xC0;
        }
    EXPECT_EQ(red, 0);
    EXPECT_GT(label, 10) << "the label";
}

// The request: "files" with the total, the count and the message, then one "file" a row with path,
// name and size; names with quotes, "<" and "&" and a "?" survive.
TEST_F(Chooser, TheRequestListsTheFilesInOrder)
{
    CSelectFilesDlg& d = Open();
    const std::u16string one = File("what?.txt", 1);
    const std::u16string two = File("a&b<'c\"", 2);
    ASSERT_TRUE(d.AddFiles({one, two}));
    const std::string esc2 = "a&amp;b&lt;'c&quot;";
    // The document's writer puts attributes in name order; readers take them by name.
    EXPECT_EQ(N(d.BuildRequestXml()),
              "<files count=\"2\" size_bytes=\"3\" subj=\"\"><file name=\"what?.txt\" path=\"" + N(one) +
                  "\" size_bytes=\"1\"/><file name=\"" + esc2 + "\" path=\"" + dir.Path() + "/" + esc2 +
                  "\" size_bytes=\"2\"/></files>");
}

// "Send" needs files and recipients; it hands the request and recipients to the main window's upload
// module and closes. Closing with files asks only while signed in.
TEST_F(Chooser, SendNeedsFilesAndRecipientsAndClosingAsksOnlyWithFilesWhileSignedIn)
{
    CObjPtr<CGUIUser> bob = User(u"bob@velmo.com");
    CObjPtr<CGUIUser> carol = User(u"carol@velmo.com");
    {
        CSelectFilesDlg& d = Open();
        EXPECT_EQ(d.HasRecipient(bob.Get()), 0);
        d.UpdateControls();
        EXPECT_FALSE(d.SendButton().isEnabled());
        const UINT rows = d.RecipientTree().GetTree().GetCount();
        d.AddUser(bob.Get());
        EXPECT_EQ(d.RecipientTree().GetTree().GetCount(), rows + 1) << "the tree shows the new recipient";
        // The tree fills its host, which sits in its place in the chooser.
        EXPECT_EQ(d.RecipientTree().geometry().size(), QSize(298, 331));
        EXPECT_GT(d.RecipientTree().GetTree().width(), 250);
        EXPECT_GT(d.RecipientTree().GetTree().height(), 300);
        EXPECT_EQ(d.HasRecipient(bob.Get()), 1);
        EXPECT_EQ(d.HasRecipient(carol.Get()), -1);
        d.UpdateControls();
        EXPECT_FALSE(d.SendButton().isEnabled()) << "recipients and no files";
        ASSERT_TRUE(d.AddFiles({File("x", 4)}));
        d.UpdateControls();
        EXPECT_TRUE(d.SendButton().isEnabled());
        const std::u16string request = d.BuildRequestXml();
        d.OnSend();
        EXPECT_TRUE(d.IsDestroyed());
        ASSERT_EQ(host.shown.size(), 1u);
        EXPECT_EQ(host.shown[0].module, CSelectFilesDlg::kTransferModule);
        EXPECT_EQ(host.shown[0].text, request);
        ASSERT_EQ(host.moduleClosings.size(), 1u);
        EXPECT_EQ(host.moduleClosings[0].first, CSelectFilesDlg::kModule);
    }
    {
        CSelectFilesDlg& d = Open();
        ASSERT_TRUE(d.AddFiles({File("y", 4)}));
        dialogs.boxAnswer = IDNO;
        d.SendMessage(WM_CLOSE, 0, 0);
        EXPECT_FALSE(d.IsDestroyed());
        EXPECT_EQ(N(dialogs.boxes.back().text), "Are you sure you want to close the window without sending the file(s)?");
        host.signedIn = false;
        const size_t boxes = dialogs.boxes.size();
        d.SendMessage(WM_CLOSE, 0, 0);
        EXPECT_TRUE(d.IsDestroyed()) << "signed out: no question";
        EXPECT_EQ(dialogs.boxes.size(), boxes);
    }
}

// During a video call the file list is shorter, the summary line moves up and the call note shows.
TEST_F(Chooser, ACallShortensTheListAndShowsTheNote)
{
    CSelectFilesDlg& d = Open();
    const QRect list = d.FileList().geometry();
    const QRect summary = d.SummaryLine().geometry();
    EXPECT_EQ(list.height(), 358);
    EXPECT_FALSE(d.CallNote().isVisible());
    CGuiNotifier::NotifyTrafficChanged(true);
    EXPECT_EQ(d.FileList().geometry(), QRect(list.topLeft(), QSize(290, 315)));
    EXPECT_EQ(d.SummaryLine().geometry().top(), summary.top() - 44);
    EXPECT_TRUE(d.CallNote().isVisible());
    EXPECT_EQ(N(d.CallNote().GetWindowText()), "During a video conversation the sending\nprocess will be slow.");
    // What the user sees: the info icon beside the summary line moves up with it.
    constexpr int kBodyX = 8, kBodyY = 31;
    const QColor info = FrameColour(6916, 0);
    QImage shot = d.grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(kBodyX + 16, kBodyY + 396), info, 3));
    EXPECT_FALSE(Near(shot.pixel(kBodyX + 16, kBodyY + 441), info, 3));
    CGuiNotifier::NotifyTrafficChanged(false);
    shot = d.grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(kBodyX + 16, kBodyY + 441), info, 3));
    EXPECT_TRUE(Near(shot.pixel(kBodyX + 200, kBodyY + 300), Rgb(0x333333), 3)) << "the left pane";
    // The white summary line lies on the pane's grey, where it reads.
    const QRect line = d.SummaryLine().geometry();
    EXPECT_TRUE(Near(shot.pixel(line.right() - 1, line.top() + 1), Rgb(0x333333), 3))
        << "the summary line's own background";
    EXPECT_EQ(d.FileList().geometry(), list);
    EXPECT_FALSE(d.CallNote().isVisible());
}

// The Add toggle opens the contact picker for files; the contacts it hands back become recipients
// (in the collection and the tree), and its closing gives the toggle back.
TEST_F(Chooser, ThePickerAddsRecipients)
{
    host.userById = guidlgs_tests::DirectoryUserById;
    CSelectFilesDlg& d = Open();
    d.ToggleContactPicker();
    ASSERT_NE(d.ContactPicker(), nullptr);
    EXPECT_EQ(d.ContactPicker()->m_nMode, CAddContactsDlg::MODE_FILES);
    EXPECT_FALSE(d.AddContactsToggle().isEnabled());
    const UINT rows = d.RecipientTree().GetTree().GetCount();
    d.SendMessage(WM_VC_ADDUSERS, 0, reinterpret_cast<LPARAM>(new CStringArray{u"bob@velmo.com", u"carol@velmo.com"}));
    EXPECT_EQ(d.GetRecipients()->GetCount(), 2u);
    EXPECT_EQ(d.RecipientTree().GetTree().GetCount(), rows + 2);
    EXPECT_TRUE(d.AddContactsToggle().isEnabled());

    // Removing the selected recipient takes it out of the tree and the collection.
    CGroupTree& tree = d.RecipientTree().GetTree();
    tree.ClearSelection();
    std::list<HTREEITEM> items;
    tree.GetUserItems(d.GetRecipients()->Lookup(u"bob").Get(), items);
    ASSERT_FALSE(items.empty());
    tree.GetRecord(items.front())->SetSelected(TRUE);
    d.UpdateControls();
    EXPECT_TRUE(d.RemoveContactsButton().isEnabled());
    // The main window's contact menu and double-click action act on the selected recipient.
    d.SendMessage(WM_GROUPTREE_ITEM_RBUTTONDOWN, 0, 0);
    ASSERT_EQ(host.popups.size(), 1u);
    EXPECT_EQ(host.popups[0].menuId, CSelectFilesDlg::kMenuOneContact);
    d.SendMessage(WM_GROUPTREE_ITEM_DBLCLK, 0, 0);
    ASSERT_EQ(host.targetUsers.size(), 2u);
    EXPECT_EQ(host.targetUsers[1].first, CSelectFilesDlg::kTargetSource);
    ASSERT_FALSE(host.posted.empty());
    EXPECT_EQ(host.posted.back().message, WM_GROUPTREE_ITEM_DBLCLK);
    d.RemoveRecipients();
    EXPECT_EQ(d.GetRecipients()->GetCount(), 1u);
    EXPECT_FALSE(d.GetRecipients()->Lookup(u"bob"));
    EXPECT_EQ(d.RecipientTree().GetTree().GetCount(), rows + 1);

    d.ToggleContactPicker();
    ASSERT_TRUE(qt.RunUntil([&] { return d.ContactPicker() == nullptr; }, testsupport::kWaitLimitMs))
        << "the picker tells the chooser it closed";
}

// Dropped contacts known to the contact list become recipients once; a contact no roster data filled
// and one already taken add nothing. Dragged paths are refused only when none is a file.
TEST_F(Chooser, DropsTakeKnownContactsOnceAndFilesWhenAnyIsAFile)
{
    host.userById = guidlgs_tests::DirectoryUserById;
    CObjPtr<CGUIUser> bob = User(u"bob@velmo.com");
    bob->m_nPresence = PRESENCE_ONLINE;
    CObjPtr<CGUIUser> stranger = User(u"stranger@velmo.com");
    CSelectFilesDlg& d = Open();
    CObjPtr<CStorageUsers> dropped(new CStorageUsers);
    dropped->m_lstIds = {u"bob@velmo.com", u"stranger@velmo.com"};
    dropped->m_lstNames = {u"bob", u"stranger"};
    d.SendMessage(WM_VC_DROPUSERS, 0, reinterpret_cast<LPARAM>(dropped.Get()));
    EXPECT_EQ(d.GetRecipients()->GetCount(), 1u);
    EXPECT_EQ(d.HasRecipient(bob.Get()), 1);
    EXPECT_EQ(d.HasRecipient(stranger.Get()), -1);
    const UINT rows = d.RecipientTree().GetTree().GetCount();
    d.SendMessage(WM_VC_DROPUSERS, 0, reinterpret_cast<LPARAM>(dropped.Get()));
    EXPECT_EQ(d.GetRecipients()->GetCount(), 1u) << "already a recipient";
    EXPECT_EQ(d.RecipientTree().GetTree().GetCount(), rows);
    EXPECT_TRUE(d.CanAcceptUsers({u"bob@velmo.com"}));

    std::filesystem::create_directory(dir.Path() + "/folder");
    const std::u16string folder = W(dir.Path() + "/folder");
    EXPECT_TRUE(d.CanAcceptFiles({}));
    EXPECT_TRUE(d.CanAcceptFiles({folder, File("f", 3)}));
    EXPECT_FALSE(d.CanAcceptFiles({folder}));
    EXPECT_FALSE(d.CanAcceptFiles({folder, W(dir.Path() + "/missing")}));
}

// A drag of files is taken when any is a file; the drop adds them through the chooser's own message.
TEST_F(Chooser, DroppedFilesArriveAsTheAddFilesMessage)
{
    CSelectFilesDlg& d = Open();
    std::filesystem::create_directory(dir.Path() + "/folder");
    const std::u16string file = File("dropped", 7);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.Path() + "/folder"))});
    IDataObject* folderOnly = win::ui::CreateMimeDataObject(&mime);
    d.SetDataObject(folderOnly);
    DWORD effect = 0;
    EXPECT_FALSE(d.CanDrop(0, 0, 0, effect)) << "only a folder";
    d.SetDataObject(nullptr);
    folderOnly->Release();

    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(N(file)))});
    IDataObject* data = win::ui::CreateMimeDataObject(&mime);
    d.SetDataObject(data);
    EXPECT_TRUE(d.CanDrop(0, 0, 0, effect));
    EXPECT_EQ(d.OnDrop(0, 0, 0), static_cast<DWORD>(DROPEFFECT_COPY));
    d.SetDataObject(nullptr);
    data->Release();
    ASSERT_TRUE(qt.RunUntil([&] { return d.FileList().GetItemCount() == 1; }, testsupport::kWaitLimitMs));
    EXPECT_TRUE(d.FileList().Contains(file));
}

// A click on a row selects it and the toolbar follows: "Remove files" and "Open file" for one row;
// "Open file" starts the desktop's program for the file's type with the path as one argument.
TEST_F(Chooser, ASelectedFileOpensWithTheDesktopsProgram)
{
    // A viewer of the test's own that writes its arguments, one a line, and its association.
    const std::string bin = dir.Path() + "/bin", out = dir.Path() + "/opened.txt";
    std::filesystem::create_directories(bin);
    {
        std::ofstream viewer(bin + "/velmo-viewer");
        viewer << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << out << ".part' && mv '" << out
               << ".part' '" << out << "'\n";
    }
    std::filesystem::permissions(bin + "/velmo-viewer", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    env.Set("PATH", bin + ":" + (path ? path : "/usr/bin:/bin"));
    env.Set("HOME", dir.Path());
    env.Set("XDG_DATA_DIRS", dir.Path() + "/nosystem");
    std::filesystem::create_directories(dir.Path() + "/data/applications");
    std::filesystem::create_directories(dir.Path() + "/config");
    std::ofstream(dir.Path() + "/data/applications/velmo-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=velmo-viewer --open %f\n";
    std::ofstream(dir.Path() + "/config/mimeapps.list") << "[Default Applications]\ntext/plain=velmo-viewer.desktop\n";
    const std::string note = dir.Path() + "/what? \"it's\" <a & b>.txt";
    std::ofstream(note) << "plain text\n";

    CSelectFilesDlg& d = Open();
    ASSERT_TRUE(d.AddFiles({W(note), File("other.txt", 3)}));
    Deliver();
    EXPECT_FALSE(d.Toolbar().m_btnOpen.isEnabled());
    EXPECT_FALSE(d.Toolbar().m_btnRemove.isEnabled());
    int row = 0;
    while (row < d.FileList().GetItemCount() && d.FileList().GetRecord(row)->m_strPath != W(note))
        ++row;
    RECT first{};
    ASSERT_TRUE(d.FileList().GetItemRect(row, &first));
    Click(&d.FileList(), QPoint((first.left + first.right) / 2, (first.top + first.bottom) / 2));
    Deliver();
    EXPECT_TRUE(d.Toolbar().m_btnOpen.isEnabled()) << "exactly one row selected";
    EXPECT_EQ(d.FileList().GetNextItem(-1, win::ui::LVNI_SELECTED), row);
    EXPECT_TRUE(d.Toolbar().m_btnRemove.isEnabled());
    // The button's click as the toolbar gets it.
    // The button's click as the toolbar gets it.
    d.Toolbar().SendMessage(WM_COMMAND, IDC_SELECTFILES_OPEN, 0);
    // Another process writes the file, which sends no event: the wait looks again on every tick.
    QTimer tick;
    tick.start(10);
    ASSERT_TRUE(qt.RunUntil([&] { return std::filesystem::exists(out); }, testsupport::kWaitLimitMs))
        << "nothing started";
    std::ifstream opened(out);
    std::string a, b;
    std::getline(opened, a);
    std::getline(opened, b);
    EXPECT_EQ(a, "--open");
    EXPECT_EQ(b, note);
}

// The toolbar's face: its tile across, the centred picture from which the buttons are placed, and
// the product picture at the right edge when the program carries no brand picture.
TEST_F(Chooser, TheToolbarShowsItsTileCentreAndProductPicture)
{
    CSelectFilesDlg& d = Open();
    CSelectFilesController& bar = d.Toolbar();
    // What the user sees: the toolbar's part of the window.
    const QImage shot = d.grab().toImage().copy(bar.geometry());
    const int centre = bar.CentreLeft();
    ASSERT_TRUE(bar.IsCreated());
    EXPECT_EQ(bar.parentWidget(), &d);
    // The tile is stretched over the whole bar: its own picture's left column, scaled to the height.
    BitmapCore tile;
    ASSERT_TRUE(tile.LoadPngResource(nullptr, 6929));
    const QImage tileImage = tile.GetImage();
    const int y = shot.height() - 3;
    EXPECT_TRUE(Near(shot.pixel(3, y), tileImage.pixelColor(0, y * tileImage.height() / shot.height()), 12)) << "the tile";
    EXPECT_TRUE(Near(shot.pixel(centre + 2, 2), FrameColour(6910, 0), 3)) << "the centred picture";
    EXPECT_TRUE(Near(shot.pixel(shot.width() - 5 - 2, 3), FrameColour(6930, 0), 3)) << "the product picture";
    EXPECT_EQ(bar.m_btnRemove.geometry().topLeft(), QPoint(centre + 54, 6));
    EXPECT_EQ(bar.m_btnAdd.geometry().topLeft(), QPoint(centre + 90, 6));
    EXPECT_EQ(bar.m_btnOpen.geometry().topLeft(), QPoint(centre + 140, 6));
    EXPECT_FALSE(d.HelpButton().isVisible()) << "made hidden";
}

} // namespace select_files_dlg_tests
