// The call manager's periphery: user collections, watch-together on the virtual clock, the incoming-call
// pop-up, the drop of paid lines, usage-metric events read back by an independent JSON parser, the
// end-of-call statistics and room calls.
#include "vcall/tests/VCallTestSupport.h"

#include "model/GlobalParams.h"
#include "services/Soap.h"
#include "vcall/CallWebRequests.h"
#include "vcall/CustomMessages.h"
#include "vcall/WatchTogetherMgr.h"

#include <map>

namespace vcall_tests {
namespace {

// The watch-together notifications as they arrived.
class WatchRecorder : public CObserver {
public:
    ~WatchRecorder() override { DetachAll(); }
    struct Seen {
        int active, playing, kind;
        std::u16string text;
    };
    std::vector<Seen> seen;
    void OnNotify(CEvtBase* event) override
    {
        if (auto* w = dynamic_cast<CEvt_WATCH_TOGETHER_NOTIFICATION*>(event))
            seen.push_back({w->bActive, w->bPlaying, w->nKind, w->strText});
        CObserver::OnNotify(event);
    }
};

// The event's attributes as Python's JSON parser reads them: "key=value" lines in key order; a text that
// is not JSON makes the parser fail.
std::string JsonAttributes(const std::string& event)
{
    const auto run = testsupport::RunTool(
        {"/usr/bin/python3", "-c",
         "import json,sys\n"
         "e=json.load(sys.stdin)\n"
         "assert e['Event']['Platform']=='Win PC' and e['Event']['SubCT']=='Client'\n"
         "for k in sorted(e['Att']): print(k+'='+e['Att'][k])"},
        event);
    EXPECT_EQ(run.status, 0) << event << "\n" << run.err;
    return run.out;
}

// A failure as the web-service client reports it: its identity and code.
class FakeWebError final : public SYSUtils::CImplUncounted<SYSUtils::IErrorInfoEx> {
public:
    FakeWebError(const GUID& id, HRESULT code) : m_Id(id), m_Code(code) {}
    void* FindInterface(REFIID iid) override { return SYSUtils::FindIn<SYSUtils::IErrorInfoEx>(this, iid); }
    void GetGUID(GUID& out) override { out = m_Id; }
    void GetSource(SYSUtils::WStrRef& out) override { out.Clear(); }
    void GetDescription(SYSUtils::WStrRef& out) override { out.Clear(); }
    void GetHelpFile(SYSUtils::WStrRef& out) override { out.Clear(); }
    HRESULT GetHResult() override { return m_Code; }
    void GetInner(SYSUtils::WStrRef& out) override { out.Clear(); }

private:
    GUID m_Id;
    HRESULT m_Code;
};

// A custom message as sent (its text and the terminating zero) read back.
std::unique_ptr<ICustomMessage> Parsed(std::string bytes)
{
    if (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    return CreateCustomMessage(bytes);
}

class CallPeriphery : public TimeoutTest {
protected:
    void SetUp() override
    {
        TimeoutTest::SetUp();
        self = mgr->GetSelfUser();
        ASSERT_TRUE(self);
        mgr->Attach(&watch);
    }
    // A remote participant in the relay session.
    CObjPtr<CVCUser> Remote(const std::u16string& id, DWORD remoteId, bool phoneLine = false, bool up = true)
    {
        CObjPtr<CVCUser> user = Participant(id);
        user->SetRemoteId(remoteId);
        user->m_Status.SetByte(CVCUserStatus::kTelephone, phoneLine ? 1 : 0);
        user->m_bClientUp = up ? 1 : 0;
        mgr->AddAVSUser(user.Get());
        return user;
    }
    std::vector<DWORD> SentTo() const
    {
        std::vector<DWORD> to;
        for (const auto& m : avs->customMsgs)
            to.push_back(m.destination);
        return to;
    }

    CObjPtr<CVCUser> self;
    WatchRecorder watch;
};

TEST_F(CallPeriphery, CollectionsLeaveOutLinesThePlayerAndLinesNotUp)
{
    self->SetRemoteId(1);
    mgr->AddAVSUser(self.Get());
    Remote(u"bob@velmo.com", 2);
    Remote(u"15551234@phone", 3, true, true);
    Remote(u"15559999@phone", 4, true, false);
    mgr->GetWatchTogetherUser();

    CObjPtr<CVCUsers> clients = mgr->GetClientUsers();
    EXPECT_EQ(clients->GetCount(), 2u);
    EXPECT_TRUE(clients->Lookup(1) && clients->Lookup(2));
    CObjPtr<CVCUsers> lines = mgr->GetConnectedPhoneLines();
    ASSERT_EQ(lines->GetCount(), 1u);
    EXPECT_TRUE(lines->Lookup(3));
    EXPECT_EQ(mgr->GetConnectedPhoneLinesCount(), 1);

    StartCall({u"Bob@Velmo.com/home", u"carol@velmo.com"});
    mgr->AddUserToCall(u"carol@velmo.com", false, 0);
    CObjPtr<CGUIUsers> all = mgr->GetCallUsers();
    EXPECT_EQ(all->GetCount(), 2u);
    EXPECT_TRUE(all->Lookup(u"bob"));
    CObjPtr<CGUIUsers> in = mgr->GetInCallUsers();
    ASSERT_EQ(in->GetCount(), 1u);
    EXPECT_TRUE(in->Lookup(u"carol"));

    // The contact list: only contacts count, and only while busy, online or away.
    CObjPtr<CGUIUser> stranger = User(u"stranger@velmo.com");
    stranger->m_nPresence = PRESENCE_ONLINE;
    EXPECT_FALSE(HasOnlineContacts());
    CObjPtr<CGUIUser> friendly = User(u"friend@velmo.com");
    friendly->SetSubscriptionFlags(1);
    friendly->m_nPresence = PRESENCE_INVISIBLE;
    EXPECT_FALSE(HasOnlineContacts());
    friendly->m_nPresence = PRESENCE_AWAY;
    EXPECT_TRUE(HasOnlineContacts());
    friendly->m_nPresence = PRESENCE_OFFLINE;
    stranger->m_nPresence = PRESENCE_OFFLINE;
}

TEST_F(CallPeriphery, StatusRequestsGoOutEveryThreeSecondsAndTheCycleEnds)
{
    self->SetRemoteId(1);
    for (DWORD id : {11u, 12u, 13u})
        Remote(u"p" + std::u16string(1, char16_t(u'0' + id - 10)) + u"@velmo.com", id);
    mgr->GetWatchTogetherStatus(11);
    mgr->GetWatchTogetherStatus(12);
    mgr->GetWatchTogetherStatus(12);
    mgr->GetWatchTogetherStatus(13);
    EXPECT_TRUE(SentTo().empty()) << "nothing at once";

    const std::vector<std::vector<DWORD>> expected{{11}, {11, 12}, {11, 12, 13}};
    for (size_t step = 0; step < expected.size(); ++step) {
        Advance(2999);
        EXPECT_EQ(SentTo().size(), step) << "not before the period";
        Advance(1);
        EXPECT_EQ(SentTo(), expected[step]);
        EXPECT_TRUE(mgr->IsWatchTogetherCycleRunning());
    }
    Advance(3000); // 12 s: the list ran empty
    EXPECT_FALSE(mgr->IsWatchTogetherCycleRunning());
    for (const auto& m : avs->customMsgs) {
        std::unique_ptr<ICustomMessage> parsed = Parsed(m.bytes);
        auto* request = dynamic_cast<CM_WatchTogetherCommand*>(parsed.get());
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->GetKind(), CM_WatchTogetherCommand::kStatusRequest);
    }

    // The local user starts watching before the next request: the rest are dropped unsent.
    mgr->GetWatchTogetherStatus(12);
    mgr->GetWatchTogetherStatus(13);
    mgr->NotifyWatchTogether(1, u"You");
    Advance(3000);
    EXPECT_EQ(SentTo().size(), 3u);
    EXPECT_TRUE(mgr->GetWatchTogetherPending().empty());
    EXPECT_FALSE(mgr->IsWatchTogetherCycleRunning());

    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"CVideoCallMgr::GetWatchTogetherStatus - RemoteId already in list - [12]"), 1u);
    EXPECT_EQ(CountLines(records, u"CVideoCallMgr::OnWatchTogetherGetStatusTimer - OK!!!"), 1u);
    EXPECT_EQ(CountLines(records, u"CVideoCallMgr::OnWatchTogetherGetStatusTimer - sending new request to [13]!!!"), 1u);
}

TEST_F(CallPeriphery, AParticipantWatchingTogetherIsAskedForItsStatus)
{
    self->SetRemoteId(1);
    Remote(u"bob@velmo.com", 2);
    CM_Status status(2);
    status.Status().SetRemoteID(2);
    status.Status().SetWatchFlags(1);
    mgr->OnCustomMessage(status.Serialize(), 2);
    EXPECT_EQ(mgr->GetWatchTogetherPending(), (std::vector<DWORD>{2}));
    mgr->GetWatchTogetherStatus(2);
    EXPECT_EQ(mgr->GetWatchTogetherPending().size(), 1u);
}

TEST_F(CallPeriphery, PlayerChangesSetTheWatchBitsByKind)
{
    struct Case {
        int kind;
        DWORD startBits; // own and player bit 0 before
        int active, playing;
        DWORD ownAfter, playerAfter;
    };
    const Case cases[] = {
        {0, 0, 1, 0, 1, 1}, {1, 0, 1, 1, 1, 1}, {2, 1, 1, 0, 1, 0}, {4, 0, 1, 1, 0, 0},
        {5, 1, 0, 0, 1, 1}, {6, 1, 0, 0, 0, 0}, {9, 0, 1, 1, 1, 1},
    };
    CObjPtr<CVCUser> player = mgr->GetWatchTogetherUser();
    EXPECT_EQ(player->GetRemoteId(), 0xFFFFFFFFu);
    for (const Case& c : cases) {
        self->m_Status.SetWatchFlags(0x10 | c.startBits);
        player->m_Status.SetWatchFlags(c.startBits);
        watch.seen.clear();
        mgr->NotifyWatchTogether(c.kind, u"ann");
        ASSERT_EQ(watch.seen.size(), 1u) << c.kind;
        EXPECT_EQ(watch.seen[0].active, c.active) << c.kind;
        EXPECT_EQ(watch.seen[0].playing, c.playing) << c.kind;
        EXPECT_EQ(watch.seen[0].kind, c.kind);
        EXPECT_EQ(watch.seen[0].text, u"ann");
        EXPECT_EQ(self->m_Status.WatchFlags(), 0x10 | c.ownAfter) << c.kind << ": other bits stay";
        EXPECT_EQ(player->m_Status.WatchFlags(), c.playerAfter) << c.kind;
        if (c.kind != 4 && c.kind != 5) {
            EXPECT_EQ(mgr->m_nWatchTogetherBits, 0x10 | c.ownAfter);
        }
    }
}

// While a shared video runs the microphone is available only when the call window's watch-together
// manager allows it: push-to-talk locked, or the video paused or ended.
TEST_F(CallPeriphery, MicrophoneDuringASharedVideoFollowsTheWatchTogetherManager)
{
    VelmoUI::WatchTogetherMgr watchMgr;
    windows.microphoneAllowed = [&] { return watchMgr.MicrophoneAllowed(); };
    self->m_Status.SetMicPresent(1);
    EXPECT_TRUE(mgr->IsMicrophoneAvailable()) << "no shared video";
    mgr->NotifyWatchTogether(1, u"You");
    watchMgr.SetMessage(VelmoUI::kWatchMsgPlaying, u"You");
    EXPECT_FALSE(mgr->IsMicrophoneAvailable()) << "a movie plays, push-to-talk unlocked";
    watchMgr.SetPushToTalkLocked(true);
    EXPECT_TRUE(mgr->IsMicrophoneAvailable());
    watchMgr.SetPushToTalkLocked(false);
    mgr->NotifyWatchTogether(0, u"You");
    watchMgr.SetMessage(VelmoUI::kWatchMsgPaused, u"You");
    EXPECT_TRUE(mgr->IsMicrophoneAvailable()) << "paused";
    watchMgr.SetMessage(VelmoUI::kWatchMsgTalking, u"You");
    EXPECT_FALSE(mgr->IsMicrophoneAvailable());
    for (int ended : {2, 6}) {
        mgr->NotifyWatchTogether(1, u"You");
        EXPECT_FALSE(mgr->IsMicrophoneAvailable());
        mgr->NotifyWatchTogether(ended, u"You");
        EXPECT_TRUE(mgr->IsMicrophoneAvailable()) << ended << ": the video no longer runs";
    }
    mgr->NotifyWatchTogether(1, u"You");
    mgr->NotifyWatchTogether(4, u"You");
    mgr->NotifyWatchTogether(5, u"You");
    EXPECT_FALSE(mgr->IsMicrophoneAvailable()) << "adverts leave the state";
    self->m_Status.SetMicPresent(0);
    windows.microphoneAllowed = nullptr;
    mgr->NotifyWatchTogether(6, u"You");
    EXPECT_FALSE(mgr->IsMicrophoneAvailable()) << "no microphone";
}

TEST_F(CallPeriphery, NothingIsSentBeforeTheOwnClientIsInTheSession)
{
    CGlobalParams::GetInstance()->m_InCallAd.m_sAdCampaignId = u"camp-9";
    Remote(u"bob@velmo.com", 2);
    mgr->SendWatchTogetherCommand(u"play", 2);
    mgr->SendWatchTogetherStatusReq(2);
    mgr->ShareInCallAd();
    mgr->NotifyWatchTogether(1, u"You");
    EXPECT_TRUE(avs->customMsgs.empty());
    EXPECT_TRUE(windows.adsShown.empty());
    EXPECT_EQ(watch.seen.size(), 1u) << "the event still goes out";

    self->SetRemoteId(1);
    mgr->SendWatchTogetherCommand(u"seek", 2);
    mgr->SendWatchTogetherCommand(u"pause", 0);
    mgr->ShareInCallAd();
    ASSERT_EQ(SentTo(), (std::vector<DWORD>{2, 0, 0}));
    std::unique_ptr<ICustomMessage> first = Parsed(avs->customMsgs[0].bytes);
    auto* command = dynamic_cast<CM_WatchTogetherCommand*>(first.get());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetCommand(), u"seek");
    EXPECT_EQ(command->GetKind(), CM_WatchTogetherCommand::kCommand);
    std::unique_ptr<ICustomMessage> ad = Parsed(avs->customMsgs[2].bytes);
    auto* share = dynamic_cast<CM_ShowVideoAdCommand*>(ad.get());
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->GetCampaignId(), u"camp-9");
    EXPECT_EQ(windows.adsShown, (std::vector<std::u16string>{u"camp-9|You"}));

    // The advert end reaches only a call window that exists.
    windows.callWindow = false;
    EndInCallAd();
    EXPECT_TRUE(windows.adsEnded.empty());
    windows.callWindow = true;
    EndInCallAd();
    EXPECT_EQ(windows.adsEnded, (std::vector<std::pair<bool, bool>>{{true, true}}));
    CGlobalParams::GetInstance()->m_InCallAd.m_sAdCampaignId.clear();
}

TEST_F(CallPeriphery, ASecondQueryUpdatesTheOpenPopupAndRingsAgain)
{
    windows.popupHandle = 0x5150;
    CObjPtr<CCallQuery> query(new CCallQuery);
    query->m_CallerId = u"bob@velmo.com/home";
    mgr->ShowIncomingPopup(query.Get(), 7);
    ASSERT_TRUE(mgr->m_pPopInfo);
    EXPECT_EQ(mgr->m_pPopInfo->m_nId, 0x5150u);
    EXPECT_EQ(mgr->m_pPopInfo->m_pQuery.Get(), query.Get());
    const size_t ringsBefore = sounds.named.size();

    mgr->UpdateIncomingPopup(u"carol@velmo.com", 9);
    size_t shows = 0;
    for (const auto& s : windows.sent)
        shows += s.message == WM_SHOW_CALL_POPUP;
    EXPECT_EQ(shows, 1u) << "no second pop-up";
    ASSERT_EQ(windows.toPopup.size(), 1u);
    EXPECT_EQ(windows.toPopup[0].popup, 0x5150u);
    EXPECT_EQ(windows.toPopup[0].message, 4089u);
    EXPECT_EQ(windows.toPopup[0].text, u"carol@velmo.com");
    EXPECT_EQ(windows.toPopup[0].kind, 9);
    EXPECT_EQ(windows.toPopup[0].timeout, 500u);
    EXPECT_GE(sounds.stopped.size(), 1u) << "the ring loop is restarted";
    EXPECT_GE(sounds.named.size(), ringsBefore);

    // Without a pop-up record an update does nothing.
    mgr->ClosePopup();
    mgr->UpdateIncomingPopup(u"dave@velmo.com", 7);
    EXPECT_EQ(windows.toPopup.size(), 1u);
}

TEST_F(CallPeriphery, DropAllCallsRemovesOnlyTheBilledLine)
{
    StartCall({u"bob@velmo.com"});
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    mgr->AddUserToCall(u"15551234@phone", true, 1);
    mgr->AddUserToCall(u"15559999@phone", true, 0);
    ASSERT_TRUE(mgr->IsLegInCall(u"15551234@phone", true));

    mgr->DropAllCalls();

    EXPECT_FALSE(mgr->IsLegInCall(u"15551234@phone", true));
    EXPECT_TRUE(mgr->IsLegInCall(u"15559999@phone", true));
    EXPECT_TRUE(mgr->IsLegInCall(u"bob@velmo.com", false));
    EXPECT_EQ(mgr->GetQuality(), -1) << "an idle quality manager";
}

TEST_F(CallPeriphery, CurrentCallUsersAreACopy)
{
    history.current = new CGUIUsers;
    history.current->SetAt(u"bob", User(u"bob@velmo.com"));
    CObjPtr<CGUIUsers> users = mgr->GetCurrentCallUsers();
    EXPECT_NE(users.Get(), history.current.Get());
    EXPECT_EQ(users->GetCount(), 1u);
    history.current = nullptr;
    EXPECT_EQ(mgr->GetCurrentCallUsers()->GetCount(), 0u);
}

TEST_F(CallPeriphery, UsageEventsAreJsonWhateverTheIds)
{
    struct Case {
        std::u16string peer;
        DWORD callSize;
        const char* expected; // the attributes read back; null: no event
    };
    const std::u16string hostileConf = u"conf\"},\"x\":\"\\\n";
    const Case cases[] = {
        {u"bob@velmo.com", 0,
         "CallerStatus=Init\nConfID=conf\"},\"x\":\"\\\n\nGUI=7\nPartsCount=2\nPartsID=bob\nStartCallStatus=Cancel\n"},
        {u"Eve\"\\x@velmo.com", 3,
         "CallerStatus=Init\nConfID=conf\"},\"x\":\"\\\n\nGUI=7\nPartsCount=4\nPartsID=eve\"\\x\nStartCallStatus=Cancel\n"},
        {u"15551234@phone", 0, nullptr},
        {u"MOBILE:15551234", 0, nullptr},
    };
    CObjPtr<CGUIUsers> none(new CGUIUsers);
    mgr->InviteToCall(none.Get(), 7); // an empty collection only keeps the report code
    for (const Case& c : cases) {
        usage.metrics.clear();
        mgr->m_CallUsersCount = c.callSize;
        const DWORD before = mgr->m_VideoStartMetrics;
        mgr->SendVideoStartedReport(u"Init", u"Cancel", hostileConf, c.peer, 2);
        if (!c.expected) {
            EXPECT_TRUE(usage.metrics.empty());
            EXPECT_EQ(mgr->m_VideoStartMetrics, before);
            continue;
        }
        ASSERT_EQ(usage.metrics.size(), 1u);
        EXPECT_NE(usage.metrics[0].find("\"ID\": \"1020\""), std::string::npos);
        EXPECT_EQ(JsonAttributes(usage.metrics[0]), c.expected);
        EXPECT_EQ(mgr->m_VideoStartMetrics, before + 1);
    }

    usage.metrics.clear();
    mgr->AddConnectedUserInfo(new CVCUserInfo);
    mgr->AddConnectedUserInfo(new CVCUserInfo);
    mgr->AddConnectedUserInfo(new CVCUserInfo);
    mgr->SendVideoEndedReport(u"Conf", hostileConf, u"0");
    ASSERT_EQ(usage.metrics.size(), 1u);
    EXPECT_NE(usage.metrics[0].find("\"ID\": \"1021\""), std::string::npos);
    EXPECT_EQ(JsonAttributes(usage.metrics[0]),
              "ConfID=conf\"},\"x\":\"\\\n\nDuration=0\nEndVideoReason=Conf\nPartsCount=3\n");

    // A text past the event buffer's 2,048 bytes goes out whole.
    usage.metrics.clear();
    const std::u16string longConf(3000, u'\\');
    mgr->SendVideoEndedReport(u"Conf", longConf, u"0");
    ASSERT_EQ(usage.metrics.size(), 1u);
    EXPECT_EQ(JsonAttributes(usage.metrics[0]),
              "ConfID=" + std::string(3000, '\\') + "\nDuration=0\nEndVideoReason=Conf\nPartsCount=3\n");

    // An outside caller answered in a call with one regular user.
    usage.metrics.clear();
    mgr->m_ConfId = u"C\"1";
    StartCall({u"guest@velmo.com"});
    mgr->AddUserToCall(u"guest@velmo.com", false, 0);
    mgr->SendAnswer(u"Guest\\1@velmo.com", vcAccept, true);
    ASSERT_EQ(usage.metrics.size(), 1u);
    EXPECT_EQ(JsonAttributes(usage.metrics[0]),
              "CallerStatus=Answer\nConfID=C\"1\nGUI=-1\nPartsCount=2\nPartsID=guest\\1\nStartCallStatus=Start\n");
}

TEST_F(CallPeriphery, EndOfCallStatisticsByKind)
{
    constexpr ULONGLONG kSecond = 10000000ULL;
    const ULONGLONG t0 = 133000000000000000ULL;
    auto posted = [&] { return std::map<DWORD, LONG>(usage.statistics.begin(), usage.statistics.end()); };

    // Two applets still in the call: each adds the whole kind-1 period.
    mgr->FileParticipantTime(u"bob@velmo.com", 0, t0);
    mgr->FileParticipantTime(u"APPLET:1:ann", 1, t0);
    mgr->FileParticipantTime(u"APPLET:2:cat", 1, t0 + 10 * kSecond);
    mgr->PostCallStatistics();
    auto stats = posted();
    EXPECT_EQ(stats.count(242), 1u) << "one regular participant, an applet took part";
    EXPECT_EQ(stats.count(243), 1u);
    EXPECT_EQ(stats.count(244), 0u);
    EXPECT_EQ(stats[252], 2);
    EXPECT_EQ(stats[246], stats[249] + 10);

    // The local client with a telephone line only: nothing posted, and nothing left for the next report.
    usage.statistics.clear();
    mgr->FileParticipantTime(u"me@velmo.com", 0, t0);
    mgr->FileParticipantTime(u"15551234@phone", 2, t0);
    CObjPtr<CVCUserInfo> line(new CVCUserInfo(User(u"15551234@phone").Get()));
    mgr->AddConnectedUserInfo(line.Get());
    mgr->PostCallStatistics();
    EXPECT_TRUE(usage.statistics.empty());
    mgr->FileParticipantTime(u"dave@velmo.com", 0, t0);
    mgr->FileParticipantTime(u"erin@velmo.com", 0, t0);
    mgr->PostCallStatistics();
    stats = posted();
    EXPECT_EQ(stats[251], 2);
    EXPECT_EQ(stats[253], 0) << "the earlier line is not counted again";
    EXPECT_EQ(stats.count(244), 0u);
}

TEST_F(CallPeriphery, RoomQueriesAndRequests)
{
    mgr->m_CenterServer = u"avs1.velmo.com";
    mgr->m_ConfId = u"Grp";
    mgr->m_RoomId = u"lobby";
    std::u16string room = u"unchanged";
    EXPECT_FALSE(mgr->IsCurrentRoom(u"avs1.velmo.com", u"Grp", u"lobby")) << "not a room call";
    EXPECT_FALSE(mgr->GetRoomId(room));
    EXPECT_EQ(room, u"unchanged");
    mgr->m_bRoomCall = 1;
    struct Case {
        const char16_t *server, *group, *room;
        bool current;
    };
    for (const Case& c : {Case{u"avs1.velmo.com", u"Grp", u"lobby", true}, Case{u"avs1.velmo.com", u"Grp", u"LOBBY", false},
                          Case{u"avs1.velmo.com", u"grp", u"lobby", false}, Case{u"AVS1.velmo.com", u"Grp", u"lobby", false}})
        EXPECT_EQ(mgr->IsCurrentRoom(c.server, c.group, c.room), c.current) << win::Utf16ToUtf8(c.room);
    EXPECT_TRUE(mgr->GetRoomId(room));
    EXPECT_EQ(room, u"lobby");
    mgr->m_bRoomCall = 0;

    auto state = std::make_shared<RecordingState>(mgr.get(), &mgr->GetCommandHandler());
    mgr->GetCommandHandler().ReplaceHandler(kIdleCall, state);
    mgr->m_bDetectingId = 1;
    EXPECT_FALSE(mgr->ConnectToRoom(u"lobby", u"en", u"", 0));
    mgr->m_bDetectingId = 0;
    mgr->m_bNoCall = 0;
    EXPECT_FALSE(mgr->ConnectToRoom(u"lobby", u"en", u"", 0));
    CObjPtr<CConnectToRoom> handed(new CConnectToRoom);
    EXPECT_FALSE(mgr->ConnectToRoomRequest(handed.Get()));
    EXPECT_TRUE(state->fed.empty());
    mgr->m_bNoCall = 1;

    windows.roomHandOff = true;
    EXPECT_TRUE(mgr->ConnectToRoom(u"lobby", u"en", u"k", 3));
    ASSERT_EQ(windows.roomsHandedOver.size(), 1u);
    EXPECT_EQ(windows.roomsHandedOver[0]->m_Value, 3);
    EXPECT_TRUE(state->fed.empty()) << "the call window hands it back";
    EXPECT_TRUE(mgr->ConnectToRoomRequest(windows.roomsHandedOver[0].Get()));
    ASSERT_EQ(state->fed.size(), 1u);
    EXPECT_EQ(state->fed[0].code, vcConnectToRoom);
    EXPECT_EQ(RecordAs<CConnectToRoom>(state->fed[0].record.Get())->m_Key, u"k");
    state->fed.clear();
}

TEST_F(CallPeriphery, ARoomCallDuringATwoPartyCallEndsItQuietly)
{
    auto room = std::make_shared<RecordingState>(mgr.get(), &mgr->GetCommandHandler());
    mgr->GetCommandHandler().ReplaceHandler(kCallerToRoom, room);
    StartCall({u"bob@velmo.com"});
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    Remote(u"bob@velmo.com", 2);
    mgr->m_nMaxRelayUsers = 2;
    mgr->m_nServerKind = 3;
    mgr->m_bAccepted = 1;

    mgr->StartRoomCall(u"avs9.velmo.com", u"G-1", u"lobby");

    EXPECT_NE(std::find(messages.sent.begin(), messages.sent.end(), u"ENDOFCALL bob@velmo.com"), messages.sent.end());
    const std::map<DWORD, LONG> stats(usage.statistics.begin(), usage.statistics.end());
    EXPECT_EQ(stats.at(8), 2);
    EXPECT_EQ(stats.count(6), 1u);
    EXPECT_EQ(stats.count(63), 1u);
    EXPECT_EQ(std::count(sounds.played.begin(), sounds.played.end(), kSoundEndOfCall), 0);
    EXPECT_EQ(mgr->GetRelayUsersCount(), 0u);
    EXPECT_EQ(mgr->m_bAccepted, 0);
    EXPECT_TRUE(mgr->IsCurrentRoom(u"avs9.velmo.com", u"G-1", u"lobby"));
    EXPECT_EQ(mgr->m_nServerKind, 0);
    EXPECT_EQ(mgr->GetCommandHandler().GetCurrentIndex(), kCallerToRoom);
    ASSERT_EQ(room->fed.size(), 1u);
    auto* request = RecordAs<CConnectToRoom>(room->fed[0].record.Get());
    EXPECT_EQ(request->m_RoomId, u"lobby");
    EXPECT_EQ(request->m_Language, u"en");
    room->fed.clear();
}

TEST_F(CallPeriphery, ARoomCallWithoutItsWindowLeavesNoState)
{
    windows.showAnswer = 1; // the main window cannot make the call window
    mgr->StartRoomCall(u"avs9.velmo.com", u"G-1", u"lobby");
    EXPECT_EQ(mgr->m_bRoomCall, 0);
    EXPECT_TRUE(mgr->m_ConfId.empty());
    EXPECT_EQ(mgr->GetCommandHandler().GetCurrentIndex(), kIdleCall);
    EXPECT_EQ(CountLines(Records(), u"VCALL: Can't to  create VideoCall window"), 1u);
}

TEST_F(CallPeriphery, WebErrorsAreLoggedByIdentityAndCode)
{
    struct Case {
        GUID id;
        HRESULT code;
        bool inactiveDialog;
    };
    const GUID other = MakeGuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    const Case cases[] = {
        {SOAPUtils::kSoapServiceErrorId, -1411, true},
        {other, -1411, true}, // the dialog whatever the identity
        {SOAPUtils::kSoapServiceErrorId, -7, false},
    };
    for (const Case& c : cases) {
        main.posted.clear();
        FakeWebError error(c.id, c.code);
        CVideoCallMgr::RequestRoomParams(*mgr).OnWebErr(&error);
        EXPECT_EQ(main.posted.size() == 1 && main.posted[0].message == 4170u && main.posted[0].wParam == 1,
                  c.inactiveDialog);
    }
    FakeWebError serviceError(SOAPUtils::kSoapServiceErrorId, -10);
    FakeWebError transportError(other, E_FAIL);
    CVideoCallMgr::GetRateRequest(*mgr, nullptr, 1).OnWebErr(&serviceError);
    CVideoCallMgr::GetRateRequest(*mgr, nullptr, 1).OnWebErr(&transportError);

    const auto records = Records();
    EXPECT_EQ(CountLines(records, u"VCALL: Room not activated"), 1u);
    EXPECT_EQ(CountLines(records, u"VCALL: Request room parameters error #4294965885"), 1u);
    EXPECT_EQ(CountLines(records, u"VCALL: Request room parameters error #4294967289"), 1u);
    EXPECT_EQ(CountLines(records, u"VCALL: Billing: GetRateRequest failed"), 1u);
    EXPECT_EQ(CountLines(records, u"VCALL: Billing: GetRateRequest failed, error #2147500037 "), 1u);
}

} // namespace
} // namespace vcall_tests
