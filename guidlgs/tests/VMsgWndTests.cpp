// The video-message window: the viewer of an ffmpeg-made message file loads and plays it on the fake
// sound back end and shows what a viewer shows in the grabbed picture; the recorder's callbacks post
// only what changed; the status line's colours; the help topics; the swallowed keys; opening and
// closing again and again.
#include "guidlgs/tests/VMsgWndFixture.h"

#include <gtest/gtest.h>

namespace v_msg_wnd_tests {

using namespace vmsgwnd_tests;

TEST_F(VMsgWndTest, TheViewerLoadsAndPlaysItsFileAndShowsNoRecipients)
{
    CVMsgWnd& w = OpenViewer(MakeMessage("3"));
    // The body is 634 x 526 within 8-pixel borders and the caption.
    const RECT inner = w.BodyInWidget();
    EXPECT_EQ(inner.right - inner.left, CVMsgWnd::kBodyWidth);
    EXPECT_EQ(inner.bottom - inner.top, CVMsgWnd::kBodyHeight);
    EXPECT_EQ(w.width(), CVMsgWnd::kBodyWidth + 2 * CVMsgWnd::kBorder);
    EXPECT_EQ(w.height(), CVMsgWnd::kBodyHeight + CVMsgWnd::kBorder + w.m_nCaptionHeight);
    ASSERT_TRUE(Until([&] { return w.IsRecorderReady(); }));
    EXPECT_EQ(w.GetReadyBits(), CVMsgWnd::kReadyAll);
    EXPECT_EQ(w.GetRecorder()->GetDuration() / 1000, 3u);
    ASSERT_TRUE(Until([&] { return w.Controller().Button(IDC_CTRL_PLAY).isEnabled(); }));
    // No recipients: Send stays disabled; Save As works on the viewer's own file once it is loaded.
    EXPECT_FALSE(w.Button(IDC_VM_SEND).isEnabled());
    EXPECT_TRUE(w.Button(IDC_VM_SAVEAS).isEnabled());
    EXPECT_FALSE(w.Button(IDC_VM_REPLY).isVisible());
    EXPECT_FALSE(w.RecipientTree().isVisible());
    EXPECT_EQ(w.HeaderText(), u"To:");
    EXPECT_EQ(w.GetHelpTopic(), 9);

    QCoreApplication::processEvents();
    const QImage face = w.grab().toImage();
    const RECT body = w.BodyInWidget();
    // Two orange "No details available" lines at their rows, the video panel's grey, the header's grey.
    EXPECT_GT(CountNear(face, At(body, 355, 72, 505, 87), Colour(0x008CEA)), 20);
    EXPECT_GT(CountNear(face, At(body, 355, 261, 505, 276), Colour(0x008CEA)), 20);
    EXPECT_EQ(CountNear(face, At(body, 355, 150, 505, 165), Colour(0x008CEA)), 0);
    EXPECT_GT(CountNear(face, At(body, 2, 320, 8, 330), Colour(0x333333)), 40);
    int header = 0;
    for (int y = body.top + 38; y < body.top + 55; ++y)
        for (int x = body.left + 327; x < body.left + 400; ++x)
            header += qRed(face.pixel(x, y)) > 120 && std::abs(qRed(face.pixel(x, y)) - qBlue(face.pixel(x, y))) < 8;
    EXPECT_GT(header, 5);

    // Play: status "Playing..." in green; the end of the message: the message time (9).
    w.SendMessage(WM_CONTROLLER_NOTIFY, CN_PLAY, 0);
    ASSERT_TRUE(Until([&] { return w.GetStatus() == CVMsgWnd::kStPlaying; }));
    QCoreApplication::processEvents();
    const QImage playing = w.grab().toImage();
    EXPECT_GT(CountNear(playing, At(body, 10, 39, 188, 54), Colour(0x33FF66)), 10);
    ASSERT_TRUE(Until([&] { return w.GetStatus() == CVMsgWnd::kStMessageTime; }));
    EXPECT_EQ(w.GetRecState(), CRecorderBase::rState_Stopped);
}

TEST_F(VMsgWndTest, AFileThatIsNoMessageShowsItsErrorAndKeepsPlayDisabled)
{
    const std::string path = dir.Path() + "/broken.flv";
    ASSERT_EQ(testsupport::RunShell("printf 'not a video' > '" + path + "'").status, 0);
    CVMsgWnd& w = OpenViewer(path);
    ASSERT_TRUE(Until([&] { return (w.GetReadyBits() & CVMsgWnd::kReadyAll) == CVMsgWnd::kReadyAll; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.ErrorStrip().isVisible());
    EXPECT_EQ(w.ErrorStrip().GetCode(), 14);
    EXPECT_FALSE(w.Controller().Button(IDC_CTRL_PLAY).isEnabled());
    EXPECT_FALSE(w.Button(IDC_VM_SAVEAS).isEnabled());
}

TEST_F(VMsgWndTest, StatusLineColoursFollowTheRecorderState)
{
    CVMsgWnd& w = OpenViewer(MakeMessage("1"));
    ASSERT_TRUE(Until([&] { return w.IsRecorderReady(); }));
    const RECT body = w.BodyInWidget();
    const RECT status = At(body, 10, 34, 188, 60);
    struct Case {
        DWORD state;
        int status;
        bool green;
    };
    // Playing is green; stopping a played file in the viewer shows the (empty) message time in white.
    for (const Case& c : {Case{CRecorderBase::rState_Played, CVMsgWnd::kStPlaying, true},
                          Case{CRecorderBase::rState_Stopped, CVMsgWnd::kStMessageTime, false}}) {
        w.SendMessage(WM_VM_REC_STATE, 0, c.state);
        QCoreApplication::processEvents();
        EXPECT_EQ(w.GetStatus(), c.status);
        const QImage face = w.grab().toImage();
        EXPECT_EQ(CountNear(face, status, Colour(0x33FF66)) > 10, c.green) << c.status;
    }
    EXPECT_EQ(CVMsgWnd::StatusColour(5), 0x33FF66u);
    EXPECT_EQ(CVMsgWnd::StatusColour(8), 0x33FF66u);
    EXPECT_EQ(CVMsgWnd::StatusColour(4), 0xFFFFFFu);
    EXPECT_EQ(CVMsgWnd::StatusColour(9), 0xFFFFFFu);
}

TEST_F(VMsgWndTest, RepeatedTimesPostNothingAndClosingStopsEveryPost)
{
    CVMsgWnd& w = OpenViewer(MakeMessage("1"));
    ASSERT_TRUE(Until([&] { return w.IsRecorderReady(); }));
    // The slider's range is the message's length once it is loaded.
    EXPECT_EQ(w.Slider().GetRangeMax(), static_cast<int>(w.GetRecorder()->GetDuration()));
    w.Recorder_OnRecordTime(300);
    EXPECT_EQ(w.GetCurrentTime(), 300u);
    w.Recorder_OnPlayTime(300);
    w.Recorder_OnPlayTime(700);
    EXPECT_EQ(w.GetCurrentTime(), 700u);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.Slider().GetPos(), 700);
    w.PrepareClose();
    // After the recorder went, a late callback finds no window to post to.
    w.Recorder_OnStateChanged(CRecorderBase::rState_Played);
    QCoreApplication::processEvents();
    EXPECT_NE(w.GetStatus(), CVMsgWnd::kStPlaying);
}

TEST_F(VMsgWndTest, HelpTopicsFollowTheModeAndTheEmailInvitation)
{
    struct Case {
        int mode;
        DWORD flags;
        int topic;
    };
    for (const Case& c : {Case{CVMsgWnd::kModeNew, 0, 8}, Case{CVMsgWnd::kModeReply, 0, 8}, Case{CVMsgWnd::kModeForward, 0, 8},
                          Case{CVMsgWnd::kModeOpen, 0, 9}, Case{CVMsgWnd::kModeViewer, 0, 9}, Case{7, 0, 25},
                          Case{CVMsgWnd::kModeNew, hist::CVODMgrEntry::kFlagEmailOnly, 55}}) {
        hist::DynObjPtr<hist::CVODMgrEntry> entry = hist::CVODMgrEntry::Create();
        entry->m_dwFlags = c.flags;
        CVMsgWnd w(c.mode, c.mode == CVMsgWnd::kModeViewer ? nullptr : entry.Get(), fake);
        EXPECT_EQ(w.GetHelpTopic(), c.topic) << c.mode;
    }
}

TEST_F(VMsgWndTest, EnterEscapeAndSpaceAreSwallowedOutsideTheSubject)
{
    CVMsgWnd& w = OpenViewer(MakeMessage("1"));
    for (UINT message : {WM_KEYDOWN, WM_KEYUP}) {
        for (WPARAM key : {VK_RETURN, VK_ESCAPE, VK_SPACE}) {
            MSG elsewhere{w.GetSafeHwnd(), message, key, 0, 0, {}, {}, {}};
            EXPECT_TRUE(w.PreTranslateMessage(&elsewhere));
            MSG subject{w.SubjectEdit().GetSafeHwnd(), message, key, 0, 0, {}, {}, {}};
            EXPECT_FALSE(w.PreTranslateMessage(&subject));
        }
        MSG letter{w.GetSafeHwnd(), message, 'A', 0, 0, {}, {}, {}};
        EXPECT_FALSE(w.PreTranslateMessage(&letter));
    }
    // Escape on the window itself leaves it open.
    QTest::keyClick(&w, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.IsDestroyed());
    w.CloseWindow();

    // A press on the body of a new message takes the focus off its subject edit.
    hist::DynObjPtr<hist::CVODMgrEntry> entry = hist::CVODMgrEntry::Create();
    wnd = std::make_unique<CVMsgWnd>(CVMsgWnd::kModeNew, entry.Get(), fake);
    CVMsgWnd& n = *wnd;
    ASSERT_TRUE(n.Create());
    n.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&n));
    n.SubjectEdit().setFocus();
    QCoreApplication::processEvents();
    auto inSubject = [&] {
        QWidget* f = QApplication::focusWidget();
        return f && (f == &n.SubjectEdit() || n.SubjectEdit().isAncestorOf(f));
    };
    ASSERT_TRUE(inSubject());
    const RECT body = n.BodyInWidget();
    QTest::mouseClick(n.windowHandle(), Qt::LeftButton, {}, QPoint(body.left + 150, body.top + 380));
    QCoreApplication::processEvents();
    EXPECT_FALSE(inSubject());
    EXPECT_TRUE(n.hasFocus());
}

TEST_F(VMsgWndTest, OpeningAndClosingTwentyTimesTellsTheMainWindowEachTime)
{
    const std::string path = MakeMessage("1");
    for (int i = 0; i < 20; ++i) {
        CVMsgWnd& w = OpenViewer(path);
        ASSERT_TRUE(Until([&] { return w.IsRecorderReady(); }));
        w.CloseWindow();
        EXPECT_TRUE(w.IsDestroyed());
        wnd.reset();
    }
    int closings = 0;
    for (const auto& [module, value] : host.moduleClosings)
        closings += module == CVMsgWnd::kModuleId && value == 1;
    EXPECT_EQ(closings, 20);
}

TEST_F(VMsgWndTest, ANewMessageRecordsThreeSecondsWithoutACameraAndStops)
{
    hist::DynObjPtr<hist::CVODMgrEntry> entry = hist::CVODMgrEntry::Create();
    entry->m_pUsers = CObjPtr<CGUIUsers>(new CGUIUsers);
    host.maxVMsgSeconds = 120;
    wnd = std::make_unique<CVMsgWnd>(CVMsgWnd::kModeNew, entry.Get(), fake);
    CVMsgWnd& w = *wnd;
    ASSERT_TRUE(w.Create());
    // The main window's maximum length bounds the slider.
    EXPECT_EQ(w.GetMaxSeconds(), 120u);
    EXPECT_EQ(w.Slider().GetRangeMax(), 120000);
    // No camera here: the strip says so, the status is "No camera", Record is usable with the microphone.
    ASSERT_TRUE(Until([&] { return w.Controller().Button(IDC_CTRL_RECORD).isEnabled(); }));
    EXPECT_EQ(w.GetStatus(), CVMsgWnd::kStNoCamera);
    EXPECT_TRUE(w.ErrorStrip().isVisible());
    EXPECT_EQ(w.ErrorStrip().GetCode(), 31);
    EXPECT_EQ(w.HeaderText(), u"To:");
    EXPECT_TRUE(w.RecipientTree().isVisible());
    EXPECT_FALSE(w.Button(IDC_VM_BACK).isEnabled());
    EXPECT_FALSE(w.Button(IDC_VM_REPLY).isVisible());
    EXPECT_NE(entry->m_sEmailSubject.find(u"sent you an Velmo video message."), std::u16string::npos);

    w.SendMessage(WM_CONTROLLER_NOTIFY, CN_RECORD, 0);
    ASSERT_TRUE(Until([&] { return w.GetStatus() == CVMsgWnd::kStRecording; }));
    EXPECT_TRUE(w.IsChanged());
    EXPECT_FALSE(w.SubjectEdit().isEnabled());
    QCoreApplication::processEvents();
    const RECT body = w.BodyInWidget();
    EXPECT_GT(CountNear(w.grab().toImage(), At(body, 10, 34, 188, 60), Colour(0x33FF66)), 10);
    // Three seconds of microphone on the virtual clock, moved on only as far as the recording caught up.
    uint64_t advanced = 0;
    ASSERT_TRUE(Until(
        [&] {
            if (advanced < 3000 && w.GetCurrentTime() + 200 >= advanced) {
                fake->Advance(20);
                advanced += 20;
            }
            return w.GetCurrentTime() >= 3000;
        },
        false));
    w.SendMessage(WM_CONTROLLER_NOTIFY, CN_STOP, 0);
    // The clock stands still while the stop goes through: the recording keeps its three seconds.
    ASSERT_TRUE(Until([&] { return w.GetStatus() == CVMsgWnd::kStStoppedRecording; }, false));
    EXPECT_EQ(w.GetRecorder()->GetDuration() / 1000, 3u);
    EXPECT_TRUE(w.SubjectEdit().isEnabled());
    // Content but no recipient: Save As, not Send.
    ASSERT_TRUE(Until([&] { return w.Button(IDC_VM_SAVEAS).isEnabled(); }));
    EXPECT_FALSE(w.Button(IDC_VM_SEND).isEnabled());
    EXPECT_TRUE(w.Controller().Button(IDC_CTRL_PLAY).isEnabled());
}

TEST_F(VMsgWndTest, UnpluggingTheCameraInUseStopsTheRecordingAndAnotherChangesNothing)
{
    CSettingsReg::CVideo video;
    video.Reset();
    video.Load();
    video.Camera = u"Pattern Camera A";
    ASSERT_TRUE(video.Save());
    hist::DynObjPtr<hist::CVODMgrEntry> entry = hist::CVODMgrEntry::Create();
    wnd = std::make_unique<CVMsgWnd>(CVMsgWnd::kModeNew, entry.Get(), fake);
    CVMsgWnd& w = *wnd;
    ASSERT_TRUE(w.Create());
    EXPECT_EQ(w.GetRecorder()->GetVideoDeviceName(), u"Pattern Camera A");
    ASSERT_TRUE(Until([&] { return w.Controller().Button(IDC_CTRL_RECORD).isEnabled(); }));
    w.SendMessage(WM_CONTROLLER_NOTIFY, CN_RECORD, 0);
    ASSERT_TRUE(Until([&] { return w.GetRecState() == CRecorderBase::rState_Recording; }));

    CEvtPnpTyped<EID_DEL_VIDEO> other(u"Pattern Camera B");
    w.OnNotify(&other);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.GetRecState(), CRecorderBase::rState_Recording);
    // The name compares without regard to letter case.
    CEvtPnpTyped<EID_DEL_VIDEO> inUse(u"pattern camera a");
    w.OnNotify(&inUse);
    ASSERT_TRUE(Until([&] { return w.GetStatus() == CVMsgWnd::kStStoppedRecording; }));
    EXPECT_EQ(w.GetRecState(), CRecorderBase::rState_Stopped);
}

namespace {

struct Statistics : IStatisticsTarget {
    void Set(DWORD id, DWORD value) override { set.emplace_back(id, value); }
    void SetText(DWORD, const std::u16string&) override {}
    std::vector<std::pair<DWORD, DWORD>> set;
};

} // namespace

TEST_F(VMsgWndTest, AReceivedMessageOpensFromItsSenderAndOnlyAWatchedOneCountsItsPlaying)
{
    struct Case {
        int state;
        bool counted;
    };
    for (const Case& c : {Case{hist::CVODMgrEntry::kStateDownloaded, true}, Case{hist::CVODMgrEntry::kStateReceived, false}}) {
        Statistics stats;
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
        hist::DynObjPtr<hist::CVODMgrEntry> entry = hist::CVODMgrEntry::Create();
        entry->m_sId = u"received-" + win::Utf8ToUtf16(std::to_string(c.state)) + u".flv";
        entry->ChangeState(c.state);
        entry->m_sSubject = u"Hello\nthere";
        const std::string file = win::Utf16ToUtf8(entry->GetFilePath(c.state, true));
        ASSERT_FALSE(file.empty());
        ASSERT_EQ(testsupport::RunShell("cp '" + MakeMessage("1") + "' '" + file + "'").status, 0);
        wnd = std::make_unique<CVMsgWnd>(CVMsgWnd::kModeOpen, entry.Get(), fake);
        CVMsgWnd& w = *wnd;
        ASSERT_TRUE(w.Create());
        ASSERT_TRUE(Until([&] { return w.Controller().Button(IDC_CTRL_PLAY).isEnabled(); }));
        EXPECT_EQ(w.HeaderText(), u"From:");
        EXPECT_TRUE(w.Button(IDC_VM_REPLY).isVisible());
        EXPECT_TRUE(w.Button(IDC_VM_REPLY).isEnabled());
        EXPECT_TRUE(w.Button(IDC_VM_FORWARD).isEnabled());
        EXPECT_FALSE(w.Button(IDC_VM_SEND).isVisible());
        EXPECT_EQ(w.Button(IDC_VM_SAVEAS).x(), w.BodyInWidget().left + 332);
        EXPECT_FALSE(w.SubjectEdit().isEnabled());
        EXPECT_EQ(w.GetSubject(), u"Hello\r\nthere");
        w.SendMessage(WM_CONTROLLER_NOTIFY, CN_PLAY, 0);
        ASSERT_TRUE(Until([&] { return w.GetStatus() == CVMsgWnd::kStPlaying; }));
        const bool counted = std::count(stats.set.begin(), stats.set.end(), std::make_pair(DWORD(17), DWORD(0))) == 1;
        EXPECT_EQ(counted, c.counted) << c.state;
        w.CloseWindow();
        wnd.reset();
        SetStatisticsTarget(0, nullptr);
    }
}


// The top bar and the right-hand column of every mode, as the window first shows them and as the
// grabbed picture has them: the recipient tree's frame, the header.
TEST_F(VMsgWndTest, EveryModeShowsItsTopBarAndRecipientColumn)
{
    enum Shown { kHidden, kDisabled, kEnabled };
    struct Case {
        const char* name;
        int mode;
        int state;
        const char16_t* firstRecipient;
        Shown back, send, saveAs, reply, forward;
        int saveAsX;
        bool subject, editable;
        const char16_t* header;
    };
    const Case cases[] = {
        {"new", CVMsgWnd::kModeNew, hist::CVODMgrEntry::kStateNone, u"ann@velmo.com", kDisabled, kDisabled, kDisabled,
         kHidden, kHidden, 184, true, true, u"To:"},
        {"received", CVMsgWnd::kModeOpen, hist::CVODMgrEntry::kStateReceived, u"ann@velmo.com", kDisabled, kHidden,
         kEnabled, kEnabled, kEnabled, 332, false, false, u"From:"},
        {"sent", CVMsgWnd::kModeOpen, hist::CVODMgrEntry::kStateSent, u"ann@velmo.com", kDisabled, kHidden, kEnabled,
         kDisabled, kEnabled, 332, false, false, u"To:"},
        {"sent to the buddy", CVMsgWnd::kModeOpen, hist::CVODMgrEntry::kStateSent, u"BUDDY:buddy", kDisabled, kHidden,
         kEnabled, kHidden, kEnabled, 332, false, false, u"To:"},
        {"draft", CVMsgWnd::kModeOpen, hist::CVODMgrEntry::kStateDraft, u"ann@velmo.com", kDisabled, kEnabled, kEnabled,
         kHidden, kHidden, 184, true, true, u"To:"},
        {"reply", CVMsgWnd::kModeReply, hist::CVODMgrEntry::kStateNone, u"ann@velmo.com", kEnabled, kDisabled,
         kDisabled, kHidden, kHidden, 184, true, true, u"To:"},
        {"forward", CVMsgWnd::kModeForward, hist::CVODMgrEntry::kStateNone, u"ann@velmo.com", kEnabled, kDisabled,
         kDisabled, kHidden, kHidden, 184, true, true, u"To:"},
        {"viewer", CVMsgWnd::kModeViewer, hist::CVODMgrEntry::kStateNone, nullptr, kDisabled, kDisabled, kDisabled,
         kHidden, kHidden, 184, false, false, u"To:"},
    };
    auto shown = [](QWidget& w) { return !w.isVisible() ? kHidden : w.isEnabled() ? kEnabled : kDisabled; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hist::DynObjPtr<hist::CVODMgrEntry> entry = hist::CVODMgrEntry::Create();
        entry->m_sId = u"message.flv";
        entry->ChangeState(c.state);
        if (c.firstRecipient)
            entry->m_pUsers = UsersOf({c.firstRecipient});
        wnd = std::make_unique<CVMsgWnd>(c.mode, c.mode == CVMsgWnd::kModeViewer ? nullptr : entry.Get(), fake);
        CVMsgWnd& w = *wnd;
        if (c.mode == CVMsgWnd::kModeViewer)
            w.SetFilePath(win::Utf8ToUtf16(dir.Path() + "/missing.flv"));
        ASSERT_TRUE(w.Create());
        // What the mode set, before the recorder's first news moves anything.
        EXPECT_EQ(shown(w.Button(IDC_VM_BACK)), c.back);
        EXPECT_EQ(shown(w.Button(IDC_VM_SEND)), c.send);
        EXPECT_EQ(shown(w.Button(IDC_VM_SAVEAS)), c.saveAs);
        EXPECT_EQ(shown(w.Button(IDC_VM_REPLY)), c.reply);
        EXPECT_EQ(shown(w.Button(IDC_VM_FORWARD)), c.forward);
        const RECT body = w.BodyInWidget();
        EXPECT_EQ(w.Button(IDC_VM_SAVEAS).x(), body.left + c.saveAsX);
        EXPECT_EQ(w.SubjectEdit().isEnabled(), c.subject);
        EXPECT_EQ(w.HeaderText(), c.header);
        for (UINT id : {IDC_VM_REMOVE, IDC_VM_EMAIL, IDC_VM_MOBILE, IDC_VM_YOUTUBE})
            EXPECT_EQ(w.Button(id).isVisible(), c.editable) << id;
        const bool tree = c.mode != CVMsgWnd::kModeViewer;
        EXPECT_EQ(w.RecipientTree().isVisible(), tree);

        const QImage face = w.grab().toImage();
        // The tree's frame two pixels outside its rectangle, the header's grey text.
        EXPECT_EQ(CountNear(face, At(body, 326, 100, 327, 300), Colour(0x4D4D4D), 4) > 150, tree);
        EXPECT_GT(CountNear(face, At(body, 327, 38, 420, 55), Colour(0xC9C9C9), 40), 5);
        // The top bar's strip runs across the body's top.
        EXPECT_EQ(face.pixel(body.left + 470, body.top + 15), face.pixel(body.left + 490, body.top + 15));
        w.CloseWindow();
        wnd.reset();
    }
}

// A stored draft whose recipient is the YouTube upload names it so and offers no second upload.
TEST_F(VMsgWndTest, AStoredMessageForYouTubeNamesTheUploadAndDisablesTheButton)
{
    hist::DynObjPtr<hist::CVODMgrEntry> entry = hist::CVODMgrEntry::Create();
    entry->m_sId = u"draft.flv";
    entry->ChangeState(hist::CVODMgrEntry::kStateDraft);
    entry->m_pUsers = UsersOf({u"YOUTUBE:YouTube"});
    wnd = std::make_unique<CVMsgWnd>(CVMsgWnd::kModeOpen, entry.Get(), fake);
    ASSERT_TRUE(wnd->Create());
    CObjPtr<CGUIUser> upload = entry->m_pUsers->GetAt(0);
    ASSERT_TRUE(upload && upload->IsYouTubeUser());
    EXPECT_EQ(upload->GetGuiName(), u"YouTube - upload to my channel");
    EXPECT_TRUE(wnd->Button(IDC_VM_YOUTUBE).isVisible());
    EXPECT_FALSE(wnd->Button(IDC_VM_YOUTUBE).isEnabled());
}

// The main window's choice of other sound devices reaches the settings the recorder opens.
TEST_F(VMsgWndTest, OtherAudioDevicesChosenInTheMainWindowAreStored)
{
    CVMsgWnd& w = OpenViewer(MakeMessage("1"));
    GUID mic{}, spk{};
    mic.Data1 = 0x1111;
    spk.Data1 = 0x2222;
    CEvtAudioDevChanged changed(mic, spk, GUID_NULL);
    w.OnNotify(&changed);
    CSettingsReg::CAudioDevices audio;
    audio.Load();
    EXPECT_TRUE(audio.MicDeviceNameDS == mic);
    EXPECT_TRUE(audio.SpkDeviceNameDS == spk);
}

// The real sound server and the pattern camera: a new message records three seconds, is kept in
// Drafts at once, shows its duration and plays back to its end, the status line green throughout.
TEST_F(VMsgWndTest, ANewMessageRecordedWithTheCameraIsKeptAsADraftAndPlaysBack)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "PulseAudio's client library and Qt's image thread pool under ThreadSanitizer";
#endif
    testsupport::PulseDaemon daemon;
    ASSERT_TRUE(testsupport::StartPulseBackend(daemon));
    CSettingsReg::CAudioDevices audio;
    audio.Load();
    audio.MicDeviceNameDS = audio::DeviceGuid("velmo_mic.monitor");
    audio.SpkDeviceNameDS = audio::DeviceGuid("velmo_spk");
    ASSERT_TRUE(audio.Save());
    camera_tests::SyntheticCamera camera(u"Pattern (test)", camera_tests::UsbPath(u"vid_6464&pid_0003&mi_00", u"r&0"),
                                         std::vector<video::PatternFormat>{{MEDIASUBTYPE_I420, 352, 288, 333333}});
    ASSERT_TRUE(CreateMediaDeviceMgr());
    struct DeviceMgrEnd {
        ~DeviceMgrEnd() { DestroyMediaDeviceMgr(); }
    } deviceMgrEnd;

    hist::DynObjPtr<hist::CVODMgrEntry> entry = hist::CVODMgrEntry::Create();
    entry->m_pUsers = UsersOf({u"ann@velmo.com"});
    wnd = std::make_unique<CVMsgWnd>(CVMsgWnd::kModeNew, entry.Get());
    CVMsgWnd& w = *wnd;
    ASSERT_TRUE(w.Create());
    // The window is ready once the first of its devices is (the microphone may come before the
    // camera): the camera's picture is awaited before recording.
    ASSERT_TRUE(Until([&] { return w.Controller().Button(IDC_CTRL_RECORD).isEnabled(); }, false));
    ASSERT_TRUE(Until([&] { return w.GetStatus() == CVMsgWnd::kStCameraOn; }, false)) << w.GetStatus();
    EXPECT_TRUE(w.Controller().Button(IDC_CTRL_RECORD).isEnabled());
    EXPECT_FALSE(w.ErrorStrip().isVisible());

    w.SendMessage(WM_CONTROLLER_NOTIFY, CN_RECORD, 0);
    EXPECT_EQ(host.firstTimeActivities, std::vector<DWORD>{CVMsgWnd::kFirstRecordingActivity});
    ASSERT_TRUE(Until([&] { return w.GetCurrentTime() >= 3000; }, false));
    w.SendMessage(WM_CONTROLLER_NOTIFY, CN_STOP, 0);
    ASSERT_TRUE(Until([&] { return w.GetStatus() == CVMsgWnd::kStStoppedRecording; }, false));

    // Kept in Drafts at once: the store holds the record, its file the recording.
    hist::CVODMgr* store = hist::GetVODMgr();
    ASSERT_TRUE(store);
    EXPECT_EQ(entry->GetOwner(), store);
    const int drafts = store->GetStateCount(hist::CVODMgrEntry::kStateDraft);
    EXPECT_GE(drafts, 1);
    EXPECT_EQ(entry->GetState(), hist::CVODMgrEntry::kStateDraft);
    const std::u16string id = entry->m_sId;
    ASSERT_GT(entry->m_sId.size(), 4u);
    EXPECT_EQ(entry->m_sId.substr(entry->m_sId.size() - 4), u".flv");
    const std::filesystem::path file(win::Utf16ToUtf8(entry->GetCurrentFilePath(false)));
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(entry->m_nSize, std::filesystem::file_size(file));
    EXPECT_EQ(entry->m_nDuration / 1000, 3u);
    EXPECT_EQ(entry->m_dwFlags & hist::CVODMgrEntry::kFlagAudioOnly, 0u) << "the pattern was recorded";
    EXPECT_NE(entry->m_ftTime, 0u);
    EXPECT_FALSE(w.IsChanged());
    EXPECT_FALSE(w.IsBusy());
    EXPECT_TRUE(w.isEnabled());

    EXPECT_EQ(w.DurationText(), u"00:03");
    const RECT body = w.BodyInWidget();
    const RECT status = At(body, 10, 34, 188, 60);
    QCoreApplication::processEvents();
    QImage face = w.grab().toImage();
    EXPECT_GT(CountNear(face, status, Colour(0x33FF66)), 10);
    EXPECT_GT(CountNear(face, At(body, 10, 323, 190, 339), Colour(0xD6D6D6), 24), 10) << "the duration line";
    ASSERT_TRUE(Until([&] { return w.Controller().Button(IDC_CTRL_PLAY).isEnabled(); }, false));
    EXPECT_TRUE(w.Button(IDC_VM_SEND).isEnabled()) << "a recipient and content";

    w.SendMessage(WM_CONTROLLER_NOTIFY, CN_PLAY, 0);
    ASSERT_TRUE(Until([&] { return w.GetStatus() == CVMsgWnd::kStPlaying; }, false));
    QCoreApplication::processEvents();
    EXPECT_GT(CountNear(w.grab().toImage(), status, Colour(0x33FF66)), 10);
    ASSERT_TRUE(Until([&] { return w.GetStatus() == CVMsgWnd::kStStopped; }, false));
    EXPECT_EQ(w.GetRecState(), CRecorderBase::rState_Stopped);
    QCoreApplication::processEvents();
    EXPECT_GT(CountNear(w.grab().toImage(), status, Colour(0x33FF66)), 10);
    // Playing made no second draft.
    EXPECT_EQ(store->GetStateCount(hist::CVODMgrEntry::kStateDraft), drafts);
    EXPECT_EQ(entry->m_sId, id);
    w.CloseWindow();
    wnd.reset();
}

// Ten seconds of recording without speech: the strip names a missing microphone when the system
// lists none, else the silence.
TEST_F(VMsgWndTest, NoSpeechTellsAMissingMicrophoneFromSilence)
{
    struct Case {
        bool microphone;
        int code;
    };
    for (const Case& c : {Case{true, 32}, Case{false, 33}}) {
        fake->SetEndpoints(audio::Direction::Capture,
                           c.microphone ? std::vector<audio::Endpoint>{{"mic_a", "Microphone A", 0}} : std::vector<audio::Endpoint>{});
        hist::DynObjPtr<hist::CVODMgrEntry> entry = hist::CVODMgrEntry::Create();
        wnd = std::make_unique<CVMsgWnd>(CVMsgWnd::kModeNew, entry.Get(), fake);
        ASSERT_TRUE(wnd->Create());
        wnd->SendMessage(WM_TIMER, IDT_VM_NO_SPEECH, 0);
        EXPECT_TRUE(wnd->ErrorStrip().isVisible());
        EXPECT_EQ(wnd->ErrorStrip().GetCode(), c.code) << c.microphone;
        wnd->CloseWindow();
        wnd.reset();
    }
}

} // namespace v_msg_wnd_tests
