// The social network's chat context: its roster, presence, vCard and message rules on hand-built
// stanzas, and against a stand-in of the chat service (Prosody with a token mechanism of the tests'
// own, testing/prosody/mod_auth_social_token.lua) a sign-in with the access token, three friends,
// their presence changes and chat both ways.
#include "im/JabberCtxFacebook.h"
#include "im/tests/JabberWorkerTestSupport.h"
#include "im/tests/SocialChatService.h"

#include "im/JabberCtxHelpers.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/VCard.h"
#include "netutils/JabberStanza.h"
#include "netutils/LayerJabber.h"
#include "netutils/Sasl.h"
#include "testing/ProsodyServer.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestPaths.h"

#include <filesystem>
#include <fstream>

namespace jabber_worker_tests {
namespace {

namespace jx = NETUtils::JabberXml;
using ElementPtr = ComPtr<NETUtils::IXmlElement>;

// A 1x1 PNG picture.
constexpr char kPngBase64[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC";

class SocialHost : public velmo_test::ScopedMainDlgHost {
public:
    std::vector<std::vector<std::u16string>> added;
    int banners = 0;
    bool bannerMark = false;
    std::vector<std::u16string> chats;
    int offlineChatsSent = 0;
    void AddUsers(CGUIUsers* contacts, bool) override
    {
        std::vector<std::u16string> names;
        for (size_t i = 0; contacts && i < contacts->GetCount(); ++i)
            names.push_back(contacts->GetAt(i)->GetUserName());
        std::sort(names.begin(), names.end());
        added.push_back(names);
    }
    void UpdateSocialBanner() override { ++banners; }
    bool TakeSocialBannerRefreshMark() override { return std::exchange(bannerMark, false); }
    void SendOfflineFacebookChats() override { ++offlineChatsSent; }
    std::vector<UINT> reconnects;
    void ScheduleFacebookReconnect(UINT elapse) override { reconnects.push_back(elapse); }
    win::ui::Window* ShowModule(int module, CGUIUsers* users, const std::u16string&, const ChatStartRecord*, DWORD,
                                const std::u16string&, DWORD) override
    {
        if (module == MODULE_CHAT && users && users->GetCount() > 0)
            chats.push_back(users->GetAt(0)->GetUserName());
        return nullptr;
    }
};

class TestSocialCtx : public CJabberCtxFacebook, public CallLog {
public:
    explicit TestSocialCtx(win::ui::IGuiLoop* loop) : CallLog(loop)
    {
        onPost = [this](CTaskEx* task) {
            if (auto* fetch = dynamic_cast<CTaskEx_JabOut_DoAuthorization*>(task))
                Add("Fetch " + std::to_string(fetch->Kind()));
            else if (dynamic_cast<CTaskEx_JabOut_Send*>(task))
                Add("Send");
            else if (dynamic_cast<CTaskEx_JabOut_GetVCard*>(task))
                Add("GetVCard");
        };
    }
    ~TestSocialCtx() override { Disconnect(true); }
    using CJabberCtxFacebook::OnVCard;
    using CJabberCtxFacebook::Xml2VCard;

    void OnJabberConnected() override
    {
        Add("Connected");
        CJabberCtxFacebook::OnJabberConnected();
    }
    void OnJabberRoster(Element* e, Element* first) override
    {
        Add("Roster");
        CJabberCtxFacebook::OnJabberRoster(e, first);
    }

    void OnError(SYSUtils::IErrorInfoEx* error) override
    {
        Add("Error");
        CJabberCtxFacebook::OnError(error);
    }
};

ElementPtr FriendItem(const char16_t* jid, const char16_t* name)
{
    ElementPtr item = jx::NewElement(u"item");
    jx::SetAttribute(item.Get(), u"jid", jx::MakeText(jid));
    if (name)
        jx::SetAttribute(item.Get(), u"name", jx::MakeText(name));
    return item;
}

class JabberCtxFacebookTest : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        WriteConnText(NETUtils::kTlsCaFileSetting, win::Utf8ToUtf16(std::string(VELMO_TEST_PKI_DIR) + "/ca.pem"));
        SetSocialChatDomain(u"localhost");
        GetUserDirectory().RemoveAll();
        me = GetSignedInUser();
        me->SetJid(u"alice@velmo.test");
        CGlobalParams::GetInstance()->m_bMultiLogin = false;
        jab = std::make_unique<TestSocialCtx>(loop.get());
    }
    void TearDown() override
    {
        jab.reset();
        GetUserDirectory().RemoveAll();
        me->SetJid(u"");
        SetSocialChatDomain(u"chat.facebook.com");
        WorkerTest::TearDown();
    }
    // The roster of the given items, chained as the Jabber layer hands them over.
    void Roster(const std::vector<ElementPtr>& items)
    {
        for (size_t i = 0; i + 1 < items.size(); ++i)
            items[i]->SetNext(items[i + 1].Get());
        jab->OnJabberRoster(nullptr, items.empty() ? nullptr : items[0].Get());
        for (auto& item : items)
            item->SetNext(nullptr);
    }
    void Presence(const char16_t* jid, const char16_t* type, const char16_t* show, const char16_t* photo)
    {
        ElementPtr p = jx::NewElement(u"presence");
        if (type)
            jx::SetAttribute(p.Get(), u"type", jx::MakeText(type));
        if (show) {
            SYSUtils::WStrRef text = jx::MakeText(show);
            jx::AddChild(p.Get(), u"show", &text);
        }
        if (photo) {
            IXmlElement* x = jx::AddChild(p.Get(), u"x");
            SYSUtils::WStrRef text = jx::MakeText(photo);
            jx::AddChild(x, u"photo", &text);
        }
        jab->OnJabberPresence(p.Get(), SYSUtils::WStrRef(jid), SYSUtils::WStrRef(), 0, SYSUtils::WStrRef(),
                              SYSUtils::WStrRef());
    }
    CObjPtr<CGUIUser> User(const char16_t* name) { return jab->GetUserEx(false, name, false); }

    SocialHost host;
    CObjPtr<CGUIUser> me;
    std::unique_ptr<TestSocialCtx> jab;
};

TEST(SocialVCardPhoto, DecodingAcceptsGroupsWithBreaksAndRefusesTheRest)
{
    struct Case {
        const char16_t* text;
        size_t limit;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        {u"YWJj", 100, true, "abc"},
        {u"YWJj\r\nZGU=", 100, true, "abcde"},
        {u" YW Jj ", 100, true, "abc"},
        {u"YWJ", 100, false, ""},         // not whole groups
        {u"YW*j", 100, false, ""},        // outside the alphabet
        {u"YQ==YWJj", 100, false, ""},    // text after the padding
        {u"YWJjZGVm", 5, false, ""},      // six bytes over a limit of five
        {u"YWJjZGU=", 5, true, "abcde"},  // exactly at the limit
        {u"", 100, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win::Utf16ToUtf8(c.text));
        std::string out = "left over";
        EXPECT_EQ(DecodeVCardPhoto(c.text, c.limit, out), c.ok);
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(SocialVCardPhoto, CardKeepsNameAndRevisionWhateverThePhoto)
{
    struct Case {
        std::u16string binval;
        bool failed;
        size_t bytes;
    };
    const std::u16string big((CJabberCtxFacebook::kMaxPictureBytes / 3 + 1) * 4, u'A');
    const Case cases[] = {
        {win::Utf8ToUtf16(kPngBase64), false, 69},
        {u"not base64 at all!", true, 0},
        {big, true, 0}, // a picture over the limit is refused, the card is still read
    };
    for (const Case& c : cases) {
        ElementPtr vcard = jx::NewElement(u"vCard");
        SYSUtils::WStrRef fn = jx::MakeText(u" Friend One ");
        jx::AddChild(vcard.Get(), u"FN", &fn);
        SYSUtils::WStrRef title = jx::MakeText(u"12");
        jx::AddChild(vcard.Get(), u"TITLE", &title);
        IXmlElement* photo = jx::AddChild(vcard.Get(), u"PHOTO");
        SYSUtils::WStrRef binval = jx::MakeText(c.binval);
        jx::AddChild(photo, u"BINVAL", &binval);
        std::string picture;
        bool failed = false;
        CObjPtr<CVCard> card = CJabberCtxFacebook::ReadVCard(static_cast<IXmlElement*>(vcard->GetFirstChild()), u"f1@localhost", picture, failed);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->GetDisplayName(), u"Friend One");
        EXPECT_EQ(card->m_nRevision, 12);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(picture.size(), c.bytes);
    }
}

TEST_P(JabberCtxFacebookTest, RosterEdgeCases)
{
    jab->OnJabberConnected();
    ASSERT_EQ(jab->calls, (std::vector<std::string>{"Connected", "Fetch 0"}));
    EXPECT_EQ(host.offlineChatsSent, 1);

    // An empty roster still sends the presence and hands over an empty list.
    Roster({});
    EXPECT_EQ(jab->Count("Send"), 1);
    ASSERT_EQ(host.added.size(), 1u);
    EXPECT_TRUE(host.added[0].empty());

    // An item whose contact cannot be made ends the handling: no presence, no list.
    Roster({FriendItem(u"f0@localhost", nullptr), FriendItem(u"", nullptr), FriendItem(u"f9@localhost", nullptr)});
    EXPECT_EQ(jab->Count("Send"), 1);
    EXPECT_EQ(host.added.size(), 1u);
    EXPECT_EQ(jab->CountAndClearContacts(), 1) << "the friends before the bad item stay";
    EXPECT_EQ(jab->Count("GetVCard"), 1);
    jab->OnJabberVCardError(nullptr, SYSUtils::WStrRef(u"f0@localhost"), false);

    // Three friends: offline, both ways, "All" and "Facebook", one list, names trimmed; their vCards
    // are asked for one at a time.
    host.bannerMark = true;
    Roster({FriendItem(u"f1@localhost", u"  One "), FriendItem(u"f2@localhost", u"Two"), FriendItem(u"f3@localhost", nullptr)});
    EXPECT_EQ(jab->Count("Send"), 2);
    ASSERT_EQ(host.added.size(), 2u);
    EXPECT_EQ(host.added[1], (std::vector<std::u16string>{u"f1", u"f2", u"f3"}));
    EXPECT_EQ(host.banners, 1);
    CObjPtr<CGUIUser> f1 = User(u"f1");
    ASSERT_TRUE(f1);
    EXPECT_EQ(f1->GetUserType(), USER_FACEBOOK);
    EXPECT_EQ(f1->m_nPresence, PRESENCE_OFFLINE);
    EXPECT_EQ(f1->m_dwSubscription & 0x5u, 0x5u);
    EXPECT_EQ(f1->m_sRosterName, u"One");
    EXPECT_TRUE(f1->IsInGroup(u"All"));
    EXPECT_TRUE(f1->IsInGroup(u"Facebook"));
    EXPECT_EQ(jab->Count("GetVCard"), 2);
    EXPECT_EQ(jab->VCardQueue().Count(), 3);
    EXPECT_EQ(User(u"f2")->m_dwVCardRequestState, kVCardRequestQueued);

    // The answer for the first asks for the next.
    ElementPtr vcard = jx::NewElement(u"vCard");
    SYSUtils::WStrRef fn = jx::MakeText(u"Friend One");
    jx::AddChild(vcard.Get(), u"FN", &fn);
    jab->OnJabberVCard(static_cast<IXmlElement*>(vcard->GetFirstChild()), SYSUtils::WStrRef(u"f1@localhost"), false, false);
    EXPECT_EQ(f1->GetDisplayName(), u"Friend One");
    EXPECT_EQ(f1->m_dwVCardRequestState, 0u);
    EXPECT_EQ(jab->Count("GetVCard"), 3);
    EXPECT_EQ(jab->VCardQueue().Count(), 2);

    EXPECT_EQ(jab->CountAndClearContacts(), 3);
    EXPECT_EQ(jab->CountAndClearContacts(), 0);
}

TEST_P(JabberCtxFacebookTest, PresenceShowTypeAndPhotoHash)
{
    jab->OnJabberConnected();
    Roster({FriendItem(u"f1@localhost", nullptr)});
    CObjPtr<CGUIUser> f1 = User(u"f1");
    // Keep the queue out of the way: the roster's request is answered.
    jab->OnJabberVCardError(nullptr, SYSUtils::WStrRef(u"f1@localhost"), false);
    ASSERT_EQ(jab->VCardQueue().Count(), 0);
    const int asked = jab->Count("GetVCard");

    struct Case {
        const char16_t* type;
        const char16_t* show;
        int32_t presence;
    };
    for (const Case& c : {Case{nullptr, nullptr, PRESENCE_ONLINE}, Case{nullptr, u"away", PRESENCE_AWAY},
                          Case{nullptr, u"dnd", PRESENCE_ONLINE}, Case{u"unavailable", u"away", PRESENCE_OFFLINE}}) {
        Presence(u"f1@localhost", c.type, c.show, nullptr);
        EXPECT_EQ(f1->m_nPresence, c.presence) << (c.show ? win::Utf16ToUtf8(c.show) : "-");
    }
    EXPECT_EQ(jab->Count("GetVCard"), asked);

    // A cached picture under the announced hash needs no vCard; another hash asks for one.
    std::string png;
    NETUtils::SaslBase64Decode(kPngBase64, png);
    f1->SaveCachedPicture(u"hash1", reinterpret_cast<const BYTE*>(png.data()), png.size(), false);
    f1->m_Picture.Destroy();
    Presence(u"f1@localhost", nullptr, nullptr, u"hash1");
    EXPECT_EQ(jab->Count("GetVCard"), asked);
    EXPECT_FALSE(f1->m_Picture.IsEmpty());
    Presence(u"f1@localhost", nullptr, nullptr, u"hash2");
    EXPECT_EQ(jab->Count("GetVCard"), asked + 1);
    EXPECT_EQ(f1->m_sPictureId, u"hash2");
}

TEST_P(JabberCtxFacebookTest, BarePresenceMarkerBodyAndOwnCard)
{
    // Not connected: nothing is sent.
    jab->SetPresence(false);
    EXPECT_EQ(jab->Count("Send"), 0);
    jab->OnJabberConnected();
    me->m_nPresence = PRESENCE_BUSY;
    jab->SetPresence(false);
    EXPECT_EQ(jab->Count("Send"), 1);

    Roster({FriendItem(u"f1@localhost", nullptr)});
    host.chats.clear();
    auto message = [&](const char16_t* body) {
        jab->OnJabberMsg(nullptr, SYSUtils::WStrRef(u"f1@localhost"), SYSUtils::WStrRef(u"res"),
                         SYSUtils::WStrRef(body), SYSUtils::WStrRef(u"chat"), false, SYSUtils::WStrRef(), false);
    };
    message(u"vc:message-type");
    EXPECT_TRUE(host.chats.empty());
    message(u"hello");
    EXPECT_EQ(host.chats, std::vector<std::u16string>{u"f1"});

    // A card for the own jid changes nobody.
    jab->OnJabberBind(SYSUtils::WStrRef(u"me@localhost/home"));
    EXPECT_EQ(jab->OwnJid(), u"me@localhost");
    ElementPtr vcard = jx::NewElement(u"vCard");
    SYSUtils::WStrRef fn = jx::MakeText(u"Someone Else");
    jx::AddChild(vcard.Get(), u"FN", &fn);
    jab->OnJabberVCard(static_cast<IXmlElement*>(vcard->GetFirstChild()), SYSUtils::WStrRef(u"ME@localhost"), true, false);
    EXPECT_FALSE(User(u"me"));
}

INSTANTIATE_ON_HEADLESS_LOOP(JabberCtxFacebookTest);

// The chat service's stand-in: the user "me" signs in with its token, three friends with passwords.
class JabberCtxFacebookService : public JabberCtxFacebookTest {
protected:
    static constexpr const char* kToken = SocialChatService::kToken;
    static constexpr const char* kApiId = SocialChatService::kApiId;

    bool StartServer()
    {
        if (!service.Start())
            return false;
        WriteConn(CJabberCtxFacebook::kSocialChatPortValue, prosody.Port());
        return true;
    }
    bool SignIn(const std::string& token)
    {
        jab->calls.clear();
        const std::u16string credentials =
            u"{\"access_token\":\"" + win::Utf8ToUtf16(token) + u"\",\"FacebookAPIId\":\"" + win::Utf8ToUtf16(kApiId) + u"\"}";
        return jab->Init(u"me", credentials, u"") && Run([&] { return jab->Has("Roster") || jab->Has("Error"); });
    }

    SocialChatService service;
    testsupport::ProsodyServer& prosody = service.prosody;
};

TEST_P(JabberCtxFacebookService, SignInFriendsPresenceAndChat)
{
    ASSERT_TRUE(StartServer());
    // A wrong token ends in the failure handling.
    ASSERT_TRUE(SignIn("wrongtoken")) << prosody.Log();
    EXPECT_TRUE(jab->Has("Error")) << ::testing::PrintToString(jab->calls);
    jab->Disconnect(true);
    WorkerBarrier();

    ScriptPeer f1("social_friend_peer.py"), f2("social_friend_peer.py");
    ASSERT_TRUE(f1.Start(prosody.Port(), "f1@localhost/pc", "pw1"));
    ASSERT_TRUE(f1.Cmd(std::string("vcard Friend.One ") + kPngBase64));
    ASSERT_TRUE(f2.Start(prosody.Port(), "f2@localhost/pc", "pw2"));
    ASSERT_TRUE(f2.Cmd("vcard Friend.Two"));

    ASSERT_TRUE(SignIn(kToken)) << prosody.Log();
    ASSERT_TRUE(jab->Has("Roster")) << ::testing::PrintToString(jab->calls) << prosody.Log();
    EXPECT_EQ(jab->OwnJid(), u"me@localhost");
    EXPECT_TRUE(jab->LoggedInTimerArmed());
    ASSERT_EQ(host.added.size(), 1u);
    EXPECT_EQ(host.added[0], (std::vector<std::u16string>{u"f1", u"f2", u"f3"}));

    // The vCards come one at a time: names and f1's picture.
    CObjPtr<CGUIUser> u1 = User(u"f1"), u2 = User(u"f2"), u3 = User(u"f3");
    ASSERT_TRUE(Run([&] { return u1->GetDisplayName() == u"Friend.One" && u2->GetDisplayName() == u"Friend.Two"; }))
        << prosody.Log();
    EXPECT_FALSE(u1->m_Picture.IsEmpty());
    // f3 has no vCard: the server's item-not-found frees the queue all the same.
    ASSERT_TRUE(Run([&] { return jab->VCardQueue().Count() == 0; }));

    // Presence: online from the probe, then away, then gone.
    ASSERT_TRUE(Run([&] { return u1->m_nPresence == PRESENCE_ONLINE && u2->m_nPresence == PRESENCE_ONLINE; }));
    EXPECT_EQ(u3->m_nPresence, PRESENCE_OFFLINE);
    ASSERT_TRUE(f2.Cmd("presence away"));
    ASSERT_TRUE(Run([&] { return u2->m_nPresence == PRESENCE_AWAY; }));
    ASSERT_TRUE(f2.Cmd("unavailable"));
    ASSERT_TRUE(Run([&] { return u2->m_nPresence == PRESENCE_OFFLINE; }));

    // Chat both ways; the marker body is not shown.
    ASSERT_TRUE(f1.Cmd("chat me@localhost vc:message-type"));
    ASSERT_TRUE(f1.Cmd("chat me@localhost hello there"));
    ASSERT_TRUE(Run([&] { return !host.chats.empty(); }));
    EXPECT_EQ(host.chats, std::vector<std::u16string>{u"f1"});
    ASSERT_TRUE(jab->SendChatMsg(u1.Get(), u"hi back", false, u"", nullptr, u"", false, nullptr));
    std::string got;
    ASSERT_TRUE(f1.Cmd("expect", &got));
    EXPECT_EQ(got, " me@localhost hi back");

    // The service going away after the session came up: the friends go offline and the main window
    // reconnects in 30 to 60 s.
    f1.Quit();
    f2.Quit();
    host.reconnects.clear();
    prosody.Stop();
    ASSERT_TRUE(Run([&] { return !host.reconnects.empty(); }));
    EXPECT_GE(host.reconnects[0], 30000u);
    EXPECT_LE(host.reconnects[0], 60000u);
    EXPECT_EQ(u1->m_nPresence, PRESENCE_OFFLINE);
}

// An attempt that fails before its session came up asks for the access token again.
TEST_P(JabberCtxFacebookTest, FailureBeforeTheSessionEmptiesTheStoredToken)
{
    FacebookParams& facebook = CGlobalParams::GetInstance()->m_Facebook;
    facebook.m_sAccessToken = u"tok4711abc";
    facebook.m_sAppId = u"4242";
    const uint16_t closed = testsupport::PickFreeLoopbackPort();
    WriteConn(CJabberCtxFacebook::kSocialChatPortValue, closed);
    ASSERT_TRUE(jab->Init(u"me", u"{\"access_token\":\"tok4711abc\",\"FacebookAPIId\":\"4242\"}", u""));
    ASSERT_TRUE(Run([&] { return jab->Has("Error"); }));
    EXPECT_TRUE(facebook.m_sAccessToken.empty());
    EXPECT_TRUE(facebook.m_sAppId.empty());
    EXPECT_TRUE(host.reconnects.empty());
}

INSTANTIATE_ON_HEADLESS_LOOP(JabberCtxFacebookService);

} // namespace
} // namespace jabber_worker_tests
