#include "app/ProgramAssembly.h"

#include "AddInviteDlgs/AddFriendsSignIn.h"
#include "app/AppFactories.h"
#include "app/CmdWnd.h"
#include "app/Direct3DProbe.h"
#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "devices/VideoCapMgr.h"
#include "devices/VideoCapMgrIface.h"
#include "guidlgs/ChangeDisplayPicDlg.h"
#include "guidlgs/DialerExtDlg.h"
#include "guidlgs/DesktopNotificationDlg.h"
#include "guidlgs/DesktopViewDlg.h"
#include "guidlgs/InCallWindows.h"
#include "guidlgs/PublishMsgSocialNetworkDlg.h"
#include "guidlgs/RecipientDlgs.h"
#include "guidlgs/SharingAreaWnd.h"
#include "guidlgs/VMsgWnd.h"
#include "guiutils/FileDialogEx.h"
#include "history/RecordedCallsOps.h"
#include "model/FolderDialogEx.h"
#include "model/MsgCatalog.h"
#include "platform/ui/OpenAddress.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/video/DeviceRegistry.h"
#include "platform/video/PatternSource.h"
#include "recording/RecordedCallsHost.h"
#include "recording/RecordingConversion.h"
#include "render/D3DProbes.h"
#include "rosterui/CallMeLinkDlg.h"
#include "rosterui/DialerDlgEx.h"
#include "rosterui/DialerPages.h"
#include "rosterui/DialerUtilsDlg.h"
#include "rosterui/ManualDialerDlg.h"
#include "rosterui/PhoneBookMngmntDlg.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "settings/SettingsPages.h"
#include "vcall/ui/RenderWnd.h"
#include "vcall/ui/banner/BannerWrapper.h"
#include "vcalldlg/VCallDlg.h"

#include <QApplication>
#include <QTimer>

#include <Poco/Net/FTPStreamFactory.h>
#include <Poco/Net/HTTPSStreamFactory.h>
#include <Poco/Net/HTTPStreamFactory.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// The URI stream opener's factories, registered once per process.
void RegisterStreamFactories()
{
    static const bool registered = [] {
        Poco::Net::HTTPStreamFactory::registerFactory();
        Poco::Net::HTTPSStreamFactory::registerFactory();
        Poco::Net::FTPStreamFactory::registerFactory();
        return true;
    }();
    (void)registered;
}

// The synthetic camera of the first assembly's mark (a process has one camera list).
void RegisterSyntheticCamera(BYTE mark)
{
    static const bool registered = [mark] {
        video::RegisterVideoInputDevice({u"", u"Synthetic Camera", [mark](IBaseFilter** out) {
                                             *out = video::CreatePatternSource(video::DefaultPatternFormats(), nullptr,
                                                                               u"Test Pattern", 0, mark);
                                             return *out ? S_OK : E_FAIL;
                                         }});
        return true;
    }();
    (void)registered;
}

void EndMachineDirect3DProbe();

AppFactories ProgramAppFactories()
{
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
    factories.stopRecordingConversion = &StopRecordingConversion;
    factories.startNextRecordingConversion = &StartNextRecordingConversion;
    factories.endDirect3DProbe = &EndMachineDirect3DProbe;
    return factories;
}

// Whether the machine's Direct3D probe below was made.
std::atomic<bool> g_machineProbeStarted{false};

// The machine's Direct3D probe, one per process: started by the first assembly, well before the
// sign-in asks for its answer. The screen its device asks about (the work area, the display mode) is
// read here, on the GUI thread, which alone may ask the toolkit: the application object and its
// screens may go while the probe runs, at a short run's end.
CDirect3DProbe& MachineDirect3DProbe()
{
    static CDirect3DProbe probe([screen = win::gdi::ReadScreenMetrics()] {
        win::gdi::ScreenMetricsScope handed(screen);
        return RenderEngine::Check3DSupport();
    });
    g_machineProbeStarted.store(true, std::memory_order_relaxed);
    return probe;
}

// The application object's end waits here for a probe still running: its thread holds runtime objects
// (its thread's context among them), and the runtime's end, which counts what is left alive, comes
// soon after a short run's start (a start for automation, a second start handing its command on).
void EndMachineDirect3DProbe()
{
    if (g_machineProbeStarted.load(std::memory_order_relaxed))
        MachineDirect3DProbe().End();
}

ModuleFactories ProgramModuleFactories(const ProgramEdges& edges)
{
    ModuleFactories f = DefaultModuleFactories();
    if (edges.check3DSupport) {
        f.check3DSupport = edges.check3DSupport;
    } else {
        MachineDirect3DProbe();
        f.check3DSupport = [] { return MachineDirect3DProbe().Answer(); };
    }
    if (edges.playSound)
        f.playSound = edges.playSound;
    f.readVideoMessageState = edges.readVideoMessageState ? edges.readVideoMessageState : [](const CVMsgWnd& window) {
        return VideoMessageState{window.IsRecorderReady(), window.GetStatus()};
    };
    // The clients attached to the desktop command window follow every chat window's session.
    f.observeChat = [](CSubject* chat, bool attach) {
        if (IAppCmdWnd* commands = CVelmoDlg::s_pCommandWindow)
            commands->ObserveChatSession(chat, attach);
    };
    return f;
}

// The windows the call window opens over a running call.
void RegisterInCallWindows()
{
    incall::InCallWindowMakers makers = incall::GetInCallWindowMakers();
    makers.desktopView = [] { return std::make_unique<CDesktopViewDlg>(); };
    makers.sharingArea = [] { return std::make_unique<CSharingAreaWnd>(); };
    makers.dialer = [] { return std::make_unique<CDialerExtDlg>(); };
    makers.runSharingNotice = [](win::ui::Window* owner, bool recording, bool watchTogether, bool maximize) {
        CDesktopNotificationDlg notice(owner, recording, watchTogether, maximize);
        notice.DoModal();
        return notice.GetResult();
    };
    makers.runChangeDisplayPicture = [](win::ui::Window* owner, const BitmapCore& picture, const std::u16string& userId) {
        CChangeDisplayPicDlg box(owner);
        box.SetPicture(picture, userId);
        box.DoModal();
    };
    incall::SetInCallWindowMakers(std::move(makers));
}

// The box of an address that no browser could open, shown from the GUI loop itself (the opener's
// verdict arrives inside a watcher of that loop), over the main window.
void TellNoBrowserOpened(const std::u16string& address)
{
    QTimer::singleShot(0, qApp, [address] {
        CVelmoDlg* main = GetMainDlg();
        CMessageBoxDlg box(main ? main->GetSafeHwnd() : nullptr, kMsgBoxOk, i18n::MsgCatalog::GetText(u"Velmo"),
                           i18n::MsgCatalog::GetText(u"No web browser could open this address:"), false);
        box.SetCopyableText(address);
        box.DoModal();
    });
}

} // namespace

BYTE SyntheticCameraMark(const char* text)
{
    if (!text || !*text || std::strlen(text) > 3)
        return 0;
    int value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + (*c - '0');
    }
    return value >= 1 && value <= 255 ? static_cast<BYTE>(value) : 0;
}

void AssembleProgram(const ProgramEdges& edges)
{
    if (edges.syntheticCamera)
        RegisterSyntheticCamera(edges.syntheticCamera);
    SetAppFactories(ProgramAppFactories());
    CurrentModuleFactories() = ProgramModuleFactories(edges);
    // The call window pauses the conversion of recorded calls while it is open.
    SetRecordingConversionHooks({&SetRecordingConversionPaused, &StartNextRecordingConversion});
    RegisterStreamFactories();
    RegisterDesktopFolderPicker(true);
    RegisterDialerPhonePage();
    RegisterManualDialer();
    RegisterDialerUtilsPanel();
    RegisterCallMeLinkPage();
    RegisterPublishLinkDialog();
    RegisterContactDialogs();
    RegisterVideoCapMgrMaker();
    RegisterInCallWindows();
    // The full-screen window's banner pane.
    VelmoUI::UseBannerWrapper();
    // Save as of recordings and video messages, and the recorded calls' file operations.
    static CRecordedCallsOps recordedCalls;
    SetRecordedCallsHost(&recordedCalls);
    // The add-friends hub's Facebook, Twitter and web-mail rows sign in through these pages first.
    SetAddFriendsSignInRunner(&RunAddFriendsSignInPage);
    // An address no browser could open is told to its user, who can copy it from the box.
    win::ui::SetOpenFailureHandler(&TellNoBrowserOpened);
}

void ForEachProgramSlot(const std::function<void(const std::string& name, bool filled)>& visit)
{
    const AppFactories& app = GetAppFactories();
    visit("AppFactories.makeCmdWnd", static_cast<bool>(app.makeCmdWnd));
    visit("AppFactories.makeMainDlg", static_cast<bool>(app.makeMainDlg));
    visit("AppFactories.runVideoMessageViewer", static_cast<bool>(app.runVideoMessageViewer));
    visit("AppFactories.stopRecordingConversion", static_cast<bool>(app.stopRecordingConversion));
    visit("AppFactories.startNextRecordingConversion", static_cast<bool>(app.startNextRecordingConversion));
    visit("AppFactories.endDirect3DProbe", static_cast<bool>(app.endDirect3DProbe));
    ForEachRow(CurrentModuleFactories(),
               [&](const char* name, bool filled) { visit(std::string("ModuleFactories.") + name, filled); });
    ForEachDialerMaker([&](const char* name, bool filled) { visit(std::string("dialer page ") + name, filled); });
    const incall::InCallWindowMakers& inCall = incall::GetInCallWindowMakers();
    visit("in-call window desktopView", static_cast<bool>(inCall.desktopView));
    visit("in-call window sharingArea", static_cast<bool>(inCall.sharingArea));
    visit("in-call window dialer", static_cast<bool>(inCall.dialer));
    visit("in-call window runSharingNotice", static_cast<bool>(inCall.runSharingNotice));
    visit("in-call window runChangeDisplayPicture", static_cast<bool>(inCall.runChangeDisplayPicture));
    const auto& pages = SettingsPageMakers();
    for (size_t i = 0; i < pages.size(); ++i)
        visit("settings page " + std::to_string(i), static_cast<bool>(pages[i]));
    const RecordingConversionHooks& hooks = GetRecordingConversionHooks();
    visit("recording conversion setPaused", hooks.setPaused != nullptr);
    visit("recording conversion startNext", hooks.startNext != nullptr);
    visit("banner maker", VelmoUI::HasBannerMaker());
    visit("camera capture maker", HasCameraCaptureMaker());
    visit("folder picker", HasFolderPicker());
    visit("recorded calls host", HasRecordedCallsHost());
    visit("add-friends sign-in page", static_cast<bool>(GetAddFriendsSignInRunner()));
    visit("phone-book Outlook check", HasOutlookCheck());
}
