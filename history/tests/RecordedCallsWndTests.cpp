// The recorded calls window on the offscreen platform over the signed-in user's recorded-calls store:
// the buttons and menus of each view and state, removing recordings from a real folder, retrying a
// conversion, cancelling a paused upload, F2, and the service's published list.
#include "history/VCLRMngmtDlg.h"

#include "model/AppHelpers.h"
#include "model/GUIUsers.h"
#include "model/VCLRMgr.h"
#include "model/tests/ModelTestSupport.h"
#include "netutils/Xml.h"
#include "platform/ui/Menu.h"
#include "platform/ui/OpenAddress.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "recording/RecordingConversion.h"
#include "runtime/ComPtr.h"
#include "runtime/ThreadCtx.h"
#include "testing/DisplayClipboard.h"
#include "testing/ScriptedHosts.h"
#include "testing/XvfbServer.h"
#include "testing/TestText.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using hist::CVCLRMgr;
using hist::CVCLRMgrEntry;
using E = CVCLRMgrEntry;

namespace {

using velmo_test::N;

// An upload or download window of a recording as the recorded calls window reaches it: the commands
// it was sent and the closes posted to it.
class TransferWindowSpy : public win::ui::Window {
public:
    std::vector<UINT> commands;
    int closes = 0;
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
    {
        if (message == WM_COMMAND) {
            commands.push_back(LOWORD(w));
            return 0;
        }
        if (message == WM_CLOSE) {
            ++closes;
            return 0;
        }
        return Window::WindowProc(message, w, l);
    }
};

class RecordedCallsWnd : public model_tests::HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        win::ui::SetProcessGuiLoop(&m_loop);
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        main.dlg = reinterpret_cast<CVelmoDlg*>(&main);
        store = hist::GetVCLRMgr();
        store->RemoveAll();
        store->m_bNeedsServerRefresh = false;
        folder = N(GetRecordedFilesFolder(true));
        win::ui::SetMenuTracker([this](const win::ui::Menu& menu, POINT) {
            menus.push_back({});
            for (const win::ui::MenuItem& item : menu.items)
                menus.back()[static_cast<UINT>(item.id)] = (item.flags & win::ui::MF_GRAYED) != 0;
            return UINT_PTR(0);
        });
    }
    void TearDown() override
    {
        win::ui::SetMenuTracker(nullptr);
        if (window)
            window->DestroyWindow();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A retried recording's conversion may have started: it goes with the test, and the context
        // data its stop made for this thread with it.
        StopRecordingConversion();
        {
            ComPtr<SYSUtils::IThreadCtx> ctx;
            SYSUtils::GetThreadCtx(&ctx);
            if (ctx)
                ctx->ReleaseThread();
        }
        store->RemoveAll();
        CVCLRMgr::ReleaseHistoryMgr();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
        HomeFixture::TearDown();
    }
    // An entry with a file of its own in the recorded-files folder (unless `withFile` is false).
    E* Add(const char16_t* name, int status, bool withFile = true, ULONGLONG time = 0)
    {
        E* e = store->AddEntry();
        e->m_sName = name;
        e->m_nStatus = status;
        e->m_ftTime = time ? time : ++m_time;
        e->m_sTitle = std::u16string(name) + u" online";
        e->m_sFileId = std::u16string(u"id-") + name;
        if (withFile && *name)
            std::ofstream(fs::path(folder) / (N(name) + ".flv")) << "FLV recording";
        return e;
    }
    void Open(int view = 0)
    {
        window = new CVCLRMngmtDlg;
        ASSERT_TRUE(window->CreateModeless());
        window->show();
        QApplication::processEvents();
        Show(view);
    }
    void Show(int view)
    {
        window->ShowView(view);
        QApplication::processEvents();
    }
    void Select(const std::vector<int>& rows)
    {
        CVCLRListCtrl& list = window->GetList();
        for (int i = 0; i < list.GetItemCount(); ++i)
            list.SetItemState(i, 0, win::ui::LVIS_SELECTED);
        for (int i : rows)
            list.SetItemState(i, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
        QApplication::processEvents();
    }
    int RowOf(const E* e) const
    {
        for (int i = 0; i < window->GetList().GetItemCount(); ++i)
            if (window->GetList().GetEntry(i) == e)
                return i;
        return -1;
    }
    // The one recording window asked of the main window since the list was last cleared.
    void ExpectOnlyShown(int module, const E* entry, DWORD extra) const
    {
        ASSERT_EQ(main.recordingsShown.size(), 1u);
        EXPECT_EQ(main.recordingsShown[0].module, module);
        EXPECT_EQ(main.recordingsShown[0].entry, entry);
        EXPECT_EQ(main.recordingsShown[0].extra, extra);
    }
    bool Enabled(UINT id) { return window->GetOwnButton(id).isEnabled(); }
    bool Visible(UINT id) { return window->GetOwnButton(id).isVisible(); }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> out;
        for (const auto& b : dialogs.boxes)
            out.push_back(N(b.text));
        return out;
    }

    win::ui::QtLoop m_loop;
    velmo_test::ScopedMainDlgHost main;
    velmo_test::ScriptedDialogHost dialogs;
    CVCLRMgr* store = nullptr;
    std::string folder;
    QPointer<CVCLRMngmtDlg> window;
    std::vector<std::map<UINT, bool>> menus; // per opened menu: item id -> greyed
    ULONGLONG m_time = 1000;
};

} // namespace

TEST_F(RecordedCallsWnd, ButtonsFollowTheViewTheSelectionAndTheStates)
{
    E* local = Add(u"local", E::kStatusConverted);
    E* failed = Add(u"failed", E::kStatusFailed, false);
    E* uploading = Add(u"uploading", E::kStatusUploading);
    E* stopped = Add(u"stopped", E::kStatusUploadStopped);
    E* paused = Add(u"paused", E::kStatusUploaded);
    E* published = Add(u"published", E::kStatusOnServer);
    Open();
    using W = CVCLRMngmtDlg;
    const struct {
        int view;
        std::vector<E*> selected;
        std::map<UINT, bool> enabled;
    } rows[] = {
        {0, {}, {{W::IDC_ACTION, false}, {W::IDC_EDIT, false}, {W::IDC_REMOVE, false}, {W::IDC_CANCEL_UPLOAD, false}}},
        {0, {local}, {{W::IDC_ACTION, true}, {W::IDC_EDIT, true}, {W::IDC_NEW, true}, {W::IDC_CANCEL_UPLOAD, true}}},
        {0, {local, published}, {{W::IDC_ACTION, false}, {W::IDC_EDIT, false}, {W::IDC_NEW, false}, {W::IDC_REMOVE, true}}},
        {0, {uploading}, {{W::IDC_REMOVE, false}, {W::IDC_EDIT, true}}},
        {1, {failed}, {{W::IDC_RETRY, true}, {W::IDC_CANCEL_UPLOAD, true}}},
        {2, {uploading}, {{W::IDC_PAUSE, true}, {W::IDC_RESUME, false}}},
        {2, {stopped}, {{W::IDC_PAUSE, false}, {W::IDC_RESUME, true}}},
        {2, {paused}, {{W::IDC_PAUSE, false}, {W::IDC_RESUME, true}}},
        {2, {uploading, paused}, {{W::IDC_PAUSE, false}, {W::IDC_RESUME, false}}},
        {3, {published}, {{W::IDC_DOWNLOAD, true}, {W::IDC_COPY_EMBED, true}, {W::IDC_COPY_URL, true}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "view " << r.view << ", " << r.selected.size() << " selected");
        Show(r.view);
        std::vector<int> selected;
        for (E* e : r.selected)
            selected.push_back(RowOf(e));
        Select(selected);
        for (const auto& [id, on] : r.enabled)
            EXPECT_EQ(Enabled(id), on) << "button " << id;
    }
    // Uploaded files with one row: both fields filled; two rows: emptied and the buttons off.
    Show(3);
    Select({RowOf(published)});
    std::u16string page;
    EXPECT_EQ(window->GetEmbedField().GetWindowText(), published->GetEmbedHtml(page));
    EXPECT_EQ(window->GetUrlField().GetWindowText(), page);
    EXPECT_TRUE(window->GetEmbedField().isVisible());

    // What each view shows: the YouTube button in place of Remove unless the service hides it.
    Show(0);
    EXPECT_EQ(Visible(W::IDC_REMOVE), window->IsYouTubeHidden());
    EXPECT_EQ(Visible(W::IDC_YOUTUBE), !window->IsYouTubeHidden());
    EXPECT_TRUE(Visible(W::IDC_OPEN_FOLDER));
    Show(1);
    EXPECT_TRUE(Visible(W::IDC_RETRY));
    EXPECT_FALSE(Visible(W::IDC_EDIT));
    Show(2);
    EXPECT_TRUE(Visible(W::IDC_PAUSE));
    EXPECT_FALSE(Visible(W::IDC_OPEN_FOLDER));
    EXPECT_EQ(window->GetList().height(), 291);
}

TEST_F(RecordedCallsWnd, TheRowMenusGreyWhatTheButtonsRefuse)
{
    E* local = Add(u"local", E::kStatusConverted);
    Add(u"second", E::kStatusConverted);
    E* live = Add(u"live", E::kStatusLive, false);
    E* uploading = Add(u"uploading", E::kStatusUploading);
    E* published = Add(u"published", E::kStatusOnServer);
    Add(u"published2", E::kStatusOnServer);
    Open();
    using W = CVCLRMngmtDlg;
    const struct {
        int view;
        std::vector<E*> selected;
        std::map<UINT, bool> greyed;
    } rows[] = {
        {0, {local}, {{W::IDM_RENAME, false}, {W::IDM_VIEW, false}, {W::IDM_SAVE_AS, false}, {W::IDM_UPLOAD, false},
                      {W::IDM_UPLOAD_YOUTUBE, false}, {W::IDM_REMOVE, false}}},
        {0, {local, nullptr}, {{W::IDM_RENAME, true}, {W::IDM_UPLOAD, true}, {W::IDM_REMOVE, false}}},
        {1, {live}, {{W::IDM_RENAME, true}, {W::IDM_VIEW, true}, {W::IDM_SAVE_AS, true}, {W::IDM_UPLOAD, true},
                     {W::IDM_REMOVE, false}}},
        {2, {uploading}, {{W::IDM_PAUSE, false}, {W::IDM_RESUME, true}, {W::IDM_CANCEL, false}}},
        {3, {published}, {{W::IDM_RENAME, false}, {W::IDM_DOWNLOAD, false}, {W::IDM_VIEW, false},
                          {W::IDM_REMOVE_PUBLISHED, false}}},
        {3, {published, nullptr}, {{W::IDM_RENAME, true}, {W::IDM_DOWNLOAD, true}, {W::IDM_VIEW, true}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "view " << r.view << ", " << r.selected.size() << " selected");
        Show(r.view);
        std::vector<int> selected;
        for (E* e : r.selected)
            selected.push_back(e ? RowOf(e) : (RowOf(r.selected.front()) == 0 ? 1 : 0));
        Select(selected);
        menus.clear();
        window->OnItemRightClick();
        ASSERT_EQ(menus.size(), 1u);
        for (const auto& [id, grey] : r.greyed) {
            ASSERT_TRUE(menus[0].count(id)) << "item " << id;
            EXPECT_EQ(menus[0][id], grey) << "item " << id;
        }
    }
}

TEST_F(RecordedCallsWnd, RemoveDeletesTheFilesSkipsPausedUploadsAndKeepsPublishedCopies)
{
    E* plain = Add(u"plain", E::kStatusConverted);
    E* alsoPublished = Add(u"shared", E::kStatusOnServer);
    E* gone = Add(u"gone", E::kStatusConverted, false); // its file was deleted already
    E* paused = Add(u"paused", E::kStatusUploaded);
    const hist::DynObjPtr<E> keepPlain(plain), keepGone(gone);
    Open(0);
    ASSERT_EQ(window->GetList().GetItemCount(), 4);
    Select({RowOf(plain), RowOf(alsoPublished), RowOf(gone), RowOf(paused)});
    dialogs.boxAnswer = IDYES;
    window->OnBtnRemove();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              "Are you sure you want to delete the selected items?",
                              "One or more of the selected files are currently being uploaded to the server and "
                              "cannot be deleted."}));
    EXPECT_EQ(plain->GetOwner(), nullptr);
    EXPECT_EQ(gone->GetOwner(), nullptr) << "a file not found is no failure";
    EXPECT_FALSE(fs::exists(fs::path(folder) / "plain.flv"));
    EXPECT_EQ(alsoPublished->GetOwner(), store);
    EXPECT_TRUE(alsoPublished->m_sName.empty());
    EXPECT_FALSE(fs::exists(fs::path(folder) / "shared.flv"));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "paused.flv"));
    EXPECT_EQ(window->GetList().GetItemCount(), 1) << "only the paused upload is left in Local files";
    Show(3);
    EXPECT_EQ(window->GetList().GetItemCount(), 1) << "the published one stays in Uploaded files";

    // A folder the user may not write: the system's message, and the entry stays.
    if (::geteuid() != 0) {
        E* stuck = Add(u"stuck", E::kStatusConverted);
        ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
        Show(0);
        Select({RowOf(stuck)});
        dialogs.boxes.clear();
        window->OnBtnRemove();
        ::chmod(folder.c_str(), 0700);
        ASSERT_EQ(dialogs.boxes.size(), 2u);
        EXPECT_EQ(N(dialogs.boxes[1].text), std::strerror(EACCES));
        EXPECT_EQ(stuck->GetOwner(), store);
    }
}

TEST_F(RecordedCallsWnd, InProcessAsksWithTheFootnoteAndRetryQueuesAFailedConversion)
{
    E* failed = Add(u"failed", E::kStatusFailed, false);
    failed->m_nProgress = 40;
    Open(1);
    Select({RowOf(failed)});
    ASSERT_TRUE(Enabled(CVCLRMngmtDlg::IDC_RETRY));
    window->SendMessage(WM_COMMAND, CVCLRMngmtDlg::IDC_RETRY, 0);
    EXPECT_EQ(failed->m_nStatus, E::kStatusLive);
    EXPECT_EQ(failed->m_nProgress, 0u);
    EXPECT_EQ(RowOf(failed), 0) << "still in process";
    EXPECT_FALSE(Enabled(CVCLRMngmtDlg::IDC_RETRY));

    // Cancel in In process is Remove: the question with its footnote; No keeps the recording.
    Select({RowOf(failed)});
    dialogs.boxAnswer = IDNO;
    window->SendMessage(WM_COMMAND, CVCLRMngmtDlg::IDC_CANCEL_UPLOAD, 0);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(N(dialogs.boxes[0].text), "Are you sure you want to stop processing this file?");
    EXPECT_EQ(N(dialogs.boxes[0].footnote), "Note: By canceling the file processing your\nrecording will be lost.");
    EXPECT_EQ(dialogs.boxes[0].defaultButton, 2);
    EXPECT_EQ(failed->GetOwner(), store);
}

TEST_F(RecordedCallsWnd, CancellingAPausedUploadWithoutItsWindowMakesItLocal)
{
    E* paused = Add(u"paused", E::kStatusUploaded);
    Open(2);
    Select({RowOf(paused)});
    dialogs.boxAnswer = IDYES;
    window->SendMessage(WM_COMMAND, CVCLRMngmtDlg::IDC_CANCEL_UPLOAD, 0);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(N(dialogs.boxes[0].caption), "Uploading recorded file");
    EXPECT_EQ(N(dialogs.boxes[0].text), "Are you sure you want to cancel the upload?");
    EXPECT_EQ(paused->m_nStatus, E::kStatusConverted);
    EXPECT_EQ(window->GetList().GetItemCount(), 0) << "it left Uploading files";

    // Resume of a stopped upload opens its upload window with the resume flag.
    E* stopped = Add(u"stopped", E::kStatusUploadStopped);
    store->OnChanged(0);
    QApplication::processEvents();
    Select({RowOf(stopped)});
    window->SendMessage(WM_COMMAND, CVCLRMngmtDlg::IDC_RESUME, 0);
    ASSERT_FALSE(main.recordingsShown.empty());
    EXPECT_EQ(main.recordingsShown.back().module, CVCLRMngmtDlg::kUploadModule);
    EXPECT_EQ(main.recordingsShown.back().entry, stopped);
    EXPECT_EQ(main.recordingsShown.back().extra, 1u);
}

TEST_F(RecordedCallsWnd, F2RenamesOnlyInLocalAndUploadedFilesWithOneRowAndSaveAs)
{
    E* a = Add(u"a", E::kStatusConverted);
    Add(u"b", E::kStatusConverted);
    E* live = Add(u"live", E::kStatusLive, false);
    Open(0);
    auto f2 = [&] {
        main.renames.clear();
        QTest::keyClick(&window->GetList(), Qt::Key_F2);
        QApplication::processEvents();
        return main.renames.size();
    };
    Select({RowOf(a)});
    EXPECT_EQ(f2(), 1u);
    Select({0, 1});
    EXPECT_EQ(f2(), 0u);
    Show(1);
    Select({RowOf(live)});
    EXPECT_EQ(f2(), 0u);
}

TEST_F(RecordedCallsWnd, ThePublishedListFillsUploadedFilesAndAFailureOffersTheRetryLink)
{
    Add(u"local", E::kStatusConverted);
    Open(3);
    // A failure: the Retry link; the window's state says so and the next window asks again.
    window->OnWebErr(nullptr);
    EXPECT_EQ(window->GetServerListState(), CVCLRMngmtDlg::kServerFailed);
    EXPECT_TRUE(window->GetNoItemsLabel().m_bHotRectMode);
    EXPECT_NE(N(window->GetNoItemsLabel().GetWindowText()).find("Retrieving data from the server failed."),
              std::string::npos);

    // The service's list: its recordings join Uploaded files.
    const std::string reply = "<files><file><id>srv-1</id><name>From the server</name><date>5000</date>"
                              "<duration>61</duration><size>1000</size><url>u/1</url><userlist>bob</userlist>"
                              "</file></files>";
    auto root = model_tests::ParseReply(reply);
    ASSERT_TRUE(root);
    window->OnSoapRes(root.Get());
    EXPECT_EQ(window->GetServerListState(), CVCLRMngmtDlg::kServerLoaded);
    ASSERT_EQ(window->GetList().GetItemCount(), 1);
    EXPECT_EQ(N(window->GetList().GetShownName(window->GetList().GetEntry(0))), "From the server");
    EXPECT_FALSE(store->IsBusy());

    // A window that goes while its list failed leaves the store due for another request.
    window->OnWebErr(nullptr);
    window->DestroyWindow();
    EXPECT_TRUE(store->m_bNeedsServerRefresh);
}

TEST_F(RecordedCallsWnd, ViewPlaysALocalRecordingOrOpensThePublishedPage)
{
    E* there = Add(u"there", E::kStatusConverted);
    E* missing = Add(u"missing", E::kStatusConverted, false);
    E* published = Add(u"published", E::kStatusOnServer, false);
    Add(u"live", E::kStatusLive, false);
    std::vector<std::u16string> opened;
    win::ui::SetAddressLauncher([&](const std::u16string& address) {
        opened.push_back(address);
        return true;
    });
    Open(0);

    // A recording whose file went: the message, and no player.
    Select({RowOf(missing)});
    window->SendMessage(WM_COMMAND, CVCLRMngmtDlg::IDC_ACTION, 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The file could not be found."});
    EXPECT_TRUE(main.recordingsShown.empty());

    // One on disk: the player (module 36) and the mark; a second View of it opens nothing more.
    Select({RowOf(there)});
    window->SendMessage(WM_COMMAND, CVCLRMngmtDlg::IDM_VIEW, 0);
    ExpectOnlyShown(CVCLRMngmtDlg::kPlayerModule, there, 0);
    EXPECT_EQ(there->m_nPlayer, 1);
    QApplication::processEvents();
    Select({RowOf(there)});
    EXPECT_FALSE(Enabled(CVCLRMngmtDlg::IDC_ACTION)) << "open in the player";
    window->OnBtnAction();
    EXPECT_EQ(main.recordingsShown.size(), 1u);

    // In process: nothing. Uploaded files: the recording's page in the browser.
    Show(1);
    Select({0});
    window->OnBtnAction();
    EXPECT_EQ(main.recordingsShown.size(), 1u);
    EXPECT_TRUE(opened.empty());
    Show(3);
    Select({RowOf(published)});
    window->SendMessage(WM_COMMAND, CVCLRMngmtDlg::IDC_ACTION, 0);
    std::u16string page;
    published->GetEmbedHtml(page);
    EXPECT_EQ(opened, std::vector<std::u16string>{page});
    win::ui::SetAddressLauncher(nullptr);
}

TEST_F(RecordedCallsWnd, UploadOpensTheUploadWindowOrBringsAnOpenOneForward)
{
    E* local = Add(u"local", E::kStatusConverted);
    E* missing = Add(u"missing", E::kStatusConverted, false);
    E* busy = Add(u"busy", E::kStatusConverted);
    TransferWindowSpy uploadWindow;
    main.popupWindows.push_back({busy, uploadWindow.GetSafeHwnd(), false});
    Open(0);
    using W = CVCLRMngmtDlg;
    const struct {
        const char* what;
        E* entry;
        UINT command;
        const char* mode; // the upload window's mode; null: none opened
        std::vector<std::string> boxes;
    } rows[] = {
        {"plain upload", local, W::IDC_NEW, "1", {}},
        {"menu Upload", local, W::IDM_UPLOAD, "1", {}},
        {"YouTube button", local, W::IDC_YOUTUBE, "2", {}},
        {"menu Upload to YouTube", local, W::IDM_UPLOAD_YOUTUBE, "2", {}},
        {"file gone", missing, W::IDC_NEW, nullptr, {"The file could not be found."}},
        {"its upload window open", busy, W::IDC_NEW, nullptr, {}},
        {"to YouTube beside an open upload", busy, W::IDC_YOUTUBE, "2", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        main.recordingsShown.clear();
        dialogs.boxes.clear();
        Select({RowOf(r.entry)});
        window->SendMessage(WM_COMMAND, r.command, 0);
        EXPECT_EQ(BoxTexts(), r.boxes);
        if (!r.mode) {
            EXPECT_TRUE(main.recordingsShown.empty());
            continue;
        }
        ASSERT_EQ(main.recordingsShown.size(), 1u);
        EXPECT_EQ(main.recordingsShown[0].module, W::kUploadModule);
        EXPECT_EQ(main.recordingsShown[0].entry, r.entry);
        EXPECT_EQ(N(main.recordingsShown[0].text), "");
        EXPECT_EQ(N(main.recordingsShown[0].text2), r.mode);
    }
    EXPECT_TRUE(uploadWindow.commands.empty());
    EXPECT_EQ(window->GetPendingAction(), W::kPendingNone);
    EXPECT_FALSE(window->IsDestroyed());
}

TEST_F(RecordedCallsWnd, ACommandClientsUploadNamesItsRecordingOrIsAnsweredWithError25)
{
    Add(u"other", E::kStatusConverted);
    E* wanted = Add(u"wanted", E::kStatusConverted);
    velmo_test::RecordingCmdClient client;
    // As the main window opens it for the client: hidden, to close itself once it is done.
    window = new CVCLRMngmtDlg;
    window->SetClient(&client, CVCLRMngmtDlg::kPendingUpload);
    window->MarkOpenedForClient();
    ASSERT_TRUE(window->CreateModeless());
    QApplication::processEvents();

    window->RequestApiUpload(u"id-nothing", u"for the client");
    EXPECT_EQ(client.errors, std::vector<unsigned>{25});
    EXPECT_TRUE(client.replies.empty());
    EXPECT_TRUE(main.recordingsShown.empty());
    QApplication::processEvents();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->IsDestroyed()) << "an unknown recording gives the error and nothing else";

    window->RequestApiUpload(u"id-wanted", u"for the client");
    ASSERT_EQ(main.recordingsShown.size(), 1u);
    EXPECT_EQ(main.recordingsShown[0].module, CVCLRMngmtDlg::kUploadModule);
    EXPECT_EQ(main.recordingsShown[0].entry, wanted);
    EXPECT_EQ(N(main.recordingsShown[0].text), "for the client");
    EXPECT_EQ(N(main.recordingsShown[0].text2), "0") << "the upload window closes after the client's action";
    EXPECT_EQ(client.replies, (std::vector<std::vector<std::string>>{{"RECORDED", "UPLOADING", "id-wanted"}}));
    EXPECT_EQ(client.errors.size(), 1u);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!window || window->IsDestroyed()) << "the window made for the client closes itself";
}

TEST_F(RecordedCallsWnd, RenameRefusesRecordingsBeingUploaded)
{
    const struct {
        int status;
        int view;
        bool renamed;
    } rows[] = {
        {E::kStatusConverted, 0, true},      {E::kStatusOnServer, 3, true},       {E::kStatusUploading, 2, false},
        {E::kStatusUploadStopped, 2, false}, {E::kStatusUploaded, 2, false},
    };
    Open(0);
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "state " << r.status);
        store->RemoveAll();
        E* e = Add(u"rec", r.status);
        store->OnChanged(0);
        QApplication::processEvents();
        Show(r.view);
        Select({RowOf(e)});
        main.renames.clear();
        dialogs.boxes.clear();
        window->SendMessage(WM_COMMAND, CVCLRMngmtDlg::IDM_RENAME, 0);
        if (r.renamed) {
            ASSERT_EQ(main.renames.size(), 1u);
            EXPECT_EQ(main.renames[0].entry, e);
            EXPECT_EQ(main.renames[0].onServer, r.view == 3);
            EXPECT_EQ(main.renames[0].parent, window->GetSafeHwnd());
            EXPECT_TRUE(dialogs.boxes.empty());
        } else {
            EXPECT_TRUE(main.renames.empty());
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{"One or more of the selected files are currently being "
                                                           "uploaded to the server and cannot be renamed."});
        }
    }
}

TEST_F(RecordedCallsWnd, PauseCancelAndDownloadReachTheRecordingsTransferWindows)
{
    E* uploading = Add(u"uploading", E::kStatusUploading);
    E* published = Add(u"published", E::kStatusOnServer, false);
    TransferWindowSpy uploadWindow;
    main.popupWindows.push_back({uploading, uploadWindow.GetSafeHwnd(), false});
    Open(2);
    Select({RowOf(uploading)});
    window->SendMessage(WM_COMMAND, CVCLRMngmtDlg::IDM_PAUSE, 0);
    EXPECT_EQ(uploadWindow.commands, std::vector<UINT>{9643}) << "the upload window's pause";

    // Cancel of a running upload is its window's to handle: it is asked to close, nothing is asked here.
    window->SendMessage(WM_COMMAND, CVCLRMngmtDlg::IDC_CANCEL_UPLOAD, 0);
    QApplication::processEvents();
    EXPECT_EQ(uploadWindow.closes, 1);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(uploading->m_nStatus, E::kStatusUploading);

    Show(3);
    Select({RowOf(published)});
    window->SendMessage(WM_COMMAND, CVCLRMngmtDlg::IDC_DOWNLOAD, 0);
    ExpectOnlyShown(CVCLRMngmtDlg::kDownloadModule, published, 0);

    // Remove in Uploaded files closes the recording's download window before it asks.
    main.popupWindows.push_back({published, uploadWindow.GetSafeHwnd(), true});
    dialogs.boxAnswer = IDNO;
    window->SendMessage(WM_COMMAND, CVCLRMngmtDlg::IDM_REMOVE_PUBLISHED, 0);
    EXPECT_EQ(main.downloadsClosed, std::vector<E*>{published});
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(N(dialogs.boxes[0].text), "Are you sure you want to delete the selected item from the server?");
    EXPECT_EQ(published->GetOwner(), store) << "No deletes nothing";
}

TEST_F(RecordedCallsWnd, TabGoesFromTheListThroughTheFieldsTheBarAndTheUploadButtons)
{
    Add(u"published", E::kStatusOnServer, false);
    Open(3);
    using W = CVCLRMngmtDlg;
    const auto own = [&](UINT id) -> QWidget* { return &window->GetOwnButton(id); };
    const std::vector<QWidget*> expected = {
        &window->GetList(),      own(W::IDC_COPY_EMBED),  &window->GetEmbedField(), own(W::IDC_COPY_URL),
        &window->GetUrlField(),  &window->GetSelectAll(), own(W::IDC_NEW),          own(W::IDC_EDIT),
        own(W::IDC_DOWNLOAD),    own(W::IDC_YOUTUBE),     own(W::IDC_ACTION),       own(W::IDC_REMOVE),
        own(W::IDC_OPEN_FOLDER), own(W::IDC_PAUSE),       own(W::IDC_RESUME),       own(W::IDC_RETRY),
        own(W::IDC_CANCEL_UPLOAD)};
    // The focus chain from the list, the named controls only, once round.
    std::vector<QWidget*> seen;
    QWidget* w = &window->GetList();
    do {
        if (std::find(expected.begin(), expected.end(), w) != expected.end())
            seen.push_back(w);
        w = w->nextInFocusChain();
    } while (w && w != &window->GetList());
    EXPECT_EQ(seen, expected);
}

// Runs only as the child of the test below, on the X11 platform of the test's own display.
TEST_F(RecordedCallsWnd, DISABLED_CopyChild)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    E* published = Add(u"published", E::kStatusOnServer, false);
    Open(3);
    Select({RowOf(published)});
    const auto copiedBy = [&](UINT button) {
        window->SendMessage(WM_COMMAND, button, 0);
        const testsupport::ToolRun xclip = testsupport::ReadDisplayClipboard();
        EXPECT_EQ(xclip.status, 0) << xclip.err;
        return xclip.out;
    };
    std::u16string page;
    const std::u16string embed = published->GetEmbedHtml(page);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(copiedBy(CVCLRMngmtDlg::IDC_COPY_URL), N(page));
    EXPECT_EQ(copiedBy(CVCLRMngmtDlg::IDC_COPY_EMBED), N(embed));
}

// The Copy buttons of Uploaded files put the field's text on the display's clipboard.
TEST(RecordedCallsWndOnX11, CopyPutsTheAddressAndTheEmbedCodeOnTheClipboard)
{
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("1024x768x24", &error)) << error;
    const testsupport::ToolRun child = testsupport::RunTestOnX11("RecordedCallsWnd.DISABLED_CopyChild");
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}
