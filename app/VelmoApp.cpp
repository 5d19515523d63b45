// The application object's life: start-up, the GUI loop, shut-down, and the process's crash handlers.
#include "app/Velmo.h"

#include "app/CmdWnd.h"
#include "app/VelmoDlg.h"

#include "devices/MediaDeviceMgr.h"
#include "guidlgs/HelpTopics.h"
#include "guidlgs/MessageBoxWnd.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/SkinScrollbars.h"
#include "guiutils/SndMan.h"
#include "im/JabberCtxFacebook.h"
#include "im/JabberCtxVelmo.h"
#include "model/EAMgr.h"
#include "model/ExtendedRosterMgr.h"
#include "model/FilesMgr.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/PhoneBook.h"
#include "model/VCLRMgr.h"
#include "model/VCMgr.h"
#include "model/VODMgr.h"
#include "netutils/NetUtils.h"
#include "recording/RecordingConversion.h"
#include "services/MainDlgEvents.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Tick.h"
#include "platform/ui/GuiLoopFactory.h"
#include "platform/ui/RichEdit.h"
#include "runtime/CrashDump.h"
#include "services/SignInTrace.h"
#include "runtime/ImportHooks.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SysUtils.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/GuiTaskQueue.h"
#include "services/WorkerRuntime.h"
#include "services/UsageReporting.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

namespace {

AppFactories& Factories()
{
    static AppFactories factories;
    return factories;
}

// Selected text of rich edit controls: RGB(255, 158, 0).
constexpr COLORREF kRichEditHighlightText = 0x00009EFF;

// The main window while the program has none of its own: it exists from its creation until exit and
// translates no keys.
class CMainDlgStandIn final : public IAppMainDlg {
public:
    bool Create() override
    {
        LogWrite(LOG_SITE_NAMED("velm", u"Velmo", LOG_INFO),
                 u"CVelmoApp::InitInstance() - no main window in this build, running without one");
        m_created = true;
        return true;
    }
    bool IsWindow() const override { return m_created; }

private:
    bool m_created = false;
};

int g_quitWriteFd = -1;

void OnQuitSignal(int)
{
    const int saved = errno;
    const char byte = 'q';
    (void)!::write(g_quitWriteFd, &byte, 1);
    errno = saved;
}

} // namespace

// Set while the application object's command window exists. Defined here, with the object that sets
// it, so that a program that uses the application object without the main window (the command-line
// fuzz target) does not link the main window for it.
IAppCmdWnd* CVelmoDlg::s_pCommandWindow = nullptr;

// The end of the session (SIGTERM, SIGHUP) and an interrupt (SIGINT) end the program as its Exit
// command does: the signal only rings a pipe that the GUI loop watches.
class QuitSignals {
public:
    QuitSignals(win::ui::IGuiLoop& loop, std::function<void()> onQuit) : m_loop(loop)
    {
        if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        g_quitWriteFd = m_fds[1];
        m_watch = m_loop.WatchFd(m_fds[0], [this, onQuit = std::move(onQuit)] {
            char buffer[16];
            while (::read(m_fds[0], buffer, sizeof buffer) > 0) {
            }
            onQuit();
        });
        struct sigaction action {};
        action.sa_handler = OnQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &action, &m_old[i]);
    }
    ~QuitSignals()
    {
        if (m_fds[0] < 0)
            return;
        for (size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &m_old[i], nullptr);
        g_quitWriteFd = -1;
        m_loop.UnwatchFd(m_watch);
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }

private:
    static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
    win::ui::IGuiLoop& m_loop;
    int m_fds[2] = {-1, -1};
    win::ui::WatchId m_watch = 0;
    struct sigaction m_old[std::size(kSignals)] {};
};

void SetAppFactories(AppFactories factories) { Factories() = std::move(factories); }

void NotifyHistoryUserChanged(int signedIn, int startConversion)
{
    CObjPtr<CGUIUser> me = GetSignedInUser();
    CObjPtr<CHistoryEvt_CUSER_LOGIN> event(
        new CHistoryEvt_CUSER_LOGIN(signedIn, signedIn && me ? me->GetUserName() : std::u16string()));
    if (me)
        me->Notify(event.Get());
    hist::CPhoneBook::ReleaseHistoryMgr();
    hist::CVCLRMgr::ReleaseHistoryMgr();
    StopRecordingConversion();
    if (signedIn && startConversion)
        StartNextRecordingConversion();
}

const AppFactories& GetAppFactories() { return Factories(); }

void TopLevelExceptionFilter()
{
    if (IsLogActive()) {
        LogShutdown();
        WriteCrashDump(nullptr);
    }
    std::_Exit(kExitUnhandledException);
}

void PureCallHandler()
{
    if (IsLogActive()) {
        LogShutdown();
        WriteCrashDump(nullptr);
    }
    std::_Exit(kExitPureCall);
}

// The C++ run-time's entry for a call of a pure virtual function.
extern "C" void __cxa_pure_virtual() { PureCallHandler(); }

CVelmoApp::CVelmoApp() { std::set_terminate(TopLevelExceptionFilter); }

CVelmoApp::~CVelmoApp() = default;

void CVelmoApp::Step(const char16_t* text)
{
    m_steps.emplace_back(text);
    LogWrite(LOG_SITE_NAMED("velm", u"Velmo", LOG_INFO), u"%s", text);
}

void CVelmoApp::StartLoop()
{
    m_loop = m_makeLoop ? m_makeLoop() : win::ui::MakeGuiLoop(win::ui::GuiLoopKind::Qt);
    win::ui::SetProcessGuiLoop(m_loop.get());
    m_guiTasks = std::make_unique<GuiTaskQueue>(*m_loop);
    // The shared web worker's runtime, which every web request and XMPP task is posted through.
    StartWorkerRuntime();
    // Lower layers ask the user and open help pages through the GUI's message box and help opener.
    CDialogHost::Install();
    InstallHelpTopics();
    m_loop->SetIdleHandler([this](LONG count) { return OnIdle(count); });
    // The application thread's own messages: the statistics that other threads hand over, then the
    // pre-translation of everything else.
    m_loop->SetMessageFilter([this](MSG& msg) {
        if (!msg.hwnd && HandleStatisticMessage(msg.message, msg.wParam, msg.lParam))
            return true;
        return PreTranslateMessage(msg);
    });
}

bool CVelmoApp::InitInstance(const std::vector<std::u16string>& args)
{
    // 1. The random generator and the command line.
    std::srand(GetTickCount());
    m_cmdInfo.ParseCommandLine(args);
    // 2. A second instance has handed its command line over.
    if (!IsFirstInstance())
        return false;
    // 3-4. The runtimes and the GUI thread's loop with its task queue.
    try {
        SysUtilsInitialize();
        m_runtimeStarted = true;
        // Settings come from the registry branch or Config.ini: decided before anything reads them.
        CRegSettings::DetectIniMode();
        NetUtilsInitialize();
        m_netStarted = true;
        StartLoop();
    } catch (...) {
        std::fprintf(stderr, "velmo: the runtime could not start\n");
        return false;
    }
    // 5. Logging and the dump of a crash (the stream factories come with the program's assembly).
    LogInit();
    InstallCrashHandler();
    sign_in_trace::Start();
    Step(u"CVelmoApp::InitInstance() - runtime, GUI task queue and logging started");
    // 6-7. The shell's requests end without a window.
    if (m_cmdInfo.m_bRunEmbedded || m_cmdInfo.m_bRunAutomated) {
        Step(u"CVelmoApp::InitInstance() - started for automation, ending");
        return false;
    }
    if (m_cmdInfo.m_nShellCommand == CCommandLineInfoEx::AppUnregister) {
        RegisterUrlProtocols(false);
        Step(u"CVelmoApp::InitInstance() - URL handlers removed, ending");
        return false;
    }
    if (m_cmdInfo.m_nShellCommand == CCommandLineInfoEx::AppRegister) {
        RegisterUrlProtocols(true);
        Step(u"CVelmoApp::InitInstance() - URL handlers registered, ending");
        return false;
    }
    // 9. The contacts and both XMPP contexts.
    InitContactModel();
    m_jabberVelmo = std::make_unique<CJabberCtxVelmo>();
    m_jabberFacebook = std::make_unique<CJabberCtxFacebook>();
    Step(u"CVelmoApp::InitInstance() - XMPP contexts created");
    // 10. The toolkit's process-wide settings and hooks.
    win::ui::SetRichEditHighlightedTextColor(kRichEditHighlightText);
    SkinScrollbars_InstallHooks();
    InstallFocusGuard();
    m_hooksInstalled = true;
    Step(u"CVelmoApp::InitInstance() - scroll-bar and focus hooks installed");
    // 11. The media devices.
    m_deviceMgr = CreateMediaDeviceMgr();
    Step(u"CVelmoApp::InitInstance() - media device manager created");
    // 12-13. Start options.
    bool preregister = false;
    int delay = 0;
    ParseDelayOption(m_cmdInfo.m_rawArgs, preregister, delay);
    if (delay > 0) {
        LogWrite(LOG_SITE_NAMED("velm", u"Velmo", LOG_INFO),
                 u"found delay in command line parameters, delaying launch for %d seconds", delay);
        const DWORD ms = static_cast<DWORD>(std::min<int64_t>(int64_t(delay) * 1000, INFINITE - 1));
        if (m_sleep)
            m_sleep(ms);
        else
            Sleep(ms);
    }
    if (IsMinimizedOption(m_cmdInfo.m_rawArgs))
        m_startMinimized = true;
    // 14. A video-message file: the stand-alone player, then the end.
    if (IsViewVMsg()) {
        RunVideoMessageViewer();
        return false;
    }
    // 15. The command window.
    m_globalParams = CGlobalParams::GetInstance();
    m_globalParams->AddRefObj();
    m_cmdWnd = Factories().makeCmdWnd ? Factories().makeCmdWnd() : std::make_unique<CCmdWnd>();
    if (!m_cmdWnd || !m_cmdWnd->Create(*m_loop))
        LogWrite(LOG_SITE_NAMED("velm", u"Velmo", LOG_ERROR), u"CVelmoApp::InitInstance() - no command window");
    Step(u"CVelmoApp::InitInstance() - command window created");
    // The sign-out tells the window's attached programs and drops them.
    CVelmoDlg::s_pCommandWindow = m_cmdWnd.get();
    // 16. The main window object and the usage reporting.
    if (Factories().makeMainDlg)
        m_mainDlg = Factories().makeMainDlg(m_jabberVelmo.get(), m_jabberFacebook.get());
    else
        m_mainDlg = std::make_unique<CMainDlgStandIn>();
    StartUsageReporting();
    Step(u"CVelmoApp::InitInstance() - main window object and usage reporting created");
    // 17-18. The main dialog, the own command line, the sounds.
    std::u16string text;
    BuildCommandFromCmdLine(text, false);
    const bool created = m_mainDlg && (m_mainDlg->SetPreregister(preregister), m_mainDlg->Create());
    if (!created) {
        m_mainDlg.reset();
        Step(u"CVelmoApp::InitInstance() - the main window could not be created");
        return false;
    }
    Step(u"CVelmoApp::InitInstance() - main window created");
    SendCmdLine(text);
    Snd::SndMan::Create();
    m_sounds = true;
    Step(u"CVelmoApp::InitInstance() - sound manager created");
    return true;
}

void CVelmoApp::RunVideoMessageViewer()
{
    const int language = i18n::Locale::ReadStoredLanguage();
    i18n::Locale::Get().AddCatalog(u"Velmo");
    ChangeUiLanguage(language);
    if (!Factories().runVideoMessageViewer) {
        Step(u"CVelmoApp::InitInstance() - no video-message player in this build, ending");
        return;
    }
    Step(u"CVelmoApp::InitInstance() - video-message player opened");
    // The player stands for the main window while it runs: its messages are not swallowed.
    m_viewerRunning = true;
    Factories().runVideoMessageViewer(m_cmdInfo.m_rawArgs[0]);
    m_viewerRunning = false;
    Step(u"CVelmoApp::InitInstance() - video-message player closed, ending");
}

void CVelmoApp::Run()
{
    if (!m_loop)
        return;
    m_quitSignals = std::make_unique<QuitSignals>(*m_loop, [this] { Quit(); });
    m_loop->RunUntil([this] { return m_quit || !m_mainDlg || !m_mainDlg->IsWindow(); });
    m_quitSignals.reset();
}

bool CVelmoApp::PreTranslateMessage(MSG& msg)
{
    if (m_viewerRunning)
        return false;
    if (!m_mainDlg || !m_mainDlg->IsWindow())
        return true;
    return m_mainDlg->TranslateAccelerator(msg);
}

bool CVelmoApp::OnIdle(LONG)
{
    return m_guiTasks && m_guiTasks->OnIdle();
}

int CVelmoApp::ExitInstance()
{
    // 1. (The status font is changed on no system here.)
    // 2. The main window and the global parameters.
    if (m_mainDlg) {
        m_mainDlg.reset();
        Step(u"CVelmoApp::ExitInstance() - main window deleted");
    }
    if (m_globalParams) {
        std::exchange(m_globalParams, nullptr)->ReleaseObj();
    }
    // 3. (No address-book object is made by this program.)
    // 4. Hooks.
    if (m_hooksInstalled) {
        RemoveFocusGuard();
        SkinScrollbars_RemoveHooks();
        m_hooksInstalled = false;
        Step(u"CVelmoApp::ExitInstance() - hooks removed");
    }
    if (m_runtimeStarted) {
        // 5. Statistics, then the metrics sender.
        StopUsageReporting();
        Step(u"CVelmoApp::ExitInstance() - usage reporting stopped");
    }
    // 6. The XMPP contexts, the service's first.
    if (m_jabberVelmo || m_jabberFacebook) {
        m_jabberVelmo.reset();
        m_jabberFacebook.reset();
        Step(u"CVelmoApp::ExitInstance() - XMPP contexts deleted");
    }
    // 7. The command window.
    if (m_cmdWnd) {
        CVelmoDlg::s_pCommandWindow = nullptr;
        m_cmdWnd->RemoveAllClients();
        m_cmdWnd->Destroy();
        m_cmdWnd.reset();
        Step(u"CVelmoApp::ExitInstance() - command window destroyed");
    }
    if (m_runtimeStarted) {
        // 8. The history managers, in this order.
        hist::CPhoneBook::ReleaseHistoryMgr();
        CExtendedRosterMgr::ReleaseInstance();
        hist::CFilesMgr::ReleaseHistoryMgr();
        hist::CVCMgr::ReleaseHistoryMgr();
        hist::CVCLRMgr::ReleaseHistoryMgr();
        hist::CVODMgr::ReleaseHistoryMgr();
        hist::CEAMgr::ReleaseHistoryMgr();
        Step(u"CVelmoApp::ExitInstance() - history managers released");
        // 9. The running recording conversion.
        if (Factories().stopRecordingConversion)
            Factories().stopRecordingConversion();
        Step(u"CVelmoApp::ExitInstance() - recording conversion stopped");
    }
    // The machine's Direct3D probe, started when the program was put together, is waited for here at the
    // latest: its thread uses the runtime, whose end below counts what is still alive.
    if (Factories().endDirect3DProbe)
        Factories().endDirect3DProbe();
    // 10. The GUI task queue, the sounds, the media devices.
    if (m_guiTasks || m_sounds || m_deviceMgr) {
        m_guiTasks.reset();
        if (m_sounds)
            Snd::SndMan::Destroy();
        if (m_deviceMgr)
            DestroyMediaDeviceMgr();
        m_sounds = m_deviceMgr = false;
        Step(u"CVelmoApp::ExitInstance() - task queue, sound manager and media devices deleted");
    }
    // 11. Logging ends.
    if (m_runtimeStarted) {
        Step(u"CVelmoApp::ExitInstance() - logging stops");
        LogShutdown();
        RemoveCrashHandler();
        DestroyWorkerRuntime();
    }
    if (m_loop) {
        SetDialogHost(nullptr);
        m_loop->SetMessageFilter(nullptr);
        m_loop->SetIdleHandler(nullptr);
        m_loop.reset();
    }
    // 12. The runtimes; objects left alive make the exit code 1.
    int code = 0;
    if (m_netStarted && NetUtilsUninitialize() != 0)
        code = 1;
    m_netStarted = false;
    if (m_runtimeStarted && SysUtilsUninitialize() != 0)
        code = 1;
    m_runtimeStarted = false;
    return code;
}
