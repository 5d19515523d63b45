// Contacts: identity from addresses, names, cards and their change reports, phone entries, the user
// directory and the signed-in user.
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/JabberCtx.h"
#include "model/SignedInUser.h"
#include "model/UserDataFile.h"
#include "platform/win/Text.h"
#include "netutils/NetUtils.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"
#include "testing/QuietJabberCtx.h"

#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using velmo_test::N;

// Every change report a user sends.
class Recorder : public CObserver {
public:
    ~Recorder() override { DetachAll(); }
    void OnNotify(CEvtBase* event) override
    {
        if (event->GetType() == CEvtUserChange::kType)
            kinds.push_back(static_cast<CEvtUserChange*>(event)->GetKinds());
        CObserver::OnNotify(event);
    }
    std::vector<DWORD> kinds;
};

// The signed-in user is "me" (shown as "Myself"); the directory starts and ends empty.
class Contacts : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSocialChatDomain(u"chat.facebook.com");
        me = GetSignedInUser();
        me->SetJid(u"Me@Velmo.com/Home");
        me->SetDisplayName(u"Myself");
        GetUserDirectory().RemoveAll();
    }
    void TearDown() override
    {
        GetUserDirectory().RemoveAll();
        me->Clear();
        me->SetJid(u"");
    }
    static CObjPtr<CGUIUser> Make(std::u16string_view address)
    {
        CObjPtr<CGUIUser> user(new CGUIUser);
        user->SetJid(address);
        return user;
    }
    CObjPtr<CGUIUser> me;
};

TEST_F(Contacts, AddressesGiveTypeNameDomainResourceAndShownName)
{
    struct Row {
        const char16_t* address;
        int type;
        const char16_t* userName;
        const char16_t* domain;
        const char16_t* resource;
        const char16_t* jid;
        const char16_t* shown;
    } rows[] = {
        {u"Bob.Smith@Velmo.COM/Home", USER_REGULAR, u"bob.smith", u"velmo.com", u"home", u"bob.smith@velmo.com",
         u"bob.smith"},
        {u"Bob@Velmo.com\\Office", USER_REGULAR, u"bob", u"velmo.com", u"office", u"bob@velmo.com", u"bob"},
        {u"Bob@Velmo.com/Desk@Work", USER_REGULAR, u"bob", u"velmo.com", u"desk@work", u"bob@velmo.com", u"bob"},
        {u"plainname", USER_REGULAR, u"plainname", u"", u"", u"plainname", u"plainname"},
        {u"+15551234@phone", USER_PHONE_NUMBER, u"+15551234", u"phone", u"", u"+15551234@phone", u"+15551234"},
        {u"MOBILE:40321@Phone", USER_PHONE_NUMBER, u"mobile:40321", u"phone", u"", u"mobile:40321@phone", u"40321"},
        // "@phone" at the very start is no telephone number.
        {u"@phone", USER_REGULAR, u"", u"phone", u"", u"@phone", u""},
        {u"Friend@Chat.Facebook.com/Res", USER_FACEBOOK, u"friend", u"chat.facebook.com", u"res",
         u"friend@chat.facebook.com", u"friend"},
        {u"EMAIL:Ann@Mail.com", USER_EMAIL, u"ann@mail.com", u"", u"", u"EMAIL:Ann@Mail.com", u"ann@mail.com"},
        {u"email:ann@mail.com", USER_EMAIL, u"ann@mail.com", u"", u"", u"email:ann@mail.com", u"ann@mail.com"},
        {u"mobile:0:Nobody:Bob", USER_MOBILE, u"0:nobody:bob", u"", u"", u"mobile:0:Nobody:Bob", u"bob"},
        {u"MOBILE:2:Bob:ME", USER_MOBILE, u"2:bob:me", u"", u"", u"MOBILE:2:Bob:ME", u"Myself"},
        {u"APPLET:42:Whiteboard@Velmo.com", USER_APPLET, u"applet:42:whiteboard", u"velmo.com", u"",
         u"applet:42:whiteboard@velmo.com", u"whiteboard"},
        {u"applet:7:Notes", USER_APPLET, u"applet:7:notes", u"", u"", u"applet:7:Notes", u"notes"},
        {u"SKYPE:Joe", USER_SKYPE, u"joe", u"", u"", u"SKYPE:Joe", u"joe"},
        {u"skype:Joe", USER_SKYPE, u"joe", u"", u"", u"skype:Joe", u"joe"},
        {u"BUDDY:1", USER_BUDDY, u"1", u"", u"", u"BUDDY:1", u"1"},
        {u"buddy:2", USER_BUDDY, u"2", u"", u"", u"buddy:2", u"2"},
        {u"CONNECTFACEBOOK:Abc", USER_CONNECT_FACEBOOK, u"abc", u"", u"", u"CONNECTFACEBOOK:Abc", u"abc"},
        {u"connectfacebook:x", USER_CONNECT_FACEBOOK, u"x", u"", u"", u"connectfacebook:x", u"x"},
        {u"PHONEBOOK:7@PB", USER_PHONEBOOK, u"7@pb", u"", u"", u"PHONEBOOK:7@PB", u"7@pb"},
        {u"phonebook:8@pb", USER_PHONEBOOK, u"8@pb", u"", u"", u"phonebook:8@pb", u"8@pb"},
        {u"YOUTUBE:Chan", USER_YOUTUBE, u"chan", u"", u"", u"YOUTUBE:Chan", u"chan"},
        {u"youtube:chan", USER_YOUTUBE, u"chan", u"", u"", u"youtube:chan", u"chan"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(N(r.address));
        EXPECT_EQ(CGUIUser::UserTypeFromJid(contact_text::ToLower(r.address)), r.type);
        CObjPtr<CGUIUser> user = Make(r.address);
        EXPECT_EQ(user->GetUserType(), r.type);
        EXPECT_EQ(N(user->GetUserName()), N(r.userName));
        EXPECT_EQ(N(user->GetDomain()), N(r.domain));
        EXPECT_EQ(N(user->GetJid()), N(r.jid));
        const std::vector<std::u16string> resources = user->GetResources();
        EXPECT_EQ(resources, *r.resource ? std::vector<std::u16string>{r.resource} : std::vector<std::u16string>{});
        EXPECT_EQ(N(user->GetGuiName()), N(r.shown));
        EXPECT_EQ(N(CGUIUser::UserNameFromJid(r.address)), N(r.userName));
    }
    // Without lower-casing the parts keep their case.
    const ParsedJid raw = CGUIUser::ParseJid(u"Bob@Velmo.com/Home", false);
    EXPECT_EQ(N(raw.userName), "Bob");
    EXPECT_EQ(N(raw.domain), "Velmo.com");
    EXPECT_EQ(N(raw.resource), "Home");
    // The social network's XMPP domain of the global parameters, after the first character only.
    {
        CGlobalParams* params = CGlobalParams::GetInstance();
        params->m_Facebook.m_sXmppDomain = u"";
        EXPECT_FALSE(Make(u"-100@chat.facebook.com")->IsFacebookXmppUser());
        params->m_Facebook.m_sXmppDomain = u"chat.facebook.com";
        EXPECT_TRUE(Make(u"-100@chat.facebook.com")->IsFacebookXmppUser());
        EXPECT_FALSE(Make(u"chat.facebook.com")->IsFacebookXmppUser());
        EXPECT_FALSE(Make(u"bob@velmo.com")->IsFacebookXmppUser());
        params->m_Facebook.m_sXmppDomain = u"";
    }
    // Without a chat domain setting nothing is a social-network user.
    SetSocialChatDomain(u"");
    EXPECT_EQ(CGUIUser::UserTypeFromJid(u"friend@chat.facebook.com"), USER_REGULAR);
}

TEST_F(Contacts, UserIdsCompareByTypeNameAndDomain)
{
    const struct {
        const char16_t* a;
        const char16_t* b;
        int same;
    } cases[] = {
        {u"a@x/r", u"a@x/r", 0},                  // equal texts
        {u"", u"", 0},
        {u"a@x", u"A@X/r", 1},                    // case apart, one resource
        {u"a@x/r", u"a@x", 1},
        {u"a@x/r1", u"a@x/r2", -1},               // two different resources
        {u"a@x/r", u"a@x/R", -1},                 // both carry a resource
        {u"a@x", u"b@x", -1},
        {u"a@x", u"a@y", -1},
        {u"15551234@phone", u"15551234@PHONE/line", 1},
        {u"EMAIL:bob", u"email:BOB", 1},         // typed ids by their value
        {u"EMAIL:bob", u"SKYPE:bob", -1},        // same value, another kind of id
        {u"SKYPE:bob", u"bob", -1},
        {u"friend@chat.facebook.com", u"friend@chat.facebook.com/x", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSameUserId(c.a, c.b), c.same) << N(c.a) << " / " << N(c.b);
        EXPECT_EQ(IsSameUserId(c.b, c.a), c.same) << N(c.b) << " / " << N(c.a);
    }
}

TEST_F(Contacts, NamesThatCannotBeOneFileNameAreRefusedByTheFileHelpers)
{
    for (const char16_t* address : {u"../x@velmo.com", u"..@velmo.com", u".hidden@velmo.com", u"a\\b@velmo.com"}) {
        CObjPtr<CGUIUser> user = Make(address);
        EXPECT_FALSE(IsUserFileIdAllowed(user->GetUserName())) << N(user->GetUserName());
    }
    EXPECT_TRUE(IsUserFileIdAllowed(Make(u"Bob@velmo.com")->GetUserName()));
}

TEST_F(Contacts, ResourcesAreListedOnceInLowerCase)
{
    CObjPtr<CGUIUser> bob = Make(u"bob@velmo.com/Home");
    bob->SetJid(u"Bob@velmo.com/HOME");
    bob->UpdateResource(u"Work", true);
    bob->UpdateResource(u"work", true);
    bob->UpdateResource(u"", true);
    EXPECT_EQ(bob->GetResources(), (std::vector<std::u16string>{u"home", u"work"}));
    bob->UpdateResource(u"HOME", false);
    EXPECT_EQ(bob->GetResources(), (std::vector<std::u16string>{u"work"}));
    bob->SetResource(u"work");
    EXPECT_EQ(N(bob->GetFullJid()), "bob@velmo.com/work");
}

TEST_F(Contacts, PhoneEntriesFindTheirOwnersAndKinds)
{
    int created = 0;
    CObjPtr<CGUIUser> bob = GetOrCreateUser(u"Bob@velmo.com", created, true);
    bob->m_sRosterName = u"Bobby";
    CObjPtr<CGUIUser> entry = Make(CGUIUser::MakePhoneEntryJid(u"mobile:", 0, u"me", u"bob"));
    EXPECT_EQ(entry->GetUserType(), USER_MOBILE);
    EXPECT_EQ(entry->GetPhoneKind(), PHONE_MOBILE);
    EXPECT_EQ(entry->GetBaseUser().Get(), bob.Get());
    EXPECT_EQ(N(entry->GetGuiName()), "Bobby");
    EXPECT_EQ(N(entry->GetPhoneKindLabel()), "(mobile phone)");

    EXPECT_EQ(Make(u"MOBILE:1:me:bob")->GetPhoneKind(), PHONE_HOME);
    EXPECT_EQ(Make(u"MOBILE::me:bob")->GetPhoneKind(), PHONE_OTHER);
    EXPECT_EQ(N(Make(u"MOBILE:3:me:bob")->GetPhoneKindLabel()), "");
    EXPECT_EQ(bob->GetPhoneKind(), PHONE_OTHER);
    EXPECT_EQ(Make(u"MOBILE:0:me:carol")->GetBaseUser().Get(), nullptr) << "no such contact";
    EXPECT_EQ(Make(u"MOBILE:0:me:")->GetBaseUser().Get(), nullptr);
    EXPECT_EQ(Make(u"MOBILE:0:bob:me")->GetBaseUser().Get(), me.Get());
    EXPECT_EQ(bob->GetBaseUser().Get(), bob.Get());

    // A dialled number has no owner: roster name, display name, then the digits of its user name.
    CObjPtr<CGUIUser> dialled = Make(CGUIUser::MakeDialledNumberJid(4711));
    EXPECT_EQ(N(dialled->GetJid()), "mobile:4711@phone");
    EXPECT_EQ(dialled->GetBaseUser().Get(), nullptr);
    EXPECT_EQ(N(dialled->GetGuiName()), "4711");
    dialled->SetDisplayName(u"  Pizza  ");
    EXPECT_EQ(N(dialled->GetGuiName()), "Pizza");
    dialled->m_sRosterName = u"Pizza place";
    EXPECT_EQ(N(dialled->GetGuiName()), "Pizza place");

    EXPECT_EQ(N(CGUIUser::MakePhoneBookJid(12)), "PHONEBOOK:12@PB");
    EXPECT_EQ(N(CGUIUser::NameFromJid(u"APPLET:3:Paint@velmo.com")), "Paint");
}

TEST_F(Contacts, PhoneCallIdsRoundTrip)
{
    CObjPtr<CGUIUser> dialled = Make(CGUIUser::MakeDialledNumberJid(9));
    dialled->m_sStatusText = u"+15551234";
    dialled->SetDisplayName(u"Bob");
    const std::u16string id = dialled->GetPhoneCallId();
    EXPECT_EQ(N(id), "MOBILE:@phone:+15551234:Bob");

    CObjPtr<CGUIUser> back = CGUIUser::FromPhoneCallId(id);
    EXPECT_EQ(back->GetUserType(), USER_PHONE_NUMBER);
    EXPECT_EQ(N(back->m_sStatusText), "+15551234");
    EXPECT_EQ(N(back->GetDisplayName()), "Bob");
    EXPECT_EQ(N(back->GetGuiName()), "Bob");
    EXPECT_EQ(back->GetJid().rfind(u"mobile:", 0), 0u);
    EXPECT_EQ(back->GetJid().substr(back->GetJid().size() - 6), u"@phone");
    const unsigned number = std::stoul(N(back->GetUserName().substr(7)));
    EXPECT_LE(number, 65535u);

    dialled->m_sStatusText.clear();
    EXPECT_EQ(N(dialled->GetPhoneCallId()), "MOBILE:@phone:Bob");
    CObjPtr<CGUIUser> nameless = CGUIUser::FromPhoneCallId(u"MOBILE:@phone:  +4930 ");
    EXPECT_EQ(N(nameless->GetDisplayName()), "+4930");
    EXPECT_EQ(N(nameless->m_sStatusText), "  +4930 ");
    EXPECT_EQ(N(Make(u"bob@velmo.com")->GetPhoneCallId()), "bob@velmo.com");
}

TEST_F(Contacts, UserChangeKindsAsText)
{
    struct Row {
        DWORD kinds;
        const char* text;
    } rows[] = {
        {0x400 | 0x80 | 0x4, "STATUS,PHOTO,4"},
        {0, ""},
        {0x2, "NAME"},
        {0x4, "4"},
        {0x1FFFFF, "ALL"},
        {0x7FFFFF, "ALL"},
        {0x600000, "CUSER_SIGNIN,CUSER_SIGNOUT"},
        {0x80000001, "ID,80000000"},
        {0x1FFFFE, "NAME,STATUS,STATUS_STR,PLACE,PHOTO,LOGGEDIN,CAMERA,SUBS,FAVORITE,DELAYED,VERSION,SCREENSHOT,"
                   "GROUP,PHONENUMBER,207c"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(N(UserChangeKindsToText(r.kinds)), r.text) << std::hex << r.kinds;
}

TEST_F(Contacts, PresenceTextsAndOnlineTests)
{
    struct Row {
        int presence;
        const char* text;
        bool online;
        bool offline;
    } rows[] = {
        {-1, "offline", false, true}, {0, "offline", false, true},  {1, "busy", true, false},
        {2, "online", true, false},   {3, "invisible", false, true}, {4, "away", true, false},
        {5, "unknown", false, true},  {6, "Unknown (6)", false, false}, {-7, "Unknown (-7)", false, false},
    };
    CObjPtr<CGUIUser> bob = Make(u"bob@velmo.com");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.presence);
        EXPECT_EQ(N(CGUIUser::PresenceToText(r.presence)), r.text);
        EXPECT_EQ(CGUIUser::IsOfflinePresence(r.presence), r.offline);
        bob->m_nPresence = r.presence;
        EXPECT_EQ(bob->IsOnline(false), r.online);
    }

    // Offline but reachable by a push only while the XMPP connection is up.
    velmo_test::ScopedMainDlgHost host;
    host.xmppConnected = true;
    bob->m_bOnMobilePushable = 1;
    bob->m_nPresence = PRESENCE_OFFLINE;
    EXPECT_TRUE(bob->IsOnline(true));
    EXPECT_FALSE(bob->IsOnline(false));
    bob->m_nPresence = PRESENCE_UNKNOWN;
    EXPECT_FALSE(bob->IsOnline(true)) << "not a contact";
    bob->m_nPresence = PRESENCE_INVISIBLE;
    EXPECT_TRUE(bob->IsOnline(true));
    host.xmppConnected = false;
    EXPECT_FALSE(bob->IsOnline(true));
}

TEST_F(Contacts, CardClearKeepsAddressAndPushMark)
{
    CObjPtr<CGUIUser> bob = Make(u"bob@velmo.com");
    bob->SetDisplayName(u"\t Bob  \n");
    EXPECT_EQ(N(bob->GetDisplayName()), "Bob");
    bob->m_sHomePhone = u"1";
    bob->m_sOfficePhone = u"2";
    bob->m_sMobilePhone = u"3";
    EXPECT_EQ(N(bob->GetPhoneNumber(PHONE_MOBILE)), "3");
    EXPECT_EQ(N(bob->GetPhoneNumber(PHONE_HOME)), "1");
    EXPECT_EQ(N(bob->GetPhoneNumber(PHONE_OFFICE)), "2");
    EXPECT_EQ(N(bob->GetPhoneNumber(PHONE_OTHER)), "");
    bob->m_sPictureId = u"a b";
    bob->m_dwPrivacyFlag0 = bob->m_bPictureVisible = bob->m_dwPrivacyFlag8 = 0;
    bob->m_nRevision = 4;
    bob->m_dwDefaultPhone = 1;
    bob->m_dwVCardRequestState = 3;
    bob->m_nNeededRevision = 5;
    bob->m_bOnMobilePushable = 1;
    bob->Clear();
    const CVCard fresh;
    EXPECT_EQ(N(bob->GetDisplayName()), "");
    EXPECT_EQ(bob->m_sHomePhone + bob->m_sOfficePhone + bob->m_sMobilePhone + bob->m_sPictureId, u"");
    EXPECT_EQ(bob->m_dwPrivacyFlag0, fresh.m_dwPrivacyFlag0);
    EXPECT_EQ(bob->m_bPictureVisible, 1u);
    EXPECT_EQ(bob->m_dwPrivacyFlag8, 1u);
    EXPECT_EQ(bob->m_nRevision, -1);
    EXPECT_EQ(bob->m_dwDefaultPhone, 3u);
    EXPECT_EQ(bob->m_dwVCardRequestState, 0u);
    EXPECT_EQ(bob->m_nNeededRevision, -1);
    EXPECT_EQ(N(bob->GetJid()), "bob@velmo.com");
    EXPECT_EQ(bob->m_bOnMobilePushable, 1u);

    // A new user's initial values.
    CObjPtr<CGUIUser> fresh2(new CGUIUser);
    EXPECT_EQ(fresh2->m_arrGroups, std::vector<std::u16string>{u"All"});
    EXPECT_EQ(fresh2->m_nPresence, 5);
    EXPECT_EQ(fresh2->m_nPreviousPresence, 5);
    EXPECT_EQ(fresh2->m_nRecipientType, -2);
    EXPECT_EQ(fresh2->m_nPhoneBookId, -1);
    EXPECT_EQ(fresh2->m_dwCallCount, 0u);
    EXPECT_EQ(fresh2->m_nLastMarketingPopup, -2);
    EXPECT_EQ(fresh2->m_nUserTypeCache, -1);
}

TEST_F(Contacts, VCardReportsWhatChangedAndIgnoresOtherAddresses)
{
    CObjPtr<CGUIUser> bob = Make(u"bob@velmo.com");
    bob->SetDisplayName(u"Bob");
    Recorder rec;
    bob->Attach(&rec);

    CVCard card;
    card.m_sJid = u"bob@velmo.com";
    card.SetDisplayName(u"Bob");
    card.m_sPictureId = u"pic 17";
    card.m_sMobilePhone = u"+1555";
    card.m_nRevision = 9;
    bob->SetVCard(card);
    EXPECT_EQ(rec.kinds, std::vector<DWORD>{USER_CHANGE_PHOTO});
    EXPECT_EQ(N(bob->m_sMobilePhone), "+1555");
    EXPECT_EQ(bob->m_nRevision, 9);

    rec.kinds.clear();
    bob->SetVCard(card);
    EXPECT_TRUE(rec.kinds.empty()) << "nothing changed";

    card.SetDisplayName(u"Robert");
    card.m_dwPrivacyFlag0 = 0;
    card.m_dwDefaultPhone = 0;
    card.m_bOnMobilePushable = 1;
    bob->SetVCard(card);
    EXPECT_EQ(rec.kinds,
              std::vector<DWORD>{USER_CHANGE_NAME | USER_CHANGE_SCREENSHOT | USER_CHANGE_PHONENUMBER | USER_CHANGE_STATUS});
    EXPECT_EQ(N(bob->GetGuiName()), "Robert");

    // A roster name hides the card's name: no NAME change.
    rec.kinds.clear();
    bob->m_sRosterName = u"B";
    card.SetDisplayName(u"Rob");
    card.m_bPictureVisible = 0;
    bob->SetVCard(card);
    EXPECT_EQ(rec.kinds, std::vector<DWORD>{USER_CHANGE_PHOTO});

    rec.kinds.clear();
    card.m_sJid = u"carol@velmo.com";
    card.m_sPictureId = u"other";
    bob->SetVCard(card);
    EXPECT_TRUE(rec.kinds.empty());
    EXPECT_EQ(N(bob->m_sPictureId), "pic 17");
}

TEST_F(Contacts, ChangesReachTheAccountsFourthKindPhoneEntry)
{
    int created = 0;
    CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.com", created, true);
    CObjPtr<CGUIUser> entry = GetOrCreateUser(CGUIUser::MakePhoneEntryJid(kPrefixMobile, 3, u"me", u"bob"), created, true);
    EXPECT_EQ(GetUserDirectory().Lookup(u"3:me:bob").Get(), entry.Get());
    Recorder onBob, onEntry;
    bob->Attach(&onBob);
    entry->Attach(&onEntry);
    bob->NotifyChanged(USER_CHANGE_STATUS);
    EXPECT_EQ(onBob.kinds, std::vector<DWORD>{USER_CHANGE_STATUS});
    EXPECT_EQ(onEntry.kinds, std::vector<DWORD>{USER_CHANGE_STATUS});
    // Only accounts pass their changes on.
    entry->NotifyChanged(USER_CHANGE_PHOTO);
    EXPECT_EQ(onEntry.kinds.size(), 2u);
    EXPECT_EQ(onBob.kinds.size(), 1u);
}

// A new entry is unset; an entry joins a contact's list once however often it is added, with one
// reference; two entries of one kind are both kept; only types 0 to 3 set their kind bit.
TEST_F(Contacts, AnEntryJoinsTheListOnceAndSetsOnlyItsKindBit)
{
    CObjPtr<CGUIUser> bob = Make(u"bob@velmo.com");
    CObjPtr<CGUIUser::CUserExtraData> mail(new CGUIUser::CUserExtraData);
    EXPECT_EQ(mail->m_sNumber, u"");
    EXPECT_EQ(mail->m_nType, -1);
    EXPECT_EQ(mail->m_bIsDefault, 0u);
    EXPECT_EQ(bob->m_ExtraData.Add(nullptr), -1);
    EXPECT_EQ(bob->m_ExtraData.Add(mail), -1) << "an unset entry sets no bit";
    EXPECT_EQ(bob->m_ExtraData.GetKindMask(), 0u);
    mail->m_nType = 3;
    const LONG refs = mail->RefCountObj();
    EXPECT_EQ(bob->m_ExtraData.Add(mail), 3);
    EXPECT_EQ(bob->m_ExtraData.GetCount(), 1u) << "the same object again stays one element";
    EXPECT_EQ(mail->RefCountObj(), refs) << "and holds no second reference";
    EXPECT_EQ(bob->m_ExtraData.GetKindMask(), 0x8u) << "an e-mail address";
    for (int type : {int(PHONE_MOBILE), int(PHONE_MOBILE), 7}) {
        CObjPtr<CGUIUser::CUserExtraData> e(new CGUIUser::CUserExtraData);
        e->m_nType = type;
        EXPECT_EQ(bob->m_ExtraData.Add(e), type);
    }
    EXPECT_EQ(bob->m_ExtraData.GetCount(), 4u);
    EXPECT_EQ(bob->m_ExtraData.GetKindMask(), 0x9u);
}

TEST_F(Contacts, PhoneNumbersDefaultAndClone)
{
    CObjPtr<CGUIUser> bob = Make(u"bob@velmo.com");
    EXPECT_EQ(bob->GetDefaultExtraData().Get(), nullptr);
    for (int type : {PHONE_HOME, PHONE_OTHER, PHONE_MOBILE}) {
        CObjPtr<CGUIUser::CUserExtraData> e(new CGUIUser::CUserExtraData);
        e->m_nType = type;
        e->m_sNumber = u"n" + std::u16string(1, char16_t(u'0' + type));
        bob->m_ExtraData.Add(e);
    }
    CObjPtr<CGUIUser::CUserExtraData> unset(new CGUIUser::CUserExtraData);
    bob->m_ExtraData.Add(unset);
    EXPECT_EQ(bob->m_ExtraData.GetKindMask(), 0x1u | 0x2u | 0x8u);
    EXPECT_EQ(bob->CountPhoneExtraData(), 2u);
    EXPECT_EQ(N(bob->GetExtraData(PHONE_MOBILE)->m_sNumber), "n0");
    EXPECT_EQ(bob->GetExtraData(PHONE_OFFICE).Get(), nullptr);

    CObjPtr<CGUIUser::CUserExtraData> def = bob->GetDefaultExtraData();
    ASSERT_TRUE(def);
    EXPECT_EQ(def.Get(), bob->m_ExtraData.GetAt(0).Get());
    EXPECT_EQ(def->m_bIsDefault, 1u);
    bob->m_ExtraData.GetAt(0)->m_bIsDefault = 0;
    bob->m_ExtraData.GetAt(2)->m_bIsDefault = 1;
    EXPECT_EQ(bob->GetDefaultExtraData().Get(), bob->m_ExtraData.GetAt(2).Get());

    CObjPtr<CGUIUser> copy = bob->Clone();
    EXPECT_NE(copy.Get(), bob.Get());
    EXPECT_EQ(N(copy->GetJid()), "bob@velmo.com");
    ASSERT_EQ(copy->m_ExtraData.GetCount(), 4u);
    EXPECT_NE(copy->m_ExtraData.GetAt(0).Get(), bob->m_ExtraData.GetAt(0).Get());
    EXPECT_EQ(N(copy->m_ExtraData.GetAt(2)->m_sNumber), "n0");
    EXPECT_EQ(copy->m_ExtraData.GetAt(2)->m_bIsDefault, 1u);
    EXPECT_EQ(copy->m_ExtraData.GetKindMask(), 0xBu);
    EXPECT_EQ(GetUserDirectory().GetCount(), 0u) << "clones do not enter the directory";

    CObjPtr<CGUIUser> entry = CGUIUser::Create(false, true, u" Pizza ", 12, u"{ABC}");
    CObjPtr<CGUIUser> entryCopy = entry->Clone();
    EXPECT_EQ(N(entryCopy->GetJid()), "PHONEBOOK:12@PB");
    EXPECT_EQ(N(entryCopy->GetDisplayName()), "Pizza");
    EXPECT_EQ(N(entryCopy->GetPhoneBookGuid()), "{abc}");
    EXPECT_EQ(entryCopy->m_nPhoneBookId, 12);
}

TEST_F(Contacts, DirectoryGivesOneObjectPerAddress)
{
    UserMap& dir = GetUserDirectory();
    int created = -1;
    CObjPtr<CGUIUser> first = GetOrCreateUser(u"Bob.Smith@Velmo.com/Home", created, true);
    EXPECT_EQ(created, 1);
    CObjPtr<CGUIUser> second = GetOrCreateUser(u"BOB.smith@velmo.COM", created, true);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(dir.GetCount(), 1u);
    EXPECT_EQ(dir.Lookup(u"bob.smith").Get(), first.Get());
    EXPECT_EQ(N(first->GetJid()), "bob.smith@velmo.com");

    // Without creation: the lower-cased text itself is the key.
    EXPECT_EQ(GetOrCreateUser(u"Bob.Smith", created, false).Get(), first.Get());
    EXPECT_EQ(GetOrCreateUser(u"nobody@velmo.com", created, false).Get(), nullptr);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(dir.GetCount(), 1u);
    EXPECT_EQ(GetOrCreateUser(u"ME", created, false).Get(), me.Get());
    EXPECT_EQ(dir.GetCount(), 1u);

    // The signed-in user's own address answers the signed-in user object, now stored.
    EXPECT_EQ(GetOrCreateUser(u"Me@velmo.com/Other", created, true).Get(), me.Get());
    EXPECT_EQ(created, 0);
    EXPECT_EQ(dir.Lookup(u"me").Get(), me.Get());
    EXPECT_TRUE(me->IsSignedInUser());
    EXPECT_FALSE(first->IsSignedInUser());
    EXPECT_EQ(N(GetSignedInUserName()), "me");

    // An address without a user name names nobody.
    EXPECT_EQ(GetOrCreateUser(u"@velmo.com", created, true).Get(), nullptr);
    EXPECT_EQ(dir.GetCount(), 2u);
}

TEST_F(Contacts, SignedInUserIsNeverAContactByFlags)
{
    me->SetSubscriptionFlags(0x3);
    EXPECT_EQ(me->m_dwSubscription, 0u);
    EXPECT_TRUE(me->IsContactOrSelf());
    CObjPtr<CGUIUser> bob = Make(u"bob@velmo.com");
    EXPECT_FALSE(bob->IsContact());
    bob->SetSubscriptionFlags(0x2);
    EXPECT_TRUE(bob->IsContact());
    EXPECT_TRUE(Make(u"PHONEBOOK:1@PB")->IsContact());
    EXPECT_TRUE(Make(u"x@chat.facebook.com")->IsContact());
    // Nobody signed in: no user, not even a nameless one, is the signed-in user.
    me->SetJid(u"");
    EXPECT_FALSE(CObjPtr<CGUIUser>(new CGUIUser)->IsSignedInUser());
}

// A web request without an account of its own carries the signed-in user's, read through the seam
// the contact model registers at start-up.
TEST_F(Contacts, WebRequestsCarryTheSignedInAccount)
{
    SysUtilsInitialize();
    InitContactModel();
    me->m_sPassword = u"pw&1";
    me->m_sAuthKey = u"key";
    std::string body;
    {
        SOAPUtils::Common::CInput_GetVideoServices2 request;
        SOAPUtils::CInputData data;
        request.Write(data);
        data.GetBody()->Prepare();
        body.resize(data.GetBody()->GetSize());
        body.resize(data.GetBody()->Read(body.data(), static_cast<DWORD>(body.size())));
    }
    me->m_sPassword.clear();
    me->m_sAuthKey.clear();
    EXPECT_NE(body.find("&lt;iq from='me' pwd='pw&amp;amp;1' authkey='key' pid=''"), std::string::npos) << body;
    EXPECT_EQ(NetUtilsUninitialize(), 0);
    EXPECT_EQ(SysUtilsUninitialize(), 0);
}

TEST_F(Contacts, PhoneBookUsersWithAndWithoutTheDirectory)
{
    CObjPtr<CGUIUser> loose = CGUIUser::Create(false, true, u"  Pizza Place ", 5, u"");
    EXPECT_EQ(N(loose->GetJid()), "PHONEBOOK:5@PB");
    EXPECT_TRUE(loose->IsPhoneBookUser());
    EXPECT_EQ(N(loose->GetDisplayName()), "Pizza Place");
    EXPECT_EQ(loose->m_nPhoneBookId, 5);
    EXPECT_EQ(loose->m_arrGroups, std::vector<std::u16string>{u"Phone"});
    const std::u16string guid = loose->GetPhoneBookGuid();
    EXPECT_FALSE(guid.empty());
    EXPECT_EQ(guid, contact_text::ToLower(guid));
    EXPECT_NE(CGUIUser::Create(false, true, u"x", 6, u"")->GetPhoneBookGuid(), guid);
    EXPECT_EQ(GetUserDirectory().GetCount(), 0u);

    CObjPtr<CGUIUser> listed = CGUIUser::Create(true, true, u"Taxi", 6, u"");
    EXPECT_EQ(N(listed->GetPhoneBookGuid()), "");
    EXPECT_EQ(GetUserDirectory().Lookup(u"6@pb").Get(), listed.Get());
    EXPECT_EQ(CGUIUser::Create(true, true, u"Taxi", 6, u"{G-1}").Get(), listed.Get());
    EXPECT_EQ(N(listed->GetPhoneBookGuid()), "{g-1}");

    CObjPtr<CGUIUser> plain = CGUIUser::Create(true, false, u"Carol@Velmo.com", -1, u"");
    EXPECT_EQ(plain.Get(), GetUserDirectory().Lookup(u"carol").Get());
    EXPECT_EQ(plain->m_arrGroups, std::vector<std::u16string>{u"All"});
}

TEST_F(Contacts, CollectionsCloneByUserNameAndDieThroughEitherBase)
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    CObjPtr<CGUIUser> m0 = Make(u"MOBILE:0:me:bob"), m1 = Make(u"MOBILE:1:me:bob"), carol = Make(u"carol@velmo.com");
    users->SetAt(CGUIUser::MakePhoneEntryJid(u"", 0, u"me", u"bob"), m0);
    users->SetAt(u"third", carol);
    users->SetAt(CGUIUser::MakePhoneEntryJid(u"", 1, u"me", u"bob"), m1);
    CObjPtr<CGUIUsers> copy = users->Clone();
    ASSERT_EQ(copy->GetCount(), 3u);
    EXPECT_EQ(copy->Lookup(u"0:me:bob").Get(), m0.Get());
    EXPECT_EQ(copy->Lookup(u"carol").Get(), carol.Get());
    EXPECT_EQ(copy->Lookup(u"third").Get(), nullptr);
    EXPECT_EQ(copy->GetAt(1).Get(), carol.Get()) << "insertion order kept";

    // The users outlive a collection deleted through its map base.
    const LONG before = carol->RefCountObj();
    UserMap* asMap = new CGUIUsers;
    asMap->SetAt(u"carol", carol);
    EXPECT_EQ(carol->RefCountObj(), before + 2);
    delete asMap;
    EXPECT_EQ(carol->RefCountObj(), before);
}

TEST_F(Contacts, XmppContextRulesTheModelReliesOn)
{
    struct Ctx : testsupport::QuietJabberCtx {
    } ctx;
    EXPECT_EQ(ctx.GetUser(u"dave@velmo.com", false, 0).Get(), nullptr);
    CObjPtr<CGUIUser> dave = ctx.GetUser(u"Dave@velmo.com/pc", true, 0);
    ASSERT_TRUE(dave);
    EXPECT_EQ(ctx.GetUser(u"dave", false, 0).Get(), dave.Get());

    MarkVCardRequestQueued(*dave);
    EXPECT_EQ(dave->m_dwVCardRequestState, 3u);
    EXPECT_FALSE(VCardNeedsRefetch(*dave, 4));
    dave->m_nNeededRevision = 5;
    EXPECT_TRUE(VCardNeedsRefetch(*dave, 4));
    EXPECT_FALSE(VCardNeedsRefetch(*dave, 5));

    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_nPrivacyFlags = 3;
    for (const char16_t* ignored : {u"0", u"", u"abc", u"-1", u"99999999999"})
        EXPECT_FALSE(ApplyPrivateStoragePrivacyFlags(ignored, *params)) << N(ignored);
    EXPECT_EQ(params->m_nPrivacyFlags, 3u);
    EXPECT_TRUE(ApplyPrivateStoragePrivacyFlags(u"257", *params));
    EXPECT_EQ(params->m_nPrivacyFlags, 257u);
}

// Two threads asking for the same new addresses at once get one object for each.
TEST_F(Contacts, ConcurrentLookupsMakeOneUserPerAddress)
{
    constexpr int kAddresses = 200;
    std::vector<CObjPtr<CGUIUser>> seen[2];
    int made[2] = {0, 0};
    std::latch start(2);
    auto ask = [&](int side) {
        start.arrive_and_wait();
        for (int i = 0; i < kAddresses; ++i) {
            const int n = side == 0 ? i : kAddresses - 1 - i;
            int created = 0;
            const std::u16string address = u"User" + win::Utf8ToUtf16(std::to_string(n)) + (side ? u"@Velmo.com" : u"@velmo.COM/r");
            CObjPtr<CGUIUser> user = GetOrCreateUser(address, created, true);
            made[side] += created;
            user->GetGuiName();
            seen[side].push_back(user);
        }
    };
    std::thread a(ask, 0), b(ask, 1);
    a.join();
    b.join();
    EXPECT_EQ(made[0] + made[1], kAddresses);
    EXPECT_EQ(GetUserDirectory().GetCount(), static_cast<size_t>(kAddresses));
    for (int i = 0; i < kAddresses; ++i)
        EXPECT_EQ(seen[0][i].Get(), seen[1][kAddresses - 1 - i].Get()) << i;
}

} // namespace
