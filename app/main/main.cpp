// Velmo: until the application shell exists the program takes the single-instance lock (a second
// start hands its command line over and ends), answers the shell switches, and starts and stops the
// runtime and the usage reporting of the application object.
#include "app/Velmo.h"
#include "devices/MediaDeviceMgr.h"
#include "devices/VideoCapMgr.h"
#include "guidlgs/HelpTopics.h"
#include "guidlgs/MessageBoxWnd.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "render/VCallRenderHost.h"
#include "runtime/RegSettings.h"
#include "runtime/SysUtils.h"
#include "services/UsageReporting.h"
#include "vcall/CallHosts.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // The process's Qt application object comes first, before any GUI loop: windows need a
    // QApplication, and one cannot be made once a loop has settled for a QCoreApplication.
    QApplication qt(argc, argv);
    CVelmoApp app;
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(win::Utf8ToUtf16(argv[i]));
    app.m_cmdInfo.ParseCommandLine(args);
    // A second start hands its command line to the running instance and ends.
    if (!app.IsFirstInstance())
        return 0;
    try {
        SysUtilsInitialize();
    } catch (...) {
        std::fprintf(stderr, "velmo: the runtime could not start\n");
        return 1;
    }
    // Settings come from the registry branch or Config.ini: decided before anything reads them.
    CRegSettings::DetectIniMode();
    // The shell switches end the process without a window.
    const CCommandLineInfoEx& cmd = app.m_cmdInfo;
    if (cmd.m_bRunEmbedded || cmd.m_bRunAutomated || cmd.m_nShellCommand == CCommandLineInfoEx::AppRegister ||
        cmd.m_nShellCommand == CCommandLineInfoEx::AppUnregister) {
        if (cmd.m_nShellCommand == CCommandLineInfoEx::AppRegister)
            app.RegisterUrlProtocols(true);
        else if (cmd.m_nShellCommand == CCommandLineInfoEx::AppUnregister)
            app.RegisterUrlProtocols(false);
        return SysUtilsUninitialize() == 0 ? 0 : 1;
    }
    // The GUI thread's loop: hidden windows (the device manager's plug-and-play window) live on it.
    win::ui::QtLoop loop;
    win::ui::SetProcessGuiLoop(&loop);
    // Lower layers ask the user and open help pages through the GUI's message box and help opener.
    CDialogHost::Install();
    InstallHelpTopics();
    StartUsageReporting();
    // The cameras: listed and watched from start-up; consumers open them through the capture maker.
    CreateMediaDeviceMgr();
    RegisterVideoCapMgrMaker();
    {
        // Call control reaches the render manager through its render host while the program runs.
        RenderEngine::CVCallRenderHost renderHost;
        VCallHosts hosts;
        hosts.render = &renderHost;
        SetVCallHosts(hosts);
        RenderEngine::RegisterLiveRecordingSink(true);
        RenderEngine::RegisterLiveRecordingSink(false);
        SetVCallHosts(VCallHosts{});
    }
    DestroyMediaDeviceMgr();
    SetDialogHost(nullptr);
    StopUsageReporting();
    return SysUtilsUninitialize() == 0 ? 0 : 1;
}
