// Velmo: the application object's start-up, its GUI loop and its shut-down.
#include "app/ProgramAssembly.h"
#include "app/Velmo.h"
#include "guiutils/SkinArt.h"
#include "platform/ui/web/WebView.h"
#include "platform/win/Text.h"
#include "render/D3DProbes.h"
#include "render/VCallRenderHost.h"

#include <QApplication>

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // The software GL renderer (llvmpipe, where there is no GPU driver) starts a thread per core for
    // each context; the call's scenes are small, and four threads draw them as fast as more do (the
    // room and frame benchmarks), so more only cost memory. A value the user set stays.
    ::setenv("LP_NUM_THREADS", "4", 0);
    // The environment changes only here, before any thread that could read it runs.
    win::ui::PrepareWebEngineEnvironment();
    // The graphics driver loads now, while nothing else runs, rather than in the Direct3D probe that
    // the assembly starts on a thread of its own; the toolkit and the web view start theirs after.
    RenderEngine::LoadDirect3DDriver();
    // The process's Qt application object comes first, before any GUI loop: windows need a
    // QApplication, and one cannot be made once a loop has settled for a QCoreApplication.
    QApplication qt(argc, argv);
    // The installed desktop entry (share/applications/velmo.desktop) is this program's: a desktop that
    // matches windows to entries by it (Wayland's app id) shows the entry's name, icon and actions.
    QGuiApplication::setDesktopFileName(QStringLiteral("velmo"));
    // The skin is composed once, before any window loads a picture.
    InstallSkinArt();
    ProgramEdges edges;
    // A test seam for machines without a camera: with VELMO_SYNTHETIC_CAMERA=n (1-255) in its
    // environment the program has the synthetic camera among its cameras, its picture marked with n so
    // that two programs' pictures tell apart. Without the variable (or with another value) the program
    // sees the machine's cameras only; there is no setting for it.
    edges.syntheticCamera = SyntheticCameraMark(std::getenv("VELMO_SYNTHETIC_CAMERA"));
    AssembleProgram(edges);
    CVelmoApp app;
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(win::Utf8ToUtf16(argv[i]));
    if (app.InitInstance(args)) {
        // The live recording takes the played sound while the program runs; call control's hosts
        // are the main window's.
        RenderEngine::RegisterLiveRecordingSink(true);
        app.Run();
        RenderEngine::RegisterLiveRecordingSink(false);
    }
    return app.ExitInstance();
}
