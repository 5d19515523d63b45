// Velmo: until the application shell exists the program starts and stops the runtime and the usage
// reporting of the application object.
#include "devices/MediaDeviceMgr.h"
#include "devices/VideoCapMgr.h"
#include "platform/ui/QtLoop.h"
#include "render/VCallRenderHost.h"
#include "runtime/RegSettings.h"
#include "runtime/SysUtils.h"
#include "services/UsageReporting.h"
#include "vcall/CallHosts.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // The process's Qt application object comes first, before any GUI loop: windows need a
    // QApplication, and one cannot be made once a loop has settled for a QCoreApplication.
    QApplication qt(argc, argv);
    try {
        SysUtilsInitialize();
    } catch (...) {
        std::fprintf(stderr, "velmo: the runtime could not start\n");
        return 1;
    }
    // Settings come from the registry branch or Config.ini: decided before anything reads them.
    CRegSettings::DetectIniMode();
    // The GUI thread's loop: hidden windows (the device manager's plug-and-play window) live on it.
    win::ui::QtLoop loop;
    win::ui::SetProcessGuiLoop(&loop);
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
        SetVCallHosts(VCallHosts{});
    }
    DestroyMediaDeviceMgr();
    StopUsageReporting();
    return SysUtilsUninitialize() == 0 ? 0 : 1;
}
