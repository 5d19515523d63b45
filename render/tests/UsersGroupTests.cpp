// The users groups on a real video-call engine: arrivals, departures kept on screen for two seconds,
// arrivals held while a departure shows, the counts and lookups, and the log lines read back from the
// log file.
#include "render/tests/TileEngineSupport.h"
#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

namespace users_group_tests {

namespace {

using namespace render_test;

class UsersGroupTest : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        log_tests::LogTest::SetUp();
        LogInit();
        engine = new TileEngine;
        engine->CreateLayers();
        video = engine->GetVideoGroup();
        phone = engine->GetPhoneGroup();
    }
    void TearDown() override
    {
        video = phone = nullptr;
        engine = nullptr;
        ReleaseTestThreadContext();
        log_tests::LogTest::TearDown();
    }
    std::vector<std::string> GroupLog()
    {
        std::vector<std::string> out;
        for (const std::u16string& t : LoggedBy(u"UsersGroup"))
            out.emplace_back(t.begin(), t.end());
        return out;
    }

    ComPtr<TileEngine> engine;
    IVCRenEng::IUsersGroup* video = nullptr;
    IVCRenEng::IUsersGroup* phone = nullptr;
};

TEST_F(UsersGroupTest, ADepartedTileStaysTwoSecondsAndArrivalsWaitForIt)
{
    CObjPtr<CVCUser> a = Participant(u"a", 11), b = Participant(u"b", 12), c = Participant(u"c", 13);
    CObjPtr<CVCUser> d = Participant(u"d", 14);
    video->ClientUp(a.Get());
    video->ClientUp(b.Get());
    video->ClientUp(b.Get()); // already there
    EXPECT_EQ(engine->VideoIds(), "a,b");

    video->ClientDown(11);
    engine->Tick(40); // one second on
    video->ClientDown(12);
    video->ClientUp(c.Get());
    video->ClientUp(d.Get());
    video->ClientUp(Participant(u"b2", 12).Get()); // comes back while leaving: forgotten by its departure
    video->ClientDown(12);
    EXPECT_EQ(engine->VideoIds(), "a,b") << "both departures still show, arrivals wait";

    engine->Tick(39); // 1.975 s after a left
    EXPECT_EQ(engine->VideoIds(), "a,b");
    engine->Tick(2); // 2.025 s
    EXPECT_EQ(engine->VideoIds(), "b") << "a is gone, b still leaving: arrivals still wait";
    engine->Tick(40); // b's first departure ended (its second one keeps the queue)
    engine->Tick(40);
    EXPECT_EQ(engine->VideoIds(), "c,d");

    const std::vector<std::string> log = GroupLog();
    const std::vector<std::string> expected{
        "ClientUp: user a (rid 11)",
        "Added user a (rid: 11), users: 1",
        "User a (rid: 11) inserted.",
        "ClientUp: user b (rid 12)",
        "Added user b (rid: 12), users: 2",
        "User b (rid: 12) inserted.",
        "ClientUp: user b (rid 12)",
        "*** Added user 11 to down queue",
        "*** Added user 12 to down queue",
        "ClientUp: user c (rid 13)",
        "*** Added user c (rid: 13) to UP queue",
        "ClientUp: user d (rid 14)",
        "*** Added user d (rid: 14) to UP queue",
        "ClientUp: user b2 (rid 12)",
        "*** Added user b2 (rid: 12) to UP queue",
        "*** Added user 12 to down queue",
        "ClientDownFinished (11)",
        "Removed user a (rid: 11), users: 1",
        "ClientDownFinished (11)",
    };
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_NE(std::find(log.begin(), log.end(), "ClientDownFinished (12)"), log.end());
}

TEST_F(UsersGroupTest, PausedDeparturesEndAtOnceAndRidZeroClearsWithoutFinishing)
{
    CObjPtr<CVCUser> a = Participant(u"a", 11), b = Participant(u"b", 12), c = Participant(u"c", 13);
    for (CVCUser* u : {a.Get(), b.Get(), c.Get()})
        video->ClientUp(u);
    engine->Pause(true);
    video->ClientDown(11);
    EXPECT_EQ(engine->VideoIds(), "b,c") << "a paused engine shows no departure";
    engine->Pause(false);

    video->ClientDown(12);
    video->ClientUp(Participant(u"d", 14).Get());
    video->ClientDown(0);
    EXPECT_EQ(video->GetChildCount(), 0);
    engine->Tick(200);
    EXPECT_EQ(video->GetChildCount(), 0) << "the held arrival was dropped too";
    const std::vector<std::string> log = GroupLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "ClientDownFinished (12)"), 0);
    EXPECT_NE(std::find(log.begin(), log.end(), "*** Remove all queues"), log.end());
}

TEST_F(UsersGroupTest, InsertPositionsAndTheZoomedView)
{
    CObjPtr<CVCUser> a = Participant(u"a", 11), b = Participant(u"b", 12), self = Participant(u"me", 1, true);
    CObjPtr<CVCUser> watch = Participant(u"watchtogether", 99), gone = Participant(u"gone", 20);
    gone->m_Status.SetByte(CVCUserStatus::kLeftCall, 1);
    video->ClientUp(watch.Get());
    EXPECT_EQ(engine->VideoIds(), "watchtogether");
    video->ClientUp(a.Get());
    video->ClientUp(b.Get());
    video->ClientUp(self.Get());
    video->ClientUp(gone.Get());
    EXPECT_EQ(engine->VideoIds(), "me,watchtogether,a,b");
    EXPECT_TRUE(video->FindChild(u"watchtogether"));

    engine->SetZoomed(true);
    video->ClientUp(Participant(u"late", 30).Get());
    EXPECT_EQ(engine->VideoIds(), "me,watchtogether,a,b,late*") << "zoomed: the new tile comes hidden";
    phone->ClientUp(Participant(u"p", 40).Get());
    EXPECT_EQ(engine->PhoneIds(), "p") << "the phone group is not the zoomed view";
    engine->SetZoomed(false);
    video->GetChild(0)->SetVisible(false);
    video->ClientUp(Participant(u"w2", 31).Get());
    EXPECT_EQ(engine->VideoIds(), "me,watchtogether,a,b,late,w2") << "adding shows every tile again";
    const std::vector<std::string> log = GroupLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "ClientUp: user gone allready disconnected"), log.end());
}

TEST_F(UsersGroupTest, CountsAndLookups)
{
    CObjPtr<CVCUser> a = Participant(u"a", 11), t = Participant(u"t", 12, false, true), n = Participant(u"", 13);
    CObjPtr<CVCUser> left = Participant(u"x", 14);
    t->m_nHasNumberType = 1;
    left->m_nHasNumberType = 1;
    for (CVCUser* u : {a.Get(), t.Get(), n.Get(), left.Get()})
        video->ClientUp(u);
    left->m_Status.SetByte(CVCUserStatus::kLeftCall, 1);
    video->AddChild(MakeObj(u"not a tile").Get());
    ComPtr<IRenderObj> empty(static_cast<IRenderObj*>(new TestVideoTile(nullptr)));
    video->AddChild(empty.Get());
    video->GetChild(0)->SetShown(false);
    engine->SetMainUser(a.Get());

    EXPECT_EQ(video->CountUsers(), 3) << "a is not shown";
    EXPECT_EQ(video->CountOtherUsers(), 3) << "all but the featured a";
    EXPECT_EQ(video->CountUpUsers(), 1);
    EXPECT_EQ(video->CountPhoneUsers(), 1) << "x left the call";
    EXPECT_EQ(video->FindUserById(u"t"), 1);
    EXPECT_EQ(video->FindUserById(u""), 2) << "the empty id matches the participant without one";
    EXPECT_EQ(video->FindUserById(u"nobody"), -1);
    EXPECT_EQ(video->FindUserByRid(14), 3);
    EXPECT_EQ(video->FindUserByRid(0), -1);
    engine->SetMainUser(nullptr);
    EXPECT_EQ(video->CountOtherUsers(), 3) << "without a featured participant the empty id is left out";
}

} // namespace

} // namespace users_group_tests
