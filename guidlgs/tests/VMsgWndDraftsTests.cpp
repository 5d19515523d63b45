// The video-message window's drafts, reply, forward, recipients and sending: recordings on the fake
// sound back end (and one on PulseAudio null sinks with the pattern camera) kept in the video-message
// history of a private HOME, the Drafts question answered by the scripted dialog host, the hand-off
// reaching the scripted main window's listener.
#include "guidlgs/RecipientDlgs.h"
#include "guidlgs/tests/DirectoryUsers.h"
#include "guidlgs/tests/VMsgWndFixture.h"
#include "guiutils/DropStorage.h"
#include "model/GUIUsers.h"
#include "recording/RecordedCallsHost.h"
#include "rosterui/AddContactsDlg.h"
#include "services/Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <fstream>
#include <iterator>

#include <sys/resource.h>

namespace v_msg_wnd_drafts_tests {

using namespace vmsgwnd_tests;

namespace {

std::string Bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path FileOf(const hist::CVODMgrEntry* entry)
{
    return std::filesystem::path(win::Utf16ToUtf8(entry->GetCurrentFilePath(false)));
}
std::filesystem::path FileOf(const hist::DynObjPtr<hist::CVODMgrEntry>& entry) { return FileOf(entry.Get()); }

// The main window's listener, as the main window's own one hands the record on.
struct Listener : CVMsgWnd_Notify {
    explicit Listener(IMainDlgHost& host) : m_host(host) {}
    void OnVMsgWndNotify(hist::CVODMgrEntry* entry, DWORD extra) override
    {
        state = entry ? entry->GetState() : -2;
        file = entry ? FileOf(entry) : std::filesystem::path();
        fileThere = !file.empty() && std::filesystem::exists(file);
        m_host.OnVMsgWndNotify(entry, extra);
    }
    int state = -2;
    std::filesystem::path file;
    bool fileThere = false;

private:
    IMainDlgHost& m_host;
};

// The message box host: answers as told; `during` runs while the box is on screen, and the box can
// be ended from outside meanwhile.
struct Boxes : velmo_test::ScriptedDialogHost {
    std::function<void()> during;
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        int result = ScriptedDialogHost::RunMessageBox(box);
        box.SetEndHandler([&](int end) { result = end; });
        if (during)
            during();
        box.SetEndHandler(nullptr);
        return result;
    }
};

class VMsgDraftsTest : public VMsgWndTest {
protected:
    void SetUp() override
    {
        VMsgWndTest::SetUp();
        InitContactModel();
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.signedIn = true;
        host.userById = guidlgs_tests::DirectoryUserById;
        // The store is the process's own: each test starts from an empty one.
        hist::GetVODMgr()->RemoveAll();
    }
    void TearDown() override
    {
        VMsgWndTest::TearDown();
        hist::GetVODMgr()->RemoveAll();
        GetUserDirectory().RemoveAll();
    }
    CVMsgWnd& OpenNew(CObjPtr<CGUIUsers> users = CObjPtr<CGUIUsers>(new CGUIUsers))
    {
        hist::DynObjPtr<hist::CVODMgrEntry> entry = hist::CVODMgrEntry::Create();
        entry->m_pUsers = users;
        return Open(CVMsgWnd::kModeNew, entry.Get());
    }
    CVMsgWnd& Open(int mode, hist::CVODMgrEntry* entry)
    {
        wnd = std::make_unique<CVMsgWnd>(mode, entry, fake);
        wnd->SetListener(&listener);
        EXPECT_TRUE(wnd->Create());
        return *wnd;
    }
    // A received, watched message in the store with an ffmpeg-made file, from `sender`.
    hist::DynObjPtr<hist::CVODMgrEntry> StoredMessage(const char16_t* sender)
    {
        hist::DynObjPtr<hist::CVODMgrEntry> entry = hist::CVODMgrEntry::Create();
        entry->m_sId = u"received-1.flv";
        entry->ChangeState(hist::CVODMgrEntry::kStateDownloaded);
        entry->m_sSubject = u"Hello";
        entry->m_pUsers = UsersOf({sender});
        const std::filesystem::path file(win::Utf16ToUtf8(entry->GetFilePath(entry->GetState(), true)));
        std::filesystem::copy_file(MakeMessage("1"), file);
        entry->m_nSize = std::filesystem::file_size(file);
        entry->m_nDuration = 1000;
        hist::GetVODMgr()->AddEntry(entry.Get(), true);
        return entry;
    }
    // An online contact of the user directory.
    static void Contact(const char16_t* id)
    {
        int created = 0;
        GetOrCreateUser(id, created, true)->m_nPresence = PRESENCE_ONLINE;
    }
    // Selects the recipients of these ids in the tree.
    void Select(CVMsgWnd& w, std::initializer_list<const char16_t*> ids)
    {
        CGroupTree& tree = w.RecipientTree().GetTree();
        tree.ClearSelection();
        for (const char16_t* id : ids) {
            std::list<HTREEITEM> items;
            tree.GetUserItems(w.GetEntry()->m_pUsers->Lookup(CGUIUser::UserNameFromJid(id)).Get(), items);
            ASSERT_FALSE(items.empty()) << win::Utf16ToUtf8(id);
            tree.GetRecord(items.front())->SetSelected(TRUE);
        }
    }
    int Drafts() { return hist::GetVODMgr()->GetStateCount(hist::CVODMgrEntry::kStateDraft); }

    Boxes boxes;
    Listener listener{host};
};

} // namespace

// Two recordings before closing keep one draft, the second one's file under the first one's id; the
// question is asked once and Yes keeps it.
TEST_F(VMsgDraftsTest, RecordingTwiceKeepsOneDraftAndYesKeepsItOnClosing)
{
    CVMsgWnd& w = OpenNew();
    ASSERT_TRUE(Record(w, 1000));
    hist::CVODMgrEntry* entry = w.GetEntry();
    EXPECT_EQ(Drafts(), 1);
    const std::u16string id = entry->m_sId;
    ASSERT_TRUE(std::filesystem::exists(FileOf(entry)));
    EXPECT_EQ(entry->m_nDuration / 1000, 1u);

    ASSERT_TRUE(Record(w, 2000));
    EXPECT_EQ(Drafts(), 1);
    EXPECT_EQ(entry->m_sId, id);
    EXPECT_EQ(entry->m_nDuration / 1000, 2u);
    EXPECT_EQ(entry->m_nSize, std::filesystem::file_size(FileOf(entry)));
    EXPECT_FALSE(std::filesystem::exists(FileOf(entry).string() + ".part"));

    boxes.boxAnswer = IDYES;
    EXPECT_TRUE(w.CloseWindow());
    EXPECT_TRUE(w.IsDestroyed());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxYesNoCancel);
    EXPECT_EQ(boxes.boxes[0].caption, u"Record & send video message");
    EXPECT_EQ(boxes.boxes[0].text, u"Do you want to save the recorded message in the 'Drafts' folder?");
    EXPECT_EQ(Drafts(), 1);
    EXPECT_EQ(entry->GetState(), hist::CVODMgrEntry::kStateDraft);
    EXPECT_TRUE(std::filesystem::exists(FileOf(entry)));
}

// No removes the draft and its file; Cancel, a box that could not run, and a question the main window
// cancels keep the window with its recording.
TEST_F(VMsgDraftsTest, ClosingAnswersDecideTheDraft)
{
    struct Case {
        int answer;
        bool cancelFromMainWindow;
        bool closes;
    };
    for (const Case& c : {Case{IDNO, false, true}, Case{IDCANCEL, false, false}, Case{-1, false, false},
                          Case{IDYES, true, false}}) {
        CVMsgWnd& w = OpenNew();
        ASSERT_TRUE(Record(w, 1000));
        const hist::DynObjPtr<hist::CVODMgrEntry> entry(w.GetEntry());
        const std::filesystem::path file = FileOf(entry);
        boxes.boxAnswer = c.answer;
        CMessageBoxDlg* open = nullptr;
        boxes.during = [&] {
            open = CVMsgWnd::OpenCloseQuestion();
            if (c.cancelFromMainWindow)
                CVMsgWnd::CancelCloseQuestion();
        };
        EXPECT_EQ(w.CloseWindow(), c.closes) << c.answer;
        EXPECT_NE(open, nullptr);
        EXPECT_EQ(CVMsgWnd::OpenCloseQuestion(), nullptr);
        EXPECT_EQ(w.IsDestroyed(), c.closes);
        if (c.closes) {
            EXPECT_EQ(Drafts(), 0);
            EXPECT_EQ(entry->GetOwner(), nullptr);
            EXPECT_FALSE(std::filesystem::exists(file));
        } else {
            EXPECT_TRUE(w.isVisible());
            EXPECT_TRUE(w.HasNewRecording());
            EXPECT_EQ(Drafts(), 1);
            EXPECT_TRUE(std::filesystem::exists(file));
            // The main window then closes it without asking: the draft stays.
            w.SetCloseWithoutAsking(true);
            EXPECT_TRUE(w.CloseWindow());
            EXPECT_EQ(Drafts(), 1);
            entry->Remove();
            std::filesystem::remove(file);
        }
        EXPECT_EQ(boxes.boxes.size(), 1u);
        boxes.boxes.clear();
        boxes.during = nullptr;
        wnd.reset();
    }
}

// Sign-out closes the window without asking: the recording is a draft and no box was shown; a window
// that only plays a stored message asks nothing either.
TEST_F(VMsgDraftsTest, SignOutKeepsTheRecordingAndPlayingAsksNothing)
{
    CVMsgWnd& w = OpenNew();
    ASSERT_TRUE(Record(w, 1000));
    const hist::DynObjPtr<hist::CVODMgrEntry> entry(w.GetEntry());
    w.SetCloseWithoutAsking(true);
    EXPECT_TRUE(w.CloseWindow());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(entry->GetState(), hist::CVODMgrEntry::kStateDraft);
    EXPECT_TRUE(std::filesystem::exists(FileOf(entry)));
    wnd.reset();

    const hist::DynObjPtr<hist::CVODMgrEntry> stored = StoredMessage(u"ann@velmo.com");
    CVMsgWnd& viewer = Open(CVMsgWnd::kModeOpen, stored.Get());
    ASSERT_TRUE(Until([&] { return viewer.IsRecorderReady(); }));
    EXPECT_TRUE(viewer.CloseWindow());
    EXPECT_TRUE(boxes.boxes.empty());
}

// A disk that refuses the draft's file: the earlier draft file and the record stay as they were.
TEST_F(VMsgDraftsTest, ARefusedDraftWriteKeepsTheEarlierDraft)
{
    CVMsgWnd& w = OpenNew();
    ASSERT_TRUE(Record(w, 1000));
    hist::CVODMgrEntry* entry = w.GetEntry();
    const std::filesystem::path file = FileOf(entry);
    const std::string before = Bytes(file);
    const ULONGLONG size = entry->m_nSize;
    ASSERT_FALSE(before.empty());
    // A disk that takes no file this large: writes beyond the limit fail (for root too, where a
    // read-only folder would not refuse anything).
    struct FileSizeLimit {
        explicit FileSizeLimit(rlim_t bytes)
        {
            signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit lower = saved;
            lower.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &lower);
        }
        ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
        rlimit saved{};
    };
    {
        FileSizeLimit full(before.size() / 2);
        ASSERT_TRUE(Record(w, 2000));
    }
    EXPECT_EQ(Bytes(file), before);
    EXPECT_EQ(entry->m_nSize, size);
    EXPECT_EQ(entry->m_nDuration / 1000, 1u);
    EXPECT_TRUE(w.IsChanged()) << "the recording is not yet written";
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
}

// Reply copies the sender as the recipient and bounds the slider by the reply maximum; Back removes a
// recorded reply and its file without asking and shows the message again.
TEST_F(VMsgDraftsTest, BackFromAReplyRemovesItsDraft)
{
    host.maxVMsgReplySeconds = 30;
    const hist::DynObjPtr<hist::CVODMgrEntry> stored = StoredMessage(u"ann@velmo.com");
    CVMsgWnd& w = Open(CVMsgWnd::kModeOpen, stored.Get());
    ASSERT_TRUE(Until([&] { return w.Button(IDC_VM_REPLY).isEnabled(); }));
    w.SendMessage(WM_COMMAND, IDC_VM_REPLY, 0);
    EXPECT_EQ(w.GetMode(), CVMsgWnd::kModeReply);
    EXPECT_EQ(w.GetSource(), stored.Get());
    ASSERT_NE(w.GetEntry(), stored.Get());
    ASSERT_EQ(w.GetEntry()->m_pUsers->GetCount(), 1u);
    EXPECT_EQ(w.GetEntry()->m_pUsers->GetAt(0)->GetUserName(), u"ann");
    EXPECT_EQ(w.Slider().GetRangeMax(), 30000);
    EXPECT_EQ(w.GetSubject(), u"RE: Hello");
    EXPECT_TRUE(w.Button(IDC_VM_BACK).isEnabled());

    ASSERT_TRUE(Record(w, 1000));
    const hist::DynObjPtr<hist::CVODMgrEntry> reply(w.GetEntry());
    EXPECT_EQ(Drafts(), 1);
    const std::filesystem::path file = FileOf(reply);
    ASSERT_TRUE(std::filesystem::exists(file));
    w.SendMessage(WM_COMMAND, IDC_VM_BACK, 0);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Drafts(), 0);
    EXPECT_EQ(reply->GetOwner(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(w.GetMode(), CVMsgWnd::kModeOpen);
    EXPECT_EQ(w.GetEntry(), stored.Get());
    EXPECT_EQ(w.GetSource(), nullptr);
    ASSERT_TRUE(Until([&] { return w.Controller().Button(IDC_CTRL_PLAY).isEnabled(); }));
    EXPECT_EQ(stored->GetState(), hist::CVODMgrEntry::kStateDownloaded);
}

// Forward: Save As exports the source's file; Send gives the outbox a record of its own with a new id
// and a copy of the file carrying the new subject, the source and its file stay; the hand-off reaches
// the main window with the record in the outbox.
TEST_F(VMsgDraftsTest, AForwardSendsItsOwnCopyFromTheOutbox)
{
    struct SaveAs : CRecordedCallsNoHost {
        int ShowRecordingSaveAsDialog(std::u16string& path, win::ui::Window*, bool, DWORD& format) override
        {
            path = u"/chosen.flv";
            format = kFormatFlv;
            return 1;
        }
        bool ExportRecording(const std::u16string& source, const std::u16string& target, DWORD, win::ui::Window*) override
        {
            exports.emplace_back(source, target);
            return true;
        }
        std::vector<std::pair<std::u16string, std::u16string>> exports;
    } saveAs;
    SetRecordedCallsHost(&saveAs);
    const hist::DynObjPtr<hist::CVODMgrEntry> stored = StoredMessage(u"ann@velmo.com");
    const std::filesystem::path sourceFile = FileOf(stored);
    const std::string sourceBytes = Bytes(sourceFile);
    CVMsgWnd& w = Open(CVMsgWnd::kModeOpen, stored.Get());
    ASSERT_TRUE(Until([&] { return w.Button(IDC_VM_FORWARD).isEnabled(); }));
    w.SendMessage(WM_COMMAND, IDC_VM_FORWARD, 0);
    EXPECT_EQ(w.GetMode(), CVMsgWnd::kModeForward);
    hist::CVODMgrEntry* forward = w.GetEntry();
    EXPECT_TRUE(forward->m_sId.empty());
    EXPECT_EQ(forward->m_pUsers->GetCount(), 0u);
    EXPECT_EQ(forward->m_nSize, stored->m_nSize);
    EXPECT_EQ(w.GetSubject(), u"FW: Hello");

    w.SendMessage(WM_COMMAND, IDC_VM_SAVEAS, 0);
    ASSERT_EQ(saveAs.exports.size(), 1u);
    EXPECT_EQ(saveAs.exports[0].first, stored->GetCurrentFilePath(false));
    EXPECT_EQ(saveAs.exports[0].second, u"/chosen.flv");
    SetRecordedCallsHost(nullptr);

    CObjPtr<CStorageUsers> dropped(new CStorageUsers);
    dropped->m_lstIds = {u"bob@velmo.com"};
    Contact(u"bob@velmo.com");
    w.SendMessage(WM_VC_DROPUSERS, 0, reinterpret_cast<LPARAM>(dropped.Get()));
    ASSERT_TRUE(Until([&] { return w.Button(IDC_VM_SEND).isEnabled(); }));
    const hist::DynObjPtr<hist::CVODMgrEntry> sent(forward);
    w.SendMessage(WM_COMMAND, IDC_VM_SEND, 0);

    EXPECT_TRUE(w.IsDestroyed());
    ASSERT_EQ(host.vmsgsToSend.size(), 1u);
    EXPECT_EQ(host.vmsgsToSend[0].first, sent.Get());
    EXPECT_EQ(host.vmsgsToSend[0].second, 0u);
    EXPECT_EQ(listener.state, hist::CVODMgrEntry::kStateOutbox);
    EXPECT_TRUE(listener.fileThere);
    EXPECT_EQ(listener.file.parent_path().filename(), "Outbox");
    EXPECT_NE(sent->m_sId, stored->m_sId);
    EXPECT_EQ(sent->GetOwner(), hist::GetVODMgr());
    EXPECT_NE(sent->m_dwFlags & hist::CVODMgrEntry::kFlagForwarded, 0u);
    EXPECT_EQ(host.reconnectPriorities, std::vector<int>{2});
    EXPECT_FALSE(std::filesystem::exists(listener.file.string() + ".part"));
    // The source and its file are untouched; the copy plays as long and carries the new subject.
    EXPECT_EQ(Bytes(sourceFile), sourceBytes);
    EXPECT_EQ(stored->GetState(), hist::CVODMgrEntry::kStateDownloaded);
    EXPECT_NE(Bytes(listener.file).find("FW: Hello"), std::string::npos);
    const testsupport::ToolRun probe = testsupport::RunTool(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", listener.file.string()});
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_NEAR(std::stod(probe.out), 1.0, 0.2);
}

// A new message's draft moves to the outbox on Send; an audio-only one is refused for YouTube with a
// box and stays a draft.
TEST_F(VMsgDraftsTest, SendMovesTheDraftToTheOutboxButRefusesYouTubeWithoutVideo)
{
    CVMsgWnd& w = OpenNew(UsersOf({u"ann@velmo.com"}));
    ASSERT_TRUE(Record(w, 1000));
    hist::CVODMgrEntry* entry = w.GetEntry();
    const std::filesystem::path draft = FileOf(entry);
    w.SendMessage(WM_COMMAND, IDC_VM_YOUTUBE, 0);
    EXPECT_FALSE(w.Button(IDC_VM_YOUTUBE).isEnabled());
    w.SendMessage(WM_COMMAND, IDC_VM_SEND, 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);
    EXPECT_EQ(boxes.boxes[0].text, u"You can only upload video files to YouTube. Please remove YouTube from your list or "
                                   u"record a new message using a webcam.");
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(entry->GetState(), hist::CVODMgrEntry::kStateDraft);
    EXPECT_NE(entry->m_dwFlags & hist::CVODMgrEntry::kFlagAudioOnly, 0u);

    Select(w, {u"YOUTUBE:YouTube"});
    w.SendMessage(WM_COMMAND, IDC_VM_REMOVE, 0);
    EXPECT_TRUE(w.Button(IDC_VM_YOUTUBE).isEnabled());
    EXPECT_EQ(entry->m_pUsers->GetCount(), 1u);
    const hist::DynObjPtr<hist::CVODMgrEntry> sent(entry);
    w.SendMessage(WM_COMMAND, IDC_VM_SEND, 0);
    EXPECT_TRUE(w.IsDestroyed());
    ASSERT_EQ(host.vmsgsToSend.size(), 1u);
    EXPECT_EQ(listener.state, hist::CVODMgrEntry::kStateOutbox);
    EXPECT_TRUE(listener.fileThere);
    EXPECT_EQ(listener.file.filename(), draft.filename());
    EXPECT_FALSE(std::filesystem::exists(draft));
    EXPECT_EQ(Drafts(), 0);
    EXPECT_EQ(hist::GetVODMgr()->GetStateCount(hist::CVODMgrEntry::kStateOutbox), 1);
}

// The recipients: a contact dropped twice is one recipient; a Skype, buddy or social-network chat
// contact refuses the whole drag; the mobile dialog's numbers replace the earlier ones; the menus of
// the tree.
TEST_F(VMsgDraftsTest, RecipientsComeOnceAndTheTreeOffersTheContactMenus)
{
    // Answers the next add-mobile dialog as a user would: notes the entries it came with, removes them
    // all, types each number of `typed` and confirms.
    std::vector<std::u16string> given;
    const auto answerMobile = [&given](std::vector<std::u16string> typed) {
        QTimer::singleShot(0, [&given, typed] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dlg = dynamic_cast<CAddMobileDlg*>(top);
                if (!dlg || !dlg->IsModalRunning())
                    continue;
                given.clear();
                for (int row = 0; row < dlg->List().GetItemCount(); ++row)
                    given.push_back(dlg->List().TextAt(row));
                dlg->List().SelectAll();
                if (dlg->RemoveButton().isEnabled())
                    dlg->OnRemove();
                for (const std::u16string& number : typed) {
                    dlg->NumberEdit().SetWindowText(number);
                    dlg->SendMessage(WM_COMMAND, CAddMobileDlg::IDC_ADD, 0);
                }
                dlg->SendMessage(WM_COMMAND, CAddMobileDlg::IDC_OK, 0);
            }
        });
    };
    for (const char16_t* id : {u"bob@velmo.com", u"carol@velmo.com"})
        Contact(id);
    CVMsgWnd& w = OpenNew();
    CObjPtr<CStorageUsers> dropped(new CStorageUsers);
    dropped->m_lstIds = {u"bob@velmo.com", u"stranger@velmo.com"};
    w.SendMessage(WM_VC_DROPUSERS, 0, reinterpret_cast<LPARAM>(dropped.Get()));
    w.SendMessage(WM_VC_DROPUSERS, 0, reinterpret_cast<LPARAM>(dropped.Get()));
    EXPECT_EQ(w.GetEntry()->m_pUsers->GetCount(), 1u) << "once, and without the pending stranger";

    struct Drop {
        std::vector<std::u16string> ids;
        bool accepted;
    };
    for (const Drop& d : {Drop{{u"carol@velmo.com"}, true}, Drop{{}, true},
                          Drop{{u"carol@velmo.com", u"SKYPE:carol.s"}, false},
                          Drop{{u"BUDDY:helper", u"carol@velmo.com"}, false}})
        EXPECT_EQ(w.CanDropUsers(d.ids), d.accepted) << d.ids.size();

    answerMobile({u"+15550100", u"+15550101"});
    w.SendMessage(WM_COMMAND, IDC_VM_MOBILE, 0);
    EXPECT_TRUE(given.empty());
    CGUIUsers* users = w.GetEntry()->m_pUsers.Get();
    EXPECT_EQ(users->GetCount(), 3u);
    answerMobile({u"+15550102"});
    w.SendMessage(WM_COMMAND, IDC_VM_MOBILE, 0);
    EXPECT_EQ(given, (std::vector<std::u16string>{u" ;+15550100", u" ;+15550101"}));
    EXPECT_EQ(users->GetCount(), 2u);
    ASSERT_TRUE(users->Lookup(u"+15550102"));
    EXPECT_TRUE(users->Lookup(u"+15550102")->IsPhoneUser());
    EXPECT_EQ(users->Lookup(u"+15550102")->GetDisplayName(), u"");
    EXPECT_FALSE(users->Lookup(u"+15550100"));

    w.SendMessage(WM_COMMAND, IDC_VM_YOUTUBE, 0);
    struct Menu {
        std::initializer_list<const char16_t*> selected;
        int menu; // 0: none
    };
    for (const Menu& m : {Menu{{u"bob@velmo.com"}, 2104}, Menu{{u"bob@velmo.com", u"MOBILE:+15550102"}, 2105},
                          Menu{{u"YOUTUBE:YouTube"}, 0}}) {
        host.popups.clear();
        Select(w, m.selected);
        w.SendMessage(WM_GROUPTREE_ITEM_RBUTTONDOWN, 0, 0);
        EXPECT_TRUE(w.Button(IDC_VM_REMOVE).isEnabled());
        ASSERT_EQ(host.popups.size(), m.menu ? 1u : 0u) << m.menu;
        if (m.menu) {
            EXPECT_EQ(host.popups[0].menuId, static_cast<UINT>(m.menu));
            EXPECT_EQ(host.popups[0].source, w.RecipientTree().GetTree().GetSafeHwnd());
        }
        EXPECT_EQ(host.targetUsers.back().first, 1);
    }
}

// One real recording: PulseAudio null sinks and the pattern camera, recorded twice, one draft under
// one id whose file has the second recording; closing with Yes keeps it.
TEST_F(VMsgDraftsTest, ARecordingWithTheCameraIsKeptUnderOneIdWhenRecordedAgain)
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
    wnd = std::make_unique<CVMsgWnd>(CVMsgWnd::kModeNew, entry.Get());
    CVMsgWnd& w = *wnd;
    ASSERT_TRUE(w.Create());
    auto record = [&](DWORD ms) {
        EXPECT_TRUE(Until([&] { return w.Controller().Button(IDC_CTRL_RECORD).isEnabled(); }, false));
        w.SendMessage(WM_CONTROLLER_NOTIFY, CN_RECORD, 0);
        EXPECT_TRUE(Until([&] { return w.GetRecState() == CRecorderBase::rState_Recording; }, false));
        EXPECT_TRUE(Until([&] { return w.GetRecorder()->GetDuration() >= ms; }, false));
        w.SendMessage(WM_CONTROLLER_NOTIFY, CN_STOP, 0);
        EXPECT_TRUE(Until([&] { return w.GetStatus() == CVMsgWnd::kStStoppedRecording && !w.IsBusy(); }, false));
    };
    record(1000);
    const std::u16string id = entry->m_sId;
    ASSERT_FALSE(id.empty());
    const auto first = std::filesystem::file_size(FileOf(entry));
    record(2000);
    EXPECT_EQ(entry->m_sId, id);
    EXPECT_EQ(Drafts(), 1);
    EXPECT_GT(std::filesystem::file_size(FileOf(entry)), first);
    EXPECT_EQ(entry->m_nDuration / 1000, 2u);
    EXPECT_EQ(entry->m_dwFlags & hist::CVODMgrEntry::kFlagAudioOnly, 0u);
    boxes.boxAnswer = IDYES;
    EXPECT_TRUE(w.CloseWindow());
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(Drafts(), 1);
    wnd.reset();
}

} // namespace v_msg_wnd_drafts_tests
