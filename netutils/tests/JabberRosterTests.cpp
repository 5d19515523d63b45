// The Jabber layer's contact stanzas against a scripted XMPP layer: own presence, received presence
// and subscriptions, roster, vCards, the privacy list and private storage.
#include "netutils/tests/JabberTestSupport.h"

namespace jabber_tests {
namespace {

using NETUtils::ILayerJabber;

constexpr const char* kCaps =
    "<c xmlns='http://jabber.org/protocol/caps' ext='ca cs ep-notify html' node='http://www.velmo.com/xmpp/caps' "
    "ver='3.2.0.32'/>";

class JabberRoster : public JabberLayerTest {};

TEST_F(JabberRoster, OwnPresenceThroughInvisibilityAndBack)
{
    layer->SendPresence(2, W("busy"), nullptr);
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{std::string("<presence xmlns='jabber:client'><priority>2"
                                                                 "</priority>") +
                                                     kCaps + "<status>busy</status></presence>"});
    layer->SendPresence(0x103, W("away"), nullptr);
    EXPECT_EQ(xmpp->Take(),
              (std::vector<std::string>{"<presence/>", "<presence xmlns='jabber:client' type='invisible'><aaway>1"
                                                       "</aaway><statusDesc>Invisible</statusDesc></presence>"}));
    EXPECT_EQ(Impl()->Priority(), 2);
    layer->SendPresence(1, W(""), nullptr);
    EXPECT_EQ(xmpp->Take(), (std::vector<std::string>{"<presence xmlns='jabber:client' type='visible'/>",
                                                      std::string("<presence><priority>1</priority>") + kCaps +
                                                          "<status></status></presence>"}));
    // Status code 0 keeps the priority.
    layer->SendPresence(0, W("x"), nullptr);
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{std::string("<presence xmlns='jabber:client'><priority>1"
                                                                 "</priority>") +
                                                     kCaps + "<status>x</status></presence>"});
}

TEST_F(JabberRoster, OwnPresenceCarriesAutoAwayTitleAndTheExtraElements)
{
    LoginVelmo();
    layer->PublishVCard(nullptr, false, 7);
    xmpp->Take();
    auto extra = Parse("<x xmlns='urn:a'><y>1</y></x>");
    auto second = Parse("<z/>");
    extra->SetNext(second);
    layer->SendPresence(0x104, W("st"), extra);
    const std::string expected = std::string("<presence xmlns='jabber:client'><aaway>1</aaway><priority>4</priority>") +
                                 kCaps +
                                 "<status>st</status><TITLE>7</TITLE><x xmlns='urn:a'><y>1</y></x><z/></presence>";
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{expected});
    // The caller's elements are left as they were.
    EXPECT_EQ(extra->GetNext(), static_cast<NETUtils::IXmlNamedNode*>(second.Get()));
    EXPECT_EQ(second->GetNext(), nullptr);
}

TEST_F(JabberRoster, ReceivedPresenceBecomesEvents)
{
    struct Case {
        std::string stanza;
        std::vector<std::string> events;
        std::vector<std::string> answers;
        bool passedOn;
    } cases[] = {
        // A Velmo client's priority is its presence value (-1 without one).
        {"<presence from='bob@example.com/pc'><priority>3</priority>" + std::string(kCaps) + "<status>hi</status></presence>",
         {"presence bob@example.com pc 3 [hi] []"},
         {},
         true},
        {"<presence from='bob@example.com'><show>away</show>" + std::string(kCaps) + "</presence>",
         {"presence bob@example.com  -1 [] []"},
         {},
         true},
        // Another client's value comes from its show, whatever its priority or capabilities.
        {"<presence from='bob@example.com/pc'/>", {"presence bob@example.com pc 2 [] []"}, {}, true},
        {"<presence from='bob@example.com/pc'><priority>5</priority><status>hi</status></presence>",
         {"presence bob@example.com pc 2 [hi] []"},
         {},
         true},
        {"<presence from='bob@example.com/pc'><show>chat</show></presence>", {"presence bob@example.com pc 2 [] []"}, {}, true},
        {"<presence from='bob@example.com/pc'><show>away</show><priority>-1</priority></presence>",
         {"presence bob@example.com pc 4 [] []"},
         {},
         true},
        {"<presence from='bob@example.com/pc'><show>xa</show></presence>", {"presence bob@example.com pc 4 [] []"}, {}, true},
        {"<presence from='bob@example.com/pc'><show>dnd</show><c xmlns='http://jabber.org/protocol/caps' "
         "node='http://slixmpp.com/ver/1.8.3' ver='x'/></presence>",
         {"presence bob@example.com pc 1 [] []"},
         {},
         true},
        {"<presence from='bob@example.com/pc'><show>what</show></presence>", {"presence bob@example.com pc 2 [] []"}, {}, true},
        {"<presence from='bob@example.com/pc' type='unavailable'><status>gone</status><statusDesc>Off</statusDesc>"
         "</presence>",
         {"presence bob@example.com pc -1 [gone] [Off]"},
         {},
         false},
        {"<presence from='bob@example.com' type='subscribe'><nick>Bob</nick></presence>",
         {"subscribe bob@example.com [Bob]"},
         {},
         false},
        {"<presence from='bob@example.com/pc' type='unsubscribe'/>",
         {"unsubscribe bob@example.com []"},
         {"<presence to='bob@example.com' type='unsubscribed'/>"},
         false},
        {"<presence from='bob@example.com' type='subscribed'/>", {"subscribed bob@example.com"}, {}, false},
        {"<presence from='bob@example.com' type='unsubscribed'/>", {"unsubscribed bob@example.com"}, {}, false},
        {"<presence from='bob@example.com' type='error'><error type='cancel'/></presence>", {}, {}, false},
        {"<presence type='subscribe'/>", {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stanza);
        EXPECT_EQ(xmpp->Receive(c.stanza), 0);
        EXPECT_EQ(sink->Take(), c.events);
        EXPECT_EQ(xmpp->Take(), c.answers);
        EXPECT_EQ(sink->TakePassedOn().size(), c.passedOn ? 1u : 0u);
    }
}

TEST_F(JabberRoster, UnsubscribeIsAnsweredBeforeTheEvent)
{
    sink->onEvent = [&] { EXPECT_EQ(xmpp->sent.size(), 1u) << "the answer goes out first"; };
    xmpp->Receive("<presence from='bob@example.com/pc' type='unsubscribe'/>");
    sink->onEvent = nullptr;
    EXPECT_EQ(sink->Take().size(), 1u);
}

TEST_F(JabberRoster, OwnPresenceEchoSetsPriorityAndStatus)
{
    LoginVelmo();
    xmpp->Receive("<presence from='alice@example.com/other'><priority>5</priority><status>echo</status></presence>");
    EXPECT_EQ(Impl()->Priority(), 5);
    layer->SendPresence(0, W("mine"), nullptr);
    const auto sent = xmpp->Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("<priority>5</priority>"), std::string::npos) << sent[0];
}

TEST_F(JabberRoster, OperationsWaitForTheLogin)
{
    auto item = Parse("<item jid='x@y'/>");
    layer->PublishVCard(nullptr, true, 1);
    layer->RequestVCard(W("bob@example.com"));
    layer->ReplySubscription(W("bob@example.com"), true);
    layer->Subscribe(W("bob@example.com"), nullptr);
    layer->RemoveContact(W("bob@example.com"), false);
    layer->RosterSetItem(W("bob@example.com"), W("Bob"), nullptr);
    layer->SetRoster(item);
    layer->SetPrivatePrefs(item);
    layer->SetPrivacyList(item);
    layer->SendUnavailable(W("bob@example.com"));
    EXPECT_TRUE(xmpp->Take().empty());
    // These need no login.
    layer->Fetch(ILayerJabber::FETCH_ROSTER);
    layer->SendChatMessage(W("bob@example.com"), W("hi"), WStrRef(), false, WStrRef(), nullptr, false);
    layer->SendElement(item);
    EXPECT_EQ(xmpp->Take().size(), 3u);
}

TEST_F(JabberRoster, OperationsWriteTheirStanzas)
{
    LoginVelmo();
    auto group = Parse("<group>Friends</group>");
    auto prefs = Parse("<sound on='1'/>");
    auto rule = Parse("<item type='jid' value='eve@example.com' action='deny' order='1'/>");
    auto custom = Parse("<query xmlns='jabber:iq:roster'><item jid='z@example.com'/></query>");
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> sent;
    } cases[] = {
        {"subscribe",
         [&] { layer->Subscribe(W("bob@example.com"), group); },
         {"<presence to='bob@example.com' type='subscribe'><group>Friends</group></presence>"}},
        {"accept",
         [&] { layer->ReplySubscription(W("bob@example.com"), true); },
         {"<presence to='bob@example.com' type='subscribed'/>"}},
        {"refuse",
         [&] { layer->ReplySubscription(W("bob@example.com"), false); },
         {"<presence to='bob@example.com' type='unsubscribed'/>"}},
        {"unsubscribe only",
         [&] { layer->RemoveContact(W("bob@example.com"), true); },
         {"<presence to='bob@example.com' type='unsubscribe'/>"}},
        {"remove",
         [&] { layer->RemoveContact(W("bob@example.com"), false); },
         {"<iq type='set' id='aut1'><query xmlns='jabber:iq:roster'><item jid='bob@example.com' "
          "subscription='remove'/></query></iq>"}},
        {"roster item",
         [&] { layer->RosterSetItem(W("bob@example.com"), W("Bob"), group); },
         {"<iq type='set' id='aut2'><query xmlns='jabber:iq:roster'><item jid='bob@example.com' name='Bob'>"
          "<group>Friends</group></item></query></iq>"}},
        {"roster",
         [&] { layer->SetRoster(custom); },
         {"<iq type='set' id='aut3'><query xmlns='jabber:iq:roster'><item jid='z@example.com'/></query></iq>"}},
        {"preferences",
         [&] { layer->SetPrivatePrefs(prefs); },
         {"<iq type='set' id='aut4'><query xmlns='jabber:iq:private'><arlim xmlns='arlim:prefs'><sound on='1'/>"
          "</arlim></query></iq>"}},
        {"unavailable",
         [&] { layer->SendUnavailable(W("bob@example.com")); },
         {"<presence to='bob@example.com' type='unavailable'/>"}},
        {"privacy list",
         [&] { layer->SetPrivacyList(rule); },
         {"<iq type='set' id='aut5'><query xmlns='jabber:iq:privacy'><list name='blist'><item type='jid' "
          "value='eve@example.com' action='deny' order='1'/></list></query></iq>",
          "<iq type='set' id='aut6'><query xmlns='jabber:iq:privacy'><active name='blist'/></query></iq>",
          std::string("<presence xmlns='jabber:client'><priority>0</priority>") + kCaps +
              "<status></status></presence>"}},
        {"vcard",
         [&] { layer->PublishVCard(Parse("<FN>Alice</FN>"), true, 9); },
         {"<iq type='set' from='alice@example.com' id='aut7'><vCard xmlns='vcard-temp'><TITLE>9</TITLE><FN>Alice"
          "</FN></vCard></iq>",
          std::string("<presence xmlns='jabber:client'><priority>0</priority>") + kCaps +
              "<status></status><TITLE>9</TITLE></presence>"}},
        {"own vcard",
         [&] { layer->RequestVCard(W("alice@example.com")); },
         {"<iq type='get' from='alice@example.com' id='aut8'><vCard xmlns='vcard-temp'/></iq>"}},
        {"contact vcard",
         [&] { layer->RequestVCard(W("bob@example.com")); },
         {"<iq type='get' to='bob@example.com' id='aut9'><vCard xmlns='vcard-temp'/></iq>"}},
        {"fetch roster",
         [&] { layer->Fetch(ILayerJabber::FETCH_ROSTER); },
         {"<iq type='get' id='rost-1'><query xmlns='jabber:iq:roster'/></iq>"}},
        {"fetch privacy",
         [&] { layer->Fetch(ILayerJabber::FETCH_PRIVACY_LIST); },
         {"<iq type='get' id='blist-d'><query xmlns='jabber:iq:privacy'><list name='blist'/></query></iq>",
          "<iq type='set' id='aut10'><query xmlns='jabber:iq:privacy'><active name='blist'/></query></iq>"}},
        {"fetch own vcard",
         [&] { layer->Fetch(ILayerJabber::FETCH_OWN_VCARD); },
         {"<iq type='get' from='alice@example.com' id='aut11'><vCard xmlns='vcard-temp'/></iq>"}},
        {"fetch prefs",
         [&] { layer->Fetch(ILayerJabber::FETCH_PRIVATE_PREFS); },
         {"<iq type='get' id='prefs-1'><query xmlns='jabber:iq:private'><arlim xmlns='arlim:prefs'/></query></iq>"}},
        {"fetch other", [&] { layer->Fetch(9); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        EXPECT_EQ(xmpp->Take(), c.sent);
    }
    layer->SetOwnVCardRequests(false);
    layer->Fetch(ILayerJabber::FETCH_OWN_VCARD);
    EXPECT_TRUE(xmpp->Take().empty());
}

TEST_F(JabberRoster, PresenceAfterPrivacyListOrVCardIsNotSentWhileInvisible)
{
    LoginVelmo();
    layer->SendPresence(3, WStrRef(), nullptr);
    xmpp->Take();
    layer->SetPrivacyList(nullptr);
    layer->PublishVCard(nullptr, true, 0);
    const auto sent = xmpp->Take();
    ASSERT_EQ(sent.size(), 3u); // list, activation, vCard
    for (const std::string& s : sent)
        EXPECT_EQ(s.find("<presence"), std::string::npos) << s;
}

TEST_F(JabberRoster, RosterRepliesAndPushes)
{
    LoginVelmo();
    layer->Fetch(ILayerJabber::FETCH_ROSTER);
    xmpp->Take();
    EXPECT_EQ(xmpp->stanzaLimit, NETUtils::kJabberMaxRosterBytes) << "the whole roster comes in one stanza";
    // A reply from someone else is dropped.
    xmpp->Receive("<iq type='result' id='rost-1' from='mallory@evil.org'><query xmlns='jabber:iq:roster'>"
                  "<item jid='m@evil.org'/></query></iq>");
    EXPECT_TRUE(sink->Take().empty());
    EXPECT_EQ(xmpp->stanzaLimit, NETUtils::kJabberMaxRosterBytes);
    xmpp->Receive("<iq type='result' id='rost-1'><query xmlns='jabber:iq:roster'><item jid='bob@example.com'/>"
                  "<item jid='carol@example.com'/></query></iq>");
    EXPECT_EQ(xmpp->stanzaLimit, 0u) << "every later stanza has the usual bound again";
    EXPECT_EQ(sink->Take(), std::vector<std::string>{"roster <item jid='bob@example.com'/><item "
                                                     "jid='carol@example.com'/>"});
    EXPECT_TRUE(sink->TakePassedOn().empty());
    // An error reply is consumed without event.
    xmpp->Receive("<iq type='error' id='rost-1'><error type='cancel'/></iq>");
    EXPECT_TRUE(sink->Take().empty());

    // Pushes from the own account are answered and reported; from anyone else they are ignored.
    for (const char* from : {"", " from='alice@example.com'", " from='ALICE@example.com/velmo'"}) {
        SCOPED_TRACE(from);
        xmpp->Receive(
            std::string("<iq type='set' id='push7'") + from +
            "><query xmlns='jabber:iq:roster'><item jid='dave@example.com' subscription='both'/></query></iq>");
        EXPECT_EQ(xmpp->Take(), std::vector<std::string>{"<iq type='result' id='push7'/>"});
        EXPECT_EQ(sink->Take(), std::vector<std::string>{"push <item jid='dave@example.com' subscription='both'/>"});
    }
    xmpp->Receive("<iq type='set' id='push8' from='mallory@evil.org'><query xmlns='jabber:iq:roster'>"
                  "<item jid='m@evil.org'/></query></iq>");
    EXPECT_TRUE(xmpp->Take().empty());
    EXPECT_TRUE(sink->Take().empty());
}

TEST_F(JabberRoster, PrivacyListRepliesAndPushes)
{
    LoginVelmo();
    xmpp->Receive("<iq type='result' id='blist-d'><query xmlns='jabber:iq:privacy'><list name='blist'>"
                  "<item type='jid' value='eve@example.com' action='deny' order='1'/></list></query></iq>");
    EXPECT_EQ(sink->Take(), std::vector<std::string>{"blacklist <item type='jid' value='eve@example.com' "
                                                     "action='deny' order='1'/>"});
    xmpp->Receive("<iq type='result' id='blist-d'><query xmlns='jabber:iq:privacy'/></iq>");
    EXPECT_EQ(sink->Take(), std::vector<std::string>{"blacklist <null>"});

    // A push for "blist" fetches and activates the list again; a push for another list only gets
    // its answer; a push from someone else nothing.
    xmpp->Receive("<iq type='set' id='p1'><query xmlns='jabber:iq:privacy'><list name='blist'/></query></iq>");
    auto sent = xmpp->Take();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "<iq type='result' id='p1'/>");
    EXPECT_NE(sent[1].find("id='blist-d'"), std::string::npos);
    EXPECT_NE(sent[2].find("<active name='blist'/>"), std::string::npos);
    xmpp->Receive("<iq type='set' id='p2'><query xmlns='jabber:iq:privacy'><list name='other'/></query></iq>");
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{"<iq type='result' id='p2'/>"});
    xmpp->Receive("<iq type='set' id='p3' from='eve@example.com'><query xmlns='jabber:iq:privacy'>"
                  "<list name='blist'/></query></iq>");
    EXPECT_TRUE(xmpp->Take().empty());
    // A result that echoes the list is no push.
    xmpp->Receive("<iq type='result' id='aut1'><query xmlns='jabber:iq:privacy'><list name='blist'/></query></iq>");
    EXPECT_TRUE(xmpp->Take().empty());
    EXPECT_TRUE(sink->Take().empty());
}

TEST_F(JabberRoster, PrivateStorage)
{
    LoginVelmo();
    xmpp->Receive("<iq type='result' id='prefs-1'><query xmlns='jabber:iq:private'><arlim xmlns='arlim:prefs'>"
                  "<sound on='1'/><video/></arlim></query></iq>");
    EXPECT_EQ(sink->Take(), std::vector<std::string>{"prefs <sound on='1'/><video/>"});
    xmpp->Receive("<iq type='result' id='prefs-1' from='eve@example.com'><query xmlns='jabber:iq:private'>"
                  "<arlim xmlns='arlim:prefs'><x/></arlim></query></iq>");
    EXPECT_TRUE(sink->Take().empty());
    xmpp->Receive("<iq type='result' id='aut4'><query xmlns='jabber:iq:private'><arlim xmlns='arlim:prefs'/>"
                  "</query></iq>");
    EXPECT_EQ(sink->Take(), std::vector<std::string>{"private <arlim xmlns='arlim:prefs'/>"});
    xmpp->Receive("<iq type='result' id='aut5' from='eve@example.com'><query xmlns='jabber:iq:private'>"
                  "<arlim xmlns='arlim:prefs'/></query></iq>");
    EXPECT_TRUE(sink->Take().empty());
}

TEST_F(JabberRoster, VCardReplies)
{
    LoginVelmo();
    layer->RequestVCard(W("bob@example.com"));   // aut1, tracked
    layer->RequestVCard(W("carol@example.com")); // aut2, tracked
    layer->Fetch(ILayerJabber::FETCH_OWN_VCARD); // aut3
    xmpp->Take();
    EXPECT_EQ(Impl()->TrackedCount(), 2u);

    xmpp->Receive("<iq type='result' id='aut1' from='bob@example.com'><vCard xmlns='vcard-temp'><FN>Bob</FN>"
                  "</vCard></iq>");
    EXPECT_EQ(sink->Take(), std::vector<std::string>{"vcard bob@example.com other <FN>Bob</FN>"});
    EXPECT_EQ(sink->TakePassedOn().size(), 1u);
    // A tracked request answered without a vCard.
    xmpp->Receive("<iq type='result' id='aut2' from='carol@example.com'/>");
    EXPECT_EQ(sink->Take(), std::vector<std::string>{"unknown carol@example.com other"});
    EXPECT_EQ(Impl()->TrackedCount(), 0u);
    // The own vCard, answered without "from" as servers do; its title is learnt.
    xmpp->Receive("<iq type='result' id='aut3'><vCard xmlns='vcard-temp'><TITLE>7</TITLE></vCard></iq>");
    EXPECT_EQ(sink->Take(), std::vector<std::string>{"vcard alice@example.com own <TITLE>7</TITLE>"});
    EXPECT_EQ(Impl()->VCardTitle(), 7u);
    layer->SendPresence(0, WStrRef(), nullptr);
    EXPECT_NE(xmpp->Take().at(0).find("<TITLE>7</TITLE>"), std::string::npos);
    // An untracked empty reply raises nothing.
    xmpp->Receive("<iq type='result' id='aut9' from='alice@example.com'/>");
    EXPECT_TRUE(sink->Take().empty());
    // Errors.
    xmpp->Receive("<iq type='error' id='aut12' from='bob@example.com'><vCard xmlns='vcard-temp'/>"
                  "<error type='cancel'><item-not-found/></error></iq>");
    EXPECT_EQ(sink->Take(), std::vector<std::string>{"vcard-error bob@example.com other"});
    xmpp->Receive("<iq type='result' id='aut13' from='alice@example.com'><vCard xmlns='vcard-temp'><TITLE>x</TITLE>"
                  "</vCard></iq>");
    EXPECT_EQ(Impl()->VCardTitle(), 0u);
}

TEST_F(JabberRoster, OddStanzasAreHandledQuietly)
{
    LoginVelmo();
    struct Case {
        std::string stanza;
        std::vector<std::string> events;
    } cases[] = {
        {"<iq/>", {}},
        {"<iq type='result'/>", {}},
        {"<iq type='set'><query/></iq>", {}},
        {"<iq type='set' id='x'><query xmlns='jabber:iq:roster'/></iq>", {}},
        {"<iq type='result' id='rost-1'/>", {}},
        {"<iq type='result' id='blist-d'/>", {"blacklist <null>"}},
        {"<iq type='result' id='blist-d'><query xmlns='jabber:iq:privacy'><list name='blist'/></query></iq>",
         {"blacklist <null>"}},
        {"<iq type='result' id='prefs-1'><query xmlns='jabber:iq:private'/></iq>", {}},
        {"<iq type='result' from='bob@example.com'><vCard/><vCard/></iq>", {"vcard bob@example.com other <null>"}},
        {"<presence from='bob@example.com/pc'><priority>abc</priority>" + std::string(kCaps) + "</presence>",
         {"presence bob@example.com pc 0 [] []"}},
        {"<presence from='/'><status>s</status></presence>", {"presence   2 [s] []"}},
        {"<presence from='bob@example.com' type='subscribe'>text only</presence>", {"subscribe bob@example.com []"}},
        {"<message from=''><body><b>bold</b>x</body></message>", {"msg   [x] [] - [] -"}},
        {"<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism/></mechanisms>"
         "</stream:features>",
         {}},
        {"<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", {}},
        {"<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>!!!*</challenge>", {}},
        {"text", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stanza);
        const auto r = net_tests::RaisedBy([&] {
            if (std::string(c.stanza) == "text")
                xmpp->events->OnXmppRcv(nullptr, nullptr);
            else
                xmpp->Receive(c.stanza);
        });
        EXPECT_FALSE(r.raised);
        EXPECT_EQ(sink->Take(), c.events);
    }
    EXPECT_TRUE(Impl()->IsSessionEstablished());
}

TEST_F(JabberRoster, ResetForgetsThePresenceState)
{
    LoginVelmo();
    layer->SendPresence(0x105, W("s"), Parse("<x/>"));
    layer->PublishVCard(nullptr, false, 4);
    layer->Reset();
    EXPECT_EQ(Impl()->Priority(), 0);
    EXPECT_EQ(Impl()->VCardTitle(), 0u);
    EXPECT_FALSE(Impl()->IsSessionEstablished());
    xmpp->Take();
    layer->SendPresence(0, WStrRef(), nullptr);
    EXPECT_EQ(xmpp->Take(), std::vector<std::string>{std::string("<presence xmlns='jabber:client'><priority>0"
                                                                 "</priority>") +
                                                     kCaps + "<status></status></presence>"});
}

} // namespace
} // namespace jabber_tests
