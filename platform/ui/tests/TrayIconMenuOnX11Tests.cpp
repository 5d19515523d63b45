// The tray icon's menu on a desktop whose panel shows it itself: the icon registers with the panel's
// status-notifier watcher on the session bus, the panel reads the menu the owner makes as it stands
// when the panel opens it, a click in it reaches the owner as its command, and the panel's own
// right click on the icon pops up no second menu of the owner's.
#include "platform/ui/GuiLoop.h"
#include "platform/ui/GuiLoopFactory.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TrayIcon.h"
#include "platform/ui/Window.h"
#include "testing/EnvGuard.h"
#include "testing/PipeProcess.h"
#include "testing/ProsodyServer.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace tray_icon_menu_on_x11_tests {

namespace {

using testsupport::kWaitLimitMs;

constexpr UINT kTrayMessage = WM_USER + 40;
constexpr UINT kOnline = 198, kBusy = 200, kOpen = 243, kExit = 166;

// The icon's owner: the commands and icon clicks posted to it.
struct Owner : win::ui::Window {
    std::vector<UINT> commands;
    std::vector<LPARAM> clicks;
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
    {
        if (message == WM_COMMAND)
            commands.push_back(LOWORD(w));
        if (message == kTrayMessage)
            clicks.push_back(l);
        return Window::WindowProc(message, w, l);
    }
};

// Runs this process's loop (the posted messages too) until `done` holds, at most the wait limit.
bool Pump(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > kWaitLimitMs)
            return false;
        if (win::ui::IGuiLoop* loop = win::ui::ProcessGuiLoop())
            loop->RunUntil(done, 20);
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The panel's ask of this process's icon (tools/tray/status_notifier_panel.py), answered by this
// process's loop meanwhile: its exit status and what it printed.
std::pair<int, std::string> AskPanel(const std::vector<std::string>& args)
{
    testsupport::TempFolder folder{"tray-panel"};
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tools/tray/status_notifier_panel.py",
                                     std::to_string(::getpid())};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ServerProcess panel;
    const std::string out = folder.Path() + "/out.txt";
    if (!panel.Start(argv, {}, out))
        return {-1, "the panel did not start"};
    int status = -1;
    Pump([&] { return (status = panel.WaitEnded(0)) != -1; });
    return {status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, testsupport::ReadTextFile(out)};
}

struct PanelEntry {
    int id;
    std::string path, kind;
    bool enabled;
    int check;
    std::string label;
};

std::vector<PanelEntry> Layout(std::string& printed)
{
    const auto [status, out] = AskPanel({"layout"});
    printed = out;
    std::vector<PanelEntry> entries;
    if (status != 0)
        return entries;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            f.push_back(field);
        if (f.size() >= 5)
            entries.push_back({std::atoi(f[0].c_str()), f[1], f[2], f[3] == "1", std::atoi(f[4].c_str()), f.size() > 5 ? f[5] : ""});
    }
    return entries;
}

const PanelEntry* Find(const std::vector<PanelEntry>& entries, const std::string& label)
{
    for (const PanelEntry& e : entries)
        if (e.label == label)
            return &e;
    return nullptr;
}

// Runs only as the child of the test below, on the X11 platform of the test's own display, with the
// session bus and the watcher the test started.
TEST(TrayIconMenuOnX11, DISABLED_Child)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_TRUE(win::ui::TrayIcon::IsAvailable()) << "the watcher's panel is not seen";
    // The program's loop, which delivers the messages posted to the owner.
    const std::unique_ptr<win::ui::IGuiLoop> loop = win::ui::MakeGuiLoop(win::ui::GuiLoopKind::Qt);
    win::ui::SetProcessGuiLoop(loop.get());
    Owner owner;
    // The owner's state the menu follows: which presence is checked, whether Exit can be chosen.
    UINT presence = kOnline;
    bool exitAllowed = false;
    int made = 0;
    win::ui::TrayIcon icon;
    icon.SetMenu([&] {
        ++made;
        win::ui::HMENU status = win::ui::CreatePopupMenu();
        win::ui::AppendMenuW(status, presence == kOnline ? win::ui::MF_CHECKED : 0, kOnline, u"Online");
        win::ui::AppendMenuW(status, presence == kBusy ? win::ui::MF_CHECKED : 0, kBusy, u"Busy");
        win::ui::HMENU menu = win::ui::CreatePopupMenu();
        win::ui::AppendMenuW(menu, win::ui::MF_POPUP, reinterpret_cast<UINT_PTR>(status), u"Change my status");
        win::ui::AppendMenuW(menu, win::ui::MF_DEFAULT, kOpen, u"Open Velmo");
        win::ui::AppendMenuW(menu, win::ui::MF_SEPARATOR, 0, u"");
        win::ui::AppendMenuW(menu, exitAllowed ? 0 : win::ui::MF_GRAYED, kExit, u"Exit");
        return menu;
    });
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    icon.Show(owner.GetSafeHwnd(), 1, kTrayMessage, picture, u"tip");

    // The panel sees the menu as the owner makes it: the submenu's entries, the check, the greyed one.
    std::string printed;
    std::vector<PanelEntry> entries;
    ASSERT_TRUE(Pump([&] { return !(entries = Layout(printed)).empty(); })) << printed;
    const PanelEntry* online = Find(entries, "Online");
    const PanelEntry* exit = Find(entries, "Exit");
    ASSERT_TRUE(online && Find(entries, "Busy") && Find(entries, "Open Velmo") && exit) << printed;
    EXPECT_EQ(online->path, "0.0") << printed;
    EXPECT_EQ(online->check, 1) << printed;
    EXPECT_NE(Find(entries, "Busy")->check, 1) << printed;
    EXPECT_FALSE(exit->enabled) << printed;
    ASSERT_NE(Find(entries, "Change my status"), nullptr);
    EXPECT_EQ(Find(entries, "Change my status")->kind, "submenu");
    // The owner's model of what the panel shows, by the same positions.
    ASSERT_NE(icon.MenuModel(), nullptr);
    EXPECT_EQ(icon.MenuModel()->items.at(3).id, kExit);

    // The owner's state changes: the panel, opening the menu again, shows it as it is now.
    presence = kBusy;
    exitAllowed = true;
    const int madeBefore = made;
    entries = Layout(printed);
    EXPECT_GT(made, madeBefore) << "the menu was not made again when the panel opened it";
    ASSERT_TRUE(Find(entries, "Busy") && Find(entries, "Exit")) << printed;
    EXPECT_EQ(Find(entries, "Busy")->check, 1) << printed;
    EXPECT_NE(Find(entries, "Online")->check, 1) << printed;
    EXPECT_TRUE(Find(entries, "Exit")->enabled) << printed;

    // Clicks in the panel's menu reach the owner as commands, a submenu's entry too.
    for (const char* label : {"Open Velmo", "Online"}) {
        SCOPED_TRACE(label);
        entries = Layout(printed);
        const PanelEntry* e = Find(entries, label);
        ASSERT_NE(e, nullptr) << printed;
        const size_t before = owner.commands.size();
        const auto [status, out] = AskPanel({"click", std::to_string(e->id)});
        ASSERT_EQ(status, 0) << out;
        ASSERT_TRUE(Pump([&] { return owner.commands.size() > before; })) << "no command reached the owner";
        EXPECT_EQ(owner.commands.back(), std::string(label) == "Online" ? kOnline : kOpen);
    }

    // The panel's right click on the icon: the panel shows the menu, the owner is told no right click
    // (its own menu would stand over the panel's). Without a menu the owner is told, and pops its own.
    const std::string item = [] {
        const testsupport::ToolRun names = testsupport::RunTool(
            {"gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
             "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
             "RegisteredStatusNotifierItems"});
        const size_t open = names.out.find('\'');
        const size_t close = open == std::string::npos ? open : names.out.find('\'', open + 1);
        return close == std::string::npos ? std::string() : names.out.substr(open + 1, close - open - 1);
    }();
    ASSERT_FALSE(item.empty()) << "no item registered with the watcher";
    auto rightClick = [&] {
        // The call is answered from this process's loop: it runs while gdbus waits.
        testsupport::ServerProcess call;
        testsupport::TempFolder folder{"tray-click"};
        if (!call.Start({"gdbus", "call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem", "--method",
                         "org.kde.StatusNotifierItem.ContextMenu", "10", "10"},
                        {}, folder.Path() + "/out.txt"))
            return false;
        int status = -1;
        Pump([&] { return (status = call.WaitEnded(0)) != -1; });
        return status == 0;
    };
    ASSERT_TRUE(rightClick());
    EXPECT_TRUE(owner.clicks.empty()) << "the owner was told of a right click the panel's menu answers";
    icon.SetMenu({});
    EXPECT_EQ(icon.MenuModel(), nullptr);
    ASSERT_TRUE(rightClick());
    EXPECT_TRUE(Pump([&] { return !owner.clicks.empty(); })) << "without a menu the owner is not told of the right click";
    if (!owner.clicks.empty()) {
        EXPECT_EQ(owner.clicks.back(), static_cast<LPARAM>(WM_RBUTTONUP));
    }
    icon.Hide();
    win::ui::SetProcessGuiLoop(nullptr);
}

TEST(TrayIconMenuOnX11, APanelShowsTheMenuTheOwnerMakesAndItsClicksReachTheOwner)
{
    for (const char* program : {"dbus-daemon", "gdbus"})
        ASSERT_TRUE(testsupport::ProgramOnPath(program)) << program << " is not installed";
    testsupport::TempFolder folder{"tray-menu"};
    testsupport::EnvGuard env;
    testsupport::PipeProcess bus;
    std::string error, address;
    ASSERT_TRUE(bus.Start({"dbus-daemon", "--session", "--nofork", "--print-address"}, &error)) << error;
    ASSERT_TRUE(bus.ReadLine(address)) << bus.Transcript();
    env.Set("DBUS_SESSION_BUS_ADDRESS", address);
    testsupport::ServerProcess watcher;
    ASSERT_TRUE(watcher.Start({"/usr/bin/python3", "-m", "dbusmock", "--session", "--template",
                               std::string(VELMO_SOURCE_DIR) + "/tools/tray/status_notifier_watcher.py"},
                              folder.Path(), folder.Path() + "/watcher.log", &error))
        << error;
    const testsupport::ToolRun up = testsupport::RunTool(
        {"gdbus", "wait", "--session", "--timeout", std::to_string(kWaitLimitMs / 1000 + 1), "org.kde.StatusNotifierWatcher"});
    ASSERT_EQ(up.status, 0) << up.err << testsupport::ReadTextFile(folder.Path() + "/watcher.log");
    testsupport::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start("800x600x24", &error)) << error;
    const testsupport::ToolRun child = testsupport::RunTestOnX11("TrayIconMenuOnX11.DISABLED_Child");
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

} // namespace

} // namespace tray_icon_menu_on_x11_tests
