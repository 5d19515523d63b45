// "Add" in the offer after a call against a real server: the service's XMPP context signed in to a
// private Prosody as alice, the call's strangers bob, carl and dave as independent slixmpp accounts;
// the two ticked ones receive alice's subscription request, the unticked one nothing.
#include "guidlgs/AddContactsAfterVCDlg.h"

#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "model/GUIUsers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

namespace add_contacts_after_vc_prosody_tests {

namespace {

using namespace jabber_worker_tests;

struct Watch : CObserver {
    ~Watch() override { DetachAll(); }
};

class OfferHost : public velmo_test::ScopedMainDlgHost {
public:
    explicit OfferHost(CJabberCtxVelmo& jabber) : m_jabber(jabber) {}
    Watch observer;
    IJabberCtx* MainJabberCtx() override { return &m_jabber; }
    bool IsXmppConnected() override { return m_jabber.IsConnected(); }
    CObserver* MainWindowObserver() override { return &observer; }

private:
    CJabberCtxVelmo& m_jabber;
};

using OfferPeers = JabberCtxVelmoPeers;

} // namespace

TEST_P(OfferPeers, AddSendsEachTickedParticipantASubscriptionRequest)
{
    ASSERT_TRUE(StartServer({"carl", "dave"}));
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    Peer bob, carl, dave;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));
    ASSERT_TRUE(carl.Start(prosody.Port(), "carl@localhost/one", "pw-carl"));
    ASSERT_TRUE(dave.Start(prosody.Port(), "dave@localhost/one", "pw-dave"));
    OfferHost offerHost(*jab);

    CObjPtr<CGUIUsers> participants(new CGUIUsers);
    for (const char16_t* jid : {u"bob@localhost", u"carl@localhost", u"dave@localhost"}) {
        CObjPtr<CGUIUser> user = jab->GetUserEx(true, jid, false);
        ASSERT_TRUE(user);
        participants->SetAt(user->GetUserName(), user);
    }
    QPointer<CAddContactsAfterVCDlg> offer = new CAddContactsAfterVCDlg(participants.Get(), 0);
    ASSERT_TRUE(offer->CreateModeless());
    offer->SetAutoDelete(true);
    offer->show();
    QApplication::processEvents();
    CListGroupContacts& list = offer->GetList();
    ASSERT_EQ(list.GetItemCount(), 3);
    RECT r{};
    list.GetItemRect(2, &r, win::ui::LVIR_BOUNDS);
    QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(20, (r.top + r.bottom) / 2));
    ASSERT_EQ(list.GetCheckedCount(), 2);
    QTest::mouseClick(&offer->GetAddButton(), Qt::LeftButton);
    EXPECT_TRUE(Run([&] { return !offer || offer->IsDestroyed(); }));

    // bob and carl accept every request and ask back: once alice hears both, they had the requests.
    ASSERT_TRUE(Run([&] {
        for (const char16_t* jid : {u"bob@localhost", u"carl@localhost"}) {
            const CObjPtr<CGUIUser> contact = jab->GetUser(jid, false, 0);
            if (!contact || !(contact->m_dwSubscription & 0x1))
                return false;
        }
        return true;
    })) << ::testing::PrintToString(jab->calls);
    for (Peer* peer : {&bob, &carl}) {
        std::string requests;
        ASSERT_TRUE(peer->Cmd("requests", &requests));
        EXPECT_EQ(requests, " alice@localhost:") << "one request, without a text";
    }
    std::string none;
    ASSERT_TRUE(dave.Cmd("requests", &none));
    EXPECT_EQ(none, " ") << "the unticked participant is not asked";
    bob.Quit();
    carl.Quit();
    dave.Quit();
}

INSTANTIATE_TEST_SUITE_P(Qt, OfferPeers, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace add_contacts_after_vc_prosody_tests
