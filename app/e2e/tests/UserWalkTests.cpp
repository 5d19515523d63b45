// A user's walk through the program: two clients on the local service (velmo_local.py serve, in this
// process's own network), both on one X server. demo1 is the program assembled in this process, driven
// through its real widgets as a user's mouse drives them; demo2 is the built program, driven with
// xdotool. One table of rows (window, menu, entry) -> what the user sees then drives the walk: every
// entry of every menu the walk opens has a row, and each row passes, fails or skips by name (a skip
// names the window or the fault it waits for). Each row leaves a screenshot of the whole screen in the
// build tree's test-output/user-walk/.
#include "app/MainDlgHost.h"
#include "app/ProgramAssembly.h"
#include "app/Velmo.h"
#include "app/VelmoDlg.h"
#include "rosterui/IMMainDlg.h"
#include "guidlgs/CallNotificationDlg.h"
#include "guidlgs/ChangeMyDisplayPicDlg.h"
#include "guidlgs/ChatWnd.h"
#include "guidlgs/DesktopNotificationDlg.h"
#include "guidlgs/EndRecordingDlg.h"
#include "guidlgs/IMLoginDlg.h"
#include "guidlgs/PopDlg.h"
#include "guidlgs/SelectFilesDlg.h"
#include "guidlgs/TransferFileDlg.h"
#include "history/CHMngmntDlg.h"
#include "history/ListChatHistory.h"
#include "history/VCMngmntDlg.h"
#include "rosterui/AddContactsDlg.h"
#include "guiutils/SkinArt.h"
#include "guiutils/SystemButton.h"
#include "model/VCMgr.h"
#include "platform/ui/Menu.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/OpenAddress.h"
#include "platform/win/Text.h"
#include "render/VCRenEng.h"
#include "render/VCallRenderHost.h"
#include "testing/EnvGuard.h"
#include "testing/LocalService.h"
#include "testing/PipeProcess.h"
#include "testing/ProsodyServer.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/SqliteShell.h"
#include "testing/WaitLimit.h"
// demo1 shows web pages (the abuse report, the welcome center): the browser engine's sanitizer settings.
#include "testing/WebEngineEnv.h"
#include "testing/XClientWindow.h"
#include "testing/XvfbServer.h"
#include "vcall/DeviceMgr.h"
#include "vcall/ui/CallDlgHost.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/RecordingMgr.h"
#include "vcall/ui/Ribbon.h"
#include "vcall/ui/RenderWnd.h"
#include "vcall/ui/StatusItems.h"
#include "vcalldlg/VCAppBar.h"
#include "vcalldlg/VCallDlg.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::kWaitLimitMs;
using testsupport::ReadTextFile;

// The skips' subjects: the windows that are not built yet, by their issues' titles, and the faults
// the walk found and left.
// The skin's picture of a contact row's video-call button.
constexpr UINT kRowCallButtonPicture = 16224;
// The row buttons of a contact row, by their place in the row's set: the chat button.
constexpr int kRowChatButton = 3;
// The skin's picture of the call notification's Answer button.
constexpr UINT kAnswerButtonPicture = 6863;
// Call windows are at least this wide, and their captions begin with this.
constexpr int kCallWindowMinWidth = 600;
constexpr const char* kCallWindowTitle = "Velmo video call";

constexpr const char* kNoWindow = "the program has no such window: nothing asks for it";
constexpr const char* kSocial = "Social-network dialogs";
// The tray icon's menu, which the desktop's panel shows itself.
constexpr UINT kTrayMenu = 235;
constexpr const char* kNotWalkedYet = "the walk does not drive this entry's window yet: left undone in issue 187";
constexpr const char* kExitOwnClient =
    "Exit ends demo1, the test's own process: the walk exits demo2 in its restart step (left undone in issue 187)";

// How a row's effect is seen.
enum class Effect {
    Window,   // a new top-level window of demo1 appears (with the caption, when one is given)
    Address,  // demo1's opener is given an address of the local service's web portal (ending as given), a
              // page that the portal serves with its title
    Presence, // demo2's contact list shows demo1's new presence
    SignOut,  // demo1 shows its sign-in pane; the walk signs in again
    List,     // demo1's contact list changes its look (sorting and view options)
    Greyed,   // the entry shows greyed: in the state the walk is in it cannot be chosen
    Absent,   // the menu leaves the entry out for the contact the walk opens it on
    Call,     // demo1 shows a call window and demo2 its call notification; the call is then ended
    Exit,     // demo2 ends through the entry of its own; the walk starts it again and signs it in
    Skip,     // GTEST_SKIP with the reason
};

// Where a menu is opened: demo1's menu-bar buttons, the buttons of its contact pane's own-user header,
// the right click on demo2's row in demo1's list, or an opener the walk has not (a skip row for each of
// its entries).
struct MenuOpener {
    UINT menu;
    int button;              // the menu-bar button's control id, 0 for none
    UINT paneButton;         // the contact pane's button's control id, 0 for none
    bool contactRightClick;  // the contact list's right click on demo2
    const char* notOpenedBy; // the reason the walk cannot open it
};

constexpr MenuOpener kMenus[] = {
    {157, CVelmoDlg::IDC_PRODUCT_BTN, 0, false, nullptr},
    {158, CVelmoDlg::IDC_CONTACTS_BTN, 0, false, nullptr},
    {121, CVelmoDlg::IDC_ACTIONS_BTN, 0, false, nullptr},
    {159, CVelmoDlg::IDC_HELP_BTN, 0, false, nullptr},
    {2104, 0, 0, true, nullptr},
    {199, 0, CIMMainDlg::IDC_OWN_STATUS, false, nullptr},
    {214, 0, CIMMainDlg::IDC_OWN_PICTURE, false, nullptr},
    {kTrayMenu, 0, 0, false, nullptr},
};

struct Row {
    const char* name; // the row's name: its menu, its command and what it is
    UINT menu;
    UINT command;
    Effect effect;
    const char* detail; // the caption, the address's ending, the skip's reason, or null
    int presence = 0;   // Presence: 1 busy, 2 online, 3 invisible, 4 away
};

// The rows. Presence rows run in this order, each a change from the one before (online at start).
const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        // The Velmo menu.
        {"m157_200_busy", 157, 200, Effect::Presence, nullptr, 1},
        {"m157_201_away", 157, 201, Effect::Presence, nullptr, 4},
        {"m157_203_invisible", 157, 203, Effect::Presence, nullptr, 3},
        {"m157_198_online", 157, 198, Effect::Presence, nullptr, 2},
        {"m157_161_edit_profile", 157, 161, Effect::Skip, kNoWindow},
        {"m157_234_change_password", 157, 234, Effect::Skip, kNoWindow},
        {"m157_246_picture_from_file", 157, 246, Effect::Window, "Browse for picture"},
        {"m157_247_picture_from_webcam", 157, 247, Effect::Window, nullptr},
        // The local service turns the Parlor on: the own room is entered through "Enter my Parlor".
        {"m157_594_own_room", 157, 594, Effect::Absent, nullptr},
        {"m157_593_call_me_button", 157, 593, Effect::Address, "&link=4"},
        // The Velmo menu has no Parlor entry of its own: the contact menus carry it.
        {"m157_590_enter_my_parlor", 157, 590, Effect::Absent, nullptr},
        {"m157_859_connect_facebook", 157, 859, Effect::Skip, kSocial},
        // No Facebook account is linked to demo1: there are no accounts to link, the entry is left out.
        {"m157_879_link_accounts", 157, 879, Effect::Absent, nullptr},
        {"m157_2249_call_history", 157, 2249, Effect::Window, "Call history"},
        {"m157_2440_chat_history", 157, 2440, Effect::Window, nullptr},
        {"m157_2248_video_message_history", 157, 2248, Effect::Window, nullptr},
        {"m157_2252_recorded_files", 157, 2252, Effect::Window, "Recorded files"},
        {"m157_2250_received_files", 157, 2250, Effect::Window, nullptr},
        {"m157_229_language", 157, 229, Effect::Skip, kNotWalkedYet},
        {"m157_300_language_english", 157, 300, Effect::Skip, kNotWalkedYet},
        {"m157_164_settings", 157, 164, Effect::Window, "Settings"},
        {"m157_165_log_out", 157, 165, Effect::SignOut, nullptr},
        {"m157_166_exit", 157, 166, Effect::Skip, kExitOwnClient},
        // The Contacts menu.
        {"m158_172_search_friends", 158, 172, Effect::Window, "ADD FRIENDS"},
        {"m158_173_add_friends", 158, 173, Effect::Window, "ADD FRIENDS"},
        {"m158_853_add_phone", 158, 853, Effect::Window, "New phone entry"},
                // Outlook's contacts are what it imports: without Outlook on the machine the entry is left out.
        {"m158_836_import_phone_numbers", 158, 836, Effect::Absent, nullptr},
        {"m158_2251_phone_book", 158, 2251, Effect::Window, "Velmo phone book"},
        // Each a change from the one before; the last of each kind gives the list its first look back.
        {"m158_182_sort_by_groups", 158, 182, Effect::List, nullptr},
        {"m158_2124_view_all", 158, 2124, Effect::List, nullptr},
        {"m158_181_sort_by_status", 158, 181, Effect::List, nullptr},
        // Shown, then hidden again: the list's look of the rows before comes back.
        {"m158_183_most_called_shown", 158, 183, Effect::List, nullptr},
        {"m158_183_most_called_hidden", 158, 183, Effect::List, nullptr},
        {"m158_187_thumbnail_view", 158, 187, Effect::List, nullptr},
        {"m158_188_name_view", 158, 188, Effect::List, nullptr},
        {"m158_186_icon_view", 158, 186, Effect::List, nullptr},
        {"m158_2311_action_buttons_hidden", 158, 2311, Effect::List, nullptr},
        {"m158_2311_action_buttons_shown", 158, 2311, Effect::List, nullptr},
        {"m158_178_create_group", 158, 178, Effect::Window, "Create a group"},
        // No group of the user's own is selected in the list: these act on one.
        {"m158_233_rename_group", 158, 233, Effect::Greyed, nullptr},
        {"m158_179_edit_group", 158, 179, Effect::Greyed, nullptr},
        {"m158_180_delete_group", 158, 180, Effect::Greyed, nullptr},
        {"m158_177_blocked_users", 158, 177, Effect::Window, "Settings"},
        // The Help menu.
        {"m159_193_help_topics", 159, 193, Effect::Address, "&link=1"},
        {"m159_815_check_audio_video", 159, 815, Effect::Window, nullptr},
        {"m159_814_faq", 159, 814, Effect::Address, "&link=2"},
        // Signed in: the support center the sign-in reply names.
        {"m159_256_support_center", 159, 256, Effect::Address, "/support"},
        {"m159_215_check_update", 159, 215, Effect::Window, "Check for update"},
        {"m159_194_about", 159, 194, Effect::Window, "About Velmo"},
        // The status menu, the own-picture menu and the tray menu.
        {"m199_200_busy", 199, 200, Effect::Presence, nullptr, 1},
        {"m199_201_away", 199, 201, Effect::Presence, nullptr, 4},
        {"m199_203_invisible", 199, 203, Effect::Presence, nullptr, 3},
        {"m199_198_online", 199, 198, Effect::Presence, nullptr, 2},
        {"m214_9421_copy_id", 214, 9421, Effect::Window, nullptr},
        {"m214_161_edit_profile", 214, 161, Effect::Skip, kNoWindow},
        {"m214_246_picture_from_file", 214, 246, Effect::Window, "Browse for picture"},
        {"m214_247_picture_from_webcam", 214, 247, Effect::Window, nullptr},
        {"m214_815_check_audio_video", 214, 815, Effect::Window, nullptr},
        // The tray's, chosen in the panel's menu of demo1's icon.
        {"m235_200_busy", 235, 200, Effect::Presence, nullptr, 1},
        {"m235_201_away", 235, 201, Effect::Presence, nullptr, 4},
        {"m235_203_invisible", 235, 203, Effect::Presence, nullptr, 3},
        {"m235_198_online", 235, 198, Effect::Presence, nullptr, 2},
        // The main window closed to the tray comes back.
        {"m235_243_open_velmo", 235, 243, Effect::Window, nullptr},
        {"m235_165_log_out", 235, 165, Effect::SignOut, nullptr},
        // Exit would end demo1, the test's own process: demo2 exits through its icon's menu.
        {"m235_166_exit", 235, 166, Effect::Exit, nullptr},
    };
    return rows;
}

// The contact menus' rows, the same for the Actions menu (121) and the right click (2104).
std::vector<Row> ContactMenuRows()
{
    struct Entry {
        const char* name;
        UINT command;
        Effect effect;
        const char* detail;
        UINT onlyIn = 0; // the one contact menu that has the entry, 0 for both
    };
    static const Entry entries[] = {
        {"122_video_call", 122, Effect::Call, nullptr},
        {"2359_phone_number", 2359, Effect::Absent, nullptr},
        {"844_edit_phone_numbers", 844, Effect::Absent, nullptr},
        {"2360_add_phone_number", 2360, Effect::Window, "Add phone number"},
        {"123_chat", 123, Effect::Window, "Chat - demo2"},
        {"190_video_message", 190, Effect::Window, "Record & send video message"},
        {"125_send_files", 125, Effect::Window, "Select files"},
        {"2150_suggest_friends", 2150, Effect::Window, "Suggest friends"},
        {"205_view_profile", 205, Effect::Window, "Velmo"},
        {"2338_history", 2338, Effect::Window, "Chat history"},
        {"207_rename", 207, Effect::Window, "Rename contact"},
        {"208_replace_picture", 208, Effect::Window, "Browse for picture"},
        // demo2's picture was not replaced (the picker above was cancelled): nothing to restore.
        {"257_restore_picture", 257, Effect::Greyed, nullptr},
        {"209_remove", 209, Effect::Window, "Velmo"},
        {"210_block", 210, Effect::Window, "Velmo"},
        {"211_report_abuse", 211, Effect::Window, "Report Abuse", 121},
        {"559_report_abuse", 559, Effect::Window, "Report Abuse", 2104},
        // demo1 has no video chat room: the rooms' submenu is left out.
        {"595_room", 595, Effect::Absent, nullptr},
        // The Actions menu enters the user's own room, whose address the local service tells demo1 at
        // sign-in. The right click leaves it out.
        {"590_enter_my_parlor", 590, Effect::Address, "/room/demo1", 121},
        {"590_enter_my_parlor", 590, Effect::Absent, nullptr, 2104},
        // demo1 has no group of its own: the Actions menu leaves the group options out, the right
        // click shows them greyed.
        {"2800_move_to_group", 2800, Effect::Absent, nullptr, 121},
        {"2600_copy_to_group", 2600, Effect::Absent, nullptr, 121},
        {"2141_remove_from_group", 2141, Effect::Absent, nullptr, 121},
        {"2800_move_to_group", 2800, Effect::Greyed, nullptr, 2104},
        {"2600_copy_to_group", 2600, Effect::Greyed, nullptr, 2104},
        {"2141_remove_from_group", 2141, Effect::Greyed, nullptr, 2104},
    };
    // Made once: the rows keep pointers into the names.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (UINT menu : {121u, 2104u})
            for (const Entry& e : entries)
                if (!e.onlyIn || e.onlyIn == menu)
                    made.push_back("m" + std::to_string(menu) + "_" + e.name);
        return made;
    }();
    std::vector<Row> rows;
    size_t n = 0;
    for (UINT menu : {121u, 2104u})
        for (const Entry& e : entries)
            if (!e.onlyIn || e.onlyIn == menu)
                rows.push_back({names[n++].c_str(), menu, e.command, e.effect, e.detail});
    return rows;
}

std::vector<Row> AllRows()
{
    std::vector<Row> rows = Rows();
    const std::vector<Row> contact = ContactMenuRows();
    rows.insert(rows.end(), contact.begin(), contact.end());
    return rows;
}

// A row prints as its name.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const MenuOpener* OpenerOf(UINT menu)
{
    for (const MenuOpener& m : kMenus)
        if (m.menu == menu)
            return &m;
    return nullptr;
}

// An item of an open menu as the main window shows it: its centre, a point of its face near its left
// edge and that point's colour, in the main window's coordinates.
struct MenuPoint {
    QPoint centre, face;
    unsigned colour;
};

// An entry of an open menu: its command, whether it can be chosen, and the item positions that lead
// to it from the menu's top (submenus first).
struct MenuEntry {
    UINT command;
    bool enabled;
    std::u16string text;
    std::vector<int> path;
};

void CollectEntries(win::ui::HMENU menu, std::vector<int> path, std::vector<MenuEntry>& out)
{
    for (size_t i = 0; i < menu->items.size(); ++i) {
        const win::ui::MenuItem& item = menu->items[i];
        std::vector<int> here = path;
        here.push_back(static_cast<int>(i));
        if (item.popup)
            CollectEntries(item.popup, here, out);
        else if (!(item.flags & win::ui::MF_SEPARATOR))
            out.push_back({static_cast<UINT>(item.id), !(item.flags & (win::ui::MF_GRAYED | win::ui::MF_DISABLED)),
                           item.text, here});
    }
}

// The row button of a video call as the program's own skin draws it (its picture's five states),
// the pixels a user sees on a row of a contact that can be called.
const std::vector<QImage>& CallButtonFaces()
{
    static const std::vector<QImage> faces = [] {
        std::vector<QImage> made;
        const QImage strip =
            ComposedSkinArt().Picture(kRowCallButtonPicture, SkinKind::Png).convertToFormat(QImage::Format_ARGB32);
        const int cell = strip.width() / 5;
        for (int i = 0; cell > 0 && i < 5; ++i)
            made.push_back(strip.copy(i * cell, 0, cell, strip.height()));
        return made;
    }();
    return faces;
}

// The row of a contact that can be called in a client's list, as that client draws it: where one of
// the call button's faces shows near its column. Pixels only (demo2 is another process); the face's
// opaque pixels must match (the row behind shows through the rest). The row's y (the button's
// centre), -1 while there is none.
int CallableRowOnScreen(testsupport::XClientWindow& window)
{
    const int left = testsupport::kContactCallButtonX - 20, width = 40;
    const int top = testsupport::kContactRowsTop, height = testsupport::kContactRowsBottom - testsupport::kContactRowsTop;
    const std::vector<unsigned> shown = window.Grab(left, top, width, height);
    if (shown.size() != static_cast<size_t>(width * height))
        return -1;
    for (const QImage& face : CallButtonFaces()) {
        std::vector<std::pair<QPoint, unsigned>> opaque;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                if (qAlpha(face.pixel(x, y)) == 255)
                    opaque.push_back({QPoint(x, y), face.pixel(x, y) & 0xFFFFFF});
        if (opaque.size() < 40)
            continue;
        const size_t allowed = opaque.size() / 20;
        for (int y = 0; y + face.height() <= height; ++y)
            for (int x = 0; x + face.width() <= width; ++x) {
                size_t misses = 0;
                for (const auto& [at, rgb] : opaque) {
                    const unsigned p = shown[static_cast<size_t>((y + at.y()) * width + x + at.x())];
                    for (int shift : {16, 8, 0})
                        if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF)) > 24) {
                            ++misses;
                            break;
                        }
                    if (misses > allowed)
                        break;
                }
                if (misses <= allowed)
                    return top + y + face.height() / 2;
            }
    }
    return -1;
}

// Everything the walk runs on, made once for the whole run.
class Walk {
public:
    std::string error; // why the walk could not start, empty when it did

    void Start()
    {
        for (const char* program : {"Xvfb", "xdotool", "prosody", "import", "nginx", "saslpasswd2", "socat"})
            if (!testsupport::ProgramOnPath(program))
                return Fail(std::string(program) + " is not installed");
        output = fs::path(VELMO_BINARY_DIR) / "test-output" / "user-walk";
        std::error_code ec;
        fs::remove_all(output, ec);
        fs::create_directories(output);
        if (!display.Start("1600x1000x24", &error))
            return;
        env.Set("QT_QPA_PLATFORM", "xcb");
        const char* asan = std::getenv("ASAN_OPTIONS");
        // demo2 loads the sound server's library, which is not built with the sanitizer.
        clientAsan = std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
        StartTrayDesk();
        if (!error.empty())
            return;
        // The service, in this process's network, with both profiles' cameras marked (demo1 1, demo2 2).
        folder = testsupport::StartLocalService(service, home.Path() + "/state", home.Path(), home.Path() + "/serve.log",
                                                "serve", {"--synthetic-camera"}, {"VELMO_LOCAL_NAMESPACE=1"}, &error);
        if (folder.empty())
            return;
        for (const char* user : {"demo1", "demo2"}) {
            profiles[user] = testsupport::LocalServiceProfileEnvironment(folder, user);
            if (profiles[user].count("XDG_CONFIG_HOME") == 0)
                return Fail(std::string("the service wrote no environment for ") + user);
        }
        StartDemo2();
        if (!error.empty())
            return;
        StartDemo1();
    }

    // The desktop's session bus with its panel's status-notifier watcher: both clients' tray icons
    // register there (the profiles carry the bus's address), and the walk asks them for their menus as
    // the panel does.
    void StartTrayDesk()
    {
        if (!testsupport::ProgramOnPath("dbus-daemon") || !testsupport::ProgramOnPath("gdbus"))
            return Fail("dbus-daemon or gdbus is not installed");
        std::string address;
        if (!bus.Start({"dbus-daemon", "--session", "--nofork", "--print-address"}, &error))
            return;
        if (!bus.ReadLine(address) || address.empty())
            return Fail("the session bus gave no address: " + bus.Transcript());
        env.Set("DBUS_SESSION_BUS_ADDRESS", address);
        if (!watcher.Start({"/usr/bin/python3", "-m", "dbusmock", "--session", "--template",
                            std::string(VELMO_SOURCE_DIR) + "/tools/tray/status_notifier_watcher.py"},
                           home.Path(), home.Path() + "/watcher.log", &error))
            return;
        const testsupport::ToolRun up = testsupport::RunTool(
            {"gdbus", "wait", "--session", "--timeout", std::to_string(kWaitLimitMs / 1000 + 1), "org.kde.StatusNotifierWatcher"});
        if (up.status != 0)
            return Fail("the status-notifier watcher did not come up: " + ReadTextFile(home.Path() + "/watcher.log"));
    }

    // The panel's ask of the tray icon of process `pid` (status_notifier_panel.py's `args`), while
    // demo1's loop runs to answer it: its exit status (-1 when it did not end) and what it printed.
    std::pair<int, std::string> AskTray(pid_t pid, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tools/tray/status_notifier_panel.py",
                                         std::to_string(pid)};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string answer = home.Path() + "/tray-answer.txt";
        std::error_code ec;
        fs::remove(answer, ec);
        testsupport::ServerProcess ask;
        if (!ask.Start(argv, {}, answer))
            return {-1, "the panel did not start"};
        int status = -1;
        Pump([&] { return (status = ask.WaitEnded(0)) != -1; }, kWaitLimitMs);
        return {status == -1 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128), ReadTextFile(answer)};
    }

    void StartDemo2()
    {
        std::vector<std::string> argv = {"env", "ASAN_OPTIONS=" + clientAsan};
        for (const auto& [name, value] : profiles["demo2"])
            argv.push_back(name + "=" + value);
        argv.push_back(std::string(VELMO_BINARY_DIR) + "/app/velmo");
        // A process of its own each time (the restart step starts demo2 again).
        demo2 = std::make_unique<testsupport::ServerProcess>();
        if (!demo2->Start(argv, home.Path(), home.Path() + "/demo2.log", &error))
            return;
    }

    // demo1: this process takes the profile's environment and assembles the program as its main
    // does, with the machine's opener standing in for the browser.
    void StartDemo1()
    {
        for (const auto& [name, value] : profiles["demo1"])
            env.Set(name, value);
        static int argc = 1;
        static char name[] = "user_walk_tests";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        // demo1 shows the program's own skin, as the program's main installs it.
        InstallSkinArt();
        win::ui::SetAddressLauncher([this](const std::u16string& address) {
            addresses.push_back(win::Utf16ToUtf8(address));
            return true;
        });
        ProgramEdges edges;
        edges.syntheticCamera = SyntheticCameraMark(std::getenv("VELMO_SYNTHETIC_CAMERA"));
        AssembleProgram(edges);
        app = std::make_unique<CVelmoApp>();
        if (!app->InitInstance({}))
            return Fail("demo1 did not start");
        RenderEngine::RegisterLiveRecordingSink(true);
        auto* host = dynamic_cast<CMainDlgHost*>(app->MainDlg());
        dlg = host ? host->MainDlg() : nullptr;
        if (!dlg)
            return Fail("demo1 has no main window");
    }

    void Stop()
    {
        if (app) {
            app->Quit();
            RenderEngine::RegisterLiveRecordingSink(false);
            app->ExitInstance();
            app.reset();
        }
        win::ui::SetAddressLauncher(nullptr);
        demo2->Stop();
        service.Stop();
        watcher.Stop();
    }

    void Fail(const std::string& why) { error = why; }

    // Runs demo1's loop until `done` holds or `ms` pass; whether it holds.
    bool Pump(const std::function<bool()>& done, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            // The program's own loop, with its idle work (the GUI task queue), as its Run drives it.
            if (app && app->Loop())
                app->Loop()->RunUntil(done, 50);
            else
                QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    }

    // A command run to its end: an xdotool line for demo2.
    testsupport::ToolRun Xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::RunTool(argv, {}, {}, kWaitLimitMs);
    }
    // demo2's main window (captioned "Velmo"), "" while there is none.
    std::string Demo2Main()
    {
        const testsupport::ToolRun found =
            Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(demo2->Pid()), "--name", "^Velmo$"});
        return found.out.substr(0, found.out.find('\n'));
    }

    // A user's click (button 1 left, 3 right; 0 only moves the pointer) at `at` of demo1's widget, as
    // the X server's own input: the toolkit sees it as it sees a mouse.
    void Click(QWidget* widget, QPoint at, int button = 1)
    {
        const QPoint global = widget->mapToGlobal(at);
        Xdotool({"mousemove", std::to_string(global.x()), std::to_string(global.y())});
        if (!button)
            return;
        // The toolkit takes a press only at a pointer it has seen arrive: the widget there has seen
        // it once it counts the pointer as over itself.
        if (QPointer<QWidget> target = QApplication::widgetAt(global))
            Pump([target] { return !target || target->underMouse(); }, kWaitLimitMs);
        // Two clicks of the walk are two clicks, not a double click: a click on the spot of the one
        // before waits out the double-click time, as a user's second click comes later.
        if ((global - lastClick).manhattanLength() < 8) {
            const auto apart = lastClickTime + std::chrono::milliseconds(QApplication::doubleClickInterval() + 50);
            Pump([&] { return std::chrono::steady_clock::now() >= apart; }, QApplication::doubleClickInterval() + 100);
        }
        Xdotool({"click", std::to_string(button)});
        lastClick = global;
        lastClickTime = std::chrono::steady_clock::now();
    }
    QPoint lastClick{-100, -100};
    std::chrono::steady_clock::time_point lastClickTime;

    // The chat-history store in `user`'s profile folders, "" while there is none.
    std::string ChatStoreOf(const std::string& user)
    {
        std::string store;
        std::error_code ec;
        for (const char* folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            const auto root = profiles[user].find(folder);
            if (root == profiles[user].end() || !fs::exists(root->second))
                continue;
            for (auto it = fs::recursive_directory_iterator(root->second, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->path().filename() == "ChatHistory.db")
                    store = it->path().string();
        }
        return store;
    }

    // The whole screen, and both clients' logs when the row failed.
    void Screenshot(const std::string& name, bool failed)
    {
        testsupport::RunTool({"import", "-display", display.Display(), "-window", "root", (output / (name + ".png")).string()},
                             {}, {}, kWaitLimitMs);
        if (failed) {
            std::error_code ec;
            fs::copy_file(home.Path() + "/demo2.log", output / (name + "-demo2.log"), fs::copy_options::overwrite_existing, ec);
            fs::copy_file(home.Path() + "/serve.log", output / (name + "-service.log"), fs::copy_options::overwrite_existing, ec);
        }
    }

    // A window as the screen shows it (or as it draws itself), for the README: kept in the walk's output, and with
    // VELMO_UPDATE_README_PICTURES=1 in the source tree's docs/pictures/ too. Whether the window gave
    // a picture with more than a few colours (a window not drawn yet is one or two).
    bool KeepReadmePicture(testsupport::XClientWindow& window, const std::string& name)
    {
        int x = 0, y = 0, width = 0, height = 0;
        if (!window.Geometry(x, y, width, height) || width <= 0 || height <= 0)
            return false;
        const std::vector<unsigned> pixels = window.Grab(0, 0, width, height);
        if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
            return false;
        QImage picture(width, height, QImage::Format_RGB32);
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                picture.setPixel(col, row, 0xFF000000u | pixels[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)]);
        return KeepReadmePicture(picture, name);
    }
    bool KeepReadmePicture(const QImage& picture, const std::string& name)
    {
        std::set<QRgb> colours;
        for (int row = 0; row < picture.height() && colours.size() < 256; ++row)
            for (int col = 0; col < picture.width() && colours.size() < 256; ++col)
                colours.insert(picture.pixel(col, row));
        std::error_code ec;
        fs::create_directories(output / "readme", ec);
        bool kept = picture.save(QString::fromStdString((output / "readme" / (name + ".png")).string()));
        if (const char* update = std::getenv("VELMO_UPDATE_README_PICTURES"); update && std::string(update) == "1") {
            const fs::path docs = fs::path(VELMO_SOURCE_DIR) / "docs" / "pictures";
            fs::create_directories(docs, ec);
            kept = picture.save(QString::fromStdString((docs / (name + ".png")).string())) && kept;
        }
        return kept && colours.size() > 16;
    }

    testsupport::TempFolder home{"walk"};
    testsupport::EnvGuard env;
    testsupport::XvfbServer display;
    testsupport::ServerProcess service;
    testsupport::PipeProcess bus;
    testsupport::ServerProcess watcher;
    std::unique_ptr<testsupport::ServerProcess> demo2 = std::make_unique<testsupport::ServerProcess>();
    // Where the Log In button stands in both panes, and the colour of its face.
    QRect logInButton;
    unsigned logInFace = 0;
    // The chat line demo1 sent demo2 (the chat step), empty before.
    std::string chatLine;
    // Where the chat-history window shows its rows (below the list's header), as the history step saw
    // it in demo1's window; empty before.
    QRect historyRows;
    // The chat-history window's contact chooser, in that window's coordinates; empty before.
    QRect historyContacts;
    std::string folder;
    std::string clientAsan;
    std::map<std::string, std::map<std::string, std::string>> profiles;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<CVelmoApp> app;
    CVelmoDlg* dlg = nullptr;
    std::vector<std::string> addresses;
    fs::path output;
    int presence = 2; // demo1's own presence, as the rows left it
    bool signedIn = false;
    std::map<UINT, std::vector<MenuEntry>> menus; // each opened menu's entries
};

Walk* g_walk = nullptr;

// The X windows of both main windows, found once both clients run.
struct Windows {
    testsupport::XClientWindow demo1, demo2;
};

class UserWalk : public ::testing::TestWithParam<Row> {
public:
    // Made once for the whole run (the no-dead-entry check and the rows are two suites).
    static void Begin()
    {
        g_walk = new Walk;
        g_walk->Start();
        if (g_walk->error.empty())
            SignInBoth();
        if (!g_walk->error.empty())
            g_walk->Screenshot("00-start-failed", true);
    }
    static void End()
    {
        if (g_walk)
            g_walk->Stop();
        windows.reset();
        delete g_walk;
        g_walk = nullptr;
    }

protected:
    static Walk& W() { return *g_walk; }

    // Step 1: both sign in through the sign-in pane (demo1 with its Log In button, demo2 with a click
    // where its Log In button stands); each contact list then shows the other online.
    static void SignInBoth()
    {
        Walk& w = W();
        windows = std::make_unique<Windows>();
        if (!windows->demo1.Open(w.display.Display()) || !windows->demo2.Open(w.display.Display()))
            return w.Fail("no X connection");
        if (!w.Pump([&] { return windows->demo1.Find(::getpid()); }, kWaitLimitMs))
            return w.Fail("demo1 shows no main window");
        if (!w.Pump([&] { return windows->demo2.Find(w.demo2->Pid()); }, kWaitLimitMs * 2))
            return w.Fail("demo2 shows no main window: " + ReadTextFile(w.home.Path() + "/demo2.log"));
        // demo2's pane is the same as demo1's: its Log In button stands where demo1's does, in the
        // colour demo1's shows.
        CBtnEx& logIn = w.dlg->LoginPane()->LogInButton();
        if (!w.Pump([&] { return logIn.isVisible(); }, kWaitLimitMs))
            return w.Fail("demo1 shows no Log In button");
        w.logInButton = QRect(logIn.mapTo(w.dlg->window(), QPoint(0, 0)), logIn.size());
        const QRect& button = w.logInButton;
        const std::vector<unsigned> face = windows->demo1.Grab(button.x(), button.y() + button.height() / 2, 4, 1);
        if (face.empty())
            return w.Fail("demo1's Log In button is not on the screen");
        w.logInFace = face[3];
        // A click that met a pane before it took input is given again while the pane still shows.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const bool demo1In = AskCommandWindow("demo1") == testsupport::kClientSignedIn;
            const bool demo2In = AskCommandWindow("demo2") == testsupport::kClientSignedIn;
            if (demo1In && demo2In)
                break;
            if (!demo1In && logIn.isVisible())
                ClickLogIn();
            if (!demo2In && w.Pump(Demo2ShowsLogIn, kWaitLimitMs))
                windows->demo2.Click(button.center().x(), button.center().y());
            W().Pump([] {
                return AskCommandWindow("demo1") == testsupport::kClientSignedIn &&
                       AskCommandWindow("demo2") == testsupport::kClientSignedIn;
            },
                     kWaitLimitMs);
        }
        for (const char* user : {"demo1", "demo2"})
            if (!WaitSignedIn(user))
                return w.Fail(std::string(user) + " did not sign in (its command window answers \"" +
                              AskCommandWindow(user) + "\")");
        if (!WaitOnline())
            return w.Fail("the contact lists do not show each other online");
        w.signedIn = true;
        w.Screenshot("00-signed-in", false);
        if (!w.KeepReadmePicture(windows->demo1, "main-window"))
            std::cout << "the main window gave no picture for the README" << std::endl;
    }
    // Whether demo2's pane shows its Log In button.
    static bool Demo2ShowsLogIn()
    {
        const QRect& b = W().logInButton;
        return windows->demo2.CountNear(b.x(), b.y(), b.width(), b.height(), W().logInFace, 8) > b.width() * b.height() / 2;
    }
    static void ClickLogIn()
    {
        CBtnEx& logIn = W().dlg->LoginPane()->LogInButton();
        W().Pump([&] { return logIn.isVisible(); }, kWaitLimitMs);
        W().Click(&logIn, logIn.rect().center());
    }
    static bool WaitSignedIn(const std::string& user)
    {
        return W().Pump([&] { return AskCommandWindow(user) == testsupport::kClientSignedIn; }, kWaitLimitMs * 3);
    }
    // What `user`'s command window answers; demo1's answers from this process's loop, which runs
    // while the asking program waits.
    static std::string AskCommandWindow(const std::string& user)
    {
        Walk& w = W();
        const std::string socket = w.folder + "/runtime-" + user + "/velmo/" + testsupport::kClientCommandWindow + ".sock";
        if (!fs::exists(socket))
            return {};
        testsupport::ServerProcess ask;
        // A fresh file: the process's output is appended to it.
        const std::string answer = w.home.Path() + "/ask-" + user + ".txt";
        std::error_code ec;
        fs::remove(answer, ec);
        if (!ask.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tools/cmdapi_client.py", socket, "find"},
                       {}, answer))
            return {};
        int status = -1;
        w.Pump([&] { return (status = ask.WaitEnded(0)) != -1; }, kWaitLimitMs);
        return status == -1 ? std::string() : ReadTextFile(answer);
    }
    static bool WaitOnline()
    {
        return W().Pump([&] {
            return CallableRowOnScreen(windows->demo1) > 0 && CallableRowOnScreen(windows->demo2) > 0;
        },
                        kWaitLimitMs * 2);
    }

    // A contact's row in demo1's list as the list lays it out: the shown row whose contact shows
    // `name`, in the main window's coordinates (with `button`, that row button's rectangle); empty
    // while the list shows no such row.
    static QRect Demo1RowOf(const std::u16string& name, int button = -1)
    {
        CIMMainDlg* pane = W().dlg->ContactPane();
        CGroupTree* tree = pane ? pane->m_pTree : nullptr;
        if (!tree || !tree->isVisible())
            return {};
        const QRect shown(tree->mapTo(W().dlg, QPoint(0, 0)), tree->size());
        for (HTREEITEM h = tree->GetFirstVisibleItem(); h; h = tree->GetNextVisibleItem(h)) {
            CGroupTreeItem* record = tree->GetRecord(h);
            if (!record || !record->m_spUser || record->m_spUser->GetGuiName() != name)
                continue;
            if (CGroupTreeItem* group = tree->GetRecord(tree->GetParentItem(h)); group && !group->m_bExpanded)
                continue;
            RECT r{};
            if (!tree->GetItemRect(h, &r))
                continue;
            // The list's rows are laid out in its content; the list shows them scrolled.
            r.top -= tree->m_nScrollY;
            r.bottom -= tree->m_nScrollY;
            if (button >= 0)
                r = tree->GetSpecialBtnRect(button, r, record);
            const QRect at(tree->mapTo(W().dlg, QPoint(r.left, r.top)), QSize(r.right - r.left, r.bottom - r.top));
            if (!at.isEmpty() && shown.contains(at.center()))
                return at;
        }
        return {};
    }

    // Opens `menu` as a user does and, once it shows, runs `inside` in its loop with the menu's
    // popup and model; `inside` must end the menu (a chosen entry or EndMenu). False when the menu
    // did not open.
    static bool WithOpenMenu(const MenuOpener& opener, const std::function<void(QMenu*, win::ui::HMENU)>& inside)
    {
        Walk& w = W();
        bool opened = false, finished = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            const win::ui::HMENU model = win::ui::CurrentMenuTrack().menu;
            if (!popup || !model || opened)
                return;
            opened = true;
            poll.stop();
            inside(popup, model);
        });
        poll.start();
        // The pointer comes from the empty desktop, as a user's hand moves it to the opener (a list
        // the pointer left holds it until it sees it go).
        w.Xdotool({"mousemove", "1500", "950"});
        w.Pump([] { return !QWidget::mouseGrabber(); }, kWaitLimitMs);
        QTimer::singleShot(0, [&] {
            // The Actions menu acts on the list's selection: demo2's row is clicked first.
            if (opener.menu == 121) {
                const QRect row = Demo1RowOf(u"demo2");
                if (!row.isEmpty())
                    w.Click(w.dlg, QPoint(row.left() + 120, row.center().y()));
                // The list holds the pointer until it sees it go.
                w.Xdotool({"mousemove", "1500", "950"});
                w.Pump([] { return !QWidget::mouseGrabber(); }, kWaitLimitMs);
            }
            if (opener.button || opener.paneButton) {
                QWidget* button = opener.button ? static_cast<QWidget*>(w.dlg->GetDlgItem(opener.button))
                                                : w.dlg->ContactPane()->GetDlgItem(opener.paneButton);
                if (button)
                    w.Click(button, button->rect().center());
            } else if (opener.contactRightClick) {
                const QRect row = Demo1RowOf(u"demo2");
                if (!row.isEmpty())
                    w.Click(w.dlg, QPoint(row.left() + 120, row.center().y()), 3);
            }
            finished = true;
        });
        w.Pump([&] { return finished && opened && !QApplication::activePopupWidget(); }, kWaitLimitMs);
        poll.stop();
        return opened;
    }

    // The entries of `menu` as it shows now (collected once per menu by the no-dead-entry check).
    static std::vector<MenuEntry> EntriesOf(const MenuOpener& opener)
    {
        std::vector<MenuEntry> entries;
        WithOpenMenu(opener, [&](QMenu*, win::ui::HMENU model) {
            CollectEntries(model, {}, entries);
            win::ui::EndMenu();
        });
        return entries;
    }

    // Ends the open menu with every submenu over it (ending it from a submenu leaves its parents open).
    static void CloseMenus()
    {
        win::ui::EndMenu();
        for (int n = 0; n < 8 && QApplication::activePopupWidget(); ++n)
            QApplication::activePopupWidget()->close();
    }

    // Chooses the entry at `path` as a user does: each submenu's item is pressed until its submenu
    // shows, then the entry is clicked at its centre (when it can be chosen). Runs inside the menu's
    // loop; `done(reached, enabled)` is called once the entry is reached (and clicked when enabled);
    // `reached` is false when the path led nowhere.
    // With `points`, nothing is chosen: each item on the way (the entry last) is added to it, as the
    // main window shows it, and the menus end once the entry is reached.
    static void ClickPath(QMenu* menu, win::ui::HMENU model, std::vector<int> path, std::function<void(bool, bool)> done,
                          std::vector<MenuPoint>* points = nullptr)
    {
        const int at = path.front();
        const QList<QAction*> actions = menu->actions();
        if (at >= actions.size()) {
            CloseMenus();
            return done(false, false);
        }
        QAction* action = actions[at];
        const QPoint centre = menu->actionGeometry(action).center();
        auto click = [menu, centre] {
            W().Click(menu, centre, 0);
            W().Click(menu, centre);
        };
        if (points) {
            const QRect r = menu->actionGeometry(action);
            const QPoint face = W().dlg->mapFromGlobal(menu->mapToGlobal(QPoint(r.left() + 4, r.center().y())));
            const std::vector<unsigned> px = windows->demo1.Grab(face.x(), face.y(), 1, 1);
            points->push_back({W().dlg->mapFromGlobal(menu->mapToGlobal(centre)), face, px.empty() ? 0u : px[0]});
        }
        if (path.size() == 1) {
            const bool enabled = action->isEnabled();
            if (enabled && !points)
                click();
            else
                CloseMenus();
            return done(true, enabled);
        }
        // A greyed submenu does not open: the entries inside it cannot be chosen.
        const bool greyed = (model->items[at].flags & (win::ui::MF_GRAYED | win::ui::MF_DISABLED)) != 0;
        if (greyed) {
            CloseMenus();
            return done(true, false);
        }
        click();
        path.erase(path.begin());
        win::ui::HMENU sub = model->items[at].popup;
        auto* timer = new QTimer;
        auto waited = std::make_shared<int>(0);
        const QPointer<QMenu> alive(menu);
        QObject::connect(timer, &QTimer::timeout, [=] {
            if (!alive) {
                timer->stop();
                timer->deleteLater();
                std::cout << "the menu closed while its submenu at " << at << " was awaited" << std::endl;
                return done(false, false);
            }
            auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (open && open != menu && open->parentWidget() == menu) {
                timer->stop();
                timer->deleteLater();
                ClickPath(open, sub, path, done, points);
            } else if ((*waited += 20) > static_cast<int>(kWaitLimitMs)) {
                timer->stop();
                timer->deleteLater();
                std::cout << "the submenu at " << at << " (the main window's mode " << W().dlg->GetVelmoMode()
                          << ") did not open" << std::endl;
                CloseMenus();
                done(false, false);
            }
        });
        timer->start(20);
    }

    // The top-level windows of demo1 shown now, but the corner pop-ups (a contact signing in, a
    // message), which come and go with the other client, and the hints of what the pointer is over:
    // neither comes from the entry the row chose.
    // demo1 opens its chat with demo2 with the chat button of demo2's row; the chat window, or null
    // (with the screenshot `failure`) when none came.
    static CChatWnd* OpenChatWithDemo2(const std::string& failure)
    {
        Walk& w = W();
        const std::set<QWidget*> before = ShownWindows();
        w.Xdotool({"mousemove", "1500", "950"});
        w.Pump([] { return !QWidget::mouseGrabber(); }, kWaitLimitMs);
        // The windows of the steps before may still be going from over the list.
        const QRect button = w.Pump([] { return CallableRowOnScreen(windows->demo1) > 0; }, kWaitLimitMs)
                                 ? Demo1RowOf(u"demo2", kRowChatButton)
                                 : QRect();
        CChatWnd* chat = nullptr;
        if (!button.isEmpty()) {
            w.Click(w.dlg, button.center());
            w.Pump([&] {
                for (QWidget* shown : ShownWindows())
                    if (!before.count(shown))
                        chat = dynamic_cast<CChatWnd*>(shown);
                return chat != nullptr;
            },
                   kWaitLimitMs);
        }
        if (!chat)
            w.Screenshot(failure, true);
        return chat;
    }

    static std::set<QWidget*> ShownWindows()
    {
        std::set<QWidget*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !qobject_cast<QMenu*>(w) && !dynamic_cast<CPopDlg*>(w) &&
                w->windowType() != Qt::ToolTip)
                shown.insert(w);
        return shown;
    }

    // An entry of the panel's menu of demo1's tray icon: the entry with its command, as demo1's tray
    // model holds it at the position the panel shows it (the panel knows positions and its own ids,
    // not commands), the panel's id and its check (1 checked, 0 not, -1 none).
    struct TrayEntry {
        MenuEntry entry;
        int panelId = 0;
        int check = -1;
    };
    // The panel's menu of demo1's icon as the panel is about to show it; empty, with `why`, when the
    // panel got none.
    static std::vector<TrayEntry> TrayEntries(std::string* why = nullptr)
    {
        Walk& w = W();
        const auto [status, out] = w.AskTray(::getpid(), {"layout"});
        std::vector<TrayEntry> entries;
        if (status != 0) {
            if (why)
                *why = "the panel got no menu of demo1's icon (" + std::to_string(status) + "): " + out;
            return entries;
        }
        const win::ui::HMENU model = w.dlg->TrayIcon().Tray().MenuModel();
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, '\t');)
                fields.push_back(field);
            if (fields.size() < 5 || fields[2] == "separator" || fields[2] == "submenu")
                continue;
            TrayEntry e;
            e.panelId = std::atoi(fields[0].c_str());
            e.check = std::atoi(fields[4].c_str());
            e.entry.enabled = fields[3] == "1";
            e.entry.text = win::Utf8ToUtf16(fields.size() > 5 ? fields[5] : std::string());
            std::istringstream positions(fields[1]);
            for (std::string n; std::getline(positions, n, '.');)
                e.entry.path.push_back(std::atoi(n.c_str()));
            win::ui::HMENU at = model;
            for (size_t i = 0; at && i < e.entry.path.size(); ++i) {
                const size_t n = static_cast<size_t>(e.entry.path[i]);
                if (n >= at->items.size())
                    break;
                if (i + 1 == e.entry.path.size())
                    e.entry.command = static_cast<UINT>(at->items[n].id);
                at = at->items[n].popup;
            }
            entries.push_back(e);
        }
        if (entries.empty() && why)
            *why = "the panel's menu of demo1's icon is empty: " + out;
        return entries;
    }
    static std::vector<MenuEntry> TrayMenuEntries()
    {
        std::vector<MenuEntry> entries;
        for (const TrayEntry& e : TrayEntries())
            entries.push_back(e.entry);
        return entries;
    }
    // The panel's menu of demo1's icon opened and its entry of `command` clicked, as a user does in
    // the panel; false, with `why`, when the entry is missing or greyed.
    static bool ChooseInTray(UINT command, std::string& why)
    {
        for (const TrayEntry& e : TrayEntries(&why)) {
            if (e.entry.command != command)
                continue;
            if (!e.entry.enabled) {
                why = "the entry \"" + win::Utf16ToUtf8(e.entry.text) + "\" is greyed";
                return false;
            }
            const auto [status, out] = W().AskTray(::getpid(), {"click", std::to_string(e.panelId)});
            why = "the panel's click failed (" + std::to_string(status) + "): " + out;
            return status == 0;
        }
        if (why.empty())
            why = "the panel's menu of demo1's icon has no entry " + std::to_string(command);
        return false;
    }
    // A row of the tray's menu: its entry chosen in the panel, and its effect seen as the other rows
    // of its kind see theirs.
    static void WalkTrayRow(const Row& row)
    {
        Walk& w = W();
        if (row.effect == Effect::Exit)
            return ExitDemo2FromItsTray(row);
        std::vector<unsigned> demo2Row;
        if (const int y = CallableRowOnScreen(windows->demo2); row.effect == Effect::Presence && y > 0)
            demo2Row = windows->demo2.Grab(0, y - 14, 250, 28);
        if (row.command == 243) {
            // The user closes the main window, which goes to the tray.
            windows->demo1.RequestClose();
            const bool hidden = w.Pump([&] { return !w.dlg->isVisible(); }, kWaitLimitMs);
            w.Screenshot(std::string(row.name) + "-closed-to-tray", !hidden);
            ASSERT_TRUE(hidden) << "demo1's main window stayed after its user closed it";
        }
        std::string why;
        const bool chosen = ChooseInTray(row.command, why);
        if (!chosen)
            w.Screenshot(std::string(row.name) + "-not-chosen", true);
        ASSERT_TRUE(chosen) << why;
        const bool seen = w.Pump([&] {
            switch (row.effect) {
            case Effect::Presence: {
                const int now = CallableRowOnScreen(windows->demo2);
                if (row.presence == 3)
                    return now < 0;
                if (w.presence == 3)
                    return now > 0;
                return now > 0 && !demo2Row.empty() && windows->demo2.Grab(0, now - 14, 250, 28) != demo2Row;
            }
            case Effect::Window: return w.dlg->isVisible() && !w.dlg->isMinimized();
            case Effect::SignOut: return w.dlg->LoginPane()->LogInButton().isVisible();
            default: return false;
            }
        },
                                 kWaitLimitMs);
        w.Screenshot(row.name, !seen);
        EXPECT_TRUE(seen) << "no effect of the tray's entry " << row.command;
        if (row.effect == Effect::Presence && seen) {
            w.presence = row.presence;
            // The panel's menu, asked again, shows the presence chosen checked.
            int check = -2;
            for (const TrayEntry& e : TrayEntries())
                if (e.entry.command == row.command)
                    check = e.check;
            EXPECT_EQ(check, 1) << "the tray's menu does not check the presence chosen";
        }
        if (row.effect == Effect::SignOut && seen) {
            // Signed out, the tray offers to log in; the walk signs in again for the rows after.
            bool offersLogIn = false;
            for (const TrayEntry& e : TrayEntries())
                offersLogIn |= e.entry.command == 165 && e.entry.text == u"Log in";
            EXPECT_TRUE(offersLogIn) << "signed out, the tray's menu does not offer \"Log in\"";
            ClickLogIn();
            const bool in = WaitSignedIn("demo1");
            w.signedIn = in && WaitOnline();
            if (w.signedIn)
                w.Pump([&] { return w.dlg->GetVelmoMode() == 1; }, kWaitLimitMs);
            w.Screenshot(std::string(row.name) + "-signed-in-again", !w.signedIn);
            EXPECT_TRUE(w.signedIn) << "demo1 did not sign in again and show demo2 online";
        }
    }

    // demo2's user chooses Exit in its icon's menu in the panel: demo2 ends; started again with its
    // profile, it is signed in through its pane, and both lists show each other online again.
    static void ExitDemo2FromItsTray(const Row& row)
    {
        Walk& w = W();
        const auto [chosen, out] = w.AskTray(static_cast<pid_t>(w.demo2->Pid()), {"choose", "Exit"});
        if (chosen != 0)
            w.Screenshot(std::string(row.name) + "-not-chosen", true);
        ASSERT_EQ(chosen, 0) << "the panel could not choose Exit in demo2's tray menu: " << out;
        int status = -1;
        w.Pump([&] { return (status = w.demo2->WaitEnded(0)) != -1; }, kWaitLimitMs * 2);
        w.Screenshot(row.name, status == -1);
        ASSERT_NE(status, -1) << "demo2 did not end after its tray's Exit";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "demo2 ended with status " << status;
        w.StartDemo2();
        ASSERT_TRUE(w.error.empty()) << w.error;
        ASSERT_TRUE(w.Pump([&] { return windows->demo2.Find(w.demo2->Pid()); }, kWaitLimitMs * 2))
            << "demo2 shows no main window after it started again";
        bool in = false;
        for (int attempt = 0; attempt < 3 && !in; ++attempt) {
            if (w.Pump(Demo2ShowsLogIn, kWaitLimitMs))
                windows->demo2.Click(w.logInButton.center().x(), w.logInButton.center().y());
            in = w.Pump([] { return AskCommandWindow("demo2") == testsupport::kClientSignedIn; }, kWaitLimitMs);
        }
        const bool online = in && WaitOnline();
        w.Screenshot(std::string(row.name) + "-demo2-signed-in-again", !online);
        ASSERT_TRUE(in) << "demo2 did not sign in after it started again";
        EXPECT_TRUE(online) << "after demo2 signed in again the lists do not show each other online";
    }

    static std::unique_ptr<Windows> windows;
};

std::unique_ptr<Windows> UserWalk::windows;

// No dead entry: every entry of every menu the walk opens has a row.
TEST_F(UserWalk, EveryEntryOfEveryMenuOpenedHasARow)
{
    if (!g_walk->error.empty())
        GTEST_FAIL() << "the walk did not start: " << g_walk->error;
    std::set<std::pair<UINT, UINT>> rows;
    for (const Row& row : AllRows())
        rows.insert({row.menu, row.command});
    for (const MenuOpener& opener : kMenus) {
        if (opener.notOpenedBy)
            continue;
        SCOPED_TRACE("menu " + std::to_string(opener.menu));
        const std::vector<MenuEntry> entries = opener.menu == kTrayMenu ? TrayMenuEntries() : EntriesOf(opener);
        EXPECT_FALSE(entries.empty()) << "the menu did not open";
        for (const MenuEntry& e : entries)
            EXPECT_TRUE(rows.count({opener.menu, e.command}))
                << "entry " << e.command << " \"" << win::Utf16ToUtf8(e.text) << "\" has no row";
    }
    g_walk->Screenshot("01-menus", HasFailure());
}

TEST_P(UserWalk, Entry)
{
    const Row& row = GetParam();
    Walk& w = W();
    // A row that waits for a window skips by its name whether or not the walk started.
    if (row.effect == Effect::Skip)
        GTEST_SKIP() << row.detail;
    if (!w.error.empty())
        GTEST_FAIL() << "the walk did not start: " << w.error;
    const MenuOpener* opener = OpenerOf(row.menu);
    ASSERT_NE(opener, nullptr);
    if (opener->notOpenedBy)
        GTEST_SKIP() << opener->notOpenedBy;
    ASSERT_TRUE(w.signedIn) << "demo1 is not signed in";
    if (row.menu == kTrayMenu)
        return WalkTrayRow(row);
    if (row.effect == Effect::Absent) {
        for (const MenuEntry& e : EntriesOf(*opener))
            EXPECT_NE(e.command, row.command) << "the menu shows \"" << win::Utf16ToUtf8(e.text) << "\"";
        return;
    }

    // What the row's effect is measured against.
    const std::set<QWidget*> before = ShownWindows();
    const size_t addressesBefore = w.addresses.size();
    std::vector<unsigned> demo2Row;
    int demo2RowY = CallableRowOnScreen(windows->demo2);
    // demo2 lists demo1 (unless demo1 is invisible) once it has drawn its list; at the walk's first
    // row that may still be to come.
    if (row.effect == Effect::Presence && w.presence != 3)
        w.Pump([&] { return (demo2RowY = CallableRowOnScreen(windows->demo2)) > 0; }, kWaitLimitMs);
    if (row.effect == Effect::Presence && demo2RowY > 0)
        demo2Row = windows->demo2.Grab(0, demo2RowY - 14, 250, 28);
    // The list's part of demo1's window, below the pane's header and the list's tabs.
    const QRect listArea(0, 100, 280, 400);
    const std::vector<unsigned> listBefore =
        row.effect == Effect::List ? windows->demo1.Grab(listArea.x(), listArea.y(), listArea.width(), listArea.height())
                                   : std::vector<unsigned>{};

    // demo2's call notification, for a call row.
    testsupport::XClientWindow ringing;
    if (row.effect == Effect::Call) {
        ASSERT_TRUE(ringing.Open(w.display.Display()));
    }

    // The effect is watched by a timer, which also runs inside the loops of modal windows the entry
    // opens; once seen (or at the wait limit) the windows the entry opened are closed again.
    bool seen = false, ended = false, clicked = false, chosen = false, greyed = false;
    std::string found;
    int waited = 0;
    // The windows the entry opened go, a modal picker first (the window under it waits in its loop).
    auto closeNew = [&] {
        for (QWidget* shown : ShownWindows())
            if (!before.count(shown) && qobject_cast<QFileDialog*>(shown))
                shown->close();
        for (QWidget* shown : ShownWindows())
            if (!before.count(shown))
                shown->close();
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!clicked || ended)
            return;
        waited += 50;
        switch (row.effect) {
        case Effect::Window:
            for (QWidget* shown : ShownWindows())
                if (!before.count(shown)) {
                    found = shown->windowTitle().toStdString();
                    seen = !row.detail || found == row.detail;
                }
            break;
        case Effect::Call: {
            bool window = false;
            for (QWidget* shown : ShownWindows())
                if (!before.count(shown) && dynamic_cast<CVCallDlg*>(shown))
                    window = true;
            found = window ? "demo1's call window, no notification on demo2" : "no call window";
            seen = window && ringing.Find(static_cast<pid_t>(w.demo2->Pid()), &windows->demo2,
                                          CCallNotificationDlg::kClientWidth);
            break;
        }
        case Effect::Address:
            if (w.addresses.size() > addressesBefore) {
                found = w.addresses.back();
                seen = (found.rfind("http://localhost/", 0) == 0 || found.rfind("https://localhost/", 0) == 0) &&
                       found.ends_with(row.detail);
            }
            break;
        case Effect::Presence: {
            const int now = CallableRowOnScreen(windows->demo2);
            if (row.presence == 3)
                seen = now < 0;
            else if (w.presence == 3)
                seen = now > 0;
            else
                seen = now > 0 && !demo2Row.empty() && windows->demo2.Grab(0, now - 14, 250, 28) != demo2Row;
            break;
        }
        case Effect::SignOut: seen = w.dlg->LoginPane()->LogInButton().isVisible(); break;
        case Effect::List:
            // Looked at once the menu, which stands over the list, has gone.
            seen = !listBefore.empty() && !QApplication::activePopupWidget() &&
                   windows->demo1.Grab(listArea.x(), listArea.y(), listArea.width(), listArea.height()) != listBefore;
            break;
        case Effect::Exit:
        case Effect::Greyed:
        case Effect::Absent:
        case Effect::Skip: break;
        }
        if (seen || waited > static_cast<int>(kWaitLimitMs)) {
            ended = true;
            w.Screenshot(row.name, !seen);
            closeNew();
        }
    });
    watch.start(50);
    const bool opened = WithOpenMenu(*opener, [&](QMenu* popup, win::ui::HMENU model) {
        std::vector<MenuEntry> entries;
        CollectEntries(model, {}, entries);
        for (const MenuEntry& e : entries)
            if (e.command == row.command)
                return ClickPath(popup, model, e.path, [&](bool reached, bool enabled) {
                    chosen = enabled;
                    greyed = reached && !enabled;
                    clicked = true;
                });
        win::ui::EndMenu();
        clicked = true;
    });
    ASSERT_TRUE(opened) << "menu " << row.menu << " did not open";
    w.Pump([&] { return ended || (clicked && !chosen); }, kWaitLimitMs * 2);
    watch.stop();
    if (row.effect == Effect::Greyed) {
        w.Screenshot(row.name, !greyed);
        EXPECT_TRUE(greyed) << (chosen ? "the entry could be chosen" : "the entry is missing or its submenu did not open");
        closeNew();
        return;
    }
    if (!chosen)
        w.Screenshot(std::string(row.name) + "-not-chosen", true);
    ASSERT_TRUE(chosen) << "the entry is missing or greyed, or its submenu did not open";
    EXPECT_TRUE(seen) << "no effect (last seen: \"" << found << "\")";
    if (row.effect == Effect::Call) {
        // The call window was closed when the notification showed: the call ends on both sides.
        EXPECT_TRUE(w.Pump([&] { return !ringing.Find(static_cast<pid_t>(w.demo2->Pid()), &windows->demo2,
                                                      CCallNotificationDlg::kClientWidth); },
                           kWaitLimitMs * 2))
            << "demo2's call notification stayed after demo1 closed its call window";
    }
    if (row.effect == Effect::Address && seen) {
        // The page is there: the portal serves it with its title.
        const testsupport::ToolRun page = testsupport::RunTool(
            {"curl", "-sS", "--cacert", w.profiles["demo1"]["SSL_CERT_FILE"], "-w", "\n%{http_code}", found}, {}, {},
            kWaitLimitMs);
        EXPECT_EQ(page.out.substr(page.out.rfind('\n') + 1), "200") << found << ": " << page.out << page.err;
        EXPECT_NE(page.out.find("<title>"), std::string::npos) << found << ": " << page.out;
        // Entering a room minimises the main window for the browser: the user brings it back with the
        // tray's "Open Velmo", with its contact list, before the next entry.
        if (w.dlg->isMinimized()) {
            std::string why;
            EXPECT_TRUE(ChooseInTray(243, why)) << why;
            EXPECT_TRUE(w.Pump([&] { return !w.dlg->isMinimized() && !Demo1RowOf(u"demo2").isEmpty(); }, kWaitLimitMs))
                << "demo1's main window did not come back with its contact list";
        }
    }
    if (row.effect == Effect::Presence && seen)
        w.presence = row.presence;
    if (row.effect == Effect::SignOut && seen) {
        ClickLogIn();
        const bool in = WaitSignedIn("demo1");
        w.signedIn = in && WaitOnline();
        // Connected again: the contact menus' entries are there to choose.
        if (w.signedIn)
            w.Pump([&] { return w.dlg->GetVelmoMode() == 1; }, kWaitLimitMs);
        EXPECT_EQ(w.dlg->GetVelmoMode(), 1) << "signed in again, the program stays in its offline mode";
        w.Screenshot(std::string(row.name) + "-signed-in-again", !w.signedIn);
        EXPECT_TRUE(in) << "demo1 did not sign in again (its command window answers \"" << AskCommandWindow("demo1")
                        << "\")";
        EXPECT_TRUE(w.signedIn || !in) << "after signing in again the contact lists do not show each other online ("
                                       << "demo1 shows demo2: " << (CallableRowOnScreen(windows->demo1) > 0)
                                       << ", demo2 shows demo1: "
                                       << (CallableRowOnScreen(windows->demo2) > 0) << ")";
    }
    closeNew();
}

INSTANTIATE_TEST_SUITE_P(Rows, UserWalk, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The steps after the rows, each on the walk as the steps before left it: a walk that did not start or
// sign in fails every step without running it.
class UserWalkRestart : public UserWalk {
protected:
    void SetUp() override
    {
        if (!W().error.empty())
            GTEST_FAIL() << "the walk did not start: " << W().error;
        ASSERT_TRUE(W().signedIn);
    }

    // demo1 opens its chat with demo2 and presses the chat's Video call button; the chat window, or null
    // with a failure (and the screenshot `failure` when no chat came).
    static CChatWnd* CallDemo2FromTheChat(const std::string& failure)
    {
        Walk& w = W();
        CChatWnd* chat = OpenChatWithDemo2(failure);
        if (!chat) {
            ADD_FAILURE() << "the chat button opened no chat window";
            return nullptr;
        }
        CBtnEx& call = chat->GetToolbar().CallButton();
        if (!w.Pump([&] { return call.isVisible() && call.isEnabled(); }, kWaitLimitMs)) {
            ADD_FAILURE() << "the chat's Video call button cannot be pressed";
            return nullptr;
        }
        w.Click(&call, call.rect().center());
        return chat;
    }
    // demo2's notification of demo1's call: the dark window of the call's answer buttons, placed by the
    // program as the one it is (its client area 469 wide inside its frame), once it rests whole on the
    // screen (it may still be coming up from the screen's edge). Its geometry, or false with a
    // failure and the screenshot `shot`.
    static bool RestingCallNotification(testsupport::XClientWindow& notification, const std::string& shot, int& nx,
                                        int& ny, int& width, int& height)
    {
        Walk& w = W();
        const pid_t demo2 = static_cast<pid_t>(w.demo2->Pid());
        if (!notification.Open(w.display.Display())) {
            ADD_FAILURE() << "no X connection";
            return false;
        }
        // demo1's own loop runs meanwhile: it places the call.
        const bool rang = w.Pump([&] { return notification.Find(demo2, &windows->demo2, CCallNotificationDlg::kClientWidth); },
                                 kWaitLimitMs * 2);
        w.Screenshot(shot, !rang);
        if (!rang) {
            ADD_FAILURE() << "demo2 shows no call notification";
            return false;
        }
        if (!notification.Geometry(nx, ny, width, height))
            return false;
        int px = nx - 1, py = ny - 1;
        auto since = std::chrono::steady_clock::now();
        const bool rests = w.Pump([&] {
            if (!notification.Geometry(nx, ny, width, height))
                return false;
            if (nx != px || ny != py) {
                px = nx;
                py = ny;
                since = std::chrono::steady_clock::now();
                return false;
            }
            // Still for a third of a second, whole on the 1600x1000 screen.
            return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(300) && ny >= 0 &&
                   ny + height <= 1000 && nx >= 0 && nx + width <= 1600;
        }, kWaitLimitMs);
        if (!rests)
            ADD_FAILURE() << "demo2's call notification does not rest on the screen (at " << nx << "," << ny << ")";
        return rests;
    }
    // A button of demo2's resting call notification clicked, the `index`th of the three of a video call
    // (0 Answer, 1 Chat, 2 Reject): each stands where the buttons' picture and the window's width put it.
    static void ClickNotificationButton(testsupport::XClientWindow& notification, int width, int height, int index)
    {
        const int frame = GetSystemMetrics(SM_CXFRAME);
        const SIZE button = CSystemButton(nullptr, kAnswerButtonPicture, false).GetSize();
        ASSERT_GT(button.cx, 0) << "the skin has no Answer button";
        const int clientWidth = width - 2 * frame, clientHeight = height - 2 * frame;
        ASSERT_EQ(clientWidth, CCallNotificationDlg::kClientWidth) << "the window found is not the notification";
        const int gap = (clientWidth - 3 * button.cx) / 4;
        notification.Click(frame + gap + index * (button.cx + gap) + button.cx / 2, frame + clientHeight - 8 - button.cy / 2);
    }
};

// The shown top-level window of demo1 of type T, or null.
template <class T>
T* ShownWindowOf()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* shown = dynamic_cast<T*>(w); shown && w->isVisible())
            return shown;
    return nullptr;
}

// Step 3, the chat line: demo1 opens its chat with demo2 with the chat button of demo2's row, types a
// line and presses Return; demo2's chat window opens with demo1's name in its caption. (It runs after
// the rows: demo2's chat window then stands over the contact list the rows look at.)
TEST_P(UserWalkRestart, ChatLineOpensThePeersChatWindow)
{
    Walk& w = W();
    CChatWnd* chat = OpenChatWithDemo2("03-chat-not-opened");
    ASSERT_NE(chat, nullptr) << "the chat button opened no chat window";
    QTextEdit* input = chat->GetInputPane().Input().Editor();
    ASSERT_NE(input, nullptr);
    // Typed as a user types: the X server's keys into the input the click gave the focus, so that
    // the window's own key handling (Return sends) sees them.
    w.chatLine = "hello demo2 from the walk";
    w.Pump([&] { return input->isVisible(); }, kWaitLimitMs);
    w.Click(input, input->rect().center());
    w.Pump([&] { return input->hasFocus(); }, kWaitLimitMs);
    w.Xdotool({"type", "--delay", "10", w.chatLine});
    w.Pump([&] { return input->toPlainText().toStdString() == w.chatLine; }, kWaitLimitMs);
    w.Xdotool({"key", "Return"});
    std::string found;
    const bool opened = w.Pump([&] {
        found = w.Xdotool({"search", "--onlyvisible", "--pid", std::to_string(w.demo2->Pid()), "--name", "demo1"}).out;
        return !found.empty();
    },
                               kWaitLimitMs * 2);
    w.Screenshot("03-chat-line", !opened);
    EXPECT_TRUE(opened) << "demo2 shows no window with demo1 in its caption";
    // demo1's own chat shows the line it sent, in a colour that stands out from the view's background.
    const std::u16string line = win::Utf8ToUtf16(w.chatLine);
    EXPECT_TRUE(w.Pump([&] { return chat->GetHistoryView().GetWindowText().find(line) != std::u16string::npos; },
                       kWaitLimitMs))
        << "demo1's chat view does not hold the line it sent: \""
        << win::Utf16ToUtf8(chat->GetHistoryView().GetWindowText()) << "\"";
    // demo1's chat with the line sent, for the README, as the window draws itself (demo2's chat
    // stands over it on the screen: both clients open their chats in one place).
    EXPECT_TRUE(w.KeepReadmePicture(chat->grab().toImage(), "chat")) << "demo1's chat window gave no picture";

    // The line went out: demo1's own chat history holds it (written a moment after it was sent).
    const std::string store = w.ChatStoreOf("demo1");
    EXPECT_TRUE(w.Pump([&] {
        return !store.empty() &&
               testsupport::RunSqliteShell(store, ".dump").output.find(w.chatLine) != std::string::npos;
    },
                       kWaitLimitMs))
        << "demo1's chat history does not hold the line it sent";
    chat->close();
}

// A row of `tree` whose contact shows `name`, in the tree's own coordinates; empty while the tree shows
// no such row.
QRect TreeRowOf(CGroupTree& tree, const std::u16string& name)
{
    if (!tree.isVisible())
        return {};
    for (HTREEITEM h = tree.GetFirstVisibleItem(); h; h = tree.GetNextVisibleItem(h)) {
        CGroupTreeItem* record = tree.GetRecord(h);
        if (!record || !record->m_spUser || record->m_spUser->GetGuiName() != name)
            continue;
        if (CGroupTreeItem* group = tree.GetRecord(tree.GetParentItem(h)); group && !group->m_bExpanded)
            continue;
        RECT r{};
        if (!tree.GetItemRect(h, &r))
            continue;
        const QRect at(r.left, r.top - tree.m_nScrollY, r.right - r.left, r.bottom - r.top);
        if (!at.isEmpty() && tree.rect().contains(at.center()))
            return at;
    }
    return {};
}

// demo2's shown window captioned `caption` (a regular expression) of exactly this client size (an X
// window id), "" while there is none.
std::string Demo2WindowOf(Walk& w, const std::string& caption, int width, int height)
{
    const testsupport::ToolRun found =
        w.Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(w.demo2->Pid()), "--name", caption});
    std::istringstream ids(found.out);
    for (std::string id; std::getline(ids, id);) {
        const std::string shape = w.Xdotool({"getwindowgeometry", "--shell", id}).out;
        if (shape.find("WIDTH=" + std::to_string(width) + "\n") != std::string::npos &&
            shape.find("HEIGHT=" + std::to_string(height) + "\n") != std::string::npos)
            return id;
    }
    return {};
}

// The third account of the service, signed in by a slixmpp program that writes down every message it
// receives (a line each).
struct ThirdContact {
    testsupport::ServerProcess peer;
    std::string record;
    Walk* walk = nullptr;

    // demo3 leaves, and demo1's pop-up of demo3 signing in is closed as its user closes it: it stands
    // in the corner where the steps after look for demo2's pop-ups and park the pointer (which holds it).
    ~ThirdContact()
    {
        peer.Stop();
        if (!walk)
            return;
        std::vector<QPointer<CPopDlg>> popups;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* popup = dynamic_cast<CPopDlg*>(top); popup && popup->GetUserId().find(u"demo3") != std::u16string::npos)
                popups.emplace_back(popup);
        for (const QPointer<CPopDlg>& open : popups) {
            if (!open || !open->isVisible())
                continue;
            CBtnEx& close = open->CloseButton();
            walk->Click(&close, close.rect().center());
            walk->Pump([&] { return !open || !open->isVisible(); }, kWaitLimitMs);
        }
    }

    bool Start(Walk& w, std::string* error)
    {
        walk = &w;
        std::string password;
        std::istringstream accounts(ReadTextFile(w.home.Path() + "/state/velmo-local/accounts"));
        for (std::string user, secret; accounts >> user >> secret;)
            if (user == "demo3")
                password = secret;
        if (password.empty()) {
            *error = "the service made no account demo3";
            return false;
        }
        record = w.home.Path() + "/demo3-received.txt";
        std::error_code ec;
        fs::remove(record, ec);
        const std::string log = w.home.Path() + "/demo3.log";
        fs::remove(log, ec);
        if (!peer.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/recording_xmpp_peer.py",
                         "localhost", "5222", "demo3@localhost", password, w.profiles["demo1"]["SSL_CERT_FILE"], record},
                        w.home.Path(), log, error))
            return false;
        if (!w.Pump([&] { return ReadTextFile(log).find("ready") != std::string::npos || !peer.IsRunning(); },
                    kWaitLimitMs * 2) ||
            !peer.IsRunning()) {
            *error = "demo3 did not sign in: " + ReadTextFile(log);
            return false;
        }
        return true;
    }
    // The whole lines received so far.
    std::vector<std::string> Received() const
    {
        std::string text = ReadTextFile(record);
        text.erase(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

// Step 3, the invitation: in demo1's chat with demo2, Invite opens the contact picker; demo3 is
// picked there and added; demo3 then receives from demo1 the member list of the new group chat,
// naming demo2 and demo3 (the participants; demo1 is its sender).
TEST_P(UserWalkRestart, InviteTellsTheInvitedContactTheMembers)
{
    Walk& w = W();
    // The chat is opened before demo3 signs in: demo3's row moving up in demo1's list as it comes
    // online does not move under the click on demo2's.
    CChatWnd* chat = OpenChatWithDemo2("03-invite-chat-not-opened");
    ASSERT_NE(chat, nullptr) << "the chat button opened no chat window";
    ASSERT_EQ(chat->windowTitle().toStdString(), "Chat - demo2");
    ThirdContact demo3;
    std::string why;
    ASSERT_TRUE(demo3.Start(w, &why)) << why;
    // demo1's contact list hears that demo3 is online.
    int presence = -100;
    const bool online = w.Pump([&] {
        int created = 0;
        const CObjPtr<CGUIUser> user = GetOrCreateUser(u"demo3", created, false);
        presence = user ? user->m_nPresence : -100;
        return presence == PRESENCE_ONLINE;
    },
                               kWaitLimitMs * 2);
    if (!online)
        w.Screenshot("03-invite-demo3-not-online", true);
    ASSERT_TRUE(online) << "demo1 does not see demo3 online (its presence there: " << presence << "); demo3's log:\n"
                        << ReadTextFile(w.home.Path() + "/demo3.log");

    CCheckBoxMulti& invite = chat->GetInviteBox();
    ASSERT_TRUE(w.Pump([&] { return invite.isVisible() && invite.isEnabled(); }, kWaitLimitMs))
        << "the chat's Invite box cannot be pressed";
    w.Click(&invite, invite.rect().center());
    CAddContactsDlg* picker = nullptr;
    QRect row;
    const bool listed = w.Pump([&] {
        picker = chat->GetPicker();
        if (!picker || !picker->isVisible())
            return false;
        row = TreeRowOf(picker->ContactsPage().GetTree(), u"demo3");
        return !row.isEmpty();
    },
                               kWaitLimitMs);
    w.Screenshot("03-invite-picker", !listed);
    ASSERT_NE(picker, nullptr) << "Invite opened no contact picker";
    ASSERT_TRUE(listed) << "the picker does not list demo3";
    CGroupTree& tree = picker->ContactsPage().GetTree();
    w.Click(&tree, QPoint(row.left() + 60, row.center().y()));
    CBtnEx& add = picker->m_btnAdd;
    ASSERT_TRUE(w.Pump([&] { return add.isVisible() && add.isEnabled(); }, kWaitLimitMs))
        << "the picker's Add button stays greyed with demo3 picked";
    w.Click(&add, add.rect().center());

    std::string announcement;
    const bool told = w.Pump([&] {
        for (const std::string& line : demo3.Received())
            if (line.find("|c_members(") != std::string::npos)
                announcement = line;
        return !announcement.empty();
    },
                             kWaitLimitMs * 2);
    w.Screenshot("03-invite-announced", !told);
    ASSERT_TRUE(told) << "demo3 received no member list; it received:\n"
                      << ReadTextFile(demo3.record);
    EXPECT_EQ(announcement.rfind("demo1@localhost/", 0), 0u) << announcement;
    const size_t list = announcement.find("|c_members(");
    const std::string members = announcement.substr(list, announcement.find(')', list) - list);
    EXPECT_NE(members.find("demo2@localhost"), std::string::npos) << announcement;
    EXPECT_NE(members.find("demo3@localhost"), std::string::npos) << announcement;
    EXPECT_EQ(members.find("demo1@localhost"), std::string::npos) << "the sender is no participant: " << announcement;
    EXPECT_NE(announcement.find("|c_id={"), std::string::npos) << "the member list names no group: " << announcement;
    EXPECT_TRUE(w.Pump([&] { return static_cast<bool>(chat->GetUsers()->Lookup(u"demo3")); }, kWaitLimitMs))
        << "demo1's chat does not hold demo3";
    const QPointer<CChatWnd> open = chat;
    chat->close();
    EXPECT_TRUE(w.Pump([&] { return !open || !open->isVisible(); }, kWaitLimitMs)) << "demo1's group chat stayed";
    // demo3 leaves; the steps after it see demo1's list with demo3 offline again.
    demo3.peer.Stop();
    w.Pump([&] {
        int created = 0;
        const CObjPtr<CGUIUser> user = GetOrCreateUser(u"demo3", created, false);
        return !user || user->m_nPresence != PRESENCE_ONLINE;
    },
           kWaitLimitMs);
}

// demo2's chat windows go, as its user closes them (they stand where its pop-ups and windows come up).
void CloseDemo2Chats(Walk& w, testsupport::XClientWindow& demo2Main)
{
    for (int n = 0; n < 4; ++n) {
        testsupport::XClientWindow chat;
        if (!chat.Open(w.display.Display()) || !chat.Find(static_cast<pid_t>(w.demo2->Pid()), &demo2Main, 0, "Chat"))
            return;
        chat.RequestClose();
        chat.WaitHidden(kWaitLimitMs);
    }
}

// Step 3, files: demo1's chat's Send files button opens the chooser and its file dialog, where the
// path of a 3 MB file is typed; Send uploads it. demo2's pop-up says "sent you 1 file"; its action
// downloads the offer into the download window, and the file in demo2's received-files folder has
// the bytes sent.
TEST_P(UserWalkRestart, SentFilesLandWholeInThePeersReceivedFiles)
{
    Walk& w = W();
    Windows& windows = *UserWalk::windows;
    CloseDemo2Chats(w, windows.demo2);

    // Bytes that tell every place of the file from the others.
    const std::string name = "walk-fixture-3mb.bin";
    const std::string sent = w.home.Path() + "/" + name;
    {
        std::mt19937 random(187);
        std::string bytes(3 * 1024 * 1024, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        std::ofstream(sent, std::ios::binary) << bytes;
    }
    ASSERT_EQ(fs::file_size(sent), 3u * 1024 * 1024);

    CChatWnd* chat = OpenChatWithDemo2("03-files-chat-not-opened");
    ASSERT_NE(chat, nullptr) << "the chat button opened no chat window";
    ASSERT_EQ(chat->windowTitle().toStdString(), "Chat - demo2");
    const QPointer<CChatWnd> chatOpen = chat;
    CBtnEx& files = chat->GetToolbar().FilesButton();
    ASSERT_TRUE(w.Pump([&] { return files.isVisible() && files.isEnabled(); }, kWaitLimitMs))
        << "the chat's Send files button cannot be pressed";

    // The file dialog runs its own loop: a timer, which runs inside it, types the path as a user types
    // it into the dialog's name field and presses Return (again, while a completion list took it).
    bool dialogSeen = false, typed = false, busy = false;
    int returns = 0;
    std::string dialogProblem;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QFileDialog* dialog = ShownWindowOf<QFileDialog>();
        // The clicks and keys below run the loop, where this timer comes again: one look at a time.
        if (!dialog || busy)
            return;
        busy = true;
        struct Done {
            bool& busy;
            ~Done() { busy = false; }
        } done{busy};
        if (!dialogSeen) {
            dialogSeen = true;
            w.Screenshot("03-files-dialog", false);
        }
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!edit || !edit->isVisible()) {
            dialogProblem = "the file dialog has no name field (a dialog of the desktop, not the toolkit's)";
            dialog->reject();
            return;
        }
        if (!typed) {
            typed = true;
            w.Click(edit, edit->rect().center());
            w.Pump([&] { return edit->hasFocus(); }, kWaitLimitMs);
            w.Xdotool({"key", "ctrl+a"});
            w.Xdotool({"type", "--delay", "5", sent});
            w.Pump([&] { return edit->text().toStdString() == sent; }, kWaitLimitMs);
            if (edit->text().toStdString() != sent) {
                dialogProblem = "the name field shows \"" + edit->text().toStdString() + "\"";
                dialog->reject();
                return;
            }
        }
        if (returns++ < 5)
            w.Xdotool({"key", "Return"});
        else {
            dialogProblem = "the file dialog stayed after Return";
            dialog->reject();
        }
    });
    watch.start(200);
    w.Click(&files, files.rect().center());
    CSelectFilesDlg* chooser = nullptr;
    const bool staged = w.Pump([&] {
        chooser = ShownWindowOf<CSelectFilesDlg>();
        return (chooser && chooser->FileList().GetItemCount() == 1 && !ShownWindowOf<QFileDialog>()) ||
               !dialogProblem.empty();
    },
                               kWaitLimitMs * 3);
    watch.stop();
    w.Screenshot("03-files-chosen", !staged || !dialogProblem.empty());
    ASSERT_TRUE(dialogSeen) << "Send files showed no file dialog";
    ASSERT_TRUE(dialogProblem.empty()) << dialogProblem;
    ASSERT_TRUE(staged) << "the chooser does not list the file typed in its dialog";
    CBtnEx& send = chooser->SendButton();
    ASSERT_TRUE(w.Pump([&] { return send.isVisible() && send.isEnabled(); }, kWaitLimitMs))
        << "the chooser's Send button stays greyed";
    w.Click(&send, send.rect().center());

    // demo2's pop-up: the narrow one of a files offer, its action line along its bottom.
    std::string popup;
    const bool popped = w.Pump([&] {
        return !(popup = Demo2WindowOf(w, "^Receive files$", CPopDlg::kNarrowWidth, CPopDlg::kHeight)).empty();
    },
                               kWaitLimitMs * 3);
    w.Screenshot("03-files-popup", !popped);
    ASSERT_TRUE(popped) << "demo2 shows no pop-up for the files";
    w.Xdotool({"mousemove", "--window", popup, "160", "93"});
    w.Xdotool({"click", "1"});

    // The download window comes up and fetches the file into the received-files folder.
    std::string download;
    const bool downloading = w.Pump([&] {
        const testsupport::ToolRun found = w.Xdotool(
            {"search", "--onlyvisible", "--pid", std::to_string(w.demo2->Pid()), "--name", "^Downloading files"});
        download = found.out;
        return !download.empty();
    },
                                    kWaitLimitMs * 2);
    w.Screenshot("03-files-download-window", !downloading);
    EXPECT_TRUE(downloading) << "the pop-up's action opened no download window on demo2";
    fs::path received;
    const auto sameBytes = [&] {
        std::error_code ec;
        const std::string home = w.profiles["demo2"]["HOME"];
        for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->path().filename() == name && it->is_regular_file(ec) && fs::file_size(it->path(), ec) == fs::file_size(sent)) {
                received = it->path();
                return testsupport::RunTool({"cmp", sent, received.string()}, {}, {}, kWaitLimitMs).status == 0;
            }
        return false;
    };
    const bool landed = w.Pump(sameBytes, kWaitLimitMs * 3);
    w.Screenshot("03-files-received", !landed);
    EXPECT_TRUE(landed) << "no file in demo2's profile compares equal with the one sent"
                        << (received.empty() ? std::string() : " (found " + received.string() + ")");
    EXPECT_NE(received.string().find("ReceivedFiles"), std::string::npos) << received;

    // demo1's upload window and demo2's download window go, as their users close them.
    if (auto* transfer = ShownWindowOf<CTransferFileDlg>())
        transfer->close();
    testsupport::XClientWindow downloadWindow;
    if (downloading && downloadWindow.Open(w.display.Display()) &&
        downloadWindow.Find(static_cast<pid_t>(w.demo2->Pid()), &windows.demo2, 0, "Downloading files")) {
        downloadWindow.RequestClose();
        EXPECT_TRUE(downloadWindow.WaitHidden(kWaitLimitMs)) << "demo2's download window stayed";
    }
    if (chatOpen)
        chatOpen->close();
}

// Step 3, History: the chat's History button opens the chat-history window.
TEST_P(UserWalkRestart, TheChatsHistoryButtonOpensTheChatHistory)
{
    Walk& w = W();
    CChatWnd* chat = OpenChatWithDemo2("03-history-chat-not-opened");
    ASSERT_NE(chat, nullptr) << "the chat button opened no chat window";
    ASSERT_EQ(chat->windowTitle().toStdString(), "Chat - demo2");
    const QPointer<CChatWnd> chatOpen = chat;
    const std::set<QWidget*> before = ShownWindows();
    CBtnEx& history = chat->GetHistoryButton();
    ASSERT_TRUE(w.Pump([&] { return history.isVisible() && history.isEnabled(); }, kWaitLimitMs))
        << "the chat's History button cannot be pressed";
    w.Click(&history, history.rect().center());
    QPointer<QWidget> shown;
    const bool opened = w.Pump([&] {
        for (QWidget* now : ShownWindows())
            if (!before.count(now) && now->windowTitle() == "Chat history")
                shown = now;
        return static_cast<bool>(shown);
    },
                               kWaitLimitMs);
    // On the screen, as the user sees it.
    testsupport::XClientWindow onScreen;
    const bool drawn = opened && onScreen.Open(w.display.Display()) &&
                       w.Pump([&] { return onScreen.Find(::getpid(), &UserWalk::windows->demo1, 0, "Chat history"); },
                              kWaitLimitMs);
    // Drawn once the window system has shown it to the toolkit.
    if (drawn)
        w.Pump([&] { return !shown || (shown->windowHandle() && shown->windowHandle()->isExposed()); }, kWaitLimitMs);
    w.Screenshot("03-history", !opened || !drawn);
    EXPECT_TRUE(opened) << "the History button opened no \"Chat history\" window";
    EXPECT_TRUE(drawn || !opened) << "the \"Chat history\" window does not show on the screen";
    // With the chat line of the step before sent, the window lists it for demo2.
    auto* records = dynamic_cast<CCHMngmntDlg*>(shown.data());
    if (opened && !w.chatLine.empty()) {
        ASSERT_NE(records, nullptr) << "the \"Chat history\" window is not the chat-history window";
        const std::u16string line = win::Utf8ToUtf16(w.chatLine);
        std::string listed;
        const bool found = w.Pump([&] {
            listed.clear();
            CListChatHistory& list = records->GetList();
            for (int row = 0; row < list.GetItemCount(); ++row)
                for (int column = 0; column < list.GetColumnCount(); ++column) {
                    const std::u16string text = list.GetCellText(row, column);
                    listed += win::Utf16ToUtf8(text) + "|";
                    if (text.find(line) != std::u16string::npos)
                        return true;
                }
            return false;
        },
                                  kWaitLimitMs);
        w.Screenshot("03-history-lists-the-line", !found);
        if (found) {
            CListChatHistory& list = records->GetList();
            const QPoint at = list.mapTo(records, QPoint(0, list.GetHeaderHeight()));
            w.historyRows = QRect(at, QSize(list.width(), list.height() - list.GetHeaderHeight()));
            CComboBoxExt& contacts = records->GetContacts();
            w.historyContacts = QRect(contacts.mapTo(records, QPoint(0, 0)), contacts.size());
        }
        EXPECT_TRUE(found) << "the chat-history window does not list \"" << w.chatLine << "\": " << listed;
    }
    if (shown)
        shown->close();
    if (chatOpen)
        chatOpen->close();
}

// Step 4, an unanswered call: demo2 calls demo1 from its contact list and nobody answers at demo1, whose
// notification runs out: demo1's call history has a missed call from demo2, its tray icon's tip (as
// the panel shows it) counts it, and the call history's Missed view shows it bold.
TEST_P(UserWalkRestart, ACallNobodyAnswersIsAMissedCallInTheTrayAndTheMissedView)
{
    Walk& w = W();
    Windows& windows = *UserWalk::windows;
    const pid_t demo2 = static_cast<pid_t>(w.demo2->Pid());
    const auto missed = [] {
        std::vector<hist::CVCMgrEntry*> calls;
        hist::GetVCMgr()->ForEach([&](hist::CVCMgrEntry* e) {
            if (e->GetKind() == hist::CVCMgrEntry::kKindMissed)
                calls.push_back(e);
        });
        return calls;
    };
    ASSERT_TRUE(missed().empty()) << "a missed call before the step";
    // demo1's notification runs out after its time, shortened here.
    const int timeout = w.dlg->m_nNotificationTimeout;
    w.dlg->m_nNotificationTimeout = 3;
    int row = -1;
    ASSERT_TRUE(w.Pump([&] { return (row = CallableRowOnScreen(windows.demo2)) > 0; }, kWaitLimitMs))
        << "demo2's list shows no row to call";
    windows.demo2.Click(testsupport::kContactCallButtonX, row);
    const bool rang = w.Pump([&] { return !w.dlg->Modules().notifications.empty(); }, kWaitLimitMs * 2);
    w.Screenshot("04-unanswered-notification", !rang);
    ASSERT_TRUE(rang) << "demo1 shows no call notification";
    const bool ranOut = w.Pump([&] { return w.dlg->Modules().notifications.empty(); }, kWaitLimitMs * 2);
    w.dlg->m_nNotificationTimeout = timeout;
    ASSERT_TRUE(ranOut) << "demo1's notification stays";

    ASSERT_TRUE(w.Pump([&] { return !missed().empty(); }, kWaitLimitMs)) << "demo1's call history has no missed call";
    const std::vector<hist::CVCMgrEntry*> calls = missed();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->m_dwFlags, 3u) << "unseen in the main window and in the call history";
    ASSERT_EQ(calls[0]->m_pUsers->GetCount(), 1u);
    EXPECT_EQ(calls[0]->m_pUsers->GetAt(0)->GetJid(), u"demo2@localhost");
    std::string tip;
    const bool counted = w.Pump([&] {
        const auto [status, out] = w.AskTray(::getpid(), {"tip"});
        tip = out;
        return status == 0 && out.find("1 missed call") != std::string::npos;
    }, kWaitLimitMs);
    w.Screenshot("04-unanswered-missed", !counted);
    EXPECT_TRUE(counted) << "demo1's tray tip: " << tip;

    // The call history, as its menu entry opens it, on its Missed view: the call in bold.
    w.dlg->SendMessage(WM_COMMAND, 2249, 0);
    CVCMngmntDlg* history = nullptr;
    ASSERT_TRUE(w.Pump([&] { return (history = ShownWindowOf<CVCMngmntDlg>()) != nullptr; }, kWaitLimitMs))
        << "no call history window";
    w.Screenshot("04-unanswered-missed-view", false);
    ASSERT_EQ(history->GetList().GetItemCount(), 1);
    const hist::CVCMgrEntry* shown = history->GetList().GetEntry(0);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->m_dwFlags & hist::CVCMgrEntry::kFlagNewMissedInHistory) << "drawn bold";
    history->close();

    // demo2's call window goes by itself after its call's end.
    testsupport::XClientWindow peer;
    ASSERT_TRUE(peer.Open(w.display.Display()));
    EXPECT_TRUE(w.Pump([&] { return !peer.Find(demo2, &windows.demo2, kCallWindowMinWidth, kCallWindowTitle); }, kWaitLimitMs * 2))
        << "demo2's call window stays";
}

// The messages over the participants in a call window of demo1, by type, in the order shown.
static std::vector<int> CallMessagesOf(CVCallDlg& call)
{
    using namespace RenderEngine;
    std::vector<int> types;
    ComPtr<IRenderMgr> mgr;
    GetRenderMgr(&mgr);
    ComPtr<IRenderEngine> engine = mgr ? mgr->GetRender(call.RenderWnd().GetSafeHwnd()) : ComPtr<IRenderEngine>();
    ComPtr<IVCRenEng> view = QueryRenderInterface<IVCRenEng>(engine.Get());
    IRenderObj* layer = view ? view->GetUILayer() : nullptr;
    for (int i = 0; layer && i < layer->GetChildCount(); ++i)
        if (ComPtr<IUIObj> message = QueryRenderInterface<IUIObj>(layer->GetChild(i).Get()))
            types.push_back(message->GetType());
    return types;
}

// Step 4, a refused call: demo1 calls demo2 from the chat and demo2 refuses on its notification;
// demo1's call window turns its calling message into "No response", keeps it, then shows the end of
// the conversation.
TEST_P(UserWalkRestart, ACallRefusedOnTheNotificationSaysNoResponseBeforeTheEnd)
{
    Walk& w = W();
    const std::set<QWidget*> before = ShownWindows();
    CChatWnd* chat = CallDemo2FromTheChat("04-refused-chat-not-opened");
    ASSERT_NE(chat, nullptr);
    QPointer<CVCallDlg> own;
    ASSERT_TRUE(w.Pump([&] {
        for (QWidget* shown : ShownWindows())
            if (!before.count(shown) && !own)
                own = dynamic_cast<CVCallDlg*>(shown);
        return own != nullptr;
    }, kWaitLimitMs)) << "demo1 shows no call window for its call";

    // Every change of demo1's messages, from the call to the end of the conversation, gone.
    using RenderEngine::IUIObj;
    std::vector<std::vector<int>> seen;
    bool pictured = false;
    std::chrono::steady_clock::time_point noRespondSince;
    const auto shows = [](const std::vector<int>& types, int type) {
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    const auto look = [&] {
        if (!own || own->IsDestroyed())
            return true;
        std::vector<int> now = CallMessagesOf(*own);
        if (seen.empty() || seen.back() != now)
            seen.push_back(now);
        if (shows(now, IUIObj::uiNoRespond) && !pictured) {
            if (noRespondSince == std::chrono::steady_clock::time_point())
                noRespondSince = std::chrono::steady_clock::now();
            else if (std::chrono::steady_clock::now() - noRespondSince > std::chrono::milliseconds(1000))
                pictured = (w.Screenshot("04-call-refused", false), true);
        }
        return now.empty() && std::any_of(seen.begin(), seen.end(), [&](const auto& t) { return shows(t, IUIObj::uiEndOfCall); });
    };
    testsupport::XClientWindow notification;
    int nx = 0, ny = 0, width = 0, height = 0;
    ASSERT_TRUE(RestingCallNotification(notification, "04-refused-call-notification", nx, ny, width, height));
    look();
    ASSERT_NO_FATAL_FAILURE(ClickNotificationButton(notification, width, height, 2));
    const bool ended = w.Pump(look, kWaitLimitMs * 2);
    w.Screenshot("04-call-refused-ended", !ended);
    EXPECT_TRUE(ended) << ::testing::PrintToString(seen);
    const auto first = [&](int type) {
        return std::find_if(seen.begin(), seen.end(), [&](const auto& t) { return shows(t, type); }) - seen.begin();
    };
    EXPECT_TRUE(shows(seen.front(), IUIObj::uiMyCall)) << "the calling message: " << ::testing::PrintToString(seen);
    EXPECT_LT(first(IUIObj::uiNoRespond), first(IUIObj::uiEndOfCall)) << ::testing::PrintToString(seen);

    // What the refusal brought up on demo1 goes, as its user closes it, and so does the chat.
    for (QWidget* shown : ShownWindows())
        if (!before.count(shown) && shown != chat)
            shown->close();
    if (QPointer<CChatWnd> open = chat)
        open->close();
    w.Pump([&] { return ShownWindows() == before; }, kWaitLimitMs);
}

// Steps 4 and 5, the call: demo1 calls from its chat's Video call button; demo2's notification
// comes up and demo2's user presses its Answer button; both sides show a call window with the other
// side's moving camera picture; demo1's End call button ends the call and both call windows go.
TEST_P(UserWalkRestart, ACallFromTheChatIsAnsweredOnTheNotificationAndEndedFromTheToolbar)
{
    Walk& w = W();
    Windows& windows = *UserWalk::windows;
    const pid_t demo2 = static_cast<pid_t>(w.demo2->Pid());
    // demo2's chat of the step before goes, as its user closes it.
    testsupport::XClientWindow demo2Chat;
    ASSERT_TRUE(demo2Chat.Open(w.display.Display()));
    if (demo2Chat.Find(demo2, &windows.demo2, 0, "Chat")) {
        demo2Chat.RequestClose();
        EXPECT_TRUE(demo2Chat.WaitHidden(kWaitLimitMs)) << "demo2's chat window stayed";
    }

    const std::set<QWidget*> before = ShownWindows();
    CChatWnd* chat = CallDemo2FromTheChat("04-chat-not-opened");
    ASSERT_NE(chat, nullptr);

    testsupport::XClientWindow notification;
    int nx = 0, ny = 0, width = 0, height = 0;
    ASSERT_TRUE(RestingCallNotification(notification, "04-call-notification", nx, ny, width, height));
    ASSERT_NO_FATAL_FAILURE(ClickNotificationButton(notification, width, height, 0));

    // Both call windows: demo1's made in this process, demo2's on the screen besides its main window.
    CVCallDlg* own = nullptr;
    w.Pump([&] {
        for (QWidget* shown : ShownWindows())
            if (!before.count(shown) && !own)
                own = dynamic_cast<CVCallDlg*>(shown);
        return own != nullptr;
    },
           kWaitLimitMs * 2);
    testsupport::XClientWindow peer;
    ASSERT_TRUE(peer.Open(w.display.Display()));
    const bool peerShown = w.Pump([&] { return peer.Find(demo2, &windows.demo2, kCallWindowMinWidth, kCallWindowTitle); }, kWaitLimitMs * 2);
    w.Screenshot("04-call-windows", !own || !peerShown);
    ASSERT_NE(own, nullptr) << "demo1 shows no call window after demo2 answered";
    ASSERT_TRUE(peerShown) << "demo2 shows no call window after its Answer";

    // Each shows the other side's camera: the moving test pattern changes a large part of the window
    // between two looks (more than the own small picture could).
    testsupport::XClientWindow ownWindow;
    ASSERT_TRUE(ownWindow.Open(w.display.Display()));
    ASSERT_TRUE(w.Pump([&] { return ownWindow.Find(::getpid(), &windows.demo1, kCallWindowMinWidth, kCallWindowTitle); }, kWaitLimitMs));
    // Both open in one place: each goes to a half of the screen of its own to be seen whole.
    for (testsupport::XClientWindow* shown : {&ownWindow, &peer}) {
        SCOPED_TRACE(shown == &peer ? "demo2's call window" : "demo1's call window");
        int x = 0, y = 0, cw = 0, ch = 0;
        ASSERT_TRUE(shown->Geometry(x, y, cw, ch));
        shown->Move(shown == &peer ? 800 : 0, 1000 - ch);
        w.Pump([&] {
            int nx = 0, ny = 0;
            return shown->Geometry(nx, ny, cw, ch) && nx == (shown == &peer ? 800 : 0);
        },
               kWaitLimitMs);
        // The middle of the window, where the other side's tile stands, is looked at until five looks
        // each saw a twentieth of it change: a window drawn again after its move, or a balloon tip
        // coming up, changes it once, a moving picture at every frame.
        const int ax = cw / 4, ay = ch / 5, aw = cw / 2, ah = ch / 2;
        std::vector<unsigned> last = shown->Grab(ax, ay, aw, ah);
        size_t moved = 0;
        int moving = 0;
        w.Pump([&] {
            const std::vector<unsigned> now = shown->Grab(ax, ay, aw, ah);
            if (now.size() != last.size())
                return false;
            moved = 0;
            for (size_t p = 0; p < now.size(); ++p)
                moved += now[p] != last[p];
            last = now;
            moving += moved * 20 >= now.size() ? 1 : 0;
            return moving >= 5;
        },
               kWaitLimitMs * 2);
        EXPECT_GE(moving, 5) << "no moving picture (" << moved << " pixels moved at the last look)";
    }
    w.Screenshot("05-call-pictures", HasFailure());
    EXPECT_TRUE(w.KeepReadmePicture(ownWindow, "call")) << "demo1's call window gave no picture";

    // demo1's End call button, in the middle of its toolbar.
    VelmoUI::ControllerNormal* toolbar = own->GetToolbar();
    ASSERT_NE(toolbar, nullptr);
    // The toolbar's clock counts the call's time once it is answered.
    const auto counter =
        toolbar->GetRoot() ? std::dynamic_pointer_cast<VelmoUI::TimeCounter>(toolbar->GetRoot()->FindChild(VelmoUI::kTimeCounterId))
                           : nullptr;
    ASSERT_NE(counter, nullptr) << "the call window's toolbar has no clock";
    EXPECT_TRUE(w.Pump([&] { return counter->GetText() != u"00:00:00"; }, kWaitLimitMs))
        << "the call's clock stays at " << win::Utf16ToUtf8(counter->GetText());

    // A toolbar button of demo1 pressed as a user presses it; its face as the screen shows it before.
    QPointer<QWidget> bar = toolbar->GetWnd();
    ASSERT_TRUE(bar);
    auto press = [&](const char16_t* id) {
        const auto button = toolbar->GetRoot()->FindChild(id);
        if (!button)
            return false;
        const RECT r = button->GetRect();
        w.Click(bar, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        // The pointer leaves the toolbar: the button's hover look is not its state.
        w.Xdotool({"mousemove", "1500", "950"});
        return true;
    };
    // Whether the middle of demo2's window, where demo1's tile stands, shows demo1's camera: the
    // synthetic camera's colour bars (pure yellow and magenta) cover a good part of a tile that shows
    // it, and none of the picture a camera that is off shows in their place.
    auto peerShowsCamera = [&](bool shows) {
        return w.Pump([&] {
            int x = 0, y = 0, cw = 0, ch = 0;
            if (!peer.Geometry(x, y, cw, ch))
                return false;
            const std::vector<unsigned> now = peer.Grab(cw / 4, ch / 5, cw / 2, ch / 2);
            if (now.empty())
                return false;
            size_t bars = 0;
            for (unsigned rgb : now) {
                const unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
                bars += (r > 200 && g > 200 && b < 60) || (r > 200 && g < 60 && b > 200);
            }
            return shows ? bars * 50 >= now.size() : bars * 1000 < now.size();
        },
                      kWaitLimitMs * 2);
    };
    // Camera off: demo2 no longer sees demo1's camera; on again: it sees it again.
    ASSERT_TRUE(peerShowsCamera(true)) << "demo2 does not show demo1's camera";
    ASSERT_TRUE(press(u"CAMERA_BTN")) << "the toolbar has no camera button";
    const bool off = peerShowsCamera(false);
    w.Screenshot("05-camera-off", !off);
    EXPECT_TRUE(off) << "demo2 still shows demo1's camera with demo1's camera off";
    ASSERT_TRUE(press(u"CAMERA_BTN"));
    const bool on = peerShowsCamera(true);
    w.Screenshot("05-camera-on", !on);
    EXPECT_TRUE(on) << "demo2 does not show demo1's camera again with demo1's camera on";
    // Microphone off and on: the devices' microphone follows the button. The walk's desktop has no
    // sound server: without a microphone the button cannot be pressed, and there is nothing to turn.
    const std::shared_ptr<DeviceMgr> devices = own->GetDeviceMgr();
    const std::shared_ptr<IAVDevice> mic = devices ? devices->GetDevice(u"MIC") : nullptr;
    ASSERT_NE(mic, nullptr) << "demo1's call has no microphone device";
    if (!mic->IsAvailable())
        std::cout << "demo1 has no microphone: the microphone button is not walked" << std::endl;
    const bool offBefore = mic->IsOff();
    if (mic->IsAvailable()) {
    ASSERT_TRUE(press(u"MIC_BTN")) << "the toolbar has no microphone button";
    EXPECT_TRUE(w.Pump([&] { return mic->IsOff() != offBefore; }, kWaitLimitMs)) << "the microphone did not change";
    w.Screenshot("05-microphone-toggled", HasFailure());
    ASSERT_TRUE(press(u"MIC_BTN"));
    EXPECT_TRUE(w.Pump([&] { return mic->IsOff() == offBefore; }, kWaitLimitMs)) << "the microphone did not come back";
    }

    // The ribbon, as a user opens it: the pointer in the upper third of the call window slides it
    // in; a top button opens its strip; an entry of the strip is clicked.
    VelmoUI::Ribbon* ribbon = own->GetRibbon();
    ASSERT_NE(ribbon, nullptr) << "the call window has no ribbon";
    const std::string snapshot = (w.output / "05-ribbon-snapshot.jpg").string();
    std::filesystem::remove(snapshot);
    // A window that asks in a loop of its own (a box) while the ribbon is walked is named and
    // answered as its user would: the steps wait in demo1's loop, which the box's loop runs.
    std::vector<std::string> asked;
    bool recordingNoticed = false; // the recorded call's notice came (whenever: it follows the recorder's end)
    bool sharingNoticed = false;   // Share screen's notice came and was answered
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        for (QWidget* box : QApplication::topLevelWidgets()) {
            if (!box->isVisible() || !box->isModal())
                continue;
            asked.push_back(box->windowTitle().toStdString());
            std::cout << "a box asked during the ribbon's walk: \"" << asked.back() << "\"" << std::endl;
            if (auto* notice = dynamic_cast<CEndRecordingDlg*>(box)) {
                // The recorded call's notice: its OK button.
                recordingNoticed = true;
                if (notice->IsModalRunning())
                    QTest::mouseClick(&notice->GetOkButton(), Qt::LeftButton);
            } else if (auto* sharing = dynamic_cast<CDesktopNotificationDlg*>(box)) {
                // Share screen's notice: its button that goes on.
                sharingNoticed = true;
                QTest::mouseClick(&sharing->GetButton(CDesktopNotificationDlg::kConfirmId), Qt::LeftButton);
            } else if (auto* picker = qobject_cast<QFileDialog*>(box);
                       picker && picker->acceptMode() == QFileDialog::AcceptSave) {
                // The snapshot's file: a name in the walk's folder goes into the name field, as typed
                // there, and Save is clicked. (Choosing it by selectFile does not change the field
                // while the field has the focus: the picker would save under its own name.)
                auto* name = picker->findChild<QLineEdit*>("fileNameEdit");
                QPushButton* save = nullptr;
                if (auto* buttons = picker->findChild<QDialogButtonBox*>())
                    for (QAbstractButton* button : buttons->buttons())
                        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                            save = qobject_cast<QPushButton*>(button);
                if (name && save) {
                    name->setText(QString::fromStdString(snapshot));
                    if (save->isEnabled())
                        QTest::mouseClick(save, Qt::LeftButton);
                } else {
                    std::cout << "the snapshot's save window has no name field or no Save button" << std::endl;
                    box->close();
                }
            } else {
                box->close();
            }
        }
    });
    boxes.start(200);
    // Empty when the entry was clicked; else what stood in the way.
    auto chooseOnRibbon = [&](const std::u16string& buttonId, const std::u16string& entryId) -> std::string {
        // A strip left open (its entry greyed) is closed as a click beside it would.
        if (ribbon->IsMenuOpen())
            ribbon->CloseMenu();
        // The pointer comes up from the middle of the call window in a few steps, as a hand moves it.
        for (int step = 0; step < 6 && !ribbon->IsShown(); ++step) {
            w.Click(own, QPoint(own->width() / 2 + 7 * step, own->height() / 2 - step * own->height() / 14), 0);
            w.Pump([&] { return ribbon->IsShown(); }, 100);
        }
        if (!w.Pump([&] { return ribbon->IsShown(); }, kWaitLimitMs)) {
            const QPoint pointer = QCursor::pos();
            QWidget* under = QApplication::widgetAt(pointer);
            return std::string("the ribbon did not slide in (pinned ") + (ribbon->IsPinned() ? "yes" : "no") +
                   ", its window " + (ribbon->GetWnd() && ribbon->GetWnd()->isVisible() ? "shown" : "hidden") +
                   ", pointer at " + std::to_string(pointer.x()) + "," + std::to_string(pointer.y()) + " over " +
                   (under ? under->metaObject()->className() : "nothing") +
                   (under ? std::string(" in ") + typeid(*under->window()).name() + " " +
                                std::to_string(under->window()->geometry().x()) + "," +
                                std::to_string(under->window()->geometry().y()) + " " +
                                std::to_string(under->window()->width()) + "x" + std::to_string(under->window()->height()) +
                                (under->window() == own ? " (the call window)" : "") +
                                " widget " + typeid(*under).name()
                          : std::string()) +
                   ", grabbed by " +
                   (QWidget::mouseGrabber() ? QWidget::mouseGrabber()->metaObject()->className() : "none") +
                   ", popup " + (QApplication::activePopupWidget() ? "open" : "none") + ", capture " +
                   (win::ui::Window::GetCapture() ? typeid(*win::ui::Window::GetCapture()).name() : "none") +
                   (win::ui::Window::GetCapture() && win::ui::Window::GetCapture()->isVisible() ? " shown" : "") + ", call host " +
                   (!VelmoUI::GetCallDlgHost() ? "none"
                    : VelmoUI::GetCallDlgHost()->CallWindow() == own->GetSafeHwnd() ? "this window" : "another window") +
                   ")";
        }
        const auto button = ribbon->FindButton(buttonId);
        QPointer<QWidget> strip = ribbon->GetWnd();
        if (!button || !strip)
            return "the ribbon has no button " + win::Utf16ToUtf8(buttonId);
        const RECT b = button->GetRect();
        w.Click(strip, QPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2));
        if (!w.Pump([&] { return ribbon->GetMenu() && ribbon->GetMenu()->IsShown(); }, kWaitLimitMs))
            return "its button opened no strip";
        const auto entry = ribbon->GetMenu()->EntryButton(entryId);
        QPointer<QWidget> menu = static_cast<QWidget*>(ribbon->GetMenu()->GetWnd());
        if (!entry || !menu)
            return "the strip has no such entry";
        const RECT e = entry->GetRect();
        // The entries' places are in the strip's parent's coordinates (the strip stands under the ribbon).
        QWidget* parent = menu->parentWidget() ? menu->parentWidget() : menu.data();
        w.Click(parent, QPoint((e.left + e.right) / 2, (e.top + e.bottom) / 2));
        w.Xdotool({"mousemove", "1500", "950"});
        return {};
    };
    // Whether the entry shows greyed in its strip, as the strip is opened.
    auto enabledOnRibbon = [&](const std::u16string& buttonId, const std::u16string& entryId) {
        ribbon->OpenMenu(buttonId);
        const auto info = ribbon->GetMenu() ? ribbon->GetMenu()->FindEntry(entryId) : nullptr;
        const bool enabled = info && info->Enabled;
        ribbon->CloseMenu();
        return enabled;
    };
    auto panelShown = [&] { return own->GetAddToCallPanel() && own->GetAddToCallPanel()->isVisible(); };
    // Whether `entryId` alone of the video modes shows its tick: the ticks the ribbon keeps for its
    // Resolution strip, which a strip opened shows. (The strip is not opened for the look: opened anew
    // it replaces its entries, and the click on its way to the entry would land on none.)
    auto onlyTicked = [&](const std::u16string& entryId) {
        const auto button = ribbon->FindButton(VelmoUI::kRibbonVideoSettings);
        if (!button)
            return false;
        for (const char16_t* mode : {u"LOW RESOLUTION", u"STANDARD RESOLUTION", u"HIGH RESOLUTION", u"HD"})
            if (button->IsItemChecked(mode) != (entryId == mode))
                return false;
        return true;
    };
    // Chooses the entry `command` in the side bar's menu as a user does: the bar's menu button opens
    // it, each submenu on the way is pressed until it shows, then the entry is clicked, all in the
    // menu's loop. Empty when chosen; else what stood in the way. The presses go to the widgets
    // themselves (as the toolkit's test input): while the desktop is shared the shared area's frame
    // stands over the whole screen and raises itself above every other window twice a second; the
    // toolkit then finds no widget of its own under the pointer at the bar, and the walk's pointer
    // clicks there opened neither the menu nor its submenu.
    auto chooseInSideBarMenu = [&](CVCAppBar& sideBar, UINT command) -> std::string {
        bool opened = false, done = false;
        std::string why;
        std::vector<int> path;
        size_t depth = 0;
        QPointer<QMenu> current;
        QTimer poll;
        poll.setInterval(20);
        auto end = [&](const char* reason) {
            why = reason;
            done = true;
            poll.stop();
        };
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!opened) {
                const win::ui::HMENU model = win::ui::CurrentMenuTrack().menu;
                if (!popup || !model)
                    return;
                opened = true;
                std::vector<MenuEntry> entries;
                CollectEntries(model, {}, entries);
                for (const MenuEntry& e : entries)
                    if (e.command == command)
                        path = e.path;
                if (path.empty()) {
                    win::ui::EndMenu();
                    return end("the menu has no such entry");
                }
            } else if (!popup) {
                return end("the menu closed before the entry was reached");
            } else if (popup == current || popup->parentWidget() != current) {
                return; // the submenu pressed last is not shown yet
            }
            current = popup;
            const QList<QAction*> actions = current->actions();
            if (path[depth] >= actions.size()) {
                CloseMenus();
                return end("the menu shows fewer entries than it holds");
            }
            QAction* action = actions[path[depth]];
            if (!action->isEnabled()) {
                CloseMenus();
                return end("the entry or its submenu is greyed");
            }
            const QPoint centre = current->actionGeometry(action).center();
            const bool last = ++depth == path.size();
            QTest::mouseMove(current, centre);
            QTest::mouseClick(current, Qt::LeftButton, {}, centre);
            if (last)
                end("");
        });
        poll.start();
        QPointer<QWidget> button = &sideBar.GetMenuButton();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        w.Pump([&] { return done && !QApplication::activePopupWidget(); }, kWaitLimitMs);
        poll.stop();
        if (!done)
            CloseMenus();
        return !opened ? "the side bar's menu did not open" : !done ? "the entry was not reached" : why;
    };
    // As a user does whose menu closed before the entry was reached (seen now and then in a full parallel
    // run, its cause not found): opens it again, three times at most.
    auto chooseInSideBarMenuAgain = [&](CVCAppBar& sideBar, UINT command) {
        std::string why;
        for (int attempt = 0; attempt < 3; ++attempt)
            if ((why = chooseInSideBarMenu(sideBar, command)) != "the menu closed before the entry was reached")
                break;
        return why;
    };
    using namespace VelmoUI;
    struct RibbonRow {
        const char16_t* button;
        const char16_t* entry;
        // What a user sees after choosing it; false fails the row with `seen`'s message.
        std::function<bool()> seen;
        const char* what;
        std::function<void()> after; // puts the call back as it was
        bool greyed = false;         // the entry is greyed in this call and not chosen
    };
    auto closePanel = [&] {
        if (QPointer<QWidget> panel = own->GetAddToCallPanel())
            panel->close();
        w.Pump([&] { return !panelShown(); }, kWaitLimitMs);
    };
    const std::vector<RibbonRow> ribbonRows = {
        {kRibbonView, u"2D", [&] { return own->GetViewMode() == 2; }, "the flat view", {}},
        {kRibbonView, u"3D", [&] { return own->GetViewMode() == 1; }, "the room view", {}},
        {kRibbonActions, u"RECORD", [&] { return own->GetRecordingMgr() && own->GetRecordingMgr()->IsRecording(); },
         "the recording runs",
         [&] {
             const std::string why = chooseOnRibbon(kRibbonActions, u"RECORD");
             EXPECT_EQ(why, "") << "Stop recording could not be chosen";
             EXPECT_TRUE(w.Pump([&] { return !own->GetRecordingMgr()->IsRecording(); }, kWaitLimitMs))
                 << "Stop recording left it on";
         }},
        {kRibbonAddToCall, u"CONTACTS", panelShown, "the add-to-call panel", closePanel},
        {kRibbonAddToCall, u"PHONE", panelShown, "the add-to-call panel's phone page", closePanel},
        {kRibbonAddToCall, u"CALL ME LINK", panelShown, "the add-to-call panel's Call Me link page", closePanel},
        // The snapshot asks where to save it; the name answered there then holds a JPEG.
        {kRibbonActions, u"TAKE SNAPSHOT",
         [&] {
             std::error_code ec;
             return std::find(asked.begin(), asked.end(), "Select file for save") != asked.end() &&
                    fs::is_regular_file(snapshot, ec) && ReadTextFile(snapshot).rfind("\xFF\xD8\xFF", 0) == 0;
         },
         "the snapshot's save window and the snapshot saved there as a JPEG", {}},
        // The dial pad sends tones to a telephone participant: greyed in a call of two clients.
        {kRibbonActions, u"DIALPAD", {}, "greyed in a call without a telephone participant", {}, true},
        // The video modes: the one chosen alone ticked (demo2 sends no high mode: nothing asks first).
        {kRibbonVideoSettings, u"LOW RESOLUTION", [&] { return onlyTicked(u"LOW RESOLUTION"); },
         "Low resolution ticked alone", {}},
        {kRibbonVideoSettings, u"HIGH RESOLUTION", [&] { return onlyTicked(u"HIGH RESOLUTION"); },
         "High resolution ticked alone", {}},
        {kRibbonVideoSettings, u"HD", [&] { return onlyTicked(u"HD"); }, "HD ticked alone", {}},
        {kRibbonVideoSettings, u"STANDARD RESOLUTION", [&] { return onlyTicked(u"STANDARD RESOLUTION"); },
         "Standard resolution ticked alone", {}},
        // A call through the service's relay can be moderated and broadcast.
        {kRibbonModeration, u"MODERATOR PANEL",
         [&] { return own->GetModeratorPanel() && own->GetModeratorPanel()->isVisible(); }, "the moderator panel",
         [&] {
             if (QPointer<QWidget> panel = own->GetModeratorPanel())
                 panel->close();
             EXPECT_TRUE(w.Pump([&] { return !own->GetModeratorPanel() || !own->GetModeratorPanel()->isVisible(); },
                                kWaitLimitMs))
                 << "the moderator panel stayed";
         }},
        // The service answers a broadcast started with its link: the ribbon marks it running and the
        // add-to-call panel shows the link; chosen again it stops, and the service gives no link then.
        {kRibbonModeration, u"BROADCAST",
         [&] {
             const auto* panel = dynamic_cast<CAddContactsDlg*>(own->GetAddToCallPanel());
             return ribbon->IsBroadcasting() && panelShown() && panel &&
                    (panel->m_nPages & CAddContactsDlg::PAGE_BROADCAST_LINK) &&
                    panel->m_strLinkText.rfind(u"https://localhost/broadcast/", 0) == 0;
         },
         "the broadcast on, its link in the add-to-call panel",
         [&] {
             closePanel();
             EXPECT_EQ(chooseOnRibbon(kRibbonModeration, u"BROADCAST"), "");
             EXPECT_TRUE(w.Pump([&] { return !ribbon->IsBroadcasting(); }, kWaitLimitMs)) << "Stop broadcast left it on";
             // The stop's answer (no link) turns nothing on again.
             w.Pump([] { return false; }, 1000);
             EXPECT_FALSE(ribbon->IsBroadcasting() || panelShown()) << "the stopped broadcast came back";
         }},
        {kRibbonActions, u"CHAT",
         [&] {
             for (QWidget* top : QApplication::topLevelWidgets())
                 if (dynamic_cast<CChatWnd*>(top) && top->isVisible() && top->isActiveWindow())
                     return true;
             return false;
         },
         "the call's chat window in front",
         [&] {
             // The user brings the call window back in front of the chat.
             own->raise();
             own->activateWindow();
             EXPECT_TRUE(w.Pump([&] { return own->isActiveWindow(); }, kWaitLimitMs)) << "the call window stayed behind";
         }},
        {kRibbonView, u"SIDEBAR", [&] { return own->GetSideBar() && own->GetSideBar()->isVisible(); }, "the side bar",
         [&] {
             own->ShowSideBar(false);
             EXPECT_TRUE(w.Pump([&] { return own->isVisible(); }, kWaitLimitMs)) << "the call window did not come back";
         }},
        {kRibbonView, u"FULL SCREEN",
         [&] { return own->GetFullScreenWnd() && own->GetFullScreenWnd()->isVisible(); },
         "the call full screen",
         [&] {
             w.Xdotool({"key", "Escape"});
             EXPECT_TRUE(w.Pump([&] { return !own->GetFullScreenWnd() && own->isVisible(); }, kWaitLimitMs))
                 << "Escape left the call full screen";
         }},
        // Share screen: its notice answered, the call moves to the side bar and, once the shared area's
        // frame has shown its notice, the desktop is shared; Stop screen sharing in the side bar's menu
        // ends it. The side bar, shown when the sharing began, stays; its standard-view button brings
        // the call window back.
        {kRibbonActions, u"SCREEN SHARING",
         [&] {
             return sharingNoticed && own->GetSideBar() && own->GetSideBar()->isVisible() && own->IsSharingActive();
         },
         "the sharing notice, the side bar and the desktop shared",
         [&] {
             CVCAppBar* sideBar = own->GetSideBar();
             ASSERT_NE(sideBar, nullptr);
             EXPECT_EQ(chooseInSideBarMenuAgain(*sideBar, CVCAppBar::kStopSharingId), "") << "Stop screen sharing";
             EXPECT_TRUE(w.Pump([&] { return !own->IsSharingActive(); }, kWaitLimitMs))
                 << "Stop screen sharing left the desktop shared";
             if (CVCAppBar* still = own->GetSideBar(); still && still->isVisible()) {
                 QPointer<QWidget> normal = &still->GetStandardViewButton();
                 EXPECT_TRUE(w.Pump([&] { return normal && normal->isVisible() && normal->isEnabled(); }, kWaitLimitMs))
                     << "the side bar's standard-view button stays greyed after the sharing";
                 if (normal)
                     QTest::mouseClick(normal, Qt::LeftButton, {}, normal->rect().center());
             }
             EXPECT_TRUE(w.Pump([&] { return own->isVisible() && !(own->GetSideBar() && own->GetSideBar()->isVisible()); },
                                kWaitLimitMs))
                 << "the call window did not come back from the side bar";
         }},
    };
    ASSERT_EQ(own->GetViewMode(), 1);
    // No dead entry: every entry of every strip has its row.
    for (const auto& [button, caption] : std::vector<std::pair<const char16_t*, const char*>>{
             {kRibbonAddToCall, "Add to call"}, {kRibbonView, "View"}, {kRibbonActions, "Actions"},
             {kRibbonVideoSettings, "Resolution"}, {kRibbonModeration, "Admin"}}) {
        ribbon->OpenMenu(button);
        ASSERT_TRUE(ribbon->GetMenu()) << caption << " opens no strip";
        for (const auto& info : ribbon->GetMenu()->GetEntries())
            EXPECT_TRUE(std::any_of(ribbonRows.begin(), ribbonRows.end(), [&](const RibbonRow& row) {
                return row.button == std::u16string_view(button) && info->Id == row.entry;
            })) << "the ribbon's " << caption << " entry " << win::Utf16ToUtf8(info->Id) << " has no row";
        ribbon->CloseMenu();
    }
    int shot = 0;
    for (const RibbonRow& row : ribbonRows) {
        const std::string name = win::Utf16ToUtf8(row.entry);
        SCOPED_TRACE("ribbon entry " + name);
        if (row.greyed) {
            EXPECT_FALSE(enabledOnRibbon(row.button, row.entry)) << name << " should be " << row.what;
            continue;
        }
        asked.clear();
        const std::string why = chooseOnRibbon(row.button, row.entry);
        const bool ok = why.empty() && w.Pump(row.seen, kWaitLimitMs);
        EXPECT_EQ(why, "") << name << " could not be chosen";
        EXPECT_TRUE(ok || !why.empty()) << name << " showed no " << row.what;
        std::string file = name;
        std::replace(file.begin(), file.end(), ' ', '-');
        w.Screenshot("05-ribbon-" + std::to_string(++shot) + "-" + file, !ok);
        if (ok && row.after)
            row.after();
    }
    // The call window takes the focus again for the toolbar.
    own->activateWindow();
    const auto endCall = toolbar->GetRoot() ? toolbar->GetRoot()->FindChild(u"END_CALL_BTN") : nullptr;
    ASSERT_NE(endCall, nullptr) << "the call window's toolbar has no End call button";
    const RECT r = endCall->GetRect();
    w.Click(bar, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    const bool ownGone = w.Pump([&] { return !ownWindow.Find(::getpid(), &windows.demo1, kCallWindowMinWidth, kCallWindowTitle); }, kWaitLimitMs * 2);
    const bool peerGone = w.Pump([&] { return !peer.Find(demo2, &windows.demo2, kCallWindowMinWidth, kCallWindowTitle); }, kWaitLimitMs * 2);
    w.Screenshot("05-call-ended", !ownGone || !peerGone);
    EXPECT_TRUE(ownGone) << "demo1's call window stayed after End call";
    EXPECT_TRUE(peerGone) << "demo2's call window stayed after demo1 ended the call";
    // The recorded part of the call: its notice came and was answered with OK.
    EXPECT_TRUE(w.Pump([&] { return recordingNoticed; }, kWaitLimitMs))
        << "no notice of the recorded call";
    EXPECT_TRUE(w.Pump([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (dynamic_cast<CEndRecordingDlg*>(top) && top->isVisible())
                return false;
        return true;
    }, kWaitLimitMs)) << "the recorded call's notice stayed after OK";
    if (QPointer<CChatWnd> open = chat)
        open->close();
}

// Step 6, the restart: demo2 ends through Exit in its Velmo menu, clicked where demo1's menu shows it,
// starts again with the same profile and signs in through its pane; the chat line of step 3 is in
// demo2's chat-history store. (It runs after the rows, which need demo2 as the walk started it.)

TEST_P(UserWalkRestart, Demo2ExitsFromItsMenuAndKeepsTheChat)
{
    Walk& w = W();
    Windows& windows = *UserWalk::windows;
    // Where demo1's Velmo button and its menu's Exit stand, and how Exit looks there.
    QWidget* product = w.dlg->GetDlgItem(CVelmoDlg::IDC_PRODUCT_BTN);
    ASSERT_NE(product, nullptr);
    const QPoint button = product->mapTo(w.dlg, product->rect().center());
    QPoint exitAt;
    unsigned exitFace = 0;
    WithOpenMenu(kMenus[0], [&](QMenu* popup, win::ui::HMENU model) {
        std::vector<MenuEntry> entries;
        CollectEntries(model, {}, entries);
        for (const MenuEntry& e : entries)
            if (e.command == 166 && e.path.size() == 1) {
                const QRect r = popup->actionGeometry(popup->actions()[e.path[0]]);
                exitAt = w.dlg->mapFromGlobal(popup->mapToGlobal(r.center()));
                const QPoint face = w.dlg->mapFromGlobal(popup->mapToGlobal(QPoint(r.left() + 4, r.center().y())));
                const std::vector<unsigned> px = windows.demo1.Grab(face.x(), face.y(), 1, 1);
                exitFace = px.empty() ? 0 : px[0];
            }
        win::ui::EndMenu();
    });
    ASSERT_FALSE(exitAt.isNull()) << "demo1's Velmo menu has no Exit";
    windows.demo2.Click(button.x(), button.y());
    const bool menuShown = w.Pump([&] {
        return windows.demo2.CountNear(exitAt.x() - 30, exitAt.y() - 4, 60, 8, exitFace, 8) > 240;
    },
                                  kWaitLimitMs);
    w.Screenshot("06-demo2-menu", !menuShown);
    ASSERT_TRUE(menuShown) << "demo2's Velmo menu did not open";
    windows.demo2.Click(exitAt.x(), exitAt.y());
    int status = -1;
    w.Pump([&] { return (status = w.demo2->WaitEnded(0)) != -1; }, kWaitLimitMs * 2);
    w.Screenshot("06-demo2-exit", status == -1);
    ASSERT_NE(status, -1) << "demo2 did not end after Exit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "demo2 ended with status " << status;

    // The same profile again, signed in through its pane.
    w.StartDemo2();
    ASSERT_TRUE(w.error.empty()) << w.error;
    ASSERT_TRUE(w.Pump([&] { return windows.demo2.Find(w.demo2->Pid()); }, kWaitLimitMs * 2))
        << "demo2 shows no main window after the restart";
    bool in = false;
    for (int attempt = 0; attempt < 3 && !in; ++attempt) {
        if (w.Pump(Demo2ShowsLogIn, kWaitLimitMs))
            windows.demo2.Click(w.logInButton.center().x(), w.logInButton.center().y());
        in = w.Pump([] { return AskCommandWindow("demo2") == testsupport::kClientSignedIn; }, kWaitLimitMs);
    }
    w.Screenshot("06-demo2-signed-in-again", !in);
    ASSERT_TRUE(in) << "demo2 did not sign in after the restart";

    // The chat line is in demo2's store.
    ASSERT_FALSE(w.chatLine.empty()) << "the chat step sent no line";
    const std::string store = w.ChatStoreOf("demo2");
    ASSERT_FALSE(store.empty()) << "demo2 has no chat-history store";
    const testsupport::SqliteShellResult dump = testsupport::RunSqliteShell(store, ".dump");
    ASSERT_EQ(dump.status, 0) << dump.output;
    EXPECT_NE(dump.output.find(w.chatLine), std::string::npos)
        << "demo2's chat-history store holds no line of the chat step:\n" << dump.output;
    w.Screenshot("06-demo2-store", HasFailure());

    // The restarted demo2 shows the conversation in its chat history, reached as its user reaches it
    // (Velmo > History > Chat history); demo1's menu tells where the items stand.
    ASSERT_FALSE(w.historyRows.isEmpty()) << "the history step did not see the chat-history window's rows";
    std::vector<MenuPoint> way;
    bool reached = false;
    WithOpenMenu(kMenus[0], [&](QMenu* popup, win::ui::HMENU model) {
        std::vector<MenuEntry> entries;
        CollectEntries(model, {}, entries);
        for (const MenuEntry& e : entries)
            if (e.command == 2440)
                return ClickPath(popup, model, e.path, [&](bool at, bool) { reached = at; }, &way);
        win::ui::EndMenu();
    });
    w.Pump([&] { return reached && !QApplication::activePopupWidget(); }, kWaitLimitMs);
    ASSERT_TRUE(reached && way.size() == 2) << "demo1's Velmo menu has no Chat history in a submenu";
    const auto shows = [&](const MenuPoint& item) {
        return windows.demo2.CountNear(item.face.x(), item.face.y() - 2, 1, 5, item.colour, 8) >= 3;
    };
    windows.demo2.Click(button.x(), button.y());
    ASSERT_TRUE(w.Pump([&] { return shows(way[0]); }, kWaitLimitMs)) << "demo2's Velmo menu did not open";
    windows.demo2.Click(way[0].centre.x(), way[0].centre.y());
    const bool submenu = w.Pump([&] { return shows(way[1]); }, kWaitLimitMs);
    w.Screenshot("06-demo2-history-menu", !submenu);
    ASSERT_TRUE(submenu) << "demo2's History submenu did not open where demo1's does";
    windows.demo2.Click(way[1].centre.x(), way[1].centre.y());
    testsupport::XClientWindow history;
    ASSERT_TRUE(history.Open(w.display.Display()));
    const bool opened = history.WaitFor(static_cast<pid_t>(w.demo2->Pid()), kWaitLimitMs * 2, &windows.demo2, 0, "Chat history");
    // Opened from the menu, the window asks for a contact: demo2's user opens the contact chooser, whose
    // entries are the chat's participants, and takes one with the keyboard.
    ASSERT_TRUE(opened) << "Chat history opened no chat-history window on demo2";
    const QRect& box = w.historyContacts;
    // What the screen shows below the chooser (its list drops down over it), in the window's coordinates.
    const QRect below(box.x(), box.bottom() + 2, box.width(), 16);
    const std::vector<unsigned> closed = history.GrabScreen(below.x(), below.y(), below.width(), below.height());
    history.Click(box.right() - 8, box.center().y());
    const bool dropped = w.Pump([&] {
        return history.GrabScreen(below.x(), below.y(), below.width(), below.height()) != closed;
    },
                                kWaitLimitMs);
    w.Screenshot("06-demo2-history-contacts", !dropped);
    ASSERT_TRUE(dropped) << "demo2's contact chooser did not drop down";
    history.Key("Down");
    history.Key("Return");
    // demo1's line is one of the other side's there, in the list's colour for them.
    const COLORREF other = CListChatHistory::kOtherText;
    const unsigned otherRgb = ((other & 0xFF) << 16) | (other & 0xFF00) | ((other >> 16) & 0xFF);
    const QRect& rows = w.historyRows;
    const bool listed = opened && w.Pump([&] {
        return history.CountNear(rows.x(), rows.y(), rows.width(), rows.height(), otherRgb, 24) > 20;
    },
                                         kWaitLimitMs * 2);
    w.Screenshot("06-demo2-chat-history", !listed);
    EXPECT_TRUE(listed) << "demo2's chat history lists no line of demo1's after the restart";
    history.RequestClose();
    EXPECT_TRUE(history.WaitHidden(kWaitLimitMs)) << "demo2's chat-history window stayed";
}

// How much of demo1's row picture in demo2's contact list is strongly coloured: next to none of the
// default picture (grey), most of a picture of the synthetic camera's colour bars.
int ColouredPixelsOfDemo1sRowPicture(testsupport::XClientWindow& demo2Main)
{
    const int y = CallableRowOnScreen(demo2Main);
    if (y <= 0)
        return -1;
    const std::vector<unsigned> picture = demo2Main.Grab(20, y - 18, 60, 36);
    int coloured = 0;
    for (unsigned p : picture) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        coloured += std::max({r, g, b}) - std::min({r, g, b}) > 120;
    }
    return coloured;
}

// Step 7, the display picture: demo1's user takes a picture with the webcam (the own picture's
// "Change display photo" > "From webcam", whose window the rows open) and saves it; demo2's contact
// list then shows it in demo1's row: demo1 uploads it and publishes its card, demo2 asks for the new
// card and downloads the picture from the service's picture store. (It runs last: the call's tiles
// show a contact's display picture where its camera is off, which the colour bars would stand in.)
TEST_P(UserWalkRestart, AWebcamPictureSavedShowsInTheContactsList)
{
    Walk& w = W();
    Windows& windows = *UserWalk::windows;
    CloseDemo2Chats(w, windows.demo2);
    EXPECT_LT(ColouredPixelsOfDemo1sRowPicture(windows.demo2), 50) << "demo1's row shows a coloured picture already";

    // The camera is free once the call window has gone; a box the entry asks instead (the camera in
    // use) is named and closed, and the step fails, rather than waiting in the box's loop.
    w.Pump([&] { return w.dlg->GetCameraInUseMask() == 0; }, kWaitLimitMs);
    std::vector<std::string> asked;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (shown->isVisible() && shown->isModal() && !dynamic_cast<CChangeMyDisplayPicDlg*>(shown)) {
                asked.push_back(shown->windowTitle().toStdString());
                shown->close();
            }
    });
    boxes.start(50);
    w.dlg->PostMessage(WM_COMMAND, 247, 0);
    CChangeMyDisplayPicDlg* box = nullptr;
    ASSERT_TRUE(w.Pump([&] { return (box = ShownWindowOf<CChangeMyDisplayPicDlg>()) != nullptr; }, kWaitLimitMs))
        << "\"From webcam\" opened no window (camera in use: " << w.dlg->GetCameraInUseMask() << ", boxes asked: "
        << asked.size() << (asked.empty() ? "" : ", the first \"" + asked.front() + "\"") << ")";
    const bool running = w.Pump([&] { return box->TakeButton().isEnabled(); }, kWaitLimitMs * 2);
    w.Screenshot("07-webcam-picture", !running);
    ASSERT_TRUE(running) << "the webcam picture window's camera did not start";
    w.Click(&box->TakeButton(), box->TakeButton().rect().center());
    ASSERT_TRUE(w.Pump([&] { return box->SaveButton().isEnabled(); }, kWaitLimitMs)) << "Take picture took none";
    w.Click(&box->SaveButton(), box->SaveButton().rect().center());
    ASSERT_TRUE(w.Pump([&] { return ShownWindowOf<CChangeMyDisplayPicDlg>() == nullptr; }, kWaitLimitMs))
        << "Save left the window open";

    int coloured = 0;
    const bool shown = w.Pump([&] { return (coloured = ColouredPixelsOfDemo1sRowPicture(windows.demo2)) > 300; },
                              kWaitLimitMs * 2);
    boxes.stop();
    w.Screenshot("07-display-picture", !shown);
    EXPECT_TRUE(shown) << "demo2's contact list does not show demo1's new picture (" << coloured
                       << " coloured pixels in its row picture)";
}

INSTANTIATE_TEST_SUITE_P(Walk, UserWalkRestart, ::testing::Values(Row{"chat_then_restart", 0, 0, Effect::Window, nullptr}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace

// The walk runs in a network of its own, where the service's fixed ports are free: the binary starts
// itself again inside one.
int main(int argc, char** argv)
{
    if (!std::getenv("VELMO_WALK_NETWORK")) {
        ::setenv("VELMO_WALK_NETWORK", "1", 1);
        std::error_code ec;
        const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
        std::vector<std::string> args = {"unshare"};
        if (::geteuid() != 0) {
            args.push_back("--user");
            args.push_back("--map-root-user");
        }
        for (const char* part : {"--net", "--", "/bin/sh", "-c", "ip link set lo up && exec \"$0\" \"$@\""})
            args.push_back(part);
        args.push_back(self);
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        std::vector<char*> raw;
        for (std::string& a : args)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execvp("unshare", raw.data());
        std::perror("unshare");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    struct WalkEnvironment : ::testing::Environment {
        void SetUp() override { UserWalk::Begin(); }
        void TearDown() override { UserWalk::End(); }
    };
    ::testing::AddGlobalTestEnvironment(new WalkEnvironment);
    return RUN_ALL_TESTS();
}
