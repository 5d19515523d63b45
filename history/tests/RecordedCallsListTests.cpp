// The recorded calls list on a real list window under the offscreen platform, over the process's
// recorded-calls store filled with entries of every state.
#include "history/VCLRListCtrl.h"

#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "model/PhoneNumber.h"
#include "model/VCLRMgr.h"
#include "platform/ui/Messages.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "testing/TestText.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using hist::CVCLRMgr;
using hist::CVCLRMgrEntry;
using namespace win::ui;

namespace {

// The list's parent: counts the server-list requests the list sends.
class ListParent : public Window {
public:
    int requests = 0;
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
    {
        if (message == WM_STATESTATIC_CLICK) {
            ++requests;
            EXPECT_EQ(w, 0u);
            return 0;
        }
        return Window::WindowProc(message, w, l);
    }
};

// The list with the rows it repainted on its own.
class ProbeCallsList : public CVCLRListCtrl {
public:
    std::vector<int> redrawn;

protected:
    void RedrawRow(int row) override
    {
        redrawn.push_back(row);
        CVCLRListCtrl::RedrawRow(row);
    }
};

using velmo_test::N;

class RecordedCallsList : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProcessGuiLoop(&m_loop);
        me = GetSignedInUser();
        me->SetJid(u"me@velmo.test");
        GetUserDirectory().RemoveAll();
        store = hist::GetVCLRMgr();
        store->m_bNeedsServerRefresh = false;
        parent.resize(600, 400);
        list = std::make_unique<ProbeCallsList>();
        ASSERT_TRUE(list->Create(&parent, RECT{0, 0, 560, 300}, 9044));
        parent.show();
    }
    void TearDown() override
    {
        list.reset();
        store->RemoveAll();
        CVCLRMgr::ReleaseHistoryMgr();
        EXPECT_FALSE(CVCLRMgr::HasInstance());
        GetUserDirectory().RemoveAll();
        me->Clear();
        me->SetJid(u"");
        SetProcessGuiLoop(nullptr);
    }
    CVCLRMgrEntry* Add(const char16_t* name, int status, ULONGLONG time, DWORD duration, const char16_t* title = u"")
    {
        CVCLRMgrEntry* e = store->AddEntry();
        e->m_sName = name;
        e->m_nStatus = status;
        e->m_ftTime = time;
        e->m_nDuration = duration;
        e->m_sTitle = title;
        return e;
    }
    void Show(int view)
    {
        list->SetCurrentView(view);
        list->RebuildForView();
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < list->GetItemCount(); ++i)
            out.push_back(N(list->GetShownName(list->GetEntry(i))));
        return out;
    }
    static CObjPtr<CGUIUser> User(const std::u16string& address)
    {
        int created = 0;
        return GetOrCreateUser(address, created, true);
    }
    static void AddUser(CVCLRMgrEntry* e, const CObjPtr<CGUIUser>& user)
    {
        if (!e->m_pUsers)
            e->m_pUsers = new CGUIUsers;
        e->m_pUsers->SetAt(user->GetUserName(), user);
    }

    QtLoop m_loop;
    CObjPtr<CGUIUser> me;
    CVCLRMgr* store = nullptr;
    ListParent parent;
    std::unique_ptr<ProbeCallsList> list;
};

} // namespace

TEST_F(RecordedCallsList, EachStateShowsInItsViewsWithItsPicture)
{
    // One entry of every state, each with a local file name: the views and the pictures per view.
    const struct {
        int status;
        std::vector<int> views;
        std::vector<int> images; // per view 0-3
    } rows[] = {
        {CVCLRMgrEntry::kStatusConverted, {0}, {0, 0, 0, 0}},
        {CVCLRMgrEntry::kStatusFailed, {1}, {2, 2, 2, 2}},
        {CVCLRMgrEntry::kStatusLive, {1}, {1, 1, 1, 1}},
        {CVCLRMgrEntry::kStatusOnServer, {0, 3}, {3, 3, 3, 3}},
        {CVCLRMgrEntry::kStatusDownloading, {0, 3}, {3, 3, 3, 3}},
        {CVCLRMgrEntry::kStatusUploading, {0, 2}, {0, 0, 4, 0}},
        {CVCLRMgrEntry::kStatusUploadStopped, {0, 2}, {0, 0, 6, 0}},
        {CVCLRMgrEntry::kStatusUploaded, {0, 2}, {0, 0, 5, 0}}, // a paused upload
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.status);
        CVCLRMgrEntry* e = Add(u"rec", r.status, 1, 1);
        for (int view = 0; view < 4; ++view) {
            const bool in = std::find(r.views.begin(), r.views.end(), view) != r.views.end();
            EXPECT_EQ(CVCLRListCtrl::IsInView(e, view), in) << "view " << view;
            list->SetCurrentView(view);
            EXPECT_EQ(list->GetStateImageIndex(e), r.images[view]) << "view " << view;
        }
        store->RemoveEntry(e);
    }
    // Without a local file a published recording is only in Uploaded files.
    CVCLRMgrEntry* remote = Add(u"", CVCLRMgrEntry::kStatusOnServer, 1, 1, u"On the server");
    EXPECT_FALSE(CVCLRListCtrl::IsInView(remote, 0));
    EXPECT_TRUE(CVCLRListCtrl::IsInView(remote, 3));
}

TEST_F(RecordedCallsList, ANewViewSortsByDateNewestFirstAndARefillKeepsTheUsersColumn)
{
    Add(u"bravo", CVCLRMgrEntry::kStatusConverted, 200, 30);
    Add(u"alpha", CVCLRMgrEntry::kStatusOnServer, 100, 60, u"Zulu on server");
    Add(u"charlie", CVCLRMgrEntry::kStatusOnServer, 300, 30, u"Yankee on server");
    Show(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"charlie", "bravo", "alpha"}));
    EXPECT_EQ(list->GetSortColumn(), 2);

    // The user sorts by name: A to Z first.
    list->SortByColumn(1, false);
    EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "bravo", "charlie"}));
    // A refill of the same view keeps that order.
    Add(u"aardvark", CVCLRMgrEntry::kStatusConverted, 50, 10);
    store->OnChanged(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"aardvark", "alpha", "bravo", "charlie"}));

    // Uploaded files: the server's names, sorted by date again.
    Show(3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Yankee on server", "Zulu on server"}));
    EXPECT_EQ(list->GetSortColumn(), 2);
    EXPECT_EQ(list->GetSortDirection(), 1);
}

TEST_F(RecordedCallsList, EveryColumnSortsAndEqualDurationsFallBackOnTheDate)
{
    CObjPtr<CGUIUser> zed = User(u"zed@velmo.test"), amy = User(u"amy@velmo.test"), bea = User(u"Bea@velmo.test");
    AddUser(Add(u"b", CVCLRMgrEntry::kStatusConverted, 300, 20), zed);
    AddUser(Add(u"C", CVCLRMgrEntry::kStatusOnServer, 100, 20), amy);
    AddUser(Add(u"a", CVCLRMgrEntry::kStatusConverted, 200, 90), bea);
    Show(0);
    // The first click on a header: the column's default direction; the second reverses it.
    const struct {
        int column;
        std::vector<std::string> first, second;
    } columns[] = {
        {1, {"a", "b", "C"}, {"C", "b", "a"}},
        {2, {"b", "a", "C"}, {"C", "a", "b"}},
        // 20 s twice: the shorter first and, under the same direction's date order, the older first.
        {3, {"C", "b", "a"}, {"a", "b", "C"}},
        {4, {"b", "a", "C"}, {"C", "a", "b"}}, // participants without regard to case

    };
    for (const auto& c : columns) {
        SCOPED_TRACE(c.column);
        list->SortByColumn(c.column == 2 ? 1 : 2, false); // another column first, so the click starts afresh
        list->SortByColumn(c.column, false);
        EXPECT_EQ(Names(), c.first);
        list->SortByColumn(c.column, false);
        EXPECT_EQ(Names(), c.second);
    }
    // The state column orders by picture index, highest first by default: the published one (3) first.
    list->SortByColumn(1, false);
    list->SortByColumn(0, false);
    EXPECT_EQ(Names().front(), "C");
    list->SortByColumn(0, false);
    EXPECT_EQ(Names().back(), "C");
}

TEST_F(RecordedCallsList, ParticipantsTextsNamePhoneEntriesByOwnerKindAndNumber)
{
    CObjPtr<CGUIUser> bob = User(u"bob@velmo.test");
    bob->m_sRosterName = u"Bobby";
    bob->m_sMobilePhone = u"4915112345678";
    bob->m_sHomePhone = u"4930123456";
    CObjPtr<CGUIUser> bobMobile = User(CGUIUser::MakePhoneEntryJid(u"MOBILE:", 0, u"me", u"bob"));
    CObjPtr<CGUIUser> bobHome = User(CGUIUser::MakePhoneEntryJid(u"MOBILE:", 1, u"me", u"bob"));
    CObjPtr<CGUIUser> orphan = User(CGUIUser::MakePhoneEntryJid(u"MOBILE:", 0, u"me", u"nobody"));
    CObjPtr<CGUIUser> dialled = User(u"4971112345@phone");
    CObjPtr<CGUIUser> carol = User(u"carol@velmo.test");
    auto formatted = [](const std::u16string& n) {
        std::u16string t;
        FormatPhoneNumber(n, t);
        return N(t);
    };
    const std::string number = formatted(dialled->GetGuiName());
    const std::string mobile = formatted(u"4915112345678"), home = formatted(u"4930123456");

    const struct {
        std::vector<CObjPtr<CGUIUser>> users;
        std::string text, tip;
    } rows[] = {
        {{}, "", ""},
        {{carol}, "carol", "carol"},
        {{dialled}, number, number},
        {{bobMobile}, "Bobby (mobile phone)", "Bobby\n(mobile phone)\n" + mobile},
        {{orphan}, formatted(orphan->GetGuiName()), ""},
        {{carol, bobHome, dialled, orphan},
         "carol; Bobby (home phone); " + number + "; " + formatted(orphan->GetGuiName()),
         "carol\r\nBobby (home phone) " + home + "\r\n" + number + "\r\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        CVCLRMgrEntry* e = Add(u"rec", CVCLRMgrEntry::kStatusConverted, 1, 1);
        for (const auto& u : r.users)
            AddUser(e, u);
        EXPECT_EQ(N(CVCLRListCtrl::BuildParticipantsText(e)), r.text);
        EXPECT_EQ(N(CVCLRListCtrl::BuildParticipantsToolTip(e)), r.tip);
        store->RemoveEntry(e);
    }
}

TEST_F(RecordedCallsList, AContactChangeRepaintsOnlyTheFirstRowWithThatContact)
{
    CObjPtr<CGUIUser> dave = User(u"dave@velmo.test");
    AddUser(Add(u"first", CVCLRMgrEntry::kStatusConverted, 300, 1), dave);
    AddUser(Add(u"second", CVCLRMgrEntry::kStatusConverted, 200, 1), dave);
    Show(0);
    QCoreApplication::processEvents();
    // A change of the contact repaints the first row that shows it, and no other.
    list->redrawn.clear();
    dave->Notify(CObjPtr<CEvtUserChange>(new CEvtUserChange(USER_CHANGE_NAME)).Get());
    EXPECT_EQ(list->redrawn, std::vector<int>{0});
    // Another kind of event repaints nothing.
    dave->Notify(CObjPtr<CEvtBase>(new CEvtBase).Get());
    EXPECT_EQ(list->redrawn, std::vector<int>{0});
    // Rows going let go of their contacts.
    list->Detach();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_FALSE(list->IsLinked());
}

TEST_F(RecordedCallsList, AStaleEmptyStoreAsksForTheServerListOnceAndShowsNoRows)
{
    store->m_bNeedsServerRefresh = true;
    Show(3);
    EXPECT_EQ(parent.requests, 1);
    EXPECT_FALSE(store->m_bNeedsServerRefresh);
    EXPECT_EQ(list->GetItemCount(), 0);
    store->OnChanged(0);
    Show(0);
    EXPECT_EQ(parent.requests, 1);
    EXPECT_TRUE(list->IsLinked());
}
