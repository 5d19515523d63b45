// The call history window over a real call-history store in a home of its own: the missed-call
// marks as the user moves between the views, calling a party back, removing calls, the contact menu,
// the columns, texts and order of the rows.
#include "history/VCMngmntDlg.h"
#include "history/tests/HistoryWindowEnv.h"

#include "model/VCMgr.h"
#include "platform/win/Text.h"

#include <QCoreApplication>
#include <QTest>

using namespace win::ui;
using hist::CVCMgrEntry;

namespace {

constexpr ULONGLONG kMinute = 60ull * 10000000ull;
constexpr ULONGLONG kStart = 133000000000000000ull;

// Counts what the store tells its listeners.
class StoreListener : public hist::CHistoryMgr<hist::CVCMgr>::Events {
public:
    StoreListener() { Attach(); }
    ~StoreListener() { Detach(); }
    void OnHistoryChanged(int flag) override { ++(flag ? repaints : refills); }
    int repaints = 0, refills = 0;
};

class VCWindowTest : public history_tests::HistoryWindowTest<CVCMngmntDlg> {
protected:
    // A call of `kind` with the parties, started `minutes` after kStart and lasting `length` minutes
    // (0: never connected); a missed call carries both marks as the store records it.
    CVCMgrEntry* Call(int kind, CObjPtr<CGUIUsers> parties, ULONGLONG minutes, ULONGLONG length = 0)
    {
        hist::DynObjPtr<CVCMgrEntry> e(new CVCMgrEntry);
        static int serial = 0;
        e->m_pszId = win::Utf8ToUtf16("call" + std::to_string(++serial));
        e->SetKind(kind);
        e->m_ftStart = kStart + minutes * kMinute;
        e->m_ftEnd = length ? e->m_ftStart + length * kMinute : 0;
        if (kind == CVCMgrEntry::kKindMissed)
            e->m_dwFlags = CVCMgrEntry::kFlagNewMissed | CVCMgrEntry::kFlagNewMissedInHistory;
        e->m_pUsers = parties;
        hist::GetVCMgr()->AddEntry(e.Get(), true);
        return e.Get();
    }
    int BoldRows()
    {
        int bold = 0;
        for (int i = 0; i < window->GetList().GetItemCount(); ++i)
            bold += (window->GetList().GetEntry(i)->m_dwFlags & CVCMgrEntry::kFlagNewMissedInHistory) ? 1 : 0;
        return bold;
    }
    std::vector<ULONGLONG> Starts()
    {
        std::vector<ULONGLONG> out;
        for (int i = 0; i < window->GetList().GetItemCount(); ++i)
            out.push_back((window->GetList().GetEntry(i)->m_ftStart - kStart) / kMinute);
        return out;
    }
};

TEST_F(VCWindowTest, MissedCallsStayBoldUntilTheUserLeavesTheViewsThatShowThem)
{
    const auto bob = Users({Contact(u"bob@velmo.com")});
    Call(CVCMgrEntry::kKindMissed, bob, 1);
    Call(CVCMgrEntry::kKindMissed, bob, 2);
    Call(CVCMgrEntry::kKindIncoming, bob, 3, 5);
    ASSERT_EQ(hist::GetVCMgr()->GetNewMissed(), 2);
    StoreListener listener;

    Open();
    EXPECT_EQ(window->GetCurrentView(), 3) << "the window opens on the missed calls";
    EXPECT_EQ(hist::GetVCMgr()->GetNewMissed(), 0) << "seen at once";
    EXPECT_EQ(BoldRows(), 2);
    EXPECT_TRUE(window->AreMarksPending());
    const std::vector<std::u16string> rows = {u"All (3)", u"Incoming (1)", u"Outgoing", u"Missed (2)"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(window->GetSelector().GetRowText(i), rows[i]);

    // Between All and Missed both marks go without a refill; the listeners hear one repaint.
    listener.repaints = listener.refills = 0;
    SwitchView(0);
    EXPECT_EQ(listener.repaints, 1);
    EXPECT_EQ(listener.refills, 0);
    EXPECT_FALSE(window->AreMarksPending());
    EXPECT_EQ(BoldRows(), 0);
    EXPECT_EQ(window->GetList().GetItemCount(), 3);
}

TEST_F(VCWindowTest, LeavingForIncomingTakesTheBoldAwayAndClosingTakesTheRest)
{
    const auto bob = Users({Contact(u"bob@velmo.com")});
    CVCMgrEntry* missed = Call(CVCMgrEntry::kKindMissed, bob, 1);
    Open();
    ASSERT_TRUE(window->AreMarksPending());
    SwitchView(1);
    EXPECT_FALSE(missed->m_dwFlags & CVCMgrEntry::kFlagNewMissedInHistory);
    EXPECT_EQ(window->GetNoItemsLabel().GetWindowText(), u"No incoming calls.");

    // A new missed call while the window is open: back to Missed, then closing.
    CVCMgrEntry* later = Call(CVCMgrEntry::kKindMissed, bob, 2);
    SwitchView(3);
    EXPECT_TRUE(later->m_dwFlags & CVCMgrEntry::kFlagNewMissedInHistory) << "still bold while looked at";
    window->DestroyWindow();
    EXPECT_EQ(later->m_dwFlags, 0u);
    ASSERT_FALSE(host.moduleClosings.empty());
    EXPECT_EQ(host.moduleClosings.back().first, 11);
}

TEST_F(VCWindowTest, TheMissedViewHasNoDurationAndDurationsAreNotCapped)
{
    const auto bob = Users({Contact(u"bob@velmo.com")});
    Call(CVCMgrEntry::kKindMissed, bob, 1);
    CVCMgrEntry* longCall = Call(CVCMgrEntry::kKindOutgoing, bob, 2, 75);
    CVCMgrEntry* unanswered = Call(CVCMgrEntry::kKindOutgoing, bob, 3);
    Open();
    EXPECT_EQ(window->GetList().GetColumnCount(), 3);
    SwitchView(2);
    ASSERT_EQ(window->GetList().GetColumnCount(), 4);
    EXPECT_EQ(longCall->GetDurationText(), u"75:00");
    EXPECT_EQ(unanswered->GetDurationText(), u"00:00");
    EXPECT_EQ(window->GetListTitle().GetWindowText(), u"Outgoing calls:");
}

TEST_F(VCWindowTest, CallBackIsOfferedForOneReachableParty)
{
    const auto online = Contact(u"ann@velmo.com", PRESENCE_ONLINE), offline = Contact(u"bob@velmo.com");
    const auto pushable = Contact(u"carol@velmo.com");
    pushable->m_bOnMobilePushable = 1;
    host.xmppConnected = true;
    Call(CVCMgrEntry::kKindIncoming, Users({online}), 6, 1);
    Call(CVCMgrEntry::kKindIncoming, Users({offline}), 5, 1);
    Call(CVCMgrEntry::kKindIncoming, Users({pushable}), 4, 1);
    Call(CVCMgrEntry::kKindIncoming, Users({Contact(u"5551234@phone")}), 3, 1);
    Call(CVCMgrEntry::kKindIncoming, Users({online, offline}), 2, 1);
    Call(CVCMgrEntry::kKindIncoming, Users({}), 1, 1);
    Open();
    SwitchView(1);
    ASSERT_EQ(Starts(), (std::vector<ULONGLONG>{6, 5, 4, 3, 2, 1}));
    struct Case {
        std::initializer_list<int> rows;
        bool action;
    };
    const Case cases[] = {{{0}, true}, {{1}, false}, {{2}, true}, {{3}, true}, {{4}, false}, {{5}, true}, {{0, 2}, false}};
    for (const Case& c : cases) {
        SelectRows(c.rows);
        EXPECT_EQ(Enabled(HistoryFrame::IDC_ACTION), c.action) << *c.rows.begin() << " of " << c.rows.size();
    }
}

TEST_F(VCWindowTest, CallBackReachesEachKindOfPartyItsOwnWay)
{
    const auto bob = Contact(u"bob@velmo.com", PRESENCE_ONLINE);
    bob->SetDisplayName(u"Bob");
    {
        CriticalSectionLock lock(bob->GetCardLock());
        bob->m_sHomePhone = u"4420123";
    }
    const auto numbered = Contact(u"5551234@phone");
    numbered->SetDisplayName(u"Plumber");
    {
        CriticalSectionLock lock(numbered->GetCardLock());
        numbered->m_sMobilePhone = u"15551234";
    }
    const auto bare = Contact(u"5559876@phone");
    bare->SetDisplayName(u"5559876");
    const auto bobsHome = Contact(u"MOBILE:1:alice:bob");
    const auto orphan = Contact(u"MOBILE:0:alice:gone@velmo.com");
    const auto applet = Contact(u"APPLET:7:Visitor");
    const auto away = Contact(u"dave@velmo.com");
    away->SetDisplayName(u"Dave");
    const auto facebook = Contact(u"123456@" + GetSocialChatDomain());
    Call(CVCMgrEntry::kKindIncoming, Users({bob}), 9, 1);
    Call(CVCMgrEntry::kKindIncoming, Users({numbered}), 8, 1);
    Call(CVCMgrEntry::kKindIncoming, Users({bare}), 7, 1);
    Call(CVCMgrEntry::kKindIncoming, Users({bobsHome}), 6, 1);
    Call(CVCMgrEntry::kKindIncoming, Users({orphan}), 5, 1);
    Call(CVCMgrEntry::kKindIncoming, Users({applet}), 4, 1);
    Call(CVCMgrEntry::kKindIncoming, Users({away}), 3, 1);
    Call(CVCMgrEntry::kKindIncoming, Users({facebook}), 2, 1);
    Open();
    SwitchView(1);
    ASSERT_EQ(window->GetList().GetItemCount(), 8);
    auto run = [&](int row) {
        SelectRows({row});
        window->OnBtnAction();
    };

    run(0);
    ASSERT_EQ(host.targetUsers.size(), 1u);
    EXPECT_EQ(host.targetUsers[0].first, 11);
    EXPECT_EQ(host.rowActions, std::vector<std::u16string>{u"call"});
    EXPECT_NE(host.targetUsers[0].second, window->GetList().GetEntry(0)->m_pUsers.Get()) << "a copy of the parties";

    run(1);
    run(2);
    ASSERT_EQ(host.callPhoneNumber.size(), 2u);
    EXPECT_EQ(host.callPhoneNumber[0].name, u"Plumber");
    EXPECT_EQ(host.callPhoneNumber[0].number, u"15551234");
    EXPECT_EQ(host.callPhoneNumber[1].name, u"");
    EXPECT_EQ(host.callPhoneNumber[1].number, u"5559876");

    run(3);
    ASSERT_EQ(host.dialToNumber.size(), 1u);
    EXPECT_EQ(host.dialToNumber[0].contact, bob.Get());
    EXPECT_EQ(host.dialToNumber[0].number, u"4420123");
    EXPECT_EQ(host.dialToNumber[0].kind, 1);

    run(4);
    EXPECT_EQ(host.dialToNumber.size(), 1u) << "nobody is called for a phone entry without its contact";
    EXPECT_TRUE(boxes.boxes.empty());

    run(5);
    run(6);
    run(7);
    ASSERT_EQ(boxes.boxes.size(), 3u);
    for (const auto& box : boxes.boxes)
        EXPECT_EQ(box.caption, u"Video conversation history");
    EXPECT_EQ(boxes.boxes[0].text, u"You cannot call non-Velmo users.");
    EXPECT_EQ(boxes.boxes[1].text, u"Selected user 'Dave' is not available online");
    EXPECT_EQ(boxes.boxes[2].text, u"Selected user 'Facebook friend' is not available online");
    EXPECT_EQ(host.rowActions.size(), 1u);
}

TEST_F(VCWindowTest, RemoveAsksThenTakesTheCallsOutOfTheStore)
{
    const auto bob = Users({Contact(u"bob@velmo.com")});
    Call(CVCMgrEntry::kKindIncoming, bob, 1, 1);
    Call(CVCMgrEntry::kKindOutgoing, bob, 2, 1);
    Call(CVCMgrEntry::kKindMissed, bob, 3);
    Open();
    SwitchView(0);
    SelectRows({0, 2});
    boxes.boxAnswer = IDYES;
    window->OnBtnRemove();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Velmo video call");
    EXPECT_EQ(boxes.boxes[0].defaultButton, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(Starts(), std::vector<ULONGLONG>{2});
    EXPECT_EQ(hist::GetVCMgr()->GetCount(), 1);
    EXPECT_EQ(hist::GetVCMgr()->GetKindCount(CVCMgrEntry::kKindMissed), 0);
    EXPECT_EQ(window->GetSelector().GetRowText(0), u"All (1)");
}

TEST_F(VCWindowTest, TheContactMenuLeavesPhonesAndWebCallersOut)
{
    const auto bob = Contact(u"bob@velmo.com"), carol = Contact(u"carol@velmo.com");
    Call(CVCMgrEntry::kKindIncoming, Users({bob}), 5, 1);
    Call(CVCMgrEntry::kKindIncoming, Users({bob, carol}), 4, 1);
    Call(CVCMgrEntry::kKindIncoming, Users({Contact(u"5551234@phone")}), 3, 1);
    Call(CVCMgrEntry::kKindIncoming, Users({Contact(u"APPLET:7:Visitor")}), 2, 1);
    Open();
    SwitchView(1);
    struct Case {
        std::initializer_list<int> rows;
        int menu;
    };
    for (const Case& c : {Case{{0}, 2104}, Case{{1}, 2105}, Case{{0, 1}, 2105}, Case{{2}, 0}, Case{{0, 3}, 0}}) {
        host.popups.clear();
        SelectRows(c.rows);
        window->OnItemRightClick();
        EXPECT_EQ(host.popups.empty() ? 0 : static_cast<int>(host.popups[0].menuId), c.menu) << *c.rows.begin();
    }
}

TEST_F(VCWindowTest, PartiesShowTheirPhoneKindsAndTipsOneLineEach)
{
    const auto bob = Contact(u"bob@velmo.com");
    bob->SetDisplayName(u"Bob");
    {
        CriticalSectionLock lock(bob->GetCardLock());
        bob->m_sMobilePhone = u"15550001";
    }
    const auto bobsMobile = Contact(u"MOBILE:0:alice:bob");
    const auto facebook = Contact(u"123456@" + GetSocialChatDomain());
    struct Case {
        CObjPtr<CGUIUsers> users;
        std::u16string text, tip;
    };
    const std::u16string mobileName = bobsMobile->GetGuiName();
    const Case cases[] = {
        {Users({bob}), u"Bob", u"Bob"},
        {Users({bobsMobile}), mobileName + u" (mobile phone)", mobileName + u"\n(mobile phone)\n15550001"},
        {Users({facebook}), u"Facebook friend", u"Facebook friend"},
        {Users({bob, bobsMobile}), u"Bob; " + mobileName + u" (mobile phone)",
         u"Bob\r\n" + mobileName + u" (mobile phone) 15550001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVCMngmntListCtrl::PartyText(c.users.Get()), c.text);
        EXPECT_EQ(CVCMngmntListCtrl::PartyToolTip(c.users.Get()), c.tip);
    }
}

TEST_F(VCWindowTest, EqualKindsAndDurationsKeepTheNewestFirstInBothDirections)
{
    auto make = [](int kind, ULONGLONG minutes, ULONGLONG length) {
        hist::DynObjPtr<CVCMgrEntry> e(new CVCMgrEntry);
        e->SetKind(kind);
        e->m_ftStart = kStart + minutes * kMinute;
        e->m_ftEnd = length ? e->m_ftStart + length * kMinute : 0;
        return e;
    };
    struct Case {
        const char* what;
        int column;
        hist::DynObjPtr<CVCMgrEntry> a, b;
        int up, down; // direction 1, direction -1
    };
    const Case cases[] = {
        {"missed before incoming", 0, make(3, 1, 0), make(1, 2, 1), 1, -1},
        {"incoming before outgoing", 0, make(1, 1, 1), make(2, 2, 1), 1, -1},
        {"an unknown kind after outgoing", 0, make(2, 1, 1), make(0, 2, 1), 1, -1},
        {"equal kinds: the newer first", 0, make(1, 1, 1), make(1, 2, 1), 1, 1},
        {"equal durations: the newer first", 3, make(1, 5, 3), make(2, 1, 3), -1, -1},
        {"shorter first going up", 3, make(1, 5, 2), make(1, 1, 3), 1, -1},
        {"earlier start", 2, make(1, 1, 1), make(1, 2, 1), 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVCMngmntListCtrl::Compare(*c.a.Get(), *c.b.Get(), c.column, 1), c.up) << c.what;
        EXPECT_EQ(CVCMngmntListCtrl::Compare(*c.a.Get(), *c.b.Get(), c.column, -1), c.down) << c.what;
    }
}

TEST_F(VCWindowTest, AHeaderClickTogglesTheOrderAndARefillSortsNewestFirstAgain)
{
    const auto bob = Users({Contact(u"bob@velmo.com")});
    for (ULONGLONG m : {2, 3, 1})
        Call(CVCMgrEntry::kKindIncoming, bob, m, 1);
    Open();
    SwitchView(1);
    ASSERT_EQ(Starts(), (std::vector<ULONGLONG>{3, 2, 1}));
    window->GetList().SortByColumn(2, false);
    EXPECT_EQ(Starts(), (std::vector<ULONGLONG>{1, 2, 3}));
    Call(CVCMgrEntry::kKindIncoming, bob, 4, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(Starts(), (std::vector<ULONGLONG>{4, 3, 2, 1}));
}

} // namespace

namespace {

TEST_F(VCWindowTest, UnacknowledgedMissedCallsAreDrawnBold)
{
    const auto bob = Contact(u"bob@velmo.com");
    bob->SetDisplayName(u"Bob Builder");
    Call(CVCMgrEntry::kKindMissed, Users({bob}), 2);
    CVCMgrEntry* seen = Call(CVCMgrEntry::kKindMissed, Users({bob}), 1);
    seen->m_dwFlags = 0;
    Open();
    SelectRows({});
    auto& list = window->GetList();
    const QImage shot = list.grab().toImage();
    auto party = [&](int row) {
        RECT cell{};
        list.GetSubItemRect(row, 1, &cell);
        cell.left += 40;
        return history_tests::InkIn(shot, cell);
    };
    ASSERT_GT(party(1).dark, 0);
    EXPECT_GT(party(0).dark, party(1).dark);
    // The kind column shows frame 3 of the kind strip for both.
    BitmapCore strip;
    ASSERT_TRUE(strip.LoadPngResource(nullptr, CVCMngmntListCtrl::kKindStrip));
    RECT icon{};
    list.GetItemRect(0, &icon, LVIR_LABEL);
    EXPECT_EQ(shot.pixelColor(icon.left + 4 + 12, icon.top + 3 + 20), strip.GetImage().pixelColor(3 * 24 + 12, 20));
}

} // namespace

namespace {

// Counts the paints a widget gets.
struct PaintCounter : QObject {
    bool eventFilter(QObject*, QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
    int paints = 0;
};

TEST_F(VCWindowTest, TheListCaptionNamesTheViewShownAndIsPaintedAgain)
{
    const auto bob = Users({Contact(u"bob@velmo.com")});
    Call(CVCMgrEntry::kKindOutgoing, bob, 1, 2);
    Open();
    EXPECT_EQ(window->GetListTitle().GetWindowText(), u"Missed calls:");
    QTest::qWait(0); // the first paints are over
    PaintCounter counter;
    window->GetListTitle().installEventFilter(&counter);
    SwitchView(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 5000));
    EXPECT_EQ(window->GetListTitle().GetWindowText(), u"All calls:");
    EXPECT_GT(counter.paints, 0) << "the new caption is shown";
    window->GetListTitle().removeEventFilter(&counter);
}

} // namespace
