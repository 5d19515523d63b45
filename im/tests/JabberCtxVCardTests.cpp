// The vCards of the own-service context: the element mapping with its enciphered number block, the
// request queue (one request in flight, the answers, the 30000 ms time-out on a frozen clock), the
// publishing of the own card, and cards going both ways through Prosody's vcard-temp store with a
// slixmpp contact.
#include "im/JabberCtxVelmo.h"
#include "im/VCardXml.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"

#include "im/JabberCtxHelpers.h"
#include "model/GUIUsers.h"
#include "netutils/JabberStanza.h"
#include "netutils/Sasl.h"
#include "platform/win/Format.h"
#include "platform/win/LeBytes.h"
#include "platform/threads/Tick.h"
#include "runtime/CryptSettings.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "runtime/tests/LogTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/NetNamespace.h"
#include "testing/ScriptedHosts.h"

#include <QColor>
#include <QImage>

#include <map>

namespace jabber_worker_tests {
namespace {

namespace jx = NETUtils::JabberXml;

// A vCard element with the given children in order; "N" gets its text inside a "GIVEN".
ComPtr<IXmlElement> VCardElement(const std::vector<std::pair<const char16_t*, std::u16string>>& fields)
{
    ComPtr<IXmlElement> vcard = jx::NewElement(u"vCard");
    for (const auto& [name, text] : fields) {
        const WStrRef value = jx::MakeText(text);
        if (std::u16string_view(name) == u"N")
            jx::AddChild(jx::AddChild(vcard, u"N"), u"GIVEN", &value);
        else
            jx::AddChild(vcard, name, &value);
    }
    return vcard;
}

// The names of a chain of elements.
std::vector<std::u16string> Names(NETUtils::IXmlNamedNode* first)
{
    std::vector<std::u16string> names;
    for (NETUtils::IXmlNamedNode* n = first; n; n = n->GetNext()) {
        WStrRef name;
        n->GetName(name);
        names.emplace_back(name.View());
    }
    return names;
}

// Gives a card the fields its vCard element carries (the privacy flags and default phone as WORKCELL's
// word).
void FillCard(CVCard& card, std::u16string_view name, std::u16string home, std::u16string mobile,
              std::u16string office, std::u16string pictureId, DWORD privacyWord)
{
    card.SetDisplayName(name);
    card.m_sHomePhone = std::move(home);
    card.m_sMobilePhone = std::move(mobile);
    card.m_sOfficePhone = std::move(office);
    card.m_sPictureId = std::move(pictureId);
    ApplyVCardPrivacyWord(card, privacyWord);
}

// The context with its posts recorded and its protected parts reachable.
class VCardCtx : public CJabberCtxVelmo {
public:
    VCardCtx()
    {
        onPost = [this](CTaskEx* task) {
            if (auto* get = dynamic_cast<CTaskEx_JabOut_GetVCard*>(task))
                requests.push_back(get->Jid());
            else if (auto* publish = dynamic_cast<CTaskEx_JabOut_SelfVCardUpdate*>(task))
                published.push_back(ComPtr<CTaskEx_JabOut_SelfVCardUpdate>(publish));
        };
    }
    ~VCardCtx() override { Disconnect(true); }
    void RosterReceived() { m_rosterState = GR_ALREADY_GOT; }
    void SetConnected() { m_connected = 1; }
    using CJabberCtxVelmo::VCard2Xml;
    using CJabberCtxVelmo::Xml2VCard;

    std::vector<std::u16string> requests;
    std::vector<ComPtr<CTaskEx_JabOut_SelfVCardUpdate>> published;
};

class VCardTest : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        GetUserDirectory().RemoveAll();
        me = GetSignedInUser();
        me->SetJid(u"alice@localhost/home");
        ctx = std::make_unique<VCardCtx>();
    }
    void TearDown() override
    {
        ctx.reset();
        GetUserDirectory().RemoveAll();
        me->SetJid(u"");
        me->m_nRevision = -1;
        me->m_dwVCardRequestState = 0;
        WorkerTest::TearDown();
    }
    CObjPtr<CGUIUser> Contact(const char16_t* jid)
    {
        int created = 0;
        return GetOrCreateUser(jid, created, true);
    }
    CObjPtr<CVCard> Read(IXmlElement* vcard, const char16_t* jid = u"bob@localhost")
    {
        ComQIPtr<IXmlElement> first(vcard->GetFirstChild());
        return ctx->Xml2VCard(first.Get(), WStrRef(jid));
    }

    CObjPtr<CGUIUser> me;
    std::unique_ptr<VCardCtx> ctx;
};

TEST_P(VCardTest, PrivacyWordReadsAndWritesItsFourFields)
{
    struct Case {
        const char16_t* workcell; // null: no element
        DWORD flag0, pictureVisible, flag8, defaultPhone;
    } cases[] = {
        {nullptr, 1, 1, 0, 0}, {u"258", 0, 0, 1, 0}, {u"1", 1, 1, 0, 0},
        {u"13", 1, 1, 0, 3},   {u"263", 1, 0, 1, 1}, {u"junk", 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workcell ? win::Utf16ToUtf8(c.workcell) : "absent");
        std::vector<std::pair<const char16_t*, std::u16string>> fields = {{u"N", u"Bob"}};
        if (c.workcell)
            fields.emplace_back(u"WORKCELL", c.workcell);
        CObjPtr<CVCard> card = Read(VCardElement(fields));
        ASSERT_TRUE(card);
        EXPECT_EQ(card->m_dwPrivacyFlag0, c.flag0);
        EXPECT_EQ(card->m_bPictureVisible, c.pictureVisible);
        EXPECT_EQ(card->m_dwPrivacyFlag8, c.flag8);
        EXPECT_EQ(card->m_dwDefaultPhone, c.defaultPhone);

        // Written back, the same word; a word of 1 is not written at all.
        ComPtr<IXmlElement> first = MakeVCardXml(*card);
        const std::vector<std::u16string> names = Names(first.Get());
        const DWORD word = MakeVCardPrivacyWord(*card);
        if (word == 1) {
            EXPECT_EQ(names, (std::vector<std::u16string>{u"N", u"HOMECELL", u"ROLE"}));
        } else {
            ASSERT_EQ(names, (std::vector<std::u16string>{u"N", u"HOMECELL", u"ROLE", u"WORKCELL"}));
            std::u16string text;
            ASSERT_TRUE(FindChildText(first.Get(), u"WORKCELL", text, false));
            EXPECT_EQ(text, win::FormatW(u"%u", word));
        }
    }
}

TEST_P(VCardTest, CardRoundTripsAndNumbersAreCutAtOneHundred)
{
    CObjPtr<CGUIUser> bob = Contact(u"bob@localhost");
    FillCard(*bob, u"Bob B\u00e9", std::u16string(150, u'7'), u"+1 555 0100", u"", u"/pictures/bob.jpeg {ABC}",
             2u + 256u + (2u << 2));
    ComPtr<IXmlElement> first;
    ASSERT_TRUE(ctx->VCard2Xml(bob.Get(), first));

    // The number block: Base64 of the crypt stream under the runtime's built-in key, the marker, then
    // three counted strings; the long number went out as its first 100 characters.
    std::u16string block;
    ASSERT_TRUE(FindChildText(first.Get(), u"HOMECELL", block, false));
    std::string bytes;
    NETUtils::SaslBase64Decode(win::Utf16ToUtf8(block), bytes);
    ComPtr<SYSUtils::IStreamBufSolid> raw;
    SYSUtils::NewStreamBufSolid(&raw);
    raw->Write(bytes.data(), static_cast<DWORD>(bytes.size()));
    SYSUtils::ResetStoredSecretKey();
    ComPtr<SYSUtils::IStreamMutator> reader;
    SYSUtils::OpenCryptStream(raw, SYSUtils::kMarkerPhoneNumbers, false, &reader);
    BYTE count[4];
    ASSERT_EQ(reader->Read(count, 4), 4u);
    EXPECT_EQ(win::LoadLe32(count), 100u);

    // Read back as a server would return it, with the revision and the mobile-push value added.
    ComPtr<IXmlElement> vcard = jx::NewElement(u"vCard");
    const WStrRef title(u"7"), mobile(u"1");
    jx::AddChild(vcard, u"TITLE", &title);
    jx::AppendCopy(vcard, first.Get(), true);
    jx::AddChild(vcard, u"ONMOBILE", &mobile);
    CObjPtr<CVCard> card = Read(vcard);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->GetDisplayName(), u"Bob B\u00e9");
    EXPECT_EQ(card->m_sHomePhone, std::u16string(100, u'7'));
    EXPECT_EQ(card->m_sMobilePhone, u"+1 555 0100");
    EXPECT_EQ(card->m_sOfficePhone, u"");
    EXPECT_EQ(card->m_sPictureId, u"/pictures/bob.jpeg {ABC}");
    EXPECT_EQ(MakeVCardPrivacyWord(*card), 2u + 256u + (2u << 2));
    EXPECT_EQ(card->m_nRevision, 7);
    EXPECT_EQ(card->m_bOnMobilePushable, 1u);
    EXPECT_EQ(card->GetJid(), u"bob@localhost");
}

TEST_P(VCardTest, BadNumberBlockLosesOnlyTheNumbersAndTheKeyIsASetting)
{
    const std::u16string good = EncodeVCardNumbers(u"1", u"2", u"3");
    struct Case {
        const char* name;
        std::u16string homecell;
    } cases[] = {
        {"not Base64", u"\u00e9\u00e9\u00e9"},
        {"cut short", good.substr(0, 24)},
        {"another marker", [] {
             std::u16string secret = u"x";
             SYSUtils::CryptSettingString(secret, SYSUtils::kMarkerStatistics, true);
             return secret;
         }()},
        {"empty", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CObjPtr<CVCard> card = Read(VCardElement({{u"N", u"Bob"}, {u"HOMECELL", c.homecell}, {u"TITLE", u"4"},
                                                  {u"PHOTO", u"%%% not base64 %%%"}}));
        ASSERT_TRUE(card);
        EXPECT_EQ(card->GetDisplayName(), u"Bob");
        EXPECT_EQ(card->m_nRevision, 4);
        EXPECT_EQ(card->m_sHomePhone + card->m_sMobilePhone + card->m_sOfficePhone, u"");
    }

    // A deployment's own key: its cards read back with it, not with the built-in one.
    const log_tests::Bytes key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(log_tests::SetRegBinary(kMainStatePath, kVCardNumbersKeyValue, REG_BINARY, key));
    const std::u16string own = EncodeVCardNumbers(u"1", u"2", u"3");
    EXPECT_NE(own, good);
    std::u16string home, mobile, office;
    DecodeVCardNumbers(own, home, mobile, office);
    EXPECT_EQ(home + mobile + office, u"123");
    EXPECT_ANY_THROW(DecodeVCardNumbers(good, home, mobile, office));
}

// The "jtrf" lines of the log so far (the log stops).
std::vector<std::string> TrafficLines()
{
    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    std::vector<std::string> lines;
    for (const log_tests::LogRecord& r : log.records)
        if (r.tag == LogTag("jtrf"))
            lines.push_back(win::Utf16ToUtf8(r.text));
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_P(VCardTest, QueueAsksOneAtATimeAndEveryAnswerMovesItOn)
{
    ctx->RosterReceived();
    ASSERT_TRUE(log_tests::StartTestLog());
    CObjPtr<CGUIUser> bob = Contact(u"bob@localhost"), carol = Contact(u"carol@localhost"),
                      dave = Contact(u"dave@localhost"), erin = Contact(u"erin@localhost");
    for (CGUIUser* c : {bob.Get(), carol.Get(), dave.Get()})
        ctx->GetVCard(CObjPtr<CGUIUser>(c), false);
    EXPECT_EQ(ctx->requests, std::vector<std::u16string>{u"bob@localhost"});
    EXPECT_EQ(ctx->VCardQueue().Count(), 3);
    EXPECT_EQ(bob->m_dwVCardRequestState, 2u);
    EXPECT_EQ(carol->m_dwVCardRequestState, 3u);
    EXPECT_EQ(loop->setTimers.back().elapse, 30000u);

    // Not queued: the signed-in user, contacts asking the store, the server or waiting already.
    erin->m_dwVCardRequestState = 1;
    for (CGUIUser* c : {me.Get(), erin.Get(), carol.Get(), bob.Get()})
        ctx->GetVCard(CObjPtr<CGUIUser>(c), false);
    ctx->EnqueueVCardRequest(me.Get());
    EXPECT_EQ(ctx->VCardQueue().Count(), 3);
    EXPECT_EQ(ctx->requests.size(), 1u);

    // bob's card: taken, and carol is asked next.
    ComPtr<IXmlElement> card = VCardElement({{u"TITLE", u"3"}, {u"N", u"Bob"}});
    ctx->OnJabberVCard(ComQIPtr<IXmlElement>(card->GetFirstChild()).Get(), WStrRef(u"bob@localhost"), false, false);
    EXPECT_EQ(bob->GetDisplayName(), u"Bob");
    EXPECT_EQ(bob->m_nRevision, 3);
    EXPECT_EQ(bob->m_dwVCardRequestState, 0u);
    EXPECT_EQ(ctx->requests.back(), u"carol@localhost");
    EXPECT_EQ(ctx->VCardQueue().Count(), 2);

    // An error for the own JID leaves the queue as it is.
    ctx->OnJabberVCardError(nullptr, WStrRef(u"alice@localhost"), true);
    EXPECT_EQ(ctx->VCardQueue().Count(), 2);
    EXPECT_EQ(ctx->VCardQueue().Front().Get(), carol.Get());

    // A reply without card for someone not first does nothing; for the first (any case), it moves on.
    ctx->OnJabberRcvUnknown(WStrRef(u"dave@localhost"), false);
    EXPECT_EQ(ctx->VCardQueue().Count(), 2);
    ctx->OnJabberRcvUnknown(WStrRef(u"Carol@LocalHost"), false);
    EXPECT_EQ(ctx->VCardQueue().Count(), 1);
    EXPECT_EQ(carol->m_dwVCardRequestState, 0u);
    EXPECT_EQ(ctx->requests.back(), u"dave@localhost");

    // An error for dave: the queue is empty, dave may be asked again later.
    ctx->OnJabberVCardError(nullptr, WStrRef(u"dave@localhost"), false);
    EXPECT_EQ(ctx->VCardQueue().Count(), 0);
    EXPECT_EQ(dave->m_dwVCardRequestState, 0u);
    const size_t asked = ctx->requests.size();
    ctx->GetVCard(dave, false);
    EXPECT_EQ(ctx->requests.size(), asked + 1);

    const std::vector<std::string> lines = TrafficLines();
    EXPECT_TRUE(HasLine(lines, "<<VCARD QUEUE>> Added [dave@localhost], queue size [3]")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(HasLine(lines, "<<VCARD QUEUE>> Removed [bob@localhost], queue size [2]"));
    EXPECT_TRUE(HasLine(lines, "<<VCARD>> Requesting for [carol@localhost]"));
    EXPECT_TRUE(HasLine(lines, "<<VCARD>> Response UNKNOWN for [Carol@LocalHost]"));
}

TEST_P(VCardTest, NoAnswerForThirtySecondsDropsTheQueue)
{
    win::FreezeTickClock(true); // the clock moves only by hand
    const int64_t saved = win::GetTickOffset();
    ctx->RosterReceived();
    ASSERT_TRUE(log_tests::StartTestLog());
    CObjPtr<CGUIUser> bob = Contact(u"bob@localhost"), carol = Contact(u"carol@localhost"),
                      dave = Contact(u"dave@localhost");
    for (CGUIUser* c : {bob.Get(), carol.Get(), dave.Get()})
        ctx->GetVCard(CObjPtr<CGUIUser>(c), false);
    win::SetTickOffset(saved + 30000);
    const bool dropped = Run([&] { return ctx->VCardQueue().Count() == 0; });
    win::SetTickOffset(saved);
    win::FreezeTickClock(false);
    ASSERT_TRUE(dropped);
    // Those that waited keep their states: this session asks no more for them.
    EXPECT_EQ(bob->m_dwVCardRequestState, 2u);
    EXPECT_EQ(dave->m_dwVCardRequestState, 3u);
    ctx->GetVCard(carol, false);
    EXPECT_EQ(ctx->requests, std::vector<std::u16string>{u"bob@localhost"});

    // Popping an empty queue says nothing.
    CRequestQueue::CServerRequestTimer empty;
    empty.PopFront();
    const std::vector<std::string> lines = TrafficLines();
    EXPECT_TRUE(HasLine(lines, "<<VCARD QUEUE>> Server request timeout queue size [3]"))
        << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("Removed") != std::string::npos; }), 0);
}

TEST_P(VCardTest, RevisionAnnouncedWhileTheStoreIsAskedIsFetchedOnceTheStoredCardArrives)
{
    ctx->RosterReceived();
    CObjPtr<CGUIUser> bob = Contact(u"bob@localhost");
    bob->m_dwVCardRequestState = kVCardRequestFromStore;
    auto announce = [&](const char16_t* revision) {
        ComPtr<IXmlElement> presence = jx::NewElement(u"presence");
        const WStrRef text(revision);
        jx::AddChild(presence, u"TITLE", &text);
        ctx->OnJabberPresence(presence, WStrRef(u"bob@localhost"), WStrRef(u"pc"), 2, WStrRef(), WStrRef());
    };
    announce(u"7");
    EXPECT_EQ(bob->m_nNeededRevision, 7);
    EXPECT_TRUE(ctx->requests.empty());

    // The stored card is older: one server request follows it, and a repeated announcement adds none.
    CObjPtr<CVCard> stored(new CVCard);
    stored->m_sJid = u"bob@localhost";
    stored->m_nRevision = 6;
    ctx->OnDBGetUserVCard(stored.Get());
    EXPECT_EQ(ctx->requests, std::vector<std::u16string>{u"bob@localhost"});
    EXPECT_EQ(bob->m_nNeededRevision, -1);
    announce(u"7");
    EXPECT_EQ(ctx->requests.size(), 1u);
}

INSTANTIATE_ON_HEADLESS_LOOP(VCardTest);

// ---- through Prosody ---------------------------------------------------------------------------------------

class VCardPeers : public JabberCtxVelmoPeers {};

// The fields of a card as the slixmpp peer prints them ("NAME=TEXT" joined by ";").
std::map<std::string, std::string> Fields(const std::string& printed)
{
    std::map<std::string, std::string> fields;
    std::string rest = printed.substr(printed.find_first_not_of(' '));
    for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find(';', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string field = rest.substr(start, end - start);
        const size_t eq = field.find('=');
        if (eq != std::string::npos)
            fields[field.substr(0, eq)] = field.substr(eq + 1);
        start = end + 1;
    }
    return fields;
}

// A contact's card published by slixmpp is asked for once its presence announces the revision; cards
// are asked one at a time, and Prosody's answer for an account without a card (item-not-found, no
// vCard) lets the queue go on. alice's own card comes back to slixmpp with every mapped field.
TEST_P(VCardPeers, CardsGoBothWaysThroughTheServerOneRequestAtATime)
{
    ASSERT_TRUE(StartServer({"carol"}));
    UseLoopbackEndpoints(Pki("ca.pem")); // picture downloads of the cards end at once
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    Peer bob;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));
    CObjPtr<CGUIUser> b = Befriend(u"bob");
    ASSERT_TRUE(b);
    ASSERT_TRUE(Run([&] { return jab->VCardQueue().Count() == 0 && b->m_dwVCardRequestState == 0; }));

    // Neither has a card yet: the second is asked only after the first was answered.
    CObjPtr<CGUIUser> carol = jab->GetUser(u"carol@localhost", false, 0);
    jab->vcardTraffic.clear();
    jab->GetVCard(carol, false);
    jab->GetVCard(b, false);
    ASSERT_TRUE(Run([&] { return jab->vcardTraffic.size() == 4; })) << ::testing::PrintToString(jab->vcardTraffic);
    EXPECT_EQ(jab->vcardTraffic, (std::vector<std::string>{"ask carol@localhost", "unknown carol@localhost",
                                                           "ask bob@localhost", "unknown bob@localhost"}));
    EXPECT_EQ(carol->m_dwVCardRequestState, 0u);
    EXPECT_EQ(jab->VCardQueue().Count(), 0);

    // bob's card with every mapped field (and a photo this client does not read), then its revision.
    const std::u16string numbers = EncodeVCardNumbers(u"555 0101", std::u16string(150, u'9'), u"");
    ASSERT_TRUE(bob.Cmd("setvcard N/GIVEN=Bob Peer;HOMECELL=" + win::Utf16ToUtf8(numbers) +
                        ";ROLE=/pictures/bob {B1};WORKCELL=258;TITLE=5;PHOTO/TYPE=image/jpeg;PHOTO/BINVAL=%%%"));
    ASSERT_TRUE(bob.Cmd("revision 5"));
    ASSERT_TRUE(Run([&] { return b->m_nRevision == 5 && b->m_dwVCardRequestState == 0; }))
        << ::testing::PrintToString(jab->vcardTraffic);
    EXPECT_EQ(b->GetDisplayName(), u"Bob Peer");
    EXPECT_EQ(b->m_sHomePhone, u"555 0101");
    EXPECT_EQ(b->m_sMobilePhone, std::u16string(100, u'9'));
    EXPECT_EQ(b->m_sOfficePhone, u"");
    EXPECT_EQ(b->m_sPictureId, u"/pictures/bob {B1}");
    EXPECT_EQ(MakeVCardPrivacyWord(*b), 258u);

    // The next revision has no WORKCELL: the defaults of a missing privacy word.
    ASSERT_TRUE(bob.Cmd("setvcard N/GIVEN=Bob Second;TITLE=6"));
    ASSERT_TRUE(bob.Cmd("revision 6"));
    ASSERT_TRUE(Run([&] { return b->m_nRevision == 6 && b->m_dwVCardRequestState == 0; }));
    EXPECT_EQ(b->GetDisplayName(), u"Bob Second");
    EXPECT_EQ(MakeVCardPrivacyWord(*b), 1u);
    EXPECT_EQ(b->m_sHomePhone + b->m_sMobilePhone, u"");
    EXPECT_EQ(std::count(jab->vcardTraffic.begin(), jab->vcardTraffic.end(), "ask bob@localhost"), 3);

    // alice's own card, published with the next revision; slixmpp reads it once her presence says so.
    FillCard(*me, u"Alice A", std::u16string(150, u'1'), u"+1 555 0100", u"7", u"/pictures/alice {A1}", 261);
    me->m_nRevision = 8;
    jab->SaveSelfVCard(1);
    EXPECT_EQ(me->m_nRevision, 9);
    std::string waited, printed;
    ASSERT_TRUE(bob.Cmd("waittitle alice@localhost 9", &waited));
    ASSERT_EQ(waited, "") << "no presence with the new revision";
    ASSERT_TRUE(bob.Cmd("vcard alice@localhost", &printed));
    std::map<std::string, std::string> fields = Fields(printed);
    EXPECT_EQ(fields["TITLE"], "9") << printed;
    EXPECT_EQ(fields["N/GIVEN"], "Alice A");
    EXPECT_EQ(fields["ROLE"], "/pictures/alice {A1}");
    EXPECT_EQ(fields["WORKCELL"], "261");
    std::u16string home, mobile, office;
    ASSERT_NO_THROW(DecodeVCardNumbers(win::Utf8ToUtf16(fields["HOMECELL"]), home, mobile, office));
    EXPECT_EQ(home, std::u16string(100, u'1'));
    EXPECT_EQ(mobile, u"+1 555 0100");
    EXPECT_EQ(office, u"7");

    // With the privacy word of a card without WORKCELL the next card goes out without it.
    ApplyVCardPrivacyWord(*me, 1);
    jab->SaveSelfVCard(1);
    ASSERT_TRUE(bob.Cmd("waittitle alice@localhost 10", &waited));
    ASSERT_EQ(waited, "");
    ASSERT_TRUE(bob.Cmd("vcard alice@localhost", &printed));
    fields = Fields(printed);
    EXPECT_EQ(fields["TITLE"], "10") << printed;
    EXPECT_EQ(fields.count("WORKCELL"), 0u) << printed;
    bob.Quit();
}

// The own picture: before any sign-in SaveSelfPic only logs and SaveSelfVCard posts nothing; signed in,
// each upload to the service's stand-in carries a new picture id and publishes the card with it; a
// failed upload tells the user; a sign-out aborts an upload still running.
TEST_P(VCardPeers, OwnPictureUploadsPublishTheCardWithEachNewId)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    velmo_test::ScriptedDialogHost dialogs;
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(QColor(40, 200, 90));
    me->m_Picture.CreateFromImage(image);
    me->SetJid(u"alice@localhost");

    ASSERT_TRUE(log_tests::StartTestLog());
    jab->SaveSelfPic();
    EXPECT_EQ(CDynWebRequest::ActiveCount(), 0u);
    jab->SaveSelfVCard(1);
    std::vector<std::string> lines;
    for (const log_tests::LogRecord& r : log_tests::ReadCurrentLog().records)
        lines.push_back(win::Utf16ToUtf8(r.text));
    EXPECT_TRUE(HasLine(lines, "Finished executing CJabberCtxBase::SaveSelfPic")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(HasLine(lines, "################## SaveSelfVCard - Jabber is not connected! #######################"));
    EXPECT_TRUE(jab->posts.empty());

    std::vector<SOAPUtils::SoapMethodDesc> rows;
    for (const SOAPUtils::SoapMethodDesc& row : SOAPUtils::SoapMethodCatalogue())
        if (std::string(row.className) == "FileSender::CInput_UploadPicture")
            rows.push_back(row);
    testsupport::TempFolder dir{"velmo-self-picture"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    ASSERT_TRUE(soap_tests::StartSoapStandIn(soap_tests::CatalogueJson(rows, {"WM003"}), dir, standIn, pki, nginx));
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();

    me->m_nRevision = 0;
    std::vector<std::u16string> ids;
    for (LONG revision : {1, 2}) {
        jab->SaveSelfPic();
        EXPECT_EQ(CDynWebRequest::ActiveCount(), 1u);
        ASSERT_TRUE(Run([&] { return jab->Posted<CTaskEx_JabOut_SelfVCardUpdate>().size() == size_t(revision); }))
            << testsupport::ReadTextFile(dir.Path() + "/stand_in.log");
        CTaskEx_JabOut_SelfVCardUpdate* publish = jab->Posted<CTaskEx_JabOut_SelfVCardUpdate>().back();
        EXPECT_EQ(publish->Revision(), revision);
        EXPECT_TRUE(publish->ResendsPresence());
        std::u16string role;
        ASSERT_TRUE(FindChildText(publish->Content(), u"ROLE", role, false));
        EXPECT_EQ(role, me->m_sPictureId);
        // The stand-in answers with the id it read from the JPEG's comment, after the picture's path.
        ASSERT_GE(role.size(), 38u);
        ids.push_back(role.substr(role.size() - 38));
        EXPECT_NE(role.find(u"/alice@localhost.jpeg/" + ids.back() + u" " + ids.back()), std::u16string::npos)
            << win::Utf16ToUtf8(role);
    }
    EXPECT_NE(ids[0], ids[1]);

    // The service gone: the upload fails and the user is told; the card stays as it was.
    standIn.Stop();
    const std::u16string kept = me->m_sPictureId;
    jab->SaveSelfPic();
    ASSERT_TRUE(Run([&] { return !dialogs.boxes.empty(); }));
    EXPECT_EQ(dialogs.boxes[0].kind, 3);
    EXPECT_EQ(dialogs.boxes[0].caption, u"Velmo");
    EXPECT_EQ(dialogs.boxes[0].text,
              u"The picture could not be saved on the server.\nThe operation has failed. please try again");
    EXPECT_EQ(me->m_sPictureId, kept);
    EXPECT_EQ(jab->Posted<CTaskEx_JabOut_SelfVCardUpdate>().size(), 2u);

    // Signing out while an upload runs aborts it: nothing of it reaches the user.
    jab->SaveSelfPic();
    EXPECT_EQ(CDynWebRequest::ActiveCount(), 1u);
    jab->Disconnect(false);
    EXPECT_EQ(CDynWebRequest::ActiveCount(), 0u);
    WorkerBarrier();
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    me->m_Picture.Destroy();
}

INSTANTIATE_ON_HEADLESS_LOOP(VCardPeers);

} // namespace
} // namespace jabber_worker_tests
