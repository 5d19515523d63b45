#include "netutils/AvsMessages.h"
#include "relayserver/AvsGroup.h"
#include "relayserver/UniqueIdPool.h"
#include "relayserver/UserBase.h"

#include "relayserver/tests/UserTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// A user that records the replies its base operations send.
class RecordingUser : public CUserBase {
public:
    RecordingUser(DWORD clientType, const std::u16string& userId, bool failLogout = false,
                  const std::u16string& caps = {}, DWORD codec = 5)
        : CUserBase(clientType, userId, u"abc", u"inst-" + userId, codec), m_failLogout(failLogout)
    {
        SetCapabilities(caps);
    }
    // What the user was sent, as short texts.
    bool SendMsg(CObjPtr<CAvsMsg> m) override
    {
        switch (m->GetType()) {
        case AVSMSGID_LOGIN_RES:
            sent.push_back(u"LOGIN_RES");
            break;
        case AVSMSGID_CODEC_INFO_CHANGE:
            sent.push_back(u"CODEC " + static_cast<CAvsMsg_CODEC_INFO_CHANGE*>(m.Get())->m_strText);
            break;
        case AVSMSGID_CLIENT_UP:
            sent.push_back(u"UP " + static_cast<CAvsMsg_CLIENT_UP*>(m.Get())->m_strUserId);
            break;
        case AVSMSGID_CLIENT_DOWN:
            sent.push_back(u"DOWN " + static_cast<CAvsMsg_CLIENT_DOWN*>(m.Get())->m_strUserId);
            break;
        default:
            sent.push_back(u"?");
        }
        return true;
    }
    CObjPtr<CAvsMsg> CreateClientUpMsg() override
    {
        if (GetClientType() == kClientTypeViewer)
            return {};
        CObjPtr<CAvsMsg_CLIENT_UP> up = new CAvsMsg_CLIENT_UP;
        up->m_strUserId = GetUserId();
        return up;
    }
    CObjPtr<CAvsMsg> CreateClientDownMsg() override
    {
        CObjPtr<CAvsMsg_CLIENT_DOWN> down = new CAvsMsg_CLIENT_DOWN;
        down->m_strUserId = GetUserId();
        return down;
    }
    std::vector<std::u16string> Take() { return std::exchange(sent, {}); }
    std::vector<std::u16string> sent;
    void onLogout() override
    {
        // A logout that fails (its exception caught and logged) before it leaves the parent.
        if (!m_failLogout)
            CUserBase::onLogout();
    }
    void SendAudioInOnReply(WORD streamId) override { audioInReplies.push_back(streamId); }
    void SendAudioOutOnReply(DWORD result) override { audioOutReplies.push_back(result); }
    void SendVideoOutOnReply(DWORD value) override { videoOutReplies.push_back(value); }

    std::vector<WORD> audioInReplies;
    std::vector<DWORD> audioOutReplies;
    std::vector<DWORD> videoOutReplies;

private:
    bool m_failLogout;
};

class UserBaseTest : public ServerUserTest {
protected:
    std::vector<std::u16string> Lines() { return LoggedBy(u"UserBase"); }
    static size_t Count(const std::vector<std::u16string>& lines, const std::u16string& text)
    {
        return size_t(std::count(lines.begin(), lines.end(), text));
    }
};

TEST_F(UserBaseTest, IdsComeFromTheCounterAndThePoolsAndGoBackAtDestruction)
{
    CObjPtr<CUserBase> a = new RecordingUser(1, u"a");
    CObjPtr<CUserBase> b = new RecordingUser(1, u"b");
    EXPECT_EQ(b->GetClientId(), a->GetClientId() + 1);
    EXPECT_EQ(a->GetWallClockId(), 1) << "smallest free id first";
    EXPECT_EQ(a->GetStreamId(), 1);
    EXPECT_EQ(b->GetStreamId(), 2);
    const DWORD bClientId = b->GetClientId();
    a = nullptr;
    EXPECT_EQ(CountStreamUniqueIds(), 30u);
    CObjPtr<CUserBase> again = new RecordingUser(1, u"a");
    EXPECT_EQ(again->GetClientId(), bClientId + 1) << "client ids are never reused";
    EXPECT_EQ(again->GetStreamId(), 1) << "the stream id given back is taken again";

    // No stream id left: the user is not made and its wall-clock id goes back.
    std::vector<WORD> taken;
    while (CountStreamUniqueIds() > 0)
        taken.push_back(GetStreamUniqueId());
    const size_t wallClockFree = CountWallClockUniqueIds();
    EXPECT_THROW(RecordingUser(1, u"c"), std::runtime_error);
    EXPECT_EQ(CountWallClockUniqueIds(), wallClockFree);
    for (WORD id : taken)
        FreeStreamUniqueId(id);
    const auto lines = Lines();
    EXPECT_EQ(Count(lines, u"User created: [a] in group: [abc]"), 2u);
    EXPECT_EQ(Count(lines, u"User removed: [a] from group: [abc]"), 1u);
}

TEST_F(UserBaseTest, LoginEntersBothRegistriesAndLogoutLeavesThemWithItsChildren)
{
    CObjPtr<RecordingUser> parent = new RecordingUser(1, u"parent");
    CObjPtr<RecordingUser> child = new RecordingUser(1, u"child");
    CObjPtr<RecordingUser> failing = new RecordingUser(1, u"failing", true);
    for (CUserBase* u : {parent.Get(), child.Get(), failing.Get()})
        u->onLogin();
    child->SetParent(parent);
    failing->SetParent(parent);
    EXPECT_EQ(parent->GetChildCount(), 2u);
    EXPECT_EQ(CUserBase::FindByUserId(u"child").Get(), child.Get());
    EXPECT_EQ(CUserBase::FindByClientId(parent->GetClientId()).Get(), parent.Get());
    EXPECT_FALSE(CUserBase::FindByUserId(u"CHILD")) << "user ids are case-sensitive";

    parent->onAudioOutOn();
    parent->onAudioInOn(7);
    parent->onVideoOutOn(1, 2);
    parent->onLogout();
    EXPECT_FALSE(parent->IsAudioIn() || parent->IsAudioOut() || parent->IsVideoOut());
    EXPECT_EQ(parent->GetChildCount(), 0u) << "the loop ends even when a child's logout fails";
    EXPECT_FALSE(CUserBase::FindByClientId(parent->GetClientId()));
    EXPECT_FALSE(CUserBase::FindByUserId(u"child"));
    EXPECT_FALSE(child->GetParent());
    // The failing child is still registered: its own logout never ran to the end.
    failing->SetParent(nullptr);
    CUserBase::FindByUserId(u"failing")->CUserBase::onLogout();
    const auto lines = Lines();
    const std::vector<std::u16string> offs{u"AudioOutOff for client parent completed",
                                           u"AudioInOff for client parent completed", u"VideoOutOff for client parent"};
    auto at = lines.begin();
    for (const auto& off : offs) {
        at = std::find(at, lines.end(), off);
        EXPECT_NE(at, lines.end()) << "in order: " << std::string(off.begin(), off.end());
    }
    EXPECT_EQ(Count(lines, u"Unknown exception in CUserBase::onLogout"), 0u);
}

TEST_F(UserBaseTest, MediaRequestsThatDoNotApplyAreAnsweredWithoutChange)
{
    CObjPtr<RecordingUser> viewer = new RecordingUser(CUserBase::kClientTypeViewer, u"viewer");
    EXPECT_FALSE(viewer->onAudioOutOn());
    EXPECT_EQ(viewer->audioOutReplies, std::vector<DWORD>{1});
    EXPECT_FALSE(viewer->IsAudioOut());

    CObjPtr<RecordingUser> user = new RecordingUser(1, u"u");
    EXPECT_TRUE(user->onAudioInOff()) << "already off";
    EXPECT_TRUE(user->onAudioOutOn());
    EXPECT_TRUE(user->onAudioOutOn());
    EXPECT_EQ(user->audioOutReplies, (std::vector<DWORD>{0, 0}));
    EXPECT_TRUE(user->onVideoOutOn(1, 2));
    EXPECT_TRUE(user->onVideoOutOn(1, 2));
    EXPECT_EQ(user->videoOutReplies, (std::vector<DWORD>{0, 0}));
    EXPECT_TRUE(user->onAudioInOn(9));
    EXPECT_EQ(user->audioInReplies, std::vector<WORD>{9});
    const auto lines = Lines();
    EXPECT_EQ(Count(lines, u"AudioInOff for client u completed"), 0u);
    EXPECT_EQ(Count(lines, u"AudioOutOn for client u completed"), 1u);
    EXPECT_EQ(Count(lines, u"VideoOutOn for client u"), 1u);
    EXPECT_EQ(Count(lines, u"AudioOutOn for client viewer completed"), 0u);
}

TEST_F(UserBaseTest, TransportAndAudioCodecValues)
{
    CObjPtr<CUserBase> user = new RecordingUser(1, u"t");
    EXPECT_EQ(user->GetTransportProtocol(), CUserBase::kProtocolNone);
    struct Transport {
        LONG value;
        const char16_t* text;
    };
    for (const Transport& t : {Transport{1, u"Unicast UDP"}, Transport{4, u"TCP"}, Transport{2, u""}}) {
        user->SetTransportProtocol(nullptr, t.value);
        EXPECT_EQ(user->GetTransportProtocol(), t.value);
    }
    for (DWORD codec = 0; codec <= 9; ++codec) {
        const bool accepted = codec != 6 && codec != 9;
        const DWORD before = user->GetActiveAudioCodec();
        EXPECT_EQ(user->SetActiveAudioCodec(codec), accepted) << codec;
        EXPECT_EQ(user->GetActiveAudioCodec(), accepted ? codec : before) << codec;
    }
    const auto lines = Lines();
    EXPECT_EQ(Count(lines, u"Set SetTransportProto Unicast UDP from client t completed"), 1u);
    EXPECT_EQ(Count(lines, u"Set SetTransportProto TCP from client t completed"), 1u);
    EXPECT_EQ(Count(lines, u"CUserBase::SetTransportProtocol to unknown transport: 2"), 1u);
    EXPECT_EQ(Count(lines, u"Set SetTransportProto  from client t completed"), 1u);
    EXPECT_EQ(Count(lines, u"CUserBase::SetActiveAudioCodec unknown audio codec! 6"), 1u);
    EXPECT_EQ(Count(lines, u"CUserBase::SetActiveAudioCodec unknown audio codec! 9"), 1u);
    EXPECT_EQ(Count(lines, u"CUserBase::SetActiveAudioCodec 7 completed"), 1u);
}

using Texts = std::vector<std::u16string>;

TEST_F(UserBaseTest, JoiningAndLeavingMembersSeeTheWireOrderAndTheModeFollows)
{
    CObjPtr<RecordingUser> a = new RecordingUser(2, u"a", false, u"r=all;vc=vp8,h264");
    CObjPtr<RecordingUser> b = new RecordingUser(2, u"b", false, u"r=all;vc=vp8");
    CObjPtr<RecordingUser> sip = new RecordingUser(CAvsGroup::kClientTypeSip, u"sip", false, u"r=all;vc=h264");
    a->onLogin();
    EXPECT_EQ(a->Take(), (Texts{u"LOGIN_RES", u"UP a"})) << "no capability notice for the first member";
    CObjPtr<CAvsGroup> group = CAvsGroup::Find(u"abc");
    ASSERT_TRUE(group);
    EXPECT_FALSE(CAvsGroup::Find(u"ABC")) << "group ids are case-sensitive";

    b->onLogin();
    const std::u16string common = VideoCapabilityInfo(u"r=all;vc=vp8").ToString();
    EXPECT_EQ(b->Take(), (Texts{u"LOGIN_RES", u"CODEC " + common, u"UP a", u"UP b"}));
    EXPECT_EQ(a->Take(), (Texts{u"CODEC " + common, u"UP b"}));
    EXPECT_TRUE(group->Is1On1());

    // A SIP client forces mixed mode and does not narrow the common set: only it hears the set.
    sip->onLogin();
    EXPECT_EQ(sip->Take(), (Texts{u"LOGIN_RES", u"CODEC " + common, u"UP a", u"UP b", u"UP sip"}));
    EXPECT_EQ(a->Take(), (Texts{u"UP sip"}));
    EXPECT_FALSE(group->Is1On1());
    EXPECT_EQ(group->getFullMemberCount(), 2u);
    EXPECT_EQ(group->getNonViewerCount(), 3u);

    sip->onLogout();
    EXPECT_EQ(a->Take(), (Texts{u"DOWN sip"}));
    EXPECT_EQ(b->Take(), (Texts{u"UP sip", u"DOWN sip"}));
    EXPECT_TRUE(group->Is1On1()) << "two members on one codec again";

    // A codec change that leaves members 0 and 1 apart forces mixed mode.
    EXPECT_TRUE(b->SetActiveAudioCodec(3));
    EXPECT_FALSE(group->Is1On1());

    // The last members that are not viewers leave: the viewers are logged out, the group goes.
    CObjPtr<RecordingUser> v1 = new RecordingUser(CUserBase::kClientTypeViewer, u"v1", false, u"r=all;vc=vp8");
    CObjPtr<RecordingUser> v2 = new RecordingUser(CUserBase::kClientTypeViewer, u"v2", false, u"r=all;vc=vp8");
    v1->onLogin();
    v2->onLogin();
    EXPECT_EQ(v2->Take(), (Texts{u"LOGIN_RES", u"CODEC " + common, u"UP a", u"UP b"})) << "viewers have no notice";
    a->onLogout();
    b->onLogout();
    EXPECT_EQ(group->GetMemberCount(), 0u);
    EXPECT_FALSE(CAvsGroup::Find(u"abc"));
    EXPECT_FALSE(CUserBase::FindByClientId(v1->GetClientId()));
    EXPECT_FALSE(v2->GetGroup());
    const auto lines = LoggedBy(u"AvsGroup");
    EXPECT_EQ(Count(lines, u"Set Mixed Mode"), 2u);
    EXPECT_EQ(Count(lines, u"Set 1On1 Mode"), 2u);
}

} // namespace
