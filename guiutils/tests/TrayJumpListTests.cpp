#include "guiutils/JumpList.h"
#include "guiutils/TrayIcon.h"
#include "platform/ui/Messages.h"
#include "platform/win/ShellAssoc.h"
#include "testing/EnvGuard.h"

#include "SkinTestHelpers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tray_jump_list_tests {

namespace {

// A window that records the tray's notifications it receives.
class TrayOwner : public win::ui::Window {
public:
    std::vector<std::pair<WPARAM, LPARAM>> notes;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TRAYICON_NOTIFY) {
            notes.emplace_back(wParam, lParam);
            return 0;
        }
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
};

BitmapCore OneColour(QColor colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    BitmapCore icon;
    EXPECT_TRUE(icon.CreateFromImage(image));
    return icon;
}

class TrayIconTest : public ::testing::Test {
protected:
    skintest::GuiLoopScope holder;
    TrayOwner owner;
};

TEST_F(TrayIconTest, NothingChangesBeforeAnAddAndASecondAddReplacesTheFirst)
{
    CTrayIcon tray;
    const BitmapCore red = OneColour(Qt::red), blue = OneColour(Qt::blue);
    tray.SetTooltipText(u"early");
    EXPECT_FALSE(tray.SetIcon(&red));
    EXPECT_FALSE(tray.ShowBalloon(u"Title", u"Text", 30000));
    EXPECT_FALSE(tray.IsShown());
    EXPECT_EQ(tray.Tray().ToolTip(), u"");

    tray.Add(&owner, 101, &red, u"Velmo - Online");
    ASSERT_TRUE(tray.IsShown());
    EXPECT_EQ(tray.Tray().Id(), 101u);
    EXPECT_EQ(tray.Tray().ToolTip(), u"Velmo - Online");
    EXPECT_EQ(tray.Tray().Icon().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_TRUE(tray.ShowBalloon(u"Sharing", u"Your desktop is shared", 30000));

    // The second add starts from nothing: no tip given, the old one and the balloon are gone.
    tray.Add(&owner, 9345, &blue, nullptr);
    EXPECT_EQ(tray.Tray().Id(), 9345u);
    EXPECT_EQ(tray.Tray().ToolTip(), u"");
    EXPECT_EQ(tray.Tray().MessageTitle(), u"");
    EXPECT_EQ(tray.Tray().Icon().pixelColor(8, 8), QColor(Qt::blue));
    tray.SetTooltipText(nullptr);
    EXPECT_EQ(tray.Tray().ToolTip(), u"");
    EXPECT_TRUE(tray.SetIcon(&red));
    EXPECT_EQ(tray.Tray().Icon().pixelColor(8, 8), QColor(Qt::red));
}

TEST_F(TrayIconTest, TextsAreCutToTheirFieldsAtACharacterBoundary)
{
    CTrayIcon tray;
    const BitmapCore icon = OneColour(Qt::green);
    tray.Add(&owner, 101, &icon, std::u16string(200, u'a').c_str());
    EXPECT_EQ(tray.Tray().ToolTip(), std::u16string(127, u'a'));
    // A pair of surrogates across the last place goes whole.
    const std::u16string pairAtEnd = std::u16string(126, u'b') + u"\U0001F600";
    tray.SetTooltipText(pairAtEnd.c_str());
    EXPECT_EQ(tray.Tray().ToolTip(), std::u16string(126, u'b'));
    tray.SetTooltipText(u"short");
    EXPECT_EQ(tray.Tray().ToolTip(), u"short");

    const std::u16string title(100, u't'), text(300, u'x');
    EXPECT_TRUE(tray.ShowBalloon(title.c_str(), text.c_str(), 30000));
    EXPECT_EQ(tray.Tray().MessageTitle(), std::u16string(63, u't'));
    EXPECT_EQ(tray.Tray().MessageText(), std::u16string(255, u'x'));
    EXPECT_EQ(tray.Tray().MessageTimeout(), 30000u);
    // The call bar's way of taking a balloon away.
    EXPECT_TRUE(tray.ShowBalloon(u"", u"", 100));
    EXPECT_EQ(tray.Tray().MessageTitle(), u"");
    EXPECT_EQ(tray.Tray().MessageText(), u"");
    EXPECT_EQ(tray.Tray().MessageTimeout(), 100u);
}

TEST_F(TrayIconTest, ClicksReachTheOwnerAsTheRegisteredMessage)
{
    EXPECT_NE(WM_TRAYICON_NOTIFY, 0u);
    EXPECT_EQ(WM_TRAYICON_NOTIFY, RegisterWindowMessageW(u"WM_TRAYICON_NOTIFY"));
    {
        CTrayIcon tray;
        tray.Tray().Clicked(win::ui::TrayIcon::Click::Left);  // never added: nothing
        const BitmapCore icon = OneColour(Qt::green);
        tray.Add(&owner, 101, &icon, u"tip");
        tray.Tray().Clicked(win::ui::TrayIcon::Click::Left);
        tray.Tray().Clicked(win::ui::TrayIcon::Click::Double);
        tray.Tray().Clicked(win::ui::TrayIcon::Click::Right);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(owner.notes, (std::vector<std::pair<WPARAM, LPARAM>>{
                               {101, WM_LBUTTONUP}, {101, WM_LBUTTONDBLCLK}, {101, WM_RBUTTONUP}}));
}

// The tasks a launcher offers: the action names of the program's desktop entry, in order.
std::vector<std::string> LauncherTasks(const std::filesystem::path& entry)
{
    std::ifstream in(entry);
    std::vector<std::string> names;
    bool action = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[')
            action = line.rfind("[Desktop Action ", 0) == 0;
        else if (action && line.rfind("Name=", 0) == 0)
            names.push_back(line.substr(5));
    }
    return names;
}

TEST(CJumpList, TasksFollowTheSignInStatusInTheProgramsDesktopEntry)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(::testing::TempDir()) / ("velmo_jumplist_" + std::to_string(::getpid()));
    fs::remove_all(root);
    testsupport::EnvGuard env;
    env.Set("XDG_DATA_HOME", (root / "data").string());
    env.Set("XDG_CONFIG_HOME", (root / "config").string());
    env.Set("XDG_DATA_DIRS", (root / "none").string());
    fs::create_directories(root / "config");
    const std::string program = (root / "bin" / "velmo").string();
    CJumpList list;
    list.UseDesktopEntry("velmo.desktop", program);
    // Not registered as the links' handler: no entry to carry tasks.
    EXPECT_FALSE(list.UpdateTasks(CJumpList::kSignedIn));
    ASSERT_TRUE(win::RegisterUrlSchemeHandler("velmo.desktop", "Velmo", program, {"velmo"}));
    const fs::path entry = root / "data" / "applications" / "velmo.desktop";

    struct Case {
        int status;
        std::vector<std::string> tasks;
    } cases[] = {
        {CJumpList::kSignedIn, {"Online", "Busy", "Away", "Invisible", "Settings", "Log out", "Exit"}},
        {CJumpList::kSignedOut, {"Settings", "Log in", "Exit"}},
        {CJumpList::kSigningIn, {"Settings", "Cancel", "Exit"}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(list.UpdateTasks(c.status)) << c.status;
        EXPECT_EQ(LauncherTasks(entry), c.tasks) << c.status;
    }
    // A language change builds the same status's tasks again.
    list.UpdateTasks(CJumpList::kSignedIn);
    std::ofstream(entry, std::ios::app) << "\n[Desktop Action stale]\nName=Stale\nExec=x\n";
    CGuiNotifier::NotifyLangChanged();
    EXPECT_EQ(LauncherTasks(entry).size(), 7u);
    EXPECT_TRUE(list.ClearTasks());
    EXPECT_TRUE(LauncherTasks(entry).empty());
    fs::remove_all(root);
}

// The overlay is drawn over the lower right quarter of the window's plain icon, the rest of which
// stays; -1 shows the plain icon again. An index without a picture, or outside -1 to 17, leaves the
// icon as it was.
TEST(CJumpList, TheOverlayIsDrawnOverTheWindowsIconsLowerRight)
{
    skintest::GuiLoopScope holder;
    QWidget window;
    QImage plainImage(32, 32, QImage::Format_ARGB32);
    plainImage.fill(QColor(200, 0, 0));
    window.setWindowIcon(QIcon(QPixmap::fromImage(plainImage)));
    const auto shown = [&] { return window.windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32); };
    const QImage plain = shown();
    CJumpList list;
    list.UseWindow(&window);

    struct Case {
        int index;
        bool drawn;     // the answer, and whether the lower right carries a picture now
    } cases[] = {{0, true}, {3, true}, {15, true}, {5, false}, {17, false}, {18, false}, {-2, false}, {-1, true}};
    int last = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const QImage before = shown();
        EXPECT_EQ(list.SetOverlayIcon(c.index), c.drawn);
        const QImage now = shown();
        if (!c.drawn) {
            EXPECT_EQ(now, before) << "the icon changed";
            continue;
        }
        last = c.index;
        EXPECT_EQ(now.pixelColor(4, 4), plain.pixelColor(4, 4)) << "the plain icon's upper left stays";
        if (c.index < 0)
            EXPECT_EQ(now, plain);
        else
            EXPECT_NE(now.copy(16, 16, 16, 16), plain.copy(16, 16, 16, 16)) << "no overlay drawn";
    }
    EXPECT_EQ(list.GetOverlayIcon(), last);
    // Two presences draw two different overlays.
    ASSERT_TRUE(list.SetOverlayIcon(0));
    const QImage online = shown();
    ASSERT_TRUE(list.SetOverlayIcon(3));
    EXPECT_NE(shown(), online);
}

TEST(CJumpList, AnswersFalseEverywhereWithoutAnEntryAndRemembersTheStatus)
{
    CJumpList list;
    EXPECT_FALSE(list.IsSupported());
    EXPECT_EQ(list.GetStatus(), CJumpList::kSignedOut);
    EXPECT_FALSE(list.UpdateTasks(CJumpList::kSignedIn));
    EXPECT_EQ(list.GetStatus(), CJumpList::kSignedIn);
    EXPECT_FALSE(list.ClearTasks());
    for (int index : {-1, 0, 17, 18})
        EXPECT_FALSE(list.SetOverlayIcon(index)) << index;
    CGuiNotifier::NotifyLangChanged();
    EXPECT_EQ(list.GetStatus(), CJumpList::kSignedIn);
}

} // namespace

} // namespace tray_jump_list_tests
