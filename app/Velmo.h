// The application object: one per process. It starts the program as a single instance, turns the
// command line into the desktop command text that the running instance executes, and shuts the
// program down.
#pragma once

#include "app/AppFactories.h"
#include "platform/ipc/Instance.h"
#include "platform/ui/GuiLoop.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CJabberCtxVelmo;
class CJabberCtxFacebook;
class CGlobalParams;
class GuiTaskQueue;
class QuitSignals;

// The program's own command line as the platform's command-line reader sees it: every argument kept
// as written (a switch without its switch character), and the shell switches understood.
class CCommandLineInfoEx
{
public:
    enum ShellCommand { FileNew, FileOpen, AppRegister, AppUnregister };

    // Keeps the argument, then interprets it: "Register"/"Regserver", "Unregister"/"Unregserver",
    // "Embedding" and "Automation" as switches (letter case ignored); the first plain argument is
    // the file to open.
    void ParseParam(std::u16string_view text, bool isSwitch, bool isLast);
    // Feeds every argument after the program name to ParseParam. "-x" is a switch; so is "/x" when x
    // holds no further "/" (a plain absolute path is a file, not a switch).
    void ParseCommandLine(const std::vector<std::u16string>& args);

    std::vector<std::u16string> m_rawArgs;
    ShellCommand m_nShellCommand = FileNew;
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;
    std::u16string m_strFileName;
};

// How many URL parameters a desktop command word takes.
enum class CmdParams { None, First, Two };

// One row of the URL verb table: the code ParseCommand returns, the verb (letter case ignored) and
// the command word it produces.
struct CmdVerb
{
    int code;
    std::u16string_view verb;
    std::u16string_view word;
    CmdParams params;
};

// The signed-in user changed, for the history stores: 1 and the user's name after a completed sign-in,
// 0 and an empty name after a sign-out go at once to the signed-in user's observers; then the phone
// book and the recorded calls of the old user are let go and the running recording conversion stops.
// With both values set, the next waiting recording starts converting.
void NotifyHistoryUserChanged(int signedIn, int startConversion);

// The verb table in code order; the row of code 17 ("open") also stands for every unknown verb.
const std::vector<CmdVerb>& CommandVerbs();

// The longest command-line argument or URL text that becomes a command.
inline constexpr size_t kMaxCommandArg = 260;

// How long a second instance waits for the running one to take its command: a hung first instance
// must not hang every later start.
inline constexpr uint32_t kSendCmdLineTimeoutMs = 10000;

// The name of the single-instance lock and of the running instance's command window class.
inline constexpr char16_t kSingleInstanceName[] = u"7BAF7EDF-EF94-397d-4563-BFA202CC1E41";

// Percent escapes decoded to the bytes they stand for, read as UTF-8 with the rest of the text;
// a "%" without two hex digits stays as written.
std::u16string UrlUnescape(std::u16string_view text);

// The exit codes of the crash handlers: an exception nobody caught, a pure virtual call.
inline constexpr int kExitUnhandledException = 254; // -2
inline constexpr int kExitPureCall = 253;           // -3

// Ends the process after an exception nobody caught: stops logging, writes a crash dump while logging
// was on, ends with kExitUnhandledException. The process's terminate handler.
[[noreturn]] void TopLevelExceptionFilter();
// The same for a call of a pure virtual function, with kExitPureCall.
[[noreturn]] void PureCallHandler();

class CVelmoApp
{
public:
    // The program's desktop entry: the handler of its links, whose launcher actions are its tasks.
    static constexpr char kDesktopEntryId[] = "velmo.desktop";
    // Installs the crash handlers of the process.
    CVelmoApp();
    ~CVelmoApp();
    CVelmoApp(const CVelmoApp&) = delete;
    CVelmoApp& operator=(const CVelmoApp&) = delete;

    // The start-up sequence over the program's arguments (without the program name). True when the
    // program runs on with its main window; false for every early end (second instance, shell
    // switches, the stand-alone video-message viewer, a main window that could not be made).
    bool InitInstance(const std::vector<std::u16string>& args);
    // Runs the GUI loop until the program is asked to end (Quit, a termination signal).
    void Run();
    // Asks the running loop to end (the Exit command; the end of the session).
    void Quit() { m_quit = true; }
    // The shut-down sequence; runs after every InitInstance, whatever it returned, and tolerates
    // every object that was never made. The process's exit code.
    int ExitInstance();

    // A message taken from the GUI thread's queue, before it is dispatched: true when it is handled
    // here. Without a main window every message counts as handled (none reaches a half-made or
    // destroyed window), except while the stand-alone viewer runs; otherwise the main window's
    // accelerators are given their chance.
    bool PreTranslateMessage(MSG& msg);
    // The loop's idle step: runs waiting GUI tasks; true asks for more idle time.
    bool OnIdle(LONG count);

    // The GUI loop start-up makes (a Qt loop by default); tests give another kind.
    std::function<std::unique_ptr<win::ui::IGuiLoop>()> m_makeLoop;
    // How start-up waits for the "delay=" option (Sleep by default); tests give a virtual clock.
    std::function<void(DWORD ms)> m_sleep;

    win::ui::IGuiLoop* Loop() const { return m_loop.get(); }
    IAppCmdWnd* CmdWnd() const { return m_cmdWnd.get(); }
    IAppMainDlg* MainDlg() const { return m_mainDlg.get(); }
    bool StartMinimized() const { return m_startMinimized; }
    // The steps that start-up and shut-down took, in order, as they were logged.
    const std::vector<std::u16string>& Steps() const { return m_steps; }

    // Takes the single-instance lock. When another instance holds it, forwards this command line to
    // it and returns false (the process ends). A lock that cannot be made counts as first.
    bool IsFirstInstance();
    // Hands a command text to the running instance's command window and waits (at most
    // kSendCmdLineTimeoutMs) until it ran; an empty text or no window sends nothing.
    void SendCmdLine(const std::u16string& text);
    // Makes the program the handler of "velmo:" and "callto:" URLs, or stops it being that,
    // ignoring failures.
    void RegisterUrlProtocols(bool write);

    // The desktop command text for the first raw argument ("ACTIVATE" for a second instance
    // without arguments); empty when the argument is no command. Sets the login-command flag.
    void BuildCommandFromCmdLine(std::u16string& text, bool secondInstance);
    // Parses one product URL ("velmo:?verb?p1?p2") or "callto:" address into the URL parameter list;
    // returns the verb's code, or -1 when the text is no command.
    int ParseCommand(std::u16string text);
    // True when the first raw argument is an existing file whose extension is ".flv".
    bool IsViewVMsg() const;
    // The start options "preregister" and "delay=N", searched in every argument.
    static void ParseDelayOption(const std::vector<std::u16string>& args, bool& preregister, int& delaySeconds);
    // The start option "minimized": the first argument, in any letter case.
    static bool IsMinimizedOption(const std::vector<std::u16string>& args);

    CCommandLineInfoEx m_cmdInfo;
    win::ipc::InstanceLock m_instanceLock;
    std::vector<std::u16string> m_urlParams;
    bool m_loginCommand = false;

private:
    void Step(const char16_t* text);
    void RunVideoMessageViewer();
    void StartLoop();

    std::vector<std::u16string> m_steps;
    bool m_runtimeStarted = false;
    bool m_netStarted = false;
    bool m_startMinimized = false;
    bool m_viewerRunning = false;
    bool m_quit = false;
    std::unique_ptr<win::ui::IGuiLoop> m_loop;
    std::unique_ptr<GuiTaskQueue> m_guiTasks;
    std::unique_ptr<QuitSignals> m_quitSignals;
    std::unique_ptr<CJabberCtxVelmo> m_jabberVelmo;
    std::unique_ptr<CJabberCtxFacebook> m_jabberFacebook;
    CGlobalParams* m_globalParams = nullptr; // a counted reference
    std::unique_ptr<IAppCmdWnd> m_cmdWnd;
    std::unique_ptr<IAppMainDlg> m_mainDlg;
    bool m_hooksInstalled = false;
    bool m_deviceMgr = false;
    bool m_sounds = false;
};
