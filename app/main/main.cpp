// Velmo: the application object's start-up, its GUI loop and its shut-down.
#include "app/CmdWnd.h"
#include "app/MainDlgHost.h"
#include "app/Velmo.h"
#include "guidlgs/VMsgWnd.h"
#include "platform/video/DeviceRegistry.h"
#include "platform/video/PatternSource.h"
#include "platform/win/Text.h"
#include "recording/RecordingConversion.h"
#include "render/VCallRenderHost.h"
#include "vcalldlg/VCallDlg.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A test seam for machines without a camera: with VELMO_SYNTHETIC_CAMERA=1 in its environment the
// program has the synthetic camera (a moving test pattern) among its cameras, registered before the
// device manager takes its first list. Without the variable the program sees the machine's cameras
// only; there is no setting for it.
void RegisterSyntheticCameraWhenAsked()
{
    const char* asked = std::getenv("VELMO_SYNTHETIC_CAMERA");
    if (!asked || std::strcmp(asked, "1") != 0)
        return;
    video::RegisterVideoInputDevice({u"", u"Synthetic Camera", [](IBaseFilter** out) {
                                         *out = video::CreatePatternSource(video::DefaultPatternFormats());
                                         return *out ? S_OK : E_FAIL;
                                     }});
}

} // namespace

int main(int argc, char** argv)
{
    // The process's Qt application object comes first, before any GUI loop: windows need a
    // QApplication, and one cannot be made once a loop has settled for a QCoreApplication.
    QApplication qt(argc, argv);
    RegisterSyntheticCameraWhenAsked();
    // The parts of the program that the application object makes at start-up.
    AppFactories factories;
    factories.makeCmdWnd = [] { return std::make_unique<CCmdWnd>(); };
    factories.makeMainDlg = [](CJabberCtxVelmo* jabber, CJabberCtxFacebook* social) {
        return std::make_unique<CMainDlgHost>(jabber, social);
    };
    // The stand-alone player of a message file given as the first argument: the video-message window
    // in its viewer mode, run modally.
    factories.runVideoMessageViewer = [](const std::u16string& file) {
        CVMsgWnd player(CVMsgWnd::kModeViewer, nullptr);
        player.SetFilePath(file);
        player.DoModal();
    };
    SetAppFactories(std::move(factories));
    // The call window pauses the conversion of recorded calls while it is open.
    SetRecordingConversionHooks({&SetRecordingConversionPaused, &StartNextRecordingConversion});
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
