#include "model/EAMgr.h"
#include "model/GUIUsers.h"
#include "model/HistFormat.h"

#include "model/tests/HistoryTestSupport.h"
#include "platform/win/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <bit>
#include <memory>

namespace {

using namespace hist;
namespace fs = std::filesystem;

constexpr UINT kWmTimer = 0x0113;

class HistoryMgrTest : public model_tests::HistoryFixture {
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        m_path = win::Utf16ToUtf8(GetHistoryFilePath(kHistEA));
    }
    void TearDown() override
    {
        CEAMgr::ReleaseHistoryMgr();
        HistoryFixture::TearDown();
    }
    static void Fire(UINT_PTR id) { CTimerNode::TimerProc(nullptr, kWmTimer, id, 0); }
    ino_t Inode() const
    {
        struct stat st {};
        return ::stat(m_path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    static CEAMgrEntry* Add(CEAMgr* mgr, std::u16string key, int consent)
    {
        DynObjPtr<CEAMgrEntry> e(new CEAMgrEntry);
        e->m_sAppKey = std::move(key);
        e->m_nConsent = consent;
        e->m_sPublisher = u"pub";
        mgr->AddEntry(e.Get());
        mgr->OnChanged(0);
        return e.Get();
    }

    std::string m_path;
};

class Counter final : public CHistoryMgr<CEAMgr>::Events {
public:
    void OnHistoryChanged(int flag) override { flags.push_back(flag); }
    std::vector<int> flags;
};

TEST_F(HistoryMgrTest, ChangesWithinASecondGiveOneWriteThatReloads)
{
    ASSERT_TRUE(m_path.ends_with("/Velmo Details/Users/alice/EA.Hist")) << m_path;
    CEAMgr* mgr = GetEAMgr();
    Counter observer;
    observer.Attach();
    EXPECT_EQ(mgr->GetRefs(), 2);
    Add(mgr, u"k1", kConsentAlways);
    const UINT_PTR timer = mgr->AutoSaveTimerId();
    ASSERT_NE(timer, 0u);
    for (int i = 0; i < 9; ++i)
        Add(mgr, u"k" + std::u16string(1, char16_t(u'2' + i)), i % 3);
    EXPECT_EQ(mgr->AutoSaveTimerId(), timer); // not re-armed by later changes
    EXPECT_EQ(observer.flags, std::vector<int>(10, 0));
    EXPECT_FALSE(fs::exists(m_path));
    Fire(timer);
    EXPECT_FALSE(mgr->IsAutoSavePending());
    const ino_t first = Inode();
    ASSERT_NE(first, 0u);
    EXPECT_FALSE(fs::exists(m_path + ".tmp"));

    // Equal keys may repeat; a new one goes after its equals.
    CEAMgrEntry* dup = Add(mgr, u"k1", kConsentNever);
    EXPECT_EQ(mgr->Find(u"k1")->m_nConsent, kConsentAlways);
    mgr->SaveNow(); // a pending change is written at once
    EXPECT_NE(Inode(), first);
    mgr->RemoveEntry(dup);
    observer.Detach();

    CEAMgr::ReleaseHistoryMgr();
    EXPECT_FALSE(CEAMgr::HasInstance());
    CEAMgr* again = GetEAMgr();
    EXPECT_EQ(again->GetCount(), 11);
    std::vector<std::u16string> keys;
    again->ForEach([&](CEAMgrEntry* e) { keys.push_back(e->m_sAppKey); });
    EXPECT_EQ(keys.front(), u"k1");
    EXPECT_EQ(keys.back(), u"k1");
    EXPECT_EQ(again->Find(u"k3")->m_nConsent, 1);
    EXPECT_EQ(again->Find(u"k3")->m_sPublisher, u"pub");
}

TEST_F(HistoryMgrTest, IdleManagerIsDroppedOnlyWhenNoHolderCameBack)
{
    CEAMgr* mgr = GetEAMgr();
    EXPECT_TRUE(mgr->IsAutoDropPending()); // only the slot holds it
    {
        CHistoryMgrPtr<CEAMgr> holder(mgr);
        EXPECT_FALSE(mgr->IsAutoDropPending());
    }
    const UINT_PTR drop = mgr->AutoDropTimerId();
    ASSERT_NE(drop, 0u);
    {
        CHistoryMgrPtr<CEAMgr> holder(mgr); // taken before the drop: the timer is killed
        EXPECT_FALSE(mgr->IsAutoDropPending());
        Fire(drop);
        EXPECT_EQ(GetEAMgr(), mgr);
    }
    {
        CHistoryMgrPtr<CEAMgr> none(nullptr); // a store that could not be had holds nothing
        EXPECT_EQ(none.Get(), nullptr);
        EXPECT_TRUE(mgr->IsAutoDropPending());
    }
    Add(mgr, u"kept", kConsentAskAgain);
    Fire(mgr->AutoDropTimerId());
    EXPECT_FALSE(CEAMgr::HasInstance()); // dropped, saving its pending change first
    CEAMgr* fresh = GetEAMgr();
    ASSERT_NE(fresh->Find(u"kept"), nullptr);
}

TEST_F(HistoryMgrTest, FilesOfOtherVersionsAndDamagedFiles)
{
    // An unknown record, a missing consent, an entry cut before its end.
    {
        CHistoryStream s;
        OpenHistoryWriteStream(win::Utf8ToUtf16(m_path), s);
        WriteHistoryString(s.Stream(), 0x20001, u"a");
        WriteHistoryU64(s.Stream(), 0x899, 5);
        WriteHistoryEnd(s.Stream());
        WriteHistoryString(s.Stream(), 0x20001, u"cut");
        WriteHistoryU32(s.Stream(), 0x402, 0);
        CloseHistoryStream(s);
    }
    CEAMgr* mgr = GetEAMgr();
    ASSERT_EQ(mgr->GetCount(), 1);
    EXPECT_EQ(mgr->Find(u"a")->m_nConsent, kConsentNone);
    CEAMgr::ReleaseHistoryMgr();

    {
        CHistoryStream s;
        OpenHistoryWriteStream(win::Utf8ToUtf16(m_path), s);
        WriteHistoryString(s.Stream(), 0x20001, u"a");
        WriteHistoryEnd(s.Stream());
        WriteHistoryTag(s.Stream(), 0x20001);
        WriteHistoryU32(s.Stream(), 0x100, 1000); // a length beyond the file
        CloseHistoryStream(s);
    }
    const std::string damaged = model_tests::ReadFile(m_path);
    mgr = GetEAMgr();
    EXPECT_EQ(mgr->GetCount(), 0);
    EXPECT_EQ(model_tests::ReadFile(m_path + ".bad"), damaged);
}

// A save that fails loses nothing: the entries stay in memory, the next save writes them, and the
// release of the last holder keeps the store (and tries again at its next drop) while it cannot write.
TEST_F(HistoryMgrTest, AFailedSaveKeepsTheEntriesAndIsRetried)
{
    const std::string blocker = m_path + ".tmp"; // a folder where the save makes its new file
    CEAMgr* mgr = GetEAMgr();
    fs::create_directories(blocker);
    Add(mgr, u"k1", kConsentAlways);
    Fire(mgr->AutoSaveTimerId());
    EXPECT_FALSE(fs::exists(m_path));
    EXPECT_TRUE(mgr->HasUnsavedChanges());
    fs::remove(blocker);
    EXPECT_TRUE(mgr->SaveNow()) << "the next save writes what the failed one left";
    EXPECT_FALSE(mgr->HasUnsavedChanges());
    ASSERT_TRUE(fs::exists(m_path));

    fs::create_directories(blocker);
    Add(mgr, u"k2", kConsentNever);
    CEAMgr::ReleaseHistoryMgr(); // the last holder goes while the save fails
    ASSERT_TRUE(CEAMgr::HasInstance()) << "the unsaved entries were freed";
    EXPECT_EQ(GetEAMgr(), mgr);
    EXPECT_EQ(mgr->GetCount(), 2);
    ASSERT_TRUE(mgr->IsAutoDropPending());
    fs::remove(blocker);
    Fire(mgr->AutoDropTimerId()); // the next drop saves and frees
    EXPECT_FALSE(CEAMgr::HasInstance());
    CEAMgr* again = GetEAMgr();
    EXPECT_EQ(again->GetCount(), 2);
    ASSERT_NE(again->Find(u"k2"), nullptr);
    EXPECT_EQ(again->Find(u"k2")->m_nConsent, kConsentNever);
}

TEST_F(HistoryMgrTest, WithoutASignedInUserNothingIsWritten)
{
    GetSignedInUser()->SetJid(u"");
    CEAMgr* mgr = GetEAMgr();
    EXPECT_TRUE(mgr->GetPath().empty());
    Add(mgr, u"x", kConsentAlways);
    EXPECT_FALSE(mgr->IsAutoSavePending());
}

} // namespace

#include "model/GUIUser.h"
#include "model/MFCMgr.h"
#include "services/MainDlg.h"
#include "testing/ScriptedHosts.h"

namespace {

class MFCTest : public HistoryMgrTest {
protected:
    void SetUp() override
    {
        HistoryMgrTest::SetUp();
        model_tests::ServeContacts(m_host);
        SetMainDlgHost(&m_host);
    }
    void TearDown() override
    {
        SetMainDlgHost(nullptr);
        GetUserDirectory().RemoveAll();
        HistoryMgrTest::TearDown();
    }
    static CObjPtr<CGUIUser> Contact(const std::u16string& jid, const std::u16string& shown, DWORD calls, DWORD sub = 3)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->m_sRosterName = shown;
        u->SetSubscriptionFlags(sub);
        u->m_dwCallCount = calls;
        return u;
    }
    velmo_test::ScriptedMainDlgHost m_host;
};

TEST_F(MFCTest, TopSixByCountThenShownNameAndCountersSurviveAReload)
{
    CObjPtr<CGUIUser> zed = Contact(u"zed@velmo.com", u"zed", 5);
    Contact(u"amy@velmo.com", u"Amy", 5);
    Contact(u"c@velmo.com", u"c", 4);
    Contact(u"d@velmo.com", u"d", 3);
    Contact(u"e@velmo.com", u"e", 3);
    Contact(u"f@velmo.com", u"f", 2);
    CObjPtr<CGUIUser> g = Contact(u"g@velmo.com", u"g", 1);
    CObjPtr<CGUIUser> gone = Contact(u"gone@velmo.com", u"gone", 9, 0); // no longer in the roster
    CObjPtr<CGUIUsers> top = CMFCMgr::GetTopContacts();
    ASSERT_TRUE(top);
    ASSERT_EQ(top->GetCount(), 6u);
    std::vector<std::u16string> names;
    for (size_t i = 0; i < 6; ++i)
        names.push_back(top->GetAt(i)->m_sRosterName);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Amy", u"zed", u"c", u"d", u"e", u"f"}));

    CObjPtr<CGUIUsers> called(new CGUIUsers);
    called->SetAt(u"g", g);
    called->SetAt(u"gone", gone); // not a contact: not counted
    CMFCMgr::CountCall(called.Get());
    const std::string mfc = win::Utf16ToUtf8(GetHistoryFilePath(kHistMFC));
    ASSERT_TRUE(fs::exists(mfc));

    EXPECT_EQ(g->m_dwCallCount, 2u);
    EXPECT_EQ(gone->m_dwCallCount, 9u);
    for (CGUIUser* u : {zed.Get(), g.Get(), gone.Get()})
        u->m_dwCallCount = 0;
    CMFCMgr::LoadForSignedInUser();
    EXPECT_EQ(zed->m_dwCallCount, 5u);
    EXPECT_EQ(g->m_dwCallCount, 2u);
    EXPECT_EQ(gone->m_dwCallCount, 0u); // a former contact's counter is not written
}

} // namespace

#include "model/GlobalParams.h"
#include "model/UDMgr.h"

namespace {

class WelcomeHost final : public velmo_test::ScriptedMainDlgHost {
public:
    void SetWelcomePopupVersion(int v) override { version = v; }
    void SetUserHasChosenNotToSeeWelcomePopup(bool c) override { optOut = c ? 1 : 0; }
    int version = -99;
    int optOut = -99;
};

class UDTest : public HistoryMgrTest {
protected:
    void SetUp() override
    {
        HistoryMgrTest::SetUp();
        SetMainDlgHost(&m_host);
        m_ud = GetUserHistoryFilePath(u"alice", kHistUD);
    }
    void TearDown() override
    {
        SetMainDlgHost(nullptr);
        CGlobalParams::ReleaseInstance();
        HistoryMgrTest::TearDown();
    }
    WelcomeHost m_host;
    std::u16string m_ud;
};

TEST_F(UDTest, PositionalRecordsLoadAtTheirPlaceOnly)
{
    struct Case {
        const char* name;
        bool welcome;   // records 8 and 9 present
        bool globals;   // records 10-17 present
        int version, optOut;
    };
    const Case cases[] = {
        {"positions 1-7 only", false, false, -1, -99},
        {"with the welcome records", true, true, 7, 0},
        {"without the welcome records", false, true, -1, -99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CHistoryStream s;
            OpenHistoryWriteStream(m_ud, s);
            SYSUtils::IStreamSeq* out = s.Stream();
            const DWORD first[] = {0x401, 0x402, 0x401, 0x401};
            const DWORD values[] = {12, 3000, 5, 1};
            for (int i = 0; i < 4; ++i)
                WriteHistoryU32(out, first[i], values[i]);
            WriteHistoryU32(out, 0x402, std::bit_cast<DWORD>(1.5f));
            WriteHistoryU32(out, 0x401, 1);
            WriteHistoryU32(out, 0x401, 1);
            if (c.welcome) {
                WriteHistoryU32(out, 0x408, 7);
                WriteHistoryU32(out, 0x409, 0);
            }
            if (c.globals) {
                WriteHistoryU32(out, 0x40A, 1);
                for (DWORD t : {0x2000Bu, 0x2000Cu, 0x2000Du})
                    WriteHistoryString(out, t, u"");
                WriteHistoryU32(out, 0x40E, 1);
                WriteHistoryU32(out, 0x40F, 0);
                WriteHistoryString(out, 0x20010, u"tuber");
                WriteHistoryString(out, 0x20011, u"ENC");
            }
            CloseHistoryStream(s);
        }
        CGlobalParams* params = CGlobalParams::GetInstance();
        params->m_bUserShowsBuddy = 1;
        params->m_YouTube.m_sUser = u"before";
        m_host.version = m_host.optOut = -99;
        CUDMgr::LoadForUser(u"alice");
        CObjPtr<CGUIUser> me = GetSignedInUser();
        EXPECT_EQ(me->m_nLastMarketingPopup, 12);
        EXPECT_EQ(me->m_dwCallTimeMs, 3000u);
        EXPECT_EQ(me->m_dwLoginCount, 5u);
        EXPECT_EQ(me->m_dwStatsSent, 1u);
        EXPECT_EQ(me->m_fCallCharge, 1.5f);
        EXPECT_EQ(m_host.version, c.globals || c.welcome ? c.version : -99);
        EXPECT_EQ(m_host.optOut, c.optOut);
        EXPECT_EQ(params->m_bUserShowsBuddy, c.globals ? 0 : 1);
        EXPECT_EQ(params->m_YouTube.m_sUser, c.globals ? u"tuber" : u"before");
    }

    // What is saved reads back.
    GetSignedInUser()->m_dwLoginCount = 6;
    CUDMgr::SaveForUser(u"alice");
    GetSignedInUser()->m_dwLoginCount = 0;
    CUDMgr::LoadForUser(u"alice");
    EXPECT_EQ(GetSignedInUser()->m_dwLoginCount, 6u);
    EXPECT_EQ(CGlobalParams::GetInstance()->m_YouTube.m_sPassword, u"ENC");
}

} // namespace

#include "model/VCMgr.h"

namespace {

class VCTest : public MFCTest {
protected:
    void TearDown() override
    {
        CVCMgr::ReleaseHistoryMgr();
        MFCTest::TearDown();
    }
};

TEST_F(VCTest, CountersDurationsAndParticipantsSurviveTheFile)
{
    CVCMgr* mgr = GetVCMgr();
    struct Call {
        const char16_t* id;
        int kind;
        ULONGLONG seconds; // 0: never connected
        DWORD flags;
        const char16_t* duration;
    };
    const Call calls[] = {
        {u"a", CVCMgrEntry::kKindMissed, 0, 3, u"00:00"},
        {u"b", CVCMgrEntry::kKindOutgoing, 125 * 60 + 5, 0, u"125:05"},
        {u"c", CVCMgrEntry::kKindIncoming, 95, 0, u"01:35"},
        {u"d", CVCMgrEntry::kKindNone, 10, 0, u""},
        {u"e", CVCMgrEntry::kKindMissed, 0, 3, u"00:00"},
    };
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob", 0);
    for (const Call& c : calls) {
        DynObjPtr<CVCMgrEntry> e(new CVCMgrEntry);
        e->m_pszId = c.id;
        e->SetKind(c.kind);
        e->m_ftEnd = c.seconds ? e->m_ftStart + c.seconds * 10000000ull : 0;
        e->m_dwFlags = c.flags;
        e->m_pUsers->SetAt(bob->GetUserName(), bob);
        mgr->AddEntry(e.Get(), true);
        EXPECT_EQ(e->GetDurationText(), c.duration);
        EXPECT_EQ(e->GetStartTimeText().empty(), c.kind == CVCMgrEntry::kKindNone);
    }
    EXPECT_EQ(mgr->GetKindCount(3), 2);
    EXPECT_EQ(mgr->GetNewMissed(), 2);
    mgr->Find(u"e")->Remove();
    EXPECT_EQ(mgr->GetNewMissed(), 1);
    EXPECT_EQ(mgr->GetKindCount(3), 1);
    mgr->Find(u"c")->SetKind(CVCMgrEntry::kKindMissed);
    EXPECT_EQ(mgr->GetKindCount(1), 0);
    EXPECT_EQ(mgr->GetKindCount(3), 2);
    mgr->ClearNewMissed(false);
    EXPECT_EQ(mgr->GetNewMissed(), 0);
    EXPECT_EQ(mgr->Find(u"a")->m_dwFlags, 2u);

    CVCMgr::ReleaseHistoryMgr(); // saves the pending change
    mgr = GetVCMgr();
    EXPECT_EQ(mgr->GetCount(), 4);
    EXPECT_EQ(mgr->GetKindCount(3), 2);
    EXPECT_EQ(mgr->Find(u"b")->GetDurationText(), u"125:05");
    ASSERT_EQ(mgr->Find(u"b")->m_pUsers->GetCount(), 1u);
    EXPECT_EQ(mgr->Find(u"b")->m_pUsers->GetAt(0).Get(), bob.Get());
}

} // namespace

#include "model/CurrentVideoCall.h"
#include "platform/threads/Tick.h"
#include "platform/threads/Thread.h"
#include "services/AppShell.h"

namespace {

class Stats final : public IStatisticsTarget {
public:
    void Set(DWORD id, DWORD value) override { posted.push_back({id, value}); }
    void SetText(DWORD, const std::u16string&) override {}
    std::vector<std::pair<DWORD, DWORD>> posted;
    bool Has(DWORD id) const
    {
        return std::any_of(posted.begin(), posted.end(), [&](auto& p) { return p.first == id; });
    }
};

class CallTest : public MFCTest {
protected:
    void SetUp() override
    {
        MFCTest::SetUp();
        SetStatisticsTarget(GetCurrentThreadId(), &m_stats);
    }
    void TearDown() override
    {
        CVCMgr::ReleaseHistoryMgr();
        SetStatisticsTarget(0, nullptr);
        win::FreezeTickClock(false);
        win::SetTickOffset(0);
        MFCTest::TearDown();
    }
    static void Advance(int64_t ms) { win::SetTickOffset(win::GetTickOffset() + ms); }
    static CObjPtr<CGUIUsers> List(std::initializer_list<CGUIUser*> users)
    {
        CObjPtr<CGUIUsers> l(new CGUIUsers);
        for (CGUIUser* u : users)
            l->SetAt(u->GetUserName(), CObjPtr<CGUIUser>(u));
        return l;
    }
    std::vector<CVCMgrEntry*> Entries()
    {
        std::vector<CVCMgrEntry*> out;
        GetVCMgr()->ForEach([&](CVCMgrEntry* e) { out.push_back(e); });
        return out;
    }
    Stats m_stats;
};

TEST_F(CallTest, CallScriptsGiveHistoryEntriesAndStatistics)
{
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob", 0);
    CObjPtr<CGUIUser> cat = Contact(u"cat@velmo.com", u"Cat", 0);
    CCurrentVideoCall call;

    // Outgoing, nobody answers: kind 2, start = when placed, end 0, the called users.
    call.PutOutgoing(List({bob.Get(), cat.Get()}).Get());
    EXPECT_EQ(bob->m_dwCallCount, 1u);
    call.OnOutgoing(u"bob@velmo.com", CCurrentVideoCall::kTimeout); // stays until the end
    call.OnEndCall();
    auto entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->GetKind(), 2);
    EXPECT_EQ(entries[0]->m_ftEnd, 0u);
    EXPECT_EQ(entries[0]->m_pUsers->GetCount(), 2u);
    EXPECT_FALSE(m_stats.Has(114));

    // Incoming rejected and timed out: kinds 1 and 3 (flags 3) at once.
    call.PutIncoming(bob.Get());
    call.PutIncoming(cat.Get());
    call.OnIncoming(u"bob@velmo.com", CCurrentVideoCall::kReject);
    call.OnIncoming(u"cat@velmo.com", CCurrentVideoCall::kTimeout);
    entries = Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1]->GetKind(), 1);
    EXPECT_EQ(entries[2]->GetKind(), 3);
    EXPECT_EQ(entries[2]->m_dwFlags, 3u);
    EXPECT_EQ(GetVCMgr()->GetNewMissed(), 1);

    // A 95-second call with a drop and return: end = start + 950,000,000.
    call.PutOutgoing(List({bob.Get()}).Get());
    call.OnConnected(u"bob@velmo.com", true);
    call.OnOutgoing(u"bob@velmo.com", CCurrentVideoCall::kAccept);
    Advance(30000);
    call.OnConnected(u"bob@velmo.com", false);
    Advance(5000);
    call.OnConnected(u"bob@velmo.com", true);
    Advance(60000);
    call.OnEndCall();
    entries = Entries();
    ASSERT_EQ(entries.size(), 4u);
    // The tick clock also moves on in real time while the script runs: a busy machine adds a few ms.
    const ULONGLONG lasted = entries[3]->m_ftEnd - entries[3]->m_ftStart;
    EXPECT_GE(lasted, 950000000u);
    EXPECT_LT(lasted, 950000000u + 10000000u);
    EXPECT_TRUE(m_stats.Has(4));
    EXPECT_TRUE(m_stats.Has(114));
    EXPECT_TRUE(m_stats.Has(115));
    EXPECT_TRUE(m_stats.Has(117)); // one video participant at most

    // Seven video participants at once: 231.
    m_stats.posted.clear();
    call.PutIncoming(bob.Get());
    call.OnIncoming(u"bob@velmo.com", CCurrentVideoCall::kAccept);
    for (int i = 0; i < 6; ++i)
        call.PutAccepted(Contact(u"p" + std::u16string(1, char16_t(u'0' + i)) + u"@velmo.com", u"p", 0).Get());
    EXPECT_EQ(call.GetMaxParticipants(), 7);
    call.OnEndCall();
    EXPECT_TRUE(m_stats.Has(231));
    EXPECT_EQ(Entries().back()->GetKind(), 1);

    // A pending call query is written as missed when the record goes.
    call.PutIncoming(cat.Get());
    call.ClearIncoming();
    EXPECT_EQ(Entries().back()->GetKind(), 3);
}

// Call control names a caller by the full id its query or answer came from; the record keeps the
// contact, so the contact's instance finds it, and another contact does not.
TEST_F(CallTest, AContactIsFoundFromAnyOfItsInstances)
{
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob", 0);
    CCurrentVideoCall call;
    struct Row {
        const char16_t* answeredBy;
        size_t entries;
    };
    for (const Row& row : {Row{u"bob@velmo.com/Home", 1}, Row{u"bob@velmo.com", 1}, Row{u"bobby@velmo.com/Home", 0},
                           Row{u"bob@other.com/Home", 0}}) {
        SCOPED_TRACE(win::Utf16ToUtf8(row.answeredBy));
        GetVCMgr()->RemoveAll();
        call.Reset();
        call.PutIncoming(bob.Get());
        call.OnIncoming(row.answeredBy, CCurrentVideoCall::kTimeout);
        const auto entries = Entries();
        ASSERT_EQ(entries.size(), row.entries);
        if (row.entries) {
            EXPECT_EQ(entries[0]->GetKind(), 3) << "a missed call";
            EXPECT_EQ(entries[0]->m_dwFlags, 3u);
            EXPECT_EQ(GetVCMgr()->GetNewMissed(), 1);
        }
    }
    // An answer to an own call, from the callee's instance, connects it.
    call.Reset();
    call.PutOutgoing(List({bob.Get()}).Get());
    call.OnOutgoing(u"bob@velmo.com/Home", CCurrentVideoCall::kAccept);
    EXPECT_EQ(call.GetConnectedUsers()->GetCount(), 1u);
}

TEST_F(CallTest, TelephoneTimeIsReportedOnceInPieces)
{
    CObjPtr<CGUIUser> phone = CGUIUser::FromPhoneCallId(u"MOBILE:@phone:5551234:Shop");
    ASSERT_TRUE(phone->IsPhoneUser());
    CCurrentVideoCall call;
    call.PutOutgoing(List({phone.Get()}).Get());
    const std::u16string id = phone->GetJid();
    win::FreezeTickClock(true); // the telephone times move only with Advance
    call.OnConnected(id, true);
    call.OnOutgoing(id, CCurrentVideoCall::kAccept);
    EXPECT_TRUE(m_stats.Has(87));
    Advance(10000);
    EXPECT_EQ(call.GetPhoneTime(true), 10000u);
    Advance(5000);
    call.OnConnected(id, false);
    Advance(3000);
    EXPECT_EQ(call.GetPhoneTime(true), 5000u);
    EXPECT_EQ(call.GetPhoneTime(true), 0u);
    win::FreezeTickClock(false);
    call.OnEndCall();
    EXPECT_TRUE(m_stats.Has(88));
    EXPECT_NE(std::find(m_stats.posted.begin(), m_stats.posted.end(), std::pair<DWORD, DWORD>(91, 0)),
              m_stats.posted.end());
}

} // namespace

#include "model/FilesMgr.h"

namespace {

class FilesTest : public MFCTest {
protected:
    void TearDown() override
    {
        CFilesMgr::ReleaseHistoryMgr();
        MFCTest::TearDown();
    }
};

constexpr const char16_t* kThreeFiles =
    u"<offer tm='133000000000000000' size_bytes='60' subj='Photos' ujid='bob@velmo.com'>"
    u"<f size_bytes='10' name='a.jpg' wid='w1'/><f size_bytes='20' name='b.jpg' wid='w2'/>"
    u"<f size_bytes='30' name='c.jpg' wid='w3'/></offer>";

TEST_F(FilesTest, BadgeCountsNewFilesAndOffersSurviveTheFile)
{
    CFilesMgr* mgr = GetFilesMgr();
    CFilesMgrEntry* three = nullptr;
    ASSERT_TRUE(mgr->AddNew(kThreeFiles, u"bob@velmo.com", &three));
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(mgr->GetNewCount(), 3);
    EXPECT_EQ(three->m_pUser->GetJid(), u"bob@velmo.com");
    CFilesMgrEntry* two = nullptr;
    ASSERT_TRUE(mgr->AddNew(u"<offer tm='1' size_bytes='3' subj='s'><f size_bytes='1' name='x' wid='v'/>"
                            u"<f size_bytes='2' name='y' wid='u'/></offer>",
                            u"carol@velmo.com", &two));
    EXPECT_EQ(mgr->GetNewCount(), 5);
    const std::u16string twoId = two->m_sId;
    two->Remove();
    EXPECT_EQ(mgr->GetNewCount(), 3);
    // An offer that names no sender of its own is the XMPP sender's.
    ASSERT_TRUE(mgr->AddNew(u"<offer tm='2' size_bytes='0' subj=''><f size_bytes='1' name='z' wid='q'/></offer>",
                            u"carol@velmo.com", &two));
    mgr->ClearNew();
    EXPECT_EQ(mgr->GetNewCount(), 0);
    const std::u16string threeId = three->m_sId, carolId = two->m_sId;

    CFilesMgr::ReleaseHistoryMgr(); // saves the pending change
    // The records, deciphered by an independent RC4: the offer of three files, field by field.
    const std::string plain = model_tests::DecipherHistory(win::Utf16ToUtf8(GetHistoryFilePath(kHistFiles)));
    model_tests::Rec offer;
    offer.Text16(0x20001, threeId).U32(0x802).U64(133000000000000000ull).U32(0x803).U64(60);
    offer.Text16(0x20004, u"Photos").Text16(0x20005, u"bob@velmo.com").U32(0x406).U32(0);
    offer.U32(0x807).U64(10).Text16(0x20008, u"a.jpg").Text16(0x20009, u"w1");
    EXPECT_EQ(plain.rfind(offer.b, 0), 0u);
    mgr = GetFilesMgr();
    EXPECT_EQ(mgr->GetCount(), 2);
    EXPECT_EQ(mgr->Find(twoId), nullptr);
    CFilesMgrEntry* e = mgr->Find(threeId);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_ftTime, 133000000000000000ull);
    EXPECT_EQ(e->m_nSize, 60u);
    EXPECT_EQ(e->m_sSubject, u"Photos");
    EXPECT_EQ(e->m_bNew, 0u);
    ASSERT_EQ(e->GetFileCount(), 3);
    EXPECT_EQ(e->m_Files[1].m_nSize, 20u);
    EXPECT_EQ(e->m_Files[1].m_sName, u"b.jpg");
    EXPECT_EQ(e->m_Files[2].m_sWid, u"w3");
    ASSERT_NE(mgr->Find(carolId), nullptr);
    ASSERT_TRUE(mgr->Find(carolId)->m_pUser);
    EXPECT_EQ(mgr->Find(carolId)->m_pUser->GetJid(), u"carol@velmo.com");
}

// An offer names its own sender ("ujid"); the entry, the download window and the history file name the
// XMPP sender whatever the offer says, and an offer without one is not taken.
TEST_F(FilesTest, AReceivedOfferIsTheXmppSendersWhateverItNames)
{
    CFilesMgr* mgr = GetFilesMgr();
    CFilesMgrEntry* e = nullptr;
    ASSERT_TRUE(mgr->AddNew(kThreeFiles, u"mallory@velmo.com", &e)); // names bob
    ASSERT_TRUE(e && e->m_pUser);
    EXPECT_EQ(e->m_pUser->GetJid(), u"mallory@velmo.com");
    const std::u16string id = e->m_sId;
    CFilesMgrEntry* none = nullptr;
    EXPECT_FALSE(mgr->AddNew(kThreeFiles, u"", &none));
    EXPECT_EQ(none, nullptr);
    CFilesMgr::ReleaseHistoryMgr();
    mgr = GetFilesMgr();
    ASSERT_TRUE(mgr->Find(id) && mgr->Find(id)->m_pUser);
    EXPECT_EQ(mgr->Find(id)->m_pUser->GetJid(), u"mallory@velmo.com");
    EXPECT_EQ(mgr->GetCount(), 1);
}

TEST_F(FilesTest, AnIncompleteOrUnsafeOfferAddsNothing)
{
    CFilesMgr* mgr = GetFilesMgr();
    const char16_t* bad[] = {
        u"<offer size_bytes='1' subj='s'><f size_bytes='1' name='a' wid='w'/></offer>",
        u"<offer tm='1' subj='s'><f size_bytes='1' name='a' wid='w'/></offer>",
        u"<offer tm='1' size_bytes='1'><f size_bytes='1' name='a' wid='w'/></offer>",
        u"<offer tm='x' size_bytes='1' subj='s'><f size_bytes='1' name='a' wid='w'/></offer>",
        u"<offer tm='1' size_bytes='1' subj='s'><f name='a' wid='w'/></offer>",
        u"<offer tm='1' size_bytes='1' subj='s'><f size_bytes='1' wid='w'/></offer>",
        u"<offer tm='1' size_bytes='1' subj='s'><f size_bytes='1' name='a' wid='w'/><f size_bytes='1' name='b'/></offer>",
        u"<offer tm='1' size_bytes='1' subj='s'><f size_bytes='1' name='../x' wid='w'/></offer>",
        u"<offer tm='1' size_bytes='1' subj='s'><f size_bytes='1' name='..' wid='w'/></offer>",
        u"<offer tm='1' size_bytes='1' subj='s'",
    };
    for (const char16_t* xml : bad) {
        CFilesMgrEntry* out = nullptr;
        EXPECT_FALSE(mgr->AddNew(xml, u"bob@velmo.com", &out)) << win::Utf16ToUtf8(xml);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(mgr->GetCount(), 0);
    EXPECT_EQ(mgr->GetNewCount(), 0);
    EXPECT_FALSE(mgr->IsAutoSavePending());
}

TEST_F(FilesTest, AFileRecordWithoutNameLoadsEmpty)
{
    CFilesMgr* mgr = GetFilesMgr();
    DynObjPtr<CFilesMgrEntry> e = CFilesMgrEntry::Create();
    e->m_sId = u"e1";
    e->m_Files.push_back({7, {}, {}});
    mgr->AddEntry(e.Get(), true);
    CFilesMgr::ReleaseHistoryMgr();
    mgr = GetFilesMgr();
    ASSERT_NE(mgr->Find(u"e1"), nullptr);
    ASSERT_EQ(mgr->Find(u"e1")->GetFileCount(), 1);
    EXPECT_EQ(mgr->Find(u"e1")->m_Files[0].m_nSize, 7u);
    EXPECT_EQ(mgr->Find(u"e1")->m_Files[0].m_sName, u"");
}

} // namespace

#include "model/AppHelpers.h"
#include "model/VODMgr.h"
#include "runtime/SettingsReg.h"

#include <fstream>

namespace {

class VODTest : public MFCTest {
protected:
    void TearDown() override
    {
        CVODMgr::ReleaseHistoryMgr();
        MFCTest::TearDown();
    }
    static CVODMgrEntry* Add(CVODMgr* mgr, const std::u16string& id, int state, bool isNew = false)
    {
        DynObjPtr<CVODMgrEntry> e = CVODMgrEntry::Create();
        e->m_sId = id;
        e->ChangeState(state);
        e->SetNew(isNew);
        std::ofstream(win::Utf16ToUtf8(e->GetCurrentFilePath(true))) << "v";
        mgr->AddEntry(e.Get(), true);
        return e.Get();
    }
    static bool Exists(const std::u16string& path) { return fs::exists(win::Utf16ToUtf8(path)); }
};

TEST_F(VODTest, CapsPushOutTheOldestOfAStateWithItsFileButNeverTheMovingEntry)
{
    CSettingsReg::CVideoMessages vm;
    vm.Reset();
    vm.MaxSend = 2;
    ASSERT_TRUE(vm.Save());
    CVODMgr* mgr = GetVODMgr();
    const std::u16string oldest = Add(mgr, u"s1", 1)->GetCurrentFilePath(false);
    Add(mgr, u"s2", 1);
    for (int i = 0; i < 3; ++i)
        Add(mgr, u"r" + std::u16string(1, u'0' + i), 2, true);
    EXPECT_EQ(mgr->GetStateCount(2), 3); // not yet downloaded: no cap
    EXPECT_EQ(mgr->GetNewCount(), 3);
    CVODMgrEntry* out = Add(mgr, u"o1", 4);
    ASSERT_TRUE(out->SetState(1, true)); // the third sent message pushes out the oldest sent one
    EXPECT_EQ(mgr->GetStateCount(1), 2);
    EXPECT_EQ(mgr->GetStateCount(4), 0);
    EXPECT_EQ(mgr->FindById(u"s1"), nullptr);
    EXPECT_FALSE(Exists(oldest));
    EXPECT_TRUE(Exists(out->GetCurrentFilePath(false)));
    EXPECT_FALSE(Exists(out->GetFilePath(4, false)));
    // A move onto an existing file or of a missing file changes nothing.
    CVODMgrEntry* draft = Add(mgr, u"s2x", 5);
    draft->m_sId = u"s2"; // same name as a sent message's file (the index key stays)
    EXPECT_FALSE(draft->SetState(1, true));
    EXPECT_EQ(draft->GetState(), 5);
    mgr->ClearNew();
    EXPECT_EQ(mgr->GetNewCount(), 0);
    mgr->FindById(u"r1")->Remove();
    EXPECT_EQ(mgr->GetStateCount(2), 2);
}

TEST_F(VODTest, RecipientsAndFieldsSurviveTheFile)
{
    CVODMgr* mgr = GetVODMgr();
    DynObjPtr<CVODMgrEntry> e = CVODMgrEntry::Create();
    e->m_sId = u"m1";
    e->ChangeState(5);
    e->m_dwFlags = CVODMgrEntry::kFlagAudioOnly | CVODMgrEntry::kFlagNew;
    e->m_sSubject = u"Hi";
    e->m_nSize = 1234;
    e->m_nDuration = 9;
    e->m_sLanguage = u"de";
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob", 0);
    CObjPtr<CGUIUser> mail(new CGUIUser);
    mail->SetJid(u"EMAIL:carol@example.com");
    mail->SetDisplayName(u"Carol");
    mail->m_nRecipientType = 4;
    mail->m_sOwnerEmail = u"me@example.com";
    e->m_pUsers->SetAt(bob->GetUserName(), bob);
    e->m_pUsers->SetAt(mail->GetUserName(), mail);
    mgr->AddEntry(e.Get(), true);
    EXPECT_EQ(mgr->GetNewCount(), 1);

    CVODMgr::ReleaseHistoryMgr();
    // The records, deciphered by an independent RC4.
    const std::string plain = model_tests::DecipherHistory(win::Utf16ToUtf8(GetHistoryFilePath(kHistVOD)));
    model_tests::Rec head;
    head.Text16(0x20001, u"m1").U32(0x402).U32(5).U32(0x803).U64(e->m_ftTime).U32(0x404).U32(0x18);
    head.Text16(0x20005, u"Hi").Text16(0x20006, u"").U32(0x807).U64(1234).U32(0x408).U32(9);
    EXPECT_EQ(plain.rfind(head.b, 0), 0u);
    EXPECT_NE(plain.find(model_tests::Rec().Text16(0x2000C, u"carol@example.com").Text16(0x2000D, u"Carol").U32(0x410).U32(4).b),
              std::string::npos);
    mgr = GetVODMgr();
    CVODMgrEntry* m = mgr->FindById(u"m1");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetState(), 5);
    EXPECT_EQ(mgr->GetStateCount(5), 1);
    EXPECT_EQ(mgr->GetNewCount(), 1);
    EXPECT_EQ(m->m_sSubject, u"Hi");
    EXPECT_EQ(m->m_nSize, 1234u);
    EXPECT_EQ(m->m_nDuration, 9u);
    EXPECT_EQ(m->m_sLanguage, u"de");
    ASSERT_EQ(m->m_pUsers->GetCount(), 2u);
    bool sawBob = false, sawCarol = false;
    for (size_t i = 0; i < 2; ++i) {
        CObjPtr<CGUIUser> u = m->m_pUsers->GetAt(i);
        if (u.Get() == bob.Get())
            sawBob = true;
        if (u->IsEmailUser()) {
            sawCarol = true;
            EXPECT_EQ(u->GetDisplayName(), u"Carol");
            EXPECT_EQ(u->m_nRecipientType, 4);
            EXPECT_EQ(u->m_sOwnerEmail, u"me@example.com");
        }
    }
    EXPECT_TRUE(sawBob);
    EXPECT_TRUE(sawCarol);
}

} // namespace

namespace {

// A received video message names its own sender (the root "from"); the entry, its pop-up and the
// history name the XMPP sender whatever the message says, and one without an XMPP sender is not taken.
TEST_F(VODTest, AReceivedMessageIsTheXmppSendersWhateverItNames)
{
    CVODMgr* mgr = GetVODMgr();
    CVODMgrEntry* e = nullptr;
    ASSERT_TRUE(mgr->AddNew(u"<iq from='bob@velmo.com'><msg id='m1' ti='5'/></iq>", &e, true, u"mallory@velmo.com"));
    ASSERT_TRUE(e);
    ASSERT_EQ(e->m_pUsers->GetCount(), 1u);
    EXPECT_EQ(e->m_pUsers->GetAt(0)->GetJid(), u"mallory@velmo.com");
    // The same user at another resource is the sender itself.
    ASSERT_TRUE(mgr->AddNew(u"<iq from='Mallory@velmo.com/pc'><msg id='m2' ti='5'/></iq>", &e, true, u"mallory@velmo.com"));
    EXPECT_EQ(e->m_pUsers->GetAt(0)->GetJid(), u"mallory@velmo.com");
    CVODMgrEntry* none = nullptr;
    EXPECT_FALSE(mgr->AddNew(u"<iq from='bob@velmo.com'><msg id='m3' ti='5'/></iq>", &none, true, u""));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(mgr->GetCount(), 2);
}

TEST_F(VODTest, AddNewReadsTheServiceXmlAndRefusesWhatItCannotStore)
{
    CVODMgr* mgr = GetVODMgr();
    CVODMgrEntry* e = nullptr;
    ASSERT_TRUE(mgr->AddNew(u"<iq from='bob@velmo.com'><msg id='AbC' ti='5' subj='Hey' ao='1' du='7' sz_b='99' "
                            u"dn='B' emlsubj='es' emlonly='1' vodlang='fr'/></iq>",
                            &e, true, u"bob@velmo.com"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_sId, u"abc");
    EXPECT_EQ(e->GetState(), 2);
    EXPECT_EQ(e->m_ftTime, 5u);
    EXPECT_EQ(e->m_dwFlags, CVODMgrEntry::kFlagAudioOnly | CVODMgrEntry::kFlagNew | CVODMgrEntry::kFlagEmailOnly);
    EXPECT_EQ(e->m_nSize, 99u);
    EXPECT_EQ(e->m_sLanguage, u"fr");
    ASSERT_EQ(e->m_pUsers->GetCount(), 1u);
    EXPECT_EQ(e->m_pUsers->GetAt(0)->GetJid(), u"bob@velmo.com");
    CVODMgrEntry* again = nullptr;
    EXPECT_TRUE(mgr->AddNew(u"<iq from='x@velmo.com'><msg id='ABC' ti='6'/></iq>", &again, true, u"x@velmo.com"));
    EXPECT_EQ(again, e);

    ASSERT_TRUE(mgr->AddNew(u"<iq><msg id='s9' ti='1' st='9' new='1'><user id='bob@velmo.com'/>"
                            u"<mail add='c@x.org' owner_email='me@x.org' type='z'/></msg></iq>",
                            &e, false, {}));
    EXPECT_EQ(e->GetState(), 1); // a state outside 1-5 reads as sent
    EXPECT_TRUE(e->IsNew());
    ASSERT_EQ(e->m_pUsers->GetCount(), 2u);
    EXPECT_EQ(mgr->GetStateCount(1), 1);
    EXPECT_EQ(mgr->GetNewCount(), 2);

    const std::pair<const char16_t*, bool> bad[] = {
        {u"<iq from='b@velmo.com'><msg ti='1'/></iq>", true},
        {u"<iq from='b@velmo.com'><msg id='n1'/></iq>", true},
        {u"<iq from='b@velmo.com'><msg id='n1' ti='q'/></iq>", true},
        {u"<iq><msg id='n1' ti='1'/></iq>", true},     // a received message needs its sender
        {u"<iq><msg id='n1' ti='1'/></iq>", false},    // a stored one needs its state
        {u"<iq><msg id='n1' ti='1' st='4'><mail add='a' type='1'/></msg></iq>", false},
        {u"<iq from='b@velmo.com'><msg id='../x' ti='1'/></iq>", true},
        {u"<iq from='b@velmo.com'><msg id='a/b' ti='1'/></iq>", true},
        {u"<iq from='b@velmo.com'><msg id='..' ti='1'/></iq>", true},
        {u"<iq from='b@velmo.com'>", true},
    };
    for (const auto& [xml, incoming] : bad) {
        CVODMgrEntry* out = nullptr;
        EXPECT_FALSE(mgr->AddNew(xml, &out, incoming, incoming ? u"b@velmo.com" : u"")) << win::Utf16ToUtf8(xml);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(mgr->GetCount(), 2);
}

} // namespace

namespace {

TEST_F(VODTest, SendDocumentNamesTheAccountTheMessageAndEachRecipientByType)
{
    DynObjPtr<CVODMgrEntry> e = CVODMgrEntry::Create();
    e->m_sId = u"m7";
    e->m_ftTime = 42;
    e->m_sSubject = u"a<b";
    e->m_dwFlags = CVODMgrEntry::kFlagAudioOnly;
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob", 0);
    CObjPtr<CGUIUser> mail(new CGUIUser);
    mail->SetJid(u"EMAIL:'carol@x.org'");
    mail->m_nRecipientType = 3;
    mail->m_sOwnerEmail = u"me@x.org";
    CObjPtr<CGUIUser> phone(new CGUIUser);
    phone->SetJid(u"MOBILE:+4912");
    for (const CObjPtr<CGUIUser>& u : {bob, mail, phone})
        e->m_pUsers->SetAt(u->GetUserName(), u);
    EXPECT_EQ(e->CountEmailRecipients(), 1);
    EXPECT_EQ(e->GetTimeText(), u""); // before 1970
    e->m_ftTime = NowFileTime();
    EXPECT_FALSE(e->GetTimeText().empty());
    e->m_ftTime = 42;
    const std::string xml = win::Utf16ToUtf8(e->BuildSendXml(false));
    for (const char* part : {"from=\"alice@velmo.com\"", "pwd=\"", "authkey=\"", "id=\"m7\"", "ti=\"42\"",
                             "subj=\"a&lt;b\"", "ao=\"1\"", "st=\"2\"", "new=\"0\"", "emlonly=\"0\"", "ver=\""})
        EXPECT_NE(xml.find(part), std::string::npos) << part << " in " << xml;
    EXPECT_NE(xml.find("<user id=\"bob@velmo.com\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<mail add=\"carol@x.org\" owner_email=\"me@x.org\" type=\"3\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<mobile num=\"+4912\"/>"), std::string::npos) << xml;
    // Every recipient by e-mail: the account goes as a mail child too.
    e->m_dwFlags |= CVODMgrEntry::kFlagAllByEmail;
    const std::string all = win::Utf16ToUtf8(e->BuildSendXml(true));
    EXPECT_NE(all.find("emlonly=\"1\""), std::string::npos) << all;
    EXPECT_EQ(all.find("<user "), std::string::npos) << all;
}

} // namespace

namespace {

class VODObserver final : public CHistoryMgr<CVODMgr>::Events {
public:
    void OnHistoryChanged(int flag) override
    {
        flags.push_back(flag);
        badge = GetVODMgr()->GetNewCount();
    }
    std::vector<int> flags;
    int badge = -1;
};

TEST_F(VODTest, ACapOfZeroKeepsTheMessageJustAdded)
{
    CSettingsReg::CVideoMessages vm;
    vm.Reset();
    vm.MaxDraft = 0;
    ASSERT_TRUE(vm.Save());
    CVODMgr* mgr = GetVODMgr();
    CVODMgrEntry* first = nullptr;
    ASSERT_TRUE(mgr->AddNew(u"<iq><msg id='d1' ti='1' st='5'/></iq>", &first, false, {}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_sId, u"d1"); // still the store's: a cap of 0 did not push it out at once
    EXPECT_EQ(mgr->FindById(u"d1"), first);
    const std::u16string path = first->GetCurrentFilePath(true);
    std::ofstream(win::Utf16ToUtf8(path)) << "v";
    CVODMgrEntry* second = nullptr;
    ASSERT_TRUE(mgr->AddNew(u"<iq><msg id='d2' ti='2' st='5'/></iq>", &second, false, {}));
    EXPECT_EQ(second->m_sId, u"d2");
    EXPECT_EQ(mgr->FindById(u"d1"), nullptr); // the older draft goes, with its file
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(mgr->GetStateCount(5), 1);
}

TEST_F(VODTest, RemoveAllClearsTheCountersAndTellsTheBadge)
{
    CVODMgr* mgr = GetVODMgr();
    Add(mgr, u"a", 1, true);
    Add(mgr, u"b", 2, true);
    Add(mgr, u"c", 5);
    VODObserver observer;
    observer.Attach();
    mgr->RemoveAll();
    EXPECT_EQ(mgr->GetCount(), 0);
    EXPECT_EQ(mgr->GetNewCount(), 0);
    for (int state = 0; state <= 5; ++state)
        EXPECT_EQ(mgr->GetStateCount(state), 0) << state;
    EXPECT_EQ(observer.flags, std::vector<int>{0});
    EXPECT_EQ(observer.badge, 0);
    EXPECT_TRUE(mgr->IsAutoSavePending()); // the emptied store is written
    observer.Detach();

    // An entry in use may hold the store's last reference: the store stays whole through the walk.
    CVODMgrEntry* held = Add(mgr, u"h", 5);
    held->SetInUse(true);
    Add(mgr, u"n", 2, true);
    CVODMgr::ReleaseHistoryMgr();
    ASSERT_EQ(mgr->GetRefs(), 1);
    mgr->RemoveAll(); // gives back the last reference: the store goes
    EXPECT_FALSE(CVODMgr::HasInstance());
    EXPECT_EQ(GetVODMgr()->GetCount(), 0);
}

TEST_F(FilesTest, RemoveAllEmptiesTheBadge)
{
    CFilesMgr* mgr = GetFilesMgr();
    ASSERT_TRUE(mgr->AddNew(kThreeFiles, u"bob@velmo.com"));
    CFilesMgrEntry* e = nullptr;
    ASSERT_TRUE(mgr->AddNew(kThreeFiles, u"bob@velmo.com", &e));
    e->SetInUse(true);
    EXPECT_EQ(mgr->GetNewCount(), 6);
    mgr->RemoveAll();
    EXPECT_EQ(mgr->GetNewCount(), 0);
    EXPECT_EQ(mgr->GetCount(), 0);
    EXPECT_EQ(mgr->GetRefs(), 1);
}

} // namespace

#include "model/XmlChildReaders.h"

namespace {

TEST_F(VODTest, AReplyMessageIsStoredAsDownloadedFromItsSender)
{
    ComPtr<NETUtils::IXmlNamedNode> reply =
        model_tests::ParseReply("<list><msg id='Dl1' from='bob' jabberdomain='velmo.com' ti='77' subj='Yo' st='2' "
                                "new='1'/><msg id='other' from='x' jabberdomain='y' ti='1'/></list>");
    ComQIPtr<NETUtils::IXmlElement> list(reply.Get());
    ASSERT_TRUE(list);
    NETUtils::IXmlNamedNode* msg = list->GetFirstChild();
    CVODMgr* mgr = GetVODMgr();
    SetMainDlgHost(nullptr);
    CVODMgrEntry* e = nullptr;
    EXPECT_FALSE(mgr->AddFromReply(msg, &e)); // no main window
    SetMainDlgHost(&m_host);
    ASSERT_TRUE(mgr->AddFromReply(msg, &e));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_sId, u"dl1");
    EXPECT_EQ(e->GetState(), CVODMgrEntry::kStateDownloaded);
    EXPECT_FALSE(e->IsNew());
    EXPECT_EQ(e->m_ftTime, 77u);
    EXPECT_EQ(e->m_sSubject, u"Yo");
    EXPECT_EQ(mgr->GetCount(), 1); // the reply's next message was not taken along
    EXPECT_NE(msg->GetNext(), nullptr);
    // The same message again finds the stored entry.
    CVODMgrEntry* again = nullptr;
    ASSERT_TRUE(mgr->AddFromReply(msg, &again));
    EXPECT_EQ(again, e);
}

} // namespace
