// The video messages window over a real video-message store in a home of its own: its views and
// counts, its buttons, what Open, Send and Remove do, its contact menu and its drawing.
#include "history/VODMngmntDlg.h"
#include "history/tests/HistoryWindowEnv.h"

#include "model/VODMgr.h"
#include "platform/win/Text.h"

#include <QCoreApplication>

#include <filesystem>
#include <fstream>

using namespace win::ui;
using hist::CVODMgrEntry;

namespace {

namespace fs = std::filesystem;

class VODWindowTest : public history_tests::HistoryWindowTest<CVODMngmntDlg> {
protected:
    // A message in `state` with the parties, time and flags; its file is written unless `noFile`.
    CVODMgrEntry* Message(const std::u16string& id, int state, CObjPtr<CGUIUsers> parties, ULONGLONG time,
                          DWORD flags = 0, bool noFile = false)
    {
        hist::DynObjPtr<CVODMgrEntry> e = CVODMgrEntry::Create();
        e->m_sId = id;
        e->ChangeState(state);
        e->m_ftTime = time;
        e->m_dwFlags = flags;
        e->m_pUsers = parties;
        e->m_sSubject = u"subject " + id;
        if (!noFile)
            std::ofstream(win::Utf16ToUtf8(e->GetCurrentFilePath(true))) << "flv";
        hist::GetVODMgr()->AddEntry(e.Get(), true);
        return e.Get();
    }
    std::vector<std::u16string> Ids()
    {
        std::vector<std::u16string> out;
        for (int i = 0; i < window->GetList().GetItemCount(); ++i)
            out.push_back(window->GetList().GetEntry(i)->m_sId);
        return out;
    }
    static bool HasFile(const CVODMgrEntry* e, int state)
    {
        return fs::exists(win::Utf16ToUtf8(e->GetFilePath(state, false)));
    }
};

TEST_F(VODWindowTest, ViewsShowTheirStatesAndOnlyReceivedCountsTheUnwatched)
{
    const auto bob = Users({Contact(u"bob@velmo.com")});
    Message(u"r1", CVODMgrEntry::kStateReceived, bob, 10);
    Message(u"r2", CVODMgrEntry::kStateReceived, bob, 30);
    Message(u"w1", CVODMgrEntry::kStateDownloaded, bob, 20);
    Message(u"s1", CVODMgrEntry::kStateSent, bob, 5);
    Message(u"o1", CVODMgrEntry::kStateOutbox, bob, 6);
    Message(u"d1", CVODMgrEntry::kStateDraft, bob, 7);
    Open();
    EXPECT_EQ(window->GetCurrentView(), 0);
    EXPECT_EQ(Ids(), (std::vector<std::u16string>{u"r2", u"w1", u"r1"})) << "received and watched, newest first";
    const std::vector<std::u16string> rows = {u"Received (2)", u"Sent", u"Outbox", u"Draft"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(window->GetSelector().GetRowText(i), rows[i]);
    EXPECT_TRUE(window->GetInfoIcon().isVisible());
    EXPECT_FALSE(window->GetButton(HistoryFrame::IDC_EDIT).isVisible()) << "Send is for the outbox";

    struct Case {
        int view;
        std::u16string id, title;
        bool send, info;
    };
    for (const Case& c : {Case{1, u"s1", u"Sent messages:", false, false}, Case{2, u"o1", u"Outbox messages:", true, false},
                          Case{3, u"d1", u"Draft messages:", false, false}}) {
        SwitchView(c.view);
        EXPECT_EQ(Ids(), std::vector<std::u16string>{c.id}) << c.view;
        EXPECT_EQ(window->GetListTitle().GetWindowText(), c.title);
        EXPECT_EQ(window->GetButton(HistoryFrame::IDC_EDIT).isVisible(), c.send) << c.view;
        EXPECT_EQ(window->GetInfoIcon().isVisible(), c.info) << c.view;
    }
    // The count follows the store whatever the view.
    Message(u"r3", CVODMgrEntry::kStateReceived, bob, 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->GetSelector().GetRowText(0), u"Received (3)");
}

TEST_F(VODWindowTest, InUseAndRecipientlessMessagesTurnTheirButtonsOff)
{
    const auto bob = Users({Contact(u"bob@velmo.com")});
    CVODMgrEntry* busy = Message(u"o1", CVODMgrEntry::kStateOutbox, bob, 3);
    busy->SetInUse(true);
    Message(u"o2", CVODMgrEntry::kStateOutbox, CObjPtr<CGUIUsers>(new CGUIUsers), 2);
    Message(u"o3", CVODMgrEntry::kStateOutbox, bob, 1);
    Open();
    SwitchView(2);
    ASSERT_EQ(Ids(), (std::vector<std::u16string>{u"o1", u"o2", u"o3"}));
    struct Case {
        std::initializer_list<int> rows;
        bool open, send, remove;
    };
    const Case cases[] = {
        {{0}, false, false, false}, // in use
        {{1}, true, false, true},   // no recipients
        {{2}, true, true, true},
        {{1, 2}, false, false, true}, // two rows
    };
    for (const Case& c : cases) {
        SelectRows(c.rows);
        EXPECT_EQ(Enabled(HistoryFrame::IDC_ACTION), c.open) << *c.rows.begin();
        EXPECT_EQ(Enabled(HistoryFrame::IDC_EDIT), c.send) << *c.rows.begin();
        EXPECT_EQ(Enabled(HistoryFrame::IDC_REMOVE), c.remove) << *c.rows.begin();
    }
    busy->SetInUse(false); // an in-use message holds its store
}

TEST_F(VODWindowTest, OpenPlaysAFileThatIsHereDownloadsAnUnwatchedOneAndReportsAMissingOne)
{
    const auto bob = Users({Contact(u"bob@velmo.com")});
    Message(u"here", CVODMgrEntry::kStateDownloaded, bob, 30);
    Message(u"new", CVODMgrEntry::kStateReceived, bob, 20, 0, true);
    Message(u"gone", CVODMgrEntry::kStateDownloaded, bob, 10, 0, true);
    Open();
    ASSERT_EQ(Ids(), (std::vector<std::u16string>{u"here", u"new", u"gone"}));
    Window shownWindow;
    host.videoMessageWindow = &shownWindow;
    for (int row : {0, 1, 2}) {
        SelectRows({row});
        window->OnBtnAction();
    }
    EXPECT_EQ(host.videoMessageModules, (std::vector<int>{2, 16}));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Record & send video message");
    EXPECT_EQ(boxes.boxes[0].text, u"The file could not be found");

    // No window came up for it: the message is free again and the rows are repainted.
    CVODMgrEntry* here = window->GetList().GetEntry(0);
    host.videoMessageWindow = nullptr;
    host.onShowVideoMessage = [](CVODMgrEntry* m) { m->SetInUse(true); };
    SelectRows({0});
    window->OnBtnAction();
    EXPECT_FALSE(here->IsInUse());
}

TEST_F(VODWindowTest, SendRefusesAnAudioOnlyMessageToYouTubeAndSendsAnyOther)
{
    const auto youTube = Users({Contact(u"YOUTUBE:channel")});
    const auto bob = Users({Contact(u"bob@velmo.com")});
    CVODMgrEntry* audio = Message(u"a", CVODMgrEntry::kStateOutbox, youTube, 2, CVODMgrEntry::kFlagAudioOnly);
    CVODMgrEntry* video = Message(u"v", CVODMgrEntry::kStateOutbox, bob, 1, CVODMgrEntry::kFlagAudioOnly);
    Open();
    SwitchView(2);
    SelectRows({0});
    window->OnBtnEdit();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"You can only upload video files to YouTube. Please remove YouTube from your list or "
                                   u"record a new message using a webcam.");
    EXPECT_TRUE(host.videoMessageModules.empty());
    EXPECT_FALSE(audio->IsInUse());
    SelectRows({1});
    window->OnBtnEdit();
    EXPECT_EQ(host.videoMessageModules, std::vector<int>{6});
    EXPECT_TRUE(video->IsInUse());
    QCoreApplication::processEvents();
    SelectRows({1});
    EXPECT_FALSE(Enabled(HistoryFrame::IDC_EDIT)) << "a message being sent cannot be sent again";
    video->SetInUse(false); // the send window's part when it ends
}

TEST_F(VODWindowTest, RemoveAsksThenDeletesMessagesAndFilesButNothingOutsideTheStateFolder)
{
    CObjPtr<CGUIUser> buddy = Contact(u"BUDDY:velmo");
    buddy->m_bHasVideoMessage = 1;
    CVODMgrEntry* fromBuddy = Message(u"b1", CVODMgrEntry::kStateReceived, Users({buddy}), 30);
    CVODMgrEntry* watched = Message(u"w1", CVODMgrEntry::kStateDownloaded, Users({Contact(u"bob@velmo.com")}), 20);
    // An id from an older history file that climbs out of its folder.
    CVODMgrEntry* escaping = Message(u"../outside.flv", CVODMgrEntry::kStateDownloaded,
                                     Users({Contact(u"bob@velmo.com")}), 10);
    const std::string outside = win::Utf16ToUtf8(escaping->GetCurrentFilePath(false));
    ASSERT_TRUE(fs::exists(outside));
    const std::string buddyFile = win::Utf16ToUtf8(fromBuddy->GetCurrentFilePath(false)),
                      watchedFile = win::Utf16ToUtf8(watched->GetCurrentFilePath(false));
    Open();
    ASSERT_EQ(Ids().size(), 3u);

    // No: nothing goes. The question counts the rows and focuses No.
    boxes.boxAnswer = IDNO;
    SelectRows({0, 1, 2});
    window->OnBtnRemove();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Video messages");
    EXPECT_EQ(boxes.boxes[0].text, u"Are you sure want to delete the selected items?");
    EXPECT_EQ(boxes.boxes[0].defaultButton, 2);
    EXPECT_EQ(Ids().size(), 3u);

    boxes.boxAnswer = IDYES;
    window->OnBtnRemove();
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(hist::GetVODMgr()->GetCount(), 0);
    EXPECT_FALSE(fs::exists(buddyFile));
    EXPECT_FALSE(fs::exists(watchedFile));
    EXPECT_TRUE(fs::exists(outside)) << "a stored id never names a file outside its folder";
    EXPECT_EQ(buddy->m_bHasVideoMessage, 0);
    EXPECT_EQ(host.contactPaneRefreshes, 1);
}

TEST_F(VODWindowTest, TheContactMenuFitsTheParties)
{
    const auto bob = Contact(u"bob@velmo.com"), carol = Contact(u"carol@velmo.com");
    Message(u"m1", CVODMgrEntry::kStateSent, Users({bob}), 50);
    Message(u"m2", CVODMgrEntry::kStateSent, Users({bob, carol}), 40);
    Message(u"m3", CVODMgrEntry::kStateSent, Users({Contact(u"EMAIL:dave@example.com")}), 30);
    Message(u"m4", CVODMgrEntry::kStateSent, Users({Contact(u"MOBILE:0:bob:555")}), 20);
    Message(u"m5", CVODMgrEntry::kStateSent, Users({Contact(u"YOUTUBE:channel")}), 10);
    Open();
    SwitchView(1);
    ASSERT_EQ(Ids(), (std::vector<std::u16string>{u"m1", u"m2", u"m3", u"m4", u"m5"}));
    struct Case {
        std::initializer_list<int> rows;
        int menu; // 0: none
        size_t targets;
    };
    const Case cases[] = {
        {{0}, 2104, 1}, {{1}, 2105, 2}, {{0, 1}, 2105, 2}, {{2}, 0, 0}, {{0, 3}, 0, 0}, {{4}, 0, 1},
    };
    for (const Case& c : cases) {
        host.popups.clear();
        host.targetUsers.clear();
        SelectRows(c.rows);
        window->OnItemRightClick();
        EXPECT_EQ(host.popups.empty() ? 0 : static_cast<int>(host.popups[0].menuId), c.menu) << *c.rows.begin();
        EXPECT_EQ(host.targetUsers.size(), c.targets ? 1u : 0u);
        if (!host.popups.empty()) {
            EXPECT_EQ(host.popups[0].source, window->GetSafeHwnd()) << "the window is the menu's owner";
            EXPECT_EQ(host.targetUsers[0].first, 10);
        }
    }
}

TEST_F(VODWindowTest, RowsSortByTheirColumnsRules)
{
    const auto ann = Contact(u"ann@velmo.com"), bob = Contact(u"bob@velmo.com");
    ann->SetDisplayName(u"Ann");
    bob->SetDisplayName(u"bob");
    auto make = [](ULONGLONG time, CObjPtr<CGUIUsers> users) {
        hist::DynObjPtr<CVODMgrEntry> e = CVODMgrEntry::Create();
        e->m_ftTime = time;
        e->m_pUsers = users;
        return e;
    };
    struct Case {
        const char* what;
        hist::DynObjPtr<CVODMgrEntry> a, b;
        int expected; // with direction 1
    };
    const Case cases[] = {
        {"one party before several", make(1, Users({bob})), make(1, Users({ann, bob})), -1},
        {"names without case", make(1, Users({ann})), make(1, Users({bob})), 1},
        {"a prefix list first", make(1, Users({ann, bob})), make(1, Users({ann, bob, Contact(u"c@velmo.com")})), 1},
        {"equal lists by time", make(1, Users({ann})), make(2, Users({ann})), 1},
        {"no parties: equal", make(1, Users({})), make(2, Users({ann})), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVODMngmntListCtrl::Compare(*c.a.Get(), *c.b.Get(), 1, 1), c.expected) << c.what;
        EXPECT_EQ(CVODMngmntListCtrl::Compare(*c.a.Get(), *c.b.Get(), 1, -1), -c.expected) << c.what;
    }
}

TEST_F(VODWindowTest, TheStatusIconShowsAudioMailAndUnwatchedMarks)
{
    struct Case {
        int state;
        DWORD flags;
        int frame;
    };
    const Case cases[] = {
        {CVODMgrEntry::kStateDownloaded, 0, 0},
        {CVODMgrEntry::kStateDownloaded, CVODMgrEntry::kFlagAudioOnly, 1},
        {CVODMgrEntry::kStateReceived, 0, 2},
        {CVODMgrEntry::kStateReceived, CVODMgrEntry::kFlagAudioOnly, 3},
        {CVODMgrEntry::kStateSent, CVODMgrEntry::kFlagAllByEmail, 4},
        {CVODMgrEntry::kStateReceived, CVODMgrEntry::kFlagEmailOnly | CVODMgrEntry::kFlagAudioOnly, 5},
    };
    for (const Case& c : cases) {
        hist::DynObjPtr<CVODMgrEntry> e = CVODMgrEntry::Create();
        e->ChangeState(c.state);
        e->m_dwFlags = c.flags;
        EXPECT_EQ(CVODMngmntListCtrl::StatusFrame(*e.Get()), c.frame) << c.state << " " << c.flags;
    }
    // Drawn: the received row shows frame 2 of the strip, in bold type; an in-use one in grey.
    Message(u"r1", CVODMgrEntry::kStateReceived, Users({Contact(u"bob@velmo.com")}), 10);
    Open();
    const QImage shot = window->GetList().grab().toImage();
    RECT cell{};
    window->GetList().GetItemRect(0, &cell, LVIR_LABEL);
    BitmapCore strip;
    ASSERT_TRUE(strip.LoadPngResource(nullptr, CVODMngmntListCtrl::kStatusStrip));
    const QImage picture = strip.GetImage();
    // The middle of cell 2 of the strip, drawn at (left + 4, top + 3).
    const QColor want = picture.pixelColor(2 * 36 + 18, 16);
    EXPECT_EQ(shot.pixelColor(cell.left + 4 + 18, cell.top + 3 + 16), want);
}

TEST_F(VODWindowTest, ClosingClearsTheNewMarksAndTellsTheMainWindow)
{
    Message(u"r1", CVODMgrEntry::kStateReceived, Users({Contact(u"bob@velmo.com")}), 10,
            CVODMgrEntry::kFlagNew);
    ASSERT_EQ(hist::GetVODMgr()->GetNewCount(), 1);
    Open();
    window->DestroyWindow();
    EXPECT_EQ(hist::GetVODMgr()->GetNewCount(), 0);
    ASSERT_FALSE(host.moduleClosings.empty());
    EXPECT_EQ(host.moduleClosings.back().first, 10);
}

} // namespace

namespace {

TEST_F(VODWindowTest, UnwatchedRowsAreBoldInUseRowsGreyAndTheReceivedViewHasItsInformationBox)
{
    const auto bob = Users({Contact(u"bob@velmo.com")});
    CVODMgrEntry* unwatched = Message(u"u", CVODMgrEntry::kStateReceived, bob, 30);
    CVODMgrEntry* watched = Message(u"w", CVODMgrEntry::kStateDownloaded, bob, 20);
    CVODMgrEntry* busy = Message(u"b", CVODMgrEntry::kStateDownloaded, bob, 10);
    unwatched->m_sSubject = watched->m_sSubject = busy->m_sSubject = u"Hello there";
    busy->SetInUse(true);
    Open();
    ASSERT_EQ(Ids(), (std::vector<std::u16string>{u"u", u"w", u"b"}));
    SelectRows({});
    auto& list = window->GetList();
    const QImage rows = list.grab().toImage();
    auto subject = [&](int row) {
        RECT cell{};
        list.GetSubItemRect(row, 3, &cell);
        return history_tests::InkIn(rows, cell);
    };
    EXPECT_GT(subject(0).dark, subject(1).dark) << "bold type inks more";
    EXPECT_GT(subject(1).dark, 0);
    EXPECT_EQ(subject(2).dark, 0) << "a message in use is drawn grey";

    // The box below the list, in the Received view only.
    const RECT w = window->GetBodyInWindow();
    const QPoint inBox(w.left + 600, w.top + 395);
    const QColor boxFill = history_tests::FromColorRef(CVODMngmntDlg::kInfoBack);
    const QImage shown = window->grab().toImage();
    EXPECT_EQ(shown.pixelColor(inBox), boxFill);
    // The settings link has the size of its text and is drawn in its colour.
    const RECT link = window->GetLinkRect();
    ASSERT_GT(link.right - link.left, 40);
    ASSERT_GT(link.bottom - link.top, 8);
    int linkInk = 0;
    for (int y = link.top; y < link.bottom; ++y)
        for (int x = link.left; x < link.right; ++x) {
            const QColor c = shown.pixelColor(x, y);
            linkInk += c.blue() > c.red() + 60 && c.blue() > 120;
        }
    EXPECT_GT(linkInk, 20) << "the link text is drawn";
    SwitchView(1);
    EXPECT_NE(window->grab().toImage().pixelColor(inBox), boxFill);
    busy->SetInUse(false);
}

} // namespace
