// The new phone entry and add-phone-number dialogs against the phone-book service's stand-in (nginx's
// TLS in front, in a network namespace of the test's own) and the real extended-roster database, with
// the scripted main window for the calls: a replaced number keeps its default flag, a number of a new
// kind becomes a second default, a typed name makes a new entry, "Save & call" places one call and
// sends one insert, and a refused call or a Skype-kind contact sends nothing.
#include "app/tests/PhoneBookRemovalEnv.h"
#include "model/VCard.h"
#include "platform/win/Text.h"
#include "rosterui/AddPhoneNumberDlg.h"
#include "rosterui/NewPhoneEntryDlg.h"
#include "testing/ScriptedHosts.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace phone_number_dialogs_peers_test {

namespace {

using phone_book_removal_test::PhoneBookRemoval;

CObjPtr<CGUIUser::CUserExtraData> Item(int kind, const std::u16string& text, bool isDefault)
{
    CObjPtr<CGUIUser::CUserExtraData> item(new CGUIUser::CUserExtraData);
    item->m_nType = kind;
    item->m_sNumber = text;
    item->m_bIsDefault = isDefault ? 1 : 0;
    return item;
}

class PhoneNumberDialogs : public PhoneBookRemoval {
protected:
    void SetUp() override
    {
        PhoneBookRemoval::SetUp();
        main.dlg = reinterpret_cast<CVelmoDlg*>(&main);
        boxes.answer = IDYES;
    }
    void TearDown() override
    {
        for (win::ui::Dialog* d : {static_cast<win::ui::Dialog*>(entry.get()), static_cast<win::ui::Dialog*>(add.get())})
            if (d && !d->IsDestroyed())
                d->DestroyWindow();
        entry.reset();
        add.reset();
        PhoneBookRemoval::TearDown();
    }
    // The stand-in and the database running, the (empty) phone book loaded.
    void StartStore()
    {
        ASSERT_NO_FATAL_FAILURE(StartService());
        mgr->OpenDB(win::Utf8ToUtf16(path));
        ASSERT_NO_FATAL_FAILURE(Drain());
        ASSERT_TRUE(mgr->IsDBReady());
        mgr->DBPhoneBookGet();
        ASSERT_TRUE(Run([&] { return !rec.gets.empty(); }));
    }
    static CObjPtr<CGUIUser> Subscribed(const std::u16string& jid,
                                        std::initializer_list<CObjPtr<CGUIUser::CUserExtraData>> items)
    {
        int created = 0;
        CObjPtr<CGUIUser> c = GetOrCreateUser(jid, created, true);
        c->m_dwSubscription = 3;
        for (const auto& i : items)
            c->m_ExtraData.Add(i);
        return c;
    }
    // Saves `number` in a new entry dialog: the contact `pick` (empty: the name `typed`) and `kind`;
    // true once the store has the insert back from the service.
    bool SaveEntry(const std::u16string& number, const std::u16string& pick, const std::u16string& typed, int kind)
    {
        entry = std::make_unique<CNewPhoneEntryDlg>(number, nullptr);
        if (!entry->CreateModeless())
            return false;
        CComboBoxContacts& name = entry->GetNameCombo();
        if (!pick.empty()) {
            for (int i = 0; i < name.GetCount(); ++i)
                if (name.GetItemUserName(i) == pick)
                    name.SetCurSel(i);
            if (name.GetCurSel() < 0)
                return false;
        } else {
            name.SetWindowText(typed);
        }
        entry->GetKindCombo().SetCurSel(kind);
        const size_t before = rec.inserts.size();
        if (!entry->SaveEntry())
            return false;
        return Run([&] { return rec.inserts.size() == before + 1; });
    }
    void OpenAdd(CGUIUser* contact)
    {
        add = std::make_unique<CAddPhoneNumberDlg>();
        add->SetContact(contact);
        ASSERT_TRUE(add->CreateModeless());
        add->show();
        QApplication::processEvents();
    }
    static bool Has(const std::string& request, const std::string& what) { return request.find(what) != std::string::npos; }

    velmo_test::ScopedMainDlgHost main;
    std::unique_ptr<CNewPhoneEntryDlg> entry;
    std::unique_ptr<CAddPhoneNumberDlg> add;
};

} // namespace

TEST_P(PhoneNumberDialogs, NewEntryReplacesAddsBesideOrMakesAnEntryAsAsked)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartStore());
    Subscribed(u"zed@velmo.com", {Item(PHONE_HOME, u"+441111", true), Item(PHONE_MOBILE, u"+442222", false)});
    Subscribed(u"yan@velmo.com", {Item(PHONE_MOBILE, u"+443333", true)});

    // Home for a contact with a home number: the home question, Yes replaces it and keeps its default.
    ASSERT_TRUE(SaveEntry(u"+4499001", u"zed", u"", PHONE_HOME));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], u"You already have a home phone number saved for this contact. Are you sure you want to "
                              u"replace this number?");
    std::vector<std::string> sent = Received();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(Has(sent[0], "<item data='+4499001' type='1' default='1'>")) << sent[0];
    EXPECT_TRUE(Has(sent[0], "<item data='+442222' type='0' default='0'>")) << sent[0];
    EXPECT_FALSE(Has(sent[0], "+441111")) << sent[0];

    // Office for a contact without one: a second default beside the mobile one, no question.
    ASSERT_TRUE(SaveEntry(u"+4499002", u"yan", u"", PHONE_OFFICE));
    EXPECT_EQ(boxes.texts.size(), 1u);
    sent = Received();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(Has(sent[1], "<item data='+443333' type='0' default='1'>")) << sent[1];
    EXPECT_TRUE(Has(sent[1], "<item data='+4499002' type='2' default='1'>")) << sent[1];

    // A typed name that is nobody's: a new entry with the number, as it was given, its one default.
    ASSERT_TRUE(SaveEntry(u"0044 99 003", u"", u"Bea New", PHONE_MOBILE));
    sent = Received();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(ContactsIn(sent[2]), 1u);
    EXPECT_TRUE(Has(sent[2], "name='Bea New' type='2'")) << sent[2];
    EXPECT_TRUE(Has(sent[2], "<item data='0044 99 003' type='0' default='1'>")) << sent[2];
    EXPECT_EQ(Sql("SELECT count(*) FROM Phone_Book;"), "3\n");
}

TEST_P(PhoneNumberDialogs, SaveAndCallPlacesOneCallAndSendsOneInsert)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartStore());
    CObjPtr<CGUIUser> ann = Subscribed(u"ann@velmo.com", {Item(PHONE_MOBILE, u"+447700900123", true)});

    // A refused call: the dialog stays open and nothing is sent.
    ASSERT_NO_FATAL_FAILURE(OpenAdd(ann.Get()));
    QTest::keyClicks(add->GetNumberEdit().Editor(), "+442071234567");
    add->GetKindList().SetCurSel(1);
    main.dialAnswer = 0;
    QTest::mouseClick(&add->GetCallButton(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(main.callPhoneNumber.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(Drain());
    EXPECT_EQ(mgr->GetPendingRequestCount(), 0u);
    EXPECT_TRUE(Received().empty());
    EXPECT_FALSE(add->IsDestroyed());

    // Placed: one call, one insert of the contact with the new home number beside its own, closed.
    main.dialAnswer = 1;
    QTest::mouseClick(&add->GetCallButton(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(main.callPhoneNumber.size(), 2u);
    EXPECT_EQ(main.callPhoneNumber[1].number, u"+442071234567");
    EXPECT_TRUE(add->IsDestroyed());
    ASSERT_TRUE(Run([&] { return rec.inserts.size() == 1; })) << Received().size();
    const std::vector<std::string> sent = Received();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ContactsIn(sent[0]), 1u);
    EXPECT_TRUE(Has(sent[0], "name='ann@velmo.com' type='1'")) << sent[0];
    EXPECT_TRUE(Has(sent[0], "<item data='+447700900123' type='0' default='1'>")) << sent[0];
    EXPECT_TRUE(Has(sent[0], "<item data='+442071234567' type='1' default='1'>")) << sent[0];
    EXPECT_EQ(main.moduleClosings, (std::vector<std::pair<int, LPARAM>>{{49, 0}}));
}

TEST_P(PhoneNumberDialogs, ASkypeKindContactIsCalledAndNeverSaved)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartStore());
    int created = 0;
    CObjPtr<CGUIUser> skype = GetOrCreateUser(u"SKYPE:bob.sky", created, true);
    ASSERT_NO_FATAL_FAILURE(OpenAdd(skype.Get()));
    EXPECT_EQ(add->GetCallButton().GetWindowText(), u"Call");
    QTest::keyClicks(add->GetNumberEdit().Editor(), "+442071234567");
    EXPECT_FALSE(add->GetSaveButton().isEnabled());
    main.dialAnswer = 1;
    QTest::keyClick(add->GetNumberEdit().Editor(), Qt::Key_Return);
    // Enter reaches the dialog as a posted message.
    ASSERT_TRUE(Run([&] { return !main.callPhoneNumber.empty(); }));
    ASSERT_EQ(main.callPhoneNumber.size(), 1u);
    EXPECT_EQ(main.callPhoneNumber[0].name, u"");
    EXPECT_TRUE(add->IsDestroyed());
    ASSERT_NO_FATAL_FAILURE(Drain());
    EXPECT_EQ(mgr->GetPendingRequestCount(), 0u);
    EXPECT_TRUE(Received().empty());
}

INSTANTIATE_TEST_SUITE_P(Loops, PhoneNumberDialogs, ::testing::Values(win::ui::GuiLoopKind::Headless),
                         services_tests::LoopName);

} // namespace phone_number_dialogs_peers_test
