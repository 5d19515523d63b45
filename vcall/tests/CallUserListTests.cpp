// The call user list: lookups of a record from the forms of an id, the legs and counts, leaving the
// call, presence changes, telephone results and credits.
#include "model/GlobalParams.h"
#include "platform/win/LocalTime.h"
#include "vcall/CallEvents.h"
#include "vcall/VCUserBitmap.h"
#include "vcall/tests/VCallTestSupport.h"

namespace vcall_tests {
namespace {

class CallUserListTest : public ConferenceCallTest {
protected:
    // Puts a participant for the user's regular leg into the session under a relay id.
    CObjPtr<CVCUser> Connect(const std::u16string& id, DWORD rid)
    {
        CObjPtr<CVCUser> user = mgr->GetCVCUser(id);
        user->SetRemoteId(rid);
        user->m_bClientUp = 1;
        mgr->AddAVSUser(user.Get());
        mgr->FindCallUser(id)->nRegularRelayId = rid;
        return user;
    }
    std::vector<std::u16string> ListedIds()
    {
        std::vector<std::u16string> ids;
        for (const auto& info : mgr->GetCallUsersSnapshot())
            ids.push_back(info->strId);
        return ids;
    }
};

struct FindCase {
    const char* name;
    const char16_t* id;
    bool keepResource;
    const char16_t* found; // the key of the record found, null for none
    const char16_t* ownIdAfter;
};

class FindCallUserTable : public CallUserListTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindCallUserTable, FindsTheRecordOfEachFormOfAnId)
{
    const FindCase& c = GetParam();
    CObjPtr<CVCUserInfo> bob = mgr->GetOrCreateCallUser(u"bob@velmo.com");
    CObjPtr<CVCUserInfo> carol = mgr->GetOrCreateCallUser(u"carol@velmo.com");
    CObjPtr<CVCUserInfo> frank = mgr->GetOrCreateCallUser(u"Frank@Velmo.com/Desk");
    // Another id of a contact of the call, filed under a key of the list.
    CObjPtr<CVCUserInfo> alias(new CVCUserInfo(User(u"e.smith@other.com").Get()));
    mgr->SetAliasRecord(u"carol@velmo.com", alias.Get());
    const std::map<std::u16string, CVCUserInfo*> byName{{u"bob", bob.Get()},
                                                         {u"carol", carol.Get()},
                                                         {u"frank", frank.Get()},
                                                         {u"alias", alias.Get()}};

    CObjPtr<CVCUserInfo> found = mgr->FindCallUser(c.id, c.keepResource);
    if (!c.found) {
        EXPECT_FALSE(found);
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found.Get(), byName.at(c.found));
    EXPECT_EQ(found->strId, c.ownIdAfter);
    EXPECT_EQ(mgr->GetCallUsersCount(false), 3u) << "a lookup never files or removes a record";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindCallUserTable,
    ::testing::Values(FindCase{"Empty", u"", false, nullptr, nullptr},
                      FindCase{"Unchanged", u"bob@velmo.com", false, u"bob", u"bob@velmo.com"},
                      FindCase{"LowerCase", u"BOB@Velmo.COM", false, u"bob", u"bob@velmo.com"},
                      FindCase{"MixedCaseWithResource", u"Bob@Velmo.com/Laptop", false, u"bob", u"bob@velmo.com"},
                      FindCase{"ResourceKept", u"Bob@Velmo.com/Laptop", true, u"bob", u"Bob@Velmo.com/Laptop"},
                      FindCase{"Prefix", u"car", false, u"carol", u"carol@velmo.com"},
                      FindCase{"AnotherAccountItBegins", u"carol@velmo.co", false, nullptr, nullptr},
                      FindCase{"BareIdOfAKeyWithResource", u"frank@velmo.com", false, u"frank",
                               u"Frank@Velmo.com/Desk"},
                      FindCase{"Alias", u"e.smith@other.com", false, u"alias", u"e.smith@other.com"},
                      FindCase{"CaseBlindWithResource", u"frank@velmo.com/DESK", false, u"frank",
                               u"Frank@Velmo.com/Desk"},
                      FindCase{"Unknown", u"dave@velmo.com", false, nullptr, nullptr},
                      FindCase{"UnknownWithResource", u"dave@velmo.com/home", false, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallUserListTest, LegsKeepTheRecordAndCountsReadEachRecordOnce)
{
    EXPECT_FALSE(mgr->IsLegInCall(u"bob@velmo.com", false));
    EXPECT_FALSE(mgr->IsLegConnected(u"bob@velmo.com", true));

    mgr->AddRegularCallUser(u"bob@velmo.com", 0);
    mgr->AddPhoneCallUser(u"bob@velmo.com", u"Bob's mobile", 1);
    mgr->AddRegularCallUser(u"carol@velmo.com", 0)->nRegularRelayId = 7;
    mgr->AddPhoneCallUser(u"carol@velmo.com", u"", 0);
    CObjPtr<CVCUserInfo> applet = mgr->AddRegularCallUser(u"APPLET:42:Guest", 1);
    applet->nRegularRelayId = 9;
    applet->bRegularInCall = 1;
    mgr->FindCallUser(u"bob@velmo.com")->bPhoneInCall = 1;

    EXPECT_EQ(mgr->GetCallUsersCount(false), 3u);
    EXPECT_EQ(mgr->GetPhoneUsersCount(), 2u);
    EXPECT_EQ(mgr->GetRegularUsersCount(), 3u);
    EXPECT_EQ(mgr->GetConnectedRegularCount(), 2u);
    EXPECT_EQ(mgr->GetConnectedAlienCount(), 1u);
    EXPECT_EQ(mgr->GetLegsInCallCount(), 2u);
    EXPECT_EQ(applet->bAlienByte, 1);
    EXPECT_EQ(mgr->FindCallUser(u"bob@velmo.com")->strPhoneName, u"Bob's mobile");
    EXPECT_TRUE(mgr->IsLegInCall(u"bob@velmo.com", true));
    EXPECT_FALSE(mgr->IsLegInCall(u"bob@velmo.com", false));
    EXPECT_TRUE(mgr->IsLegConnected(u"carol@velmo.com", false));
    EXPECT_FALSE(mgr->IsLegConnected(u"carol@velmo.com", true));

    mgr->RemovePhoneCallUser(u"bob@velmo.com");
    ASSERT_TRUE(mgr->FindCallUser(u"bob@velmo.com")) << "the regular leg keeps the record";
    mgr->RemoveRegularCallUser(u"bob@velmo.com");
    EXPECT_FALSE(mgr->FindCallUser(u"bob@velmo.com"));
    EXPECT_EQ(ListedIds(), (std::vector<std::u16string>{u"carol@velmo.com", u"APPLET:42:Guest"}));

    // The list's own removal keeps a user that is still in the call with that leg.
    mgr->RemoveFromList(u"APPLET:42:Guest", false);
    EXPECT_TRUE(mgr->FindCallUser(u"APPLET:42:Guest"));
}

// The call menus' two counts: remote video participants whose client is up, and telephone lines
// whose client is up; the local user, the watch-together player and clients still down never count.
TEST_F(CallUserListTest, TheMenuCountsReadTheParticipantList)
{
    EXPECT_EQ(mgr->CountFlaggedParticipants(), 0);
    EXPECT_EQ(mgr->CountPhoneParticipants(), 0);
    struct Row {
        const char16_t* id;
        DWORD rid;
        bool self, up, phone;
    };
    const Row rows[] = {
        {u"me@velmo.com", 1, true, true, false},      {u"bob@velmo.com", 2, false, true, false},
        {u"carol@velmo.com", 3, false, false, false}, {u"MOBILE:1@phone", 4, false, true, true},
        {u"MOBILE:2@phone", 5, false, false, true},   {CVCUser::kWatchTogetherId.data(), 6, false, true, false},
    };
    for (const Row& r : rows) {
        CObjPtr<CVCUser> user(new CVCUser(r.id));
        user->SetRemoteId(r.rid);
        user->m_bSelf = r.self ? 1 : 0;
        user->m_bClientUp = r.up ? 1 : 0;
        user->m_Status.SetByte(CVCUserStatus::kTelephone, r.phone ? 1 : 0);
        mgr->AddAVSUser(user.Get());
    }
    EXPECT_EQ(mgr->CountFlaggedParticipants(), 1) << "bob";
    EXPECT_EQ(mgr->CountPhoneParticipants(), 1) << "the first line";
    EXPECT_EQ(mgr->GetConnectedPhoneLinesCount(), 1);
}

TEST_F(CallUserListTest, ConferenceThatEmptiesEndsButARoomStays)
{
    for (const bool room : {false, true}) {
        SCOPED_TRACE(room ? "room" : "conference");
        state->fed.clear();
        mgr->m_bRoomCall = room;
        mgr->AddUserToCall(u"bob@velmo.com", false, 0);
        mgr->AddUserToCall(u"carol@velmo.com", false, 0);
        CObjPtr<CVCUser> bob = Connect(u"bob@velmo.com", 7);
        const size_t downsBefore = events.Count(2);

        mgr->RemoveFromCall(u"bob@velmo.com", false);
        EXPECT_EQ(bob->m_Status.LeftCall(), 1);
        EXPECT_FALSE(mgr->GetAVSUsers().Lookup(7));
        EXPECT_EQ(events.Count(2), downsBefore + 1) << "the observers hear the participant leave";
        EXPECT_EQ(state->Count(vcEndOfCall), 0u) << "carol is still in the call";

        mgr->RemoveFromCall(u"carol@velmo.com", false);
        EXPECT_EQ(mgr->GetCallUsersCount(false), 0u);
        EXPECT_EQ(state->Count(vcEndOfCall), room ? 0u : 1u);
    }
}

TEST_F(CallUserListTest, RemoveAllFromCallTakesEveryUserOutOnce)
{
    windows.callWindow = false;
    mgr->AddUserToCall(u"15551234@phone", true, 1);
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    mgr->AddUserToCall(u"carol@velmo.com", false, 0);
    mgr->AddUserToCall(u"carol@velmo.com", true, 0);
    mgr->AddUserToList(u"dave@velmo.com", false, 0);
    Connect(u"bob@velmo.com", 7);
    Connect(u"carol@velmo.com", 8);

    mgr->RemoveAllFromCall();

    EXPECT_EQ(mgr->GetCallUsersCount(false), 0u);
    EXPECT_EQ(mgr->GetAVSUsers().GetCount(), 0u);
    EXPECT_EQ(state->Count(vcEndOfCall), 1u) << "the call ends once, when the list empties";
    EXPECT_EQ(mgr->m_PhoneUserCounter, 1);
    const auto records = Records();
    for (const char16_t* id : {u"15551234@phone", u"bob@velmo.com", u"carol@velmo.com", u"dave@velmo.com"}) {
        EXPECT_EQ(CountLines(records, std::u16string(u"VCALL: Remove USER From Call ") + id), 1u) << log_tests::Narrow(id);
        EXPECT_EQ(CountLines(records, std::u16string(u"VCALL: Remove PHONE From Call ") + id), 1u)
            << log_tests::Narrow(id);
    }
}

struct PresenceCase {
    const char* name;
    int before;
    int after;
    bool connected; // in the call with a relay id
    bool removed;
};

class PresenceTable : public CallUserListTest, public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(PresenceTable, OnlyAContactThatWentAwayLeaves)
{
    const PresenceCase& c = GetParam();
    mgr->AddUserToList(u"bob@velmo.com", false, 0);
    mgr->AddUserToList(u"carol@velmo.com", false, 0);
    if (c.connected) {
        mgr->AddUserToCall(u"bob@velmo.com", false, 0);
        Connect(u"bob@velmo.com", 7);
    } else {
        mgr->zAddCall(mgr->GetSelfUser()->GetId(), u"bob@velmo.com", false); // we are calling Bob
    }
    mgr->zAddCall(u"carol@velmo.com", u"dave@velmo.com", false);
    CObjPtr<CGUIUser> bob = User(u"bob@velmo.com");
    bob->m_nPreviousPresence = c.before;
    bob->m_nPresence = c.after;

    mgr->OnUserStatusChanged(bob.Get());

    EXPECT_EQ(!mgr->IsIdInCall(u"bob@velmo.com"), c.removed);
    EXPECT_EQ(mgr->GetRejectedUsers()->Lookup(u"bob@velmo.com").Get() != nullptr, c.removed && !c.connected)
        << "a callee that went away before the call was accepted is rejected";
    EXPECT_TRUE(mgr->IsIdInCall(u"carol@velmo.com"));
    EXPECT_EQ(mgr->UserInCallList(u"bob@velmo.com"), !c.removed && !c.connected) << "the calls to and from Bob are over";
    EXPECT_TRUE(mgr->UserInCallList(u"carol@velmo.com"));
}

INSTANTIATE_TEST_SUITE_P(Table, PresenceTable,
                         ::testing::Values(PresenceCase{"OnlineToOffline", 2, 0, false, true},
                                           PresenceCase{"BusyToInvisible", 1, 3, false, true},
                                           PresenceCase{"AwayToUnknown", 4, 5, false, true},
                                           PresenceCase{"OutOfRangeToOfflineUnseen", 9, -1, false, true},
                                           PresenceCase{"OnlineToAway", 2, 4, false, false},
                                           PresenceCase{"OfflineToOnline", 0, 2, false, false},
                                           PresenceCase{"UnknownToOffline", 5, 0, false, false},
                                           PresenceCase{"ConnectedStays", 2, 0, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PhoneCase {
    const char* name;
    std::vector<std::pair<DWORD, DWORD>> results; // (call id, code) in order
    DWORD callIdAfter;
    int answer; // the answer fed to the call state, -1 for none
    std::vector<int> sounds;
    std::vector<DWORD> dropped;
    bool phoneUserReleased;
    const char16_t* line; // a log line the handling writes
};

class PhoneResultTable : public CallUserListTest, public ::testing::WithParamInterface<PhoneCase> {};

TEST_P(PhoneResultTable, GatewayResultsOfTheDialledNumber)
{
    const PhoneCase& c = GetParam();
    ScopedCallLoop loop(*mgr);
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    mgr->AddUserToList(u"15551234@phone", true, 1);
    mgr->m_pPhoneUser = User(u"15551234@phone");
    mgr->m_strPhoneNumber = u"15551234";
    mgr->m_fPhoneRate = 0.25f;

    for (const auto& [callId, code] : c.results)
        mgr->OnPhoneMakeCallRes(u"15551234@phone", callId, code);

    EXPECT_EQ(mgr->m_nPhoneCallId, c.callIdAfter);
    if (c.answer < 0) {
        EXPECT_EQ(state->Count(vcCallAnswer), 0u);
    } else {
        ASSERT_EQ(state->Count(vcCallAnswer), 1u);
        auto* answer = RecordAs<CCallAnswer>(state->fed.back().second.Get());
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->m_Answer, c.answer);
        EXPECT_EQ(answer->m_SenderId, u"15551234@phone");
        EXPECT_EQ(answer->m_bPhone, 1) << "flag word 0x100";
    }
    EXPECT_EQ(sounds.played, c.sounds);
    EXPECT_EQ(avs->dropped, c.dropped);
    EXPECT_EQ(!mgr->m_pPhoneUser, c.phoneUserReleased);
    EXPECT_EQ(mgr->m_nPhoneSoundGuard, 0);
    if (c.line) {
        EXPECT_NE(FindLine(Records(), c.line), nullptr) << log_tests::Narrow(c.line);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhoneResultTable,
    ::testing::Values(
        PhoneCase{"RingingTwiceKeepsTheFirstId", {{5, 100}, {9, 101}}, 5, -1, {}, {}, false,
                  u"VCALL: Phone call timeout start for 15551234@phone"},
        PhoneCase{"Progress", {{5, 100}, {5, 183}}, 5, -1, {}, {}, false,
                  u"VCALL: Phone call timeout stop for 15551234@phone"},
        PhoneCase{"Answered", {{5, 100}, {5, 200}}, 5, -1, {}, {}, true, u"VCALL: MakeCallRes 15551234@phone, 5, 200"},
        PhoneCase{"NotFound", {{5, 100}, {5, 404}}, 0, vcReject, {19}, {5}, true, u"VCALL: Phone: reject"},
        PhoneCase{"Unavailable", {{5, 480}}, 0, vcReject, {}, {}, true, u"VCALL: Del Call To 15551234@phone"},
        PhoneCase{"Busy", {{5, 101}, {5, 486}}, 0, vcBusy, {18}, {5}, true, nullptr},
        PhoneCase{"MethodNotAllowedIsNoRejection", {{5, 405}}, 0, -1, {}, {}, false,
                  u"VCALL: MakeCallRes 15551234@phone, 5, 405"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallUserListTest, AnsweredLineIsAnnouncedToTheCallAndBilled)
{
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    mgr->m_pPhoneUser = User(u"15551234@phone");
    mgr->m_strPhoneNumber = u"15551234";
    mgr->OnPhoneMakeCallRes(u"15551234@phone", 5, 200);
    EXPECT_EQ(messages.sent,
              std::vector<std::u16string>{u"CALLINFO bob@velmo.com me@velmo.com 15551234@phone vcPhoneAccept"});
    EXPECT_TRUE(mgr->GetCreditsTracker()->IsTracking(u"15551234@phone", 1));
}

TEST_F(CallUserListTest, PhoneLineDownAddsItsWholeSecondsAndStillReportsAnUnknownId)
{
    constexpr ULONGLONG kSecond = 10000000ULL;
    CObjPtr<CVCUser> line = mgr->GetCVCUser(u"15551234@phone");
    line->SetRemoteId(31);
    mgr->AddAVSUser(line.Get());
    mgr->FileParticipantTime(u"15551234@phone", 2, win::UtcNowFileTime() - 90 * kSecond - kSecond / 2);

    mgr->OnPhoneClientDown(31);
    mgr->OnPhoneClientDown(77);

    EXPECT_GE(mgr->m_nPhoneSeconds, 90);
    EXPECT_LE(mgr->m_nPhoneSeconds, 92) << "whole seconds, the clock moving on under load aside";
    EXPECT_EQ(mgr->GetParticipantTime(u"15551234")->Seconds(), DWORD(mgr->m_nPhoneSeconds));
    ASSERT_EQ(state->fed.size(), 2u);
    auto* known = RecordAs<CClientUpDown>(state->fed[0].second.Get());
    auto* unknown = RecordAs<CClientUpDown>(state->fed[1].second.Get());
    ASSERT_TRUE(known && unknown);
    EXPECT_EQ(state->fed[1].first, vcClientDown);
    EXPECT_EQ(known->m_Id, u"15551234@phone");
    EXPECT_EQ(unknown->m_Id, u"") << "an id without a participant still goes down, with no name";
    EXPECT_EQ(unknown->m_RemoteId, 77u);
    EXPECT_EQ(unknown->m_bFlag, 1);
}

TEST_F(CallUserListTest, UnnamedTelephoneUsersAreNumberedUntilTheListIsCleared)
{
    mgr->AddUserToCall(u"15550001@phone", true, 0);
    mgr->AddUserToCall(u"15550002@phone", true, 0);
    EXPECT_EQ(User(u"15550001@phone")->GetDisplayName(), u"Phone user (1)");
    EXPECT_EQ(User(u"15550002@phone")->GetDisplayName(), u"Phone user (2)");
    mgr->RemoveAllFromCall();
    mgr->AddUserToCall(u"15550003@phone", true, 0);
    EXPECT_EQ(User(u"15550003@phone")->GetDisplayName(), u"Phone user (1)");
}

struct CreditsCase {
    const char* name;
    bool callUnderWay;
    float total;
    float added;
    float before;
    float after;
};

class CreditsTable : public CallUserListTest, public ::testing::WithParamInterface<CreditsCase> {};

TEST_P(CreditsTable, ReportedBalanceAddsDuringACallElseReplaces)
{
    const CreditsCase& c = GetParam();
    mgr->m_fCreditsBalance = c.before;
    mgr->m_fCallCredit = c.before;
    mgr->m_bNoCall = c.callUnderWay ? 0 : 1;
    mgr->SetCredits(c.total, c.added);
    EXPECT_FLOAT_EQ(mgr->m_fCreditsBalance, c.after);
    EXPECT_FLOAT_EQ(mgr->m_fCallCredit, c.after);
    usage.spent = c.after + 1.0f;
    EXPECT_EQ(mgr->GetAvailableCredits(), 0.0f) << "never negative";
    usage.spent = 0.5f;
    EXPECT_FLOAT_EQ(mgr->GetAvailableCredits(), c.after - 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Table, CreditsTable,
                         ::testing::Values(CreditsCase{"AddedDuringACall", true, 10.0f, 2.5f, 4.0f, 6.5f},
                                           CreditsCase{"AddedAfterTheCall", false, 10.0f, 2.5f, 4.0f, 10.0f},
                                           CreditsCase{"NothingAdded", true, 10.0f, 0.0f, 4.0f, 10.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallUserListTest, ParticipantsFromContactsAndTheLocalCallId)
{
    GetSignedInUser()->SetResource(u"Home");
    struct ResourceGone {
        ~ResourceGone() { GetSignedInUser()->SetResource(u""); }
    } resourceGone;
    EXPECT_EQ(mgr->AddVCUser(u"me@velmo.com/Home")->m_bSelf, 1);
    EXPECT_EQ(mgr->AddVCUser(u"me@velmo.com")->m_bSelf, 1);
    EXPECT_EQ(mgr->AddVCUser(u"Me@velmo.com/Home")->m_bSelf, 0) << "other letter case is another id";

    mgr->m_VCallProtocol = 1;
    EXPECT_EQ(mgr->GetLocalCallId(), u"me@velmo.com/Home");
    mgr->m_bRoomCall = 1;
    EXPECT_EQ(mgr->GetLocalCallId(), u"me@velmo.com");
    mgr->m_bRoomCall = 0;
    mgr->m_VCallProtocol = 0;
    EXPECT_EQ(mgr->GetLocalCallId(), u"me@velmo.com");

    // A name change keeps the picture; a status change while the call ends updates names only.
    CObjPtr<CGUIUser> bob = User(u"bob@velmo.com");
    CObjPtr<CVCUser> participant = mgr->GetCVCUser(u"bob@velmo.com");
    const DWORD version = participant->m_nPictureVersion;
    bob->SetDisplayName(u"Bobby");
    mgr->UpdateParticipantFromContact(bob.Get(), participant.Get(), USER_CHANGE_STATUS_STR);
    EXPECT_EQ(participant->m_DisplayName, bob->GetGuiName());
    EXPECT_EQ(participant->m_nPictureVersion, version);
    mgr->m_bCallEnding = 1;
    mgr->UpdateParticipantFromContact(bob.Get(), participant.Get(), USER_CHANGE_STATUS);
    EXPECT_EQ(participant->m_nPictureVersion, version);
    mgr->m_bCallEnding = 0;
    mgr->UpdateParticipantFromContact(bob.Get(), participant.Get(), USER_CHANGE_PHOTO);
    EXPECT_EQ(participant->m_nPictureVersion, version + 1);
}

TEST_F(CallUserListTest, TheOwnParticipantIsNamedAfterTheSignedInUser)
{
    // The contact list never holds the signed-in user: the own participant takes its name from that
    // user, at the sign-in and whenever the user's name changes.
    CObjPtr<CGUIUser> self = GetSignedInUser();
    const std::u16string before(self->GetDisplayName());
    struct NameBack {
        CObjPtr<CGUIUser> self;
        std::u16string name;
        ~NameBack() { self->SetDisplayName(name); }
    } nameBack{self, before};
    mgr->RefreshOwnParticipant();
    CObjPtr<CVCUser> own = mgr->GetSelfUser();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->m_bSelf, 1);
    EXPECT_EQ(own->GetId(), self->GetFullJid());
    EXPECT_EQ(own->GetDisplayName(), self->GetGuiName());
    EXPECT_NE(own->GetDisplayName(), u"Unknown");
    EXPECT_EQ(mgr->GetCVCUser(self->GetFullJid()).Get(), own.Get()) << "one participant for the own id";

    // A change of the signed-in user reaches the same participant.
    self->SetDisplayName(u"Me Again");
    mgr->OnContactChanged(self.Get(), USER_CHANGE_STATUS_STR);
    EXPECT_EQ(own->GetDisplayName(), u"Me Again");
}

TEST_F(CallUserListTest, ParticipantsShowTheirContactsPictures)
{
    // A one-pixel picture in bob's cache file; the contact itself holds none.
    CObjPtr<CGUIUser> bob = User(u"bob@velmo.com");
    bob->SaveCachedPicture(u"pic-1", kOnePixelBmp, sizeof(kOnePixelBmp), true);
    bob->m_Picture.Destroy();
    CObjPtr<CVCUser> withPicture = mgr->GetCVCUser(u"bob@velmo.com");
    CObjPtr<CVCUser> without = mgr->GetCVCUser(u"carol@velmo.com");

    mgr->UpdateParticipantFromContact(bob.Get(), withPicture.Get(), USER_CHANGE_PHOTO);
    mgr->UpdateParticipantFromContact(User(u"carol@velmo.com").Get(), without.Get(), USER_CHANGE_PHOTO);
    auto* picture = dynamic_cast<CVCUserBitmap*>(withPicture->m_pPicture.get());
    ASSERT_NE(picture, nullptr) << "read from the cache file";
    EXPECT_FALSE(picture->GetPicture().IsEmpty());
    EXPECT_FALSE(without->m_pPicture) << "a contact without a picture shows none";

    // The main window hands over a picture file for a participant in the session.
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    Connect(u"bob@velmo.com", 7);
    withPicture->m_pPicture.reset();
    const DWORD version = withPicture->m_nPictureVersion;
    mgr->SetParticipantPicture(u"bob", bob.Get());
    EXPECT_TRUE(dynamic_cast<CVCUserBitmap*>(withPicture->m_pPicture.get()));
    EXPECT_EQ(withPicture->m_nPictureVersion, version + 1);
    EXPECT_FALSE(bob->m_Picture.IsEmpty());
    mgr->SetParticipantPicture(u"carol", User(u"carol@velmo.com").Get()); // no participant: nothing
}

TEST_F(CallUserListTest, ResetRestoresTheCapabilityTextAndPostsTheCodecStatisticsOnce)
{
    avs->codecInfo = u"r=all;vc=vp8";
    mgr->GetMediaParams()->m_pVideoOut->m_EncoderCodec = 1;
    mgr->StartVideoOut(false);
    mgr->GetMediaParams()->m_pVideoOut->m_EncoderCodec = 11;
    mgr->StartVideoOut(true);
    mgr->ResetCallState();
    mgr->ResetCallState();
    EXPECT_EQ(avs->codecInfo, u"r=all;vc=vp7,vp8,h264;dv=1");
    EXPECT_EQ(usage.statistics, (std::vector<std::pair<DWORD, LONG>>{{214, 0}, {240, 0}}));
    EXPECT_EQ(mgr->GetCommandHandler().GetCurrentIndex(), kIdleCall);
    EXPECT_EQ(CountLines(Records(), u"VCALL: VideoOutOn codec: 'h264' fps: 0 frame: 352x288"), 1u);
}

TEST_F(CallUserListTest, ResetHandsTheRoomToTheCallWindowAndForgetsTheCallsServers)
{
    for (bool window : {true, false}) {
        windows.callWindow = window;
        windows.sidePanelCloses = 0;
        mgr->m_ConfId = u"group-1";
        mgr->m_bConfRoom = 1;
        mgr->m_CenterServer = u"avs1.velmo.com";
        mgr->m_nRoomMaxUsers = 5;
        mgr->m_CalleeInfos.SetAt(u"bob@velmo.com", CObjPtr<CCalleeInfo>(new CCalleeInfo));
        mgr->m_nDefaultRenderMode = 1;
        mgr->m_nRenderMode = 2;
        mgr->m_pViewUser = mgr->GetCVCUser(u"bob@velmo.com");

        mgr->ResetCallState();

        EXPECT_EQ(windows.sidePanelCloses, window ? 1 : 0);
        EXPECT_TRUE(mgr->m_ConfId.empty());
        EXPECT_EQ(mgr->m_bConfRoom, 0);
        EXPECT_TRUE(mgr->m_CenterServer.empty());
        EXPECT_EQ(mgr->m_nRoomMaxUsers, 0u);
        EXPECT_EQ(mgr->m_CalleeInfos.GetCount(), 0u);
        EXPECT_EQ(mgr->m_nRenderMode, 1) << "the next call starts in the default mode";
        EXPECT_FALSE(mgr->GetViewUser());
    }
    EXPECT_EQ(events.Count(23), 2u) << "each reset closes watch-together";
    EXPECT_EQ(windows.roomText, u"group-1") << "the call window keeps the room of the call that ended";
    EXPECT_TRUE(windows.roomFlag);
}

TEST_F(CallUserListTest, RelaysOfTheDeviceControlTheDesktopCaptureAndTheSignIn)
{
    IAVDeviceControl& control = *mgr;
    control.SetCallAlert(4, true);
    windows.callWindow = false;
    control.SetCallAlert(5, true);
    EXPECT_EQ(windows.alerts, (std::vector<std::pair<int, bool>>{{4, true}})) << "no alert without the window";

    CObjPtr<CDskViewFrame> chunk(new CDskViewFrame);
    mgr->SendDesktopViewFrame(chunk.Get());
    ASSERT_EQ(avs->desktopChunks.size(), 1u);
    EXPECT_EQ(avs->desktopChunks[0].Get(), chunk.Get());

    for (const auto& [given, kept] : std::vector<std::pair<LONG, LONG>>{{2, 2}, {-1, 2}, {0, 0}, {-5, 0}}) {
        mgr->SetVCallProtocol(given);
        EXPECT_EQ(mgr->GetVCallProtocol(), kept) << given;
    }
}

TEST_F(CallUserListTest, LeavingForgetsTheSendersMessageNumberAndTheViewUser)
{
    StartCall({u"bob@velmo.com", u"carol@velmo.com", u"dave@velmo.com"});
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    mgr->AddUserToCall(u"carol@velmo.com", false, 0);
    ConnectParticipant(u"bob@velmo.com", 7);
    mgr->FindCallUser(u"bob@velmo.com")->nRegularRelayId = 7;
    mgr->m_CM_UserID2MsgIDMap[7] = 40;
    mgr->m_CM_UserID2MsgIDMap[8] = 41;
    // Carol's participant already went; she was the view user.
    mgr->m_pViewUser = new CVCUser(u"carol@velmo.com");

    mgr->RemoveFromCall(u"bob@velmo.com", false);
    EXPECT_EQ(mgr->m_CM_UserID2MsgIDMap.count(7), 0u) << "a returning sender starts its numbering anew";
    EXPECT_EQ(mgr->m_CM_UserID2MsgIDMap.count(8), 1u);
    EXPECT_TRUE(mgr->GetViewUser());

    mgr->RemoveFromCall(u"carol@velmo.com", false);
    EXPECT_FALSE(mgr->GetViewUser());
}

TEST_F(CallUserListTest, ASharingSenderOrViewUserWhoLeavesIsShownNoLonger)
{
    mgr->m_bCamOffAtStart = 1; // the call started with the camera off
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    mgr->AddUserToCall(u"carol@velmo.com", false, 0);
    CObjPtr<CVCUser> bob = Connect(u"bob@velmo.com", 7);
    CObjPtr<CVCUser> carol = Connect(u"carol@velmo.com", 8);
    mgr->SetViewRenderMode(bob.Get(), 1);
    mgr->OnDesktopViewModeChanged(carol.Get(), 1);
    ASSERT_EQ(mgr->GetSelfUser()->m_Status.VideoQuality(), 3) << "the own video is Small while a desktop is shown";
    const size_t sharingEvents = events.Count(20);
    const size_t viewEvents = events.Count(16);

    mgr->RemoveFromCall(u"carol@velmo.com", false);
    EXPECT_FALSE(mgr->GetDesktopSharingUser());
    EXPECT_EQ(mgr->GetSelfUser()->m_Status.VideoQuality(), 0) << "the own mode comes back";
    EXPECT_EQ(events.Count(20), sharingEvents + 1) << "the windows hear that the sharing ended";
    EXPECT_EQ(mgr->GetViewUser().Get(), bob.Get());

    mgr->RemoveFromCall(u"bob@velmo.com", false);
    EXPECT_FALSE(mgr->GetViewUser());
    EXPECT_EQ(events.Count(16), viewEvents + 2) << "the own mode's return, then the view user's end";
}

struct AddCase {
    const char* name;
    bool noCall;
    bool accepted;
    bool connected;
    bool phoneCallActive;
    bool phone;
    bool result;
};

class CanAddTable : public CallUserListTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(CanAddTable, UsersJoinAConnectedAcceptedCallOrNoCall)
{
    const AddCase& c = GetParam();
    mgr->m_bNoCall = c.noCall;
    mgr->m_bAccepted = c.accepted;
    mgr->m_bConnected = c.connected;
    if (c.phoneCallActive)
        mgr->m_PhoneCall.m_pUser = User(u"15559999@phone");
    EXPECT_EQ(mgr->CanAddUserToCall(c.phone), c.result);
}

INSTANTIATE_TEST_SUITE_P(Table, CanAddTable,
                         ::testing::Values(AddCase{"RegularToRunningCall", false, true, true, false, false, true},
                                           AddCase{"NotYetAccepted", false, false, true, false, false, false},
                                           AddCase{"NotYetConnected", false, true, false, false, false, false},
                                           AddCase{"PhoneDuringPhoneCall", false, true, true, true, true, false},
                                           AddCase{"RegularDuringPhoneCall", false, true, true, true, false, true},
                                           AddCase{"PhoneWithoutACall", true, false, false, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallUserListTest, PopUpOfAContactThatWentOfflineIsClosed)
{
    CObjPtr<CCallQuery> query(new CCallQuery);
    query->m_CallerId = u"bob@velmo.com/home";
    mgr->m_pPopInfo = new CPopInfo(query.Get());
    mgr->m_pPopInfo->m_nId = 12;
    CObjPtr<CGUIUser> bob = User(u"bob@velmo.com");
    bob->m_nPreviousPresence = PRESENCE_ONLINE;
    bob->m_nPresence = PRESENCE_OFFLINE;
    mgr->OnContactChanged(bob.Get(), USER_CHANGE_STATUS);
    EXPECT_FALSE(mgr->m_pPopInfo);
    ASSERT_EQ(main.posted.size(), 1u);
    EXPECT_EQ(main.posted[0].message, WM_CLOSE_CALL_POPUP);
    EXPECT_EQ(main.posted[0].wParam, 12u);
}

TEST_F(CallUserListTest, EachTakeOfTheRenderManagerInstallsTheCallbacksOnce)
{
    mgr->GetRenderMgr();
    mgr->GetRenderMgr();
    EXPECT_EQ(mgr->m_nRenderTakes, 1u);
    mgr->ResetCallState();
    mgr->GetRenderMgr();
    EXPECT_EQ(mgr->m_nRenderTakes, 2u) << "the reset gives the render manager up";
}

TEST_F(CallUserListTest, ModerationCommandsAndCallerAcceptance)
{
    mgr->EjectFromCall(u"bob", 7);
    mgr->MuteUser(u"bob", 7);
    mgr->UnmuteUser(u"bob", 7);
    EXPECT_EQ(avs->moderation, (std::vector<ScriptedAvsClient::Moderation>{
                                   {u"bob", 7, 0}, {u"bob", 7, 1}, {u"bob", 7, 2}}));

    CGlobalParams::GetInstance()->m_nPrivacyFlags = 2;
    EXPECT_TRUE(mgr->IsCallerAccepted(u"APPLET:42:Guest"));
    EXPECT_FALSE(mgr->IsCallerAccepted(u"stranger@velmo.com"));
    ASSERT_EQ(messages.sentAIMsgs.size(), 1u);
    EXPECT_EQ(messages.sentAIMsgs[0].to, u"stranger@velmo.com");
    CObjPtr<CGUIUser> friendly = User(u"friend@velmo.com");
    friendly->SetSubscriptionFlags(3);
    friendly->m_nPresence = PRESENCE_ONLINE;
    EXPECT_TRUE(mgr->IsCallerAccepted(u"friend@velmo.com"));
    CGlobalParams::GetInstance()->m_nPrivacyFlags = 3;
    EXPECT_TRUE(mgr->IsCallerAccepted(u"stranger@velmo.com")) << "the privacy bit lets everyone call";
    EXPECT_NE(FindLine(Records(), u"VCALL: User not in buddy list, call ignored"), nullptr);
}

} // namespace
} // namespace vcall_tests
