// The new phone entry and add-phone-number dialogs on the offscreen platform with the scripted main
// window and message boxes, over the process's extended-roster store on a database of the test's own:
// what enables their buttons, the questions and refusals that keep them open with nothing handed to
// the store, the country following a typed number and what their windows tell the main window.
// Saves that reach the store go on to the phone-book service: the app tests follow them there.
#include "guiutils/tests/MarkupProbes.h"
#include "model/CountryTable.h"
#include "model/GUIUsers.h"
#include "model/VCard.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/ui/QtLoop.h"
#include "rosterui/AddPhoneNumberDlg.h"
#include "rosterui/CountriesCtrl.h"
#include "rosterui/NewPhoneEntryDlg.h"
#include "rosterui/tests/PictureProbes.h"
#include "rosterui/tests/StoreTestSupport.h"
#include "testing/ScriptedHosts.h"

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QTest>

#include <memory>
#include <string>

namespace phone_number_dialogs_tests {

using namespace win::ui;

namespace {

CObjPtr<CGUIUser::CUserExtraData> Item(int kind, const std::u16string& text, bool isDefault)
{
    CObjPtr<CGUIUser::CUserExtraData> item(new CGUIUser::CUserExtraData);
    item->m_nType = kind;
    item->m_sNumber = text;
    item->m_bIsDefault = isDefault ? 1 : 0;
    return item;
}

class PhoneDialogsTest : public model_tests::HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        SetProcessGuiLoop(&loop);
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.dialingCountry = -1;
        ASSERT_NO_FATAL_FAILURE(store.Open(m_dir));
    }
    void TearDown() override
    {
        if (entry && !entry->IsDestroyed())
            entry->DestroyWindow();
        entry.reset();
        if (add && !add->IsDestroyed())
            add->DestroyWindow();
        add.reset();
        store.Close();
        SetProcessGuiLoop(nullptr);
        HomeFixture::TearDown();
    }
    void OpenEntry(const std::u16string& number)
    {
        entry = std::make_unique<CNewPhoneEntryDlg>(number, nullptr);
        ASSERT_TRUE(entry->CreateModeless());
        entry->show();
        QCoreApplication::processEvents();
    }
    void OpenAdd(CGUIUser* contact)
    {
        add = std::make_unique<CAddPhoneNumberDlg>();
        add->SetContact(contact);
        ASSERT_TRUE(add->CreateModeless());
        add->show();
        QCoreApplication::processEvents();
    }
    // A subscribed contact of the service with the given numbers, in the contact list.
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
    void TypeNumber(const QString& text) { QTest::keyClicks(add->GetNumberEdit().Editor(), text); }
    size_t Pending() { return CExtendedRosterMgr::GetInstance()->GetPendingRequestCount(); }

    QtLoop loop;
    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost boxes;
    storetest::TestStore store;
    std::unique_ptr<CNewPhoneEntryDlg> entry;
    std::unique_ptr<CAddPhoneNumberDlg> add;
};

} // namespace

// ---- new phone entry -------------------------------------------------------------------------------

TEST_F(PhoneDialogsTest, NewEntrySaveNeedsAPickedContactOrATypedNameOtherThanTheCue)
{
    Subscribed(u"zed@velmo.com", {});
    ASSERT_NO_FATAL_FAILURE(OpenEntry(u"+442071234567"));
    CComboBoxContacts& name = entry->GetNameCombo();
    EXPECT_EQ(name.GetWindowText(), u"Enter/Select a name");
    EXPECT_FALSE(entry->GetSaveButton().isEnabled());
    EXPECT_EQ(entry->GetKindCombo().GetCount(), 3);
    EXPECT_EQ(entry->GetKindCombo().GetCurSel(), 0);
    EXPECT_EQ(entry->GetNumber(), u"+442071234567");
    const struct {
        const char* what;
        const char16_t* text;
        bool pick;
        bool enabled;
    } cases[] = {
        {"a typed name", u"Bea", false, true},    {"the cue again", u"Enter/Select a name", false, false},
        {"nothing typed", u"", false, false},     {"a name with blanks", u" ", false, true},
        {"a picked contact", u"", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        name.SetCurSel(-1);
        name.SetWindowText(c.text);
        if (c.pick)
            name.SetCurSel(0);
        entry->SendMessage(c.pick ? WM_COMBO_CLOSEUP : CComboBoxContacts::WM_CONTACTS_CHANGED, 0, 0);
        EXPECT_EQ(entry->GetSaveButton().isEnabled(), c.enabled);
    }
    host.drawnIcons.clear();
    entry->repaint();
    EXPECT_EQ(host.drawnIcons, std::vector<int>{73}) << "the main window's icon of the dialog";
}

TEST_F(PhoneDialogsTest, NewEntryReplaceQuestionAnsweredNoKeepsTheDialogOpenWithNothingSent)
{
    const struct {
        int kind;
        const char16_t* question;
    } cases[] = {
        {PHONE_MOBILE, u"You already have a mobile phone number saved for this contact. Are you sure you want to "
                       u"replace this number?"},
        {PHONE_HOME, u"You already have a home phone number saved for this contact. Are you sure you want to replace "
                     u"this number?"},
        {PHONE_OFFICE, u"You already have an office phone number saved for this contact. Are you sure you want to "
                       u"replace this number?"},
    };
    CObjPtr<CGUIUser> zed = Subscribed(u"zed@velmo.com", {Item(PHONE_MOBILE, u"+441", true), Item(PHONE_HOME, u"+442", false),
                                                          Item(PHONE_OFFICE, u"+443", false)});
    ASSERT_NO_FATAL_FAILURE(OpenEntry(u"+449"));
    boxes.boxAnswer = IDNO;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        entry->GetNameCombo().SetCurSel(0);
        entry->GetKindCombo().SetCurSel(c.kind);
        boxes.boxes.clear();
        EXPECT_FALSE(entry->SaveEntry());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, u"Add phone number");
        EXPECT_EQ(boxes.boxes[0].text, c.question);
        EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxYesNo);
    }
    EXPECT_FALSE(entry->IsDestroyed());
    EXPECT_EQ(Pending(), 0u);
    // The contact itself is never changed: the dialog works on a copy.
    EXPECT_EQ(zed->m_ExtraData.GetAt(1)->m_sNumber, u"+442");
}

TEST_F(PhoneDialogsTest, NewEntryWaitsWhileAPhoneBookUpdateIsShown)
{
    ASSERT_NO_FATAL_FAILURE(OpenEntry(u"+449"));
    entry->GetNameCombo().SetWindowText(u"Bea");
    host.phoneBookAnswer = 1;
    EXPECT_FALSE(entry->SaveEntry());
    EXPECT_EQ(host.phoneBookOffers, 1);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Pending(), 0u);
}

// ---- add phone number ------------------------------------------------------------------------------

TEST_F(PhoneDialogsTest, AddNumberButtonsFollowTheTrimmedNumberAndTheContactsKind)
{
    CObjPtr<CGUIUser> ann = Subscribed(u"ann@velmo.com", {});
    int created = 0;
    CObjPtr<CGUIUser> skype = GetOrCreateUser(u"SKYPE:bob.sky", created, true);
    ASSERT_EQ(skype->GetUserType(), USER_SKYPE);
    const struct {
        const char* what;
        CGUIUser* contact;
        const char* typed;
        bool call, save;
    } cases[] = {
        {"empty", ann.Get(), "", false, false},
        {"blanks", ann.Get(), "   ", false, false},
        {"a plus alone", ann.Get(), " + ", false, false},
        {"a number", ann.Get(), "+4420", true, true},
        {"a Skype contact's number", skype.Get(), "+4420", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(OpenAdd(c.contact));
        EXPECT_EQ(add->GetCallButton().GetWindowText(), c.contact == skype.Get() ? u"Call" : u"Save & call");
        TypeNumber(c.typed);
        EXPECT_EQ(add->GetCallButton().isEnabled(), c.call);
        EXPECT_EQ(add->GetSaveButton().isEnabled(), c.save);
        // Enter is the call button's click only while it is enabled.
        host.callPhoneNumber.clear();
        host.dialAnswer = 0;
        QTest::keyClick(add->GetNumberEdit().Editor(), Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(host.callPhoneNumber.size(), c.call ? 1u : 0u);
        add->DestroyWindow();
    }
}

TEST_F(PhoneDialogsTest, AddNumberPickerFollowsAKnownDialingCodeOnly)
{
    CObjPtr<CGUIUser> ann = Subscribed(u"ann@velmo.com", {});
    const int uk = FindCountryByDialCode(u"44", u"2071234567");
    const int de = FindCountryByDialCode(u"49", u"301234");
    ASSERT_GE(uk, 0);
    ASSERT_GE(de, 0);
    host.dialingCountry = de;
    ASSERT_NO_FATAL_FAILURE(OpenAdd(ann.Get()));
    ASSERT_NE(add->GetPicker(), nullptr);
    EXPECT_EQ(add->GetPicker()->GetSelectedIndex(), de) << "the manual dialer's country";
    EXPECT_EQ(add->GetNumberEdit().GetWindowText(), u"");
    EXPECT_EQ(add->GetNumberEdit().GetCueText(), u"  Enter a phone number");
    TypeNumber("+999");
    EXPECT_EQ(add->GetPicker()->GetSelectedIndex(), de) << "no country has that code";
    add->GetNumberEdit().SetWindowText(u"");
    TypeNumber("+4420");
    EXPECT_EQ(add->GetPicker()->GetSelectedIndex(), uk);
    EXPECT_EQ(add->GetNumberEdit().GetWindowText(), u"+4420") << "the number is left as typed";
    EXPECT_TRUE(add->GetNumberEdit().hasFocus());

    // A language change clears the number back to its cue.
    add->OnLangChanged();
    EXPECT_EQ(add->GetNumberEdit().GetWindowText(), u"");
    EXPECT_FALSE(add->GetCallButton().isEnabled());
}

TEST_F(PhoneDialogsTest, AddNumberWithoutACountryIsRefusedWithTheKindsMessage)
{
    CObjPtr<CGUIUser> ann = Subscribed(u"ann@velmo.com", {});
    const struct {
        int kindItem;
        const char16_t* message;
    } cases[] = {{0, u"Mobile phone country access code could not be found!"},
                 {1, u"Home phone country access code could not be found!"},
                 {2, u"Office phone country access code could not be found!"}};
    ASSERT_NO_FATAL_FAILURE(OpenAdd(ann.Get()));
    ASSERT_EQ(add->GetPicker()->GetSelectedIndex(), -1);
    TypeNumber("020 7123");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kindItem);
        add->GetKindList().SetCurSel(c.kindItem);
        boxes.boxes.clear();
        QTest::mouseClick(&add->GetSaveButton(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, u"Save entry");
        EXPECT_EQ(boxes.boxes[0].text, c.message);
        EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);
    }
    host.dialAnswer = 1;
    QTest::mouseClick(&add->GetCallButton(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(host.callPhoneNumber.empty()) << "nothing called";
    EXPECT_EQ(Pending(), 0u);
    EXPECT_FALSE(add->IsDestroyed());
}

TEST_F(PhoneDialogsTest, AddNumberARefusedCallSavesNothingAndStaysOpen)
{
    CObjPtr<CGUIUser> ann = Subscribed(u"ann@velmo.com", {});
    ann->SetDisplayName(u"Ann Example");
    ASSERT_NO_FATAL_FAILURE(OpenAdd(ann.Get()));
    TypeNumber("+442071234567");
    add->GetKindList().SetCurSel(2);
    host.dialAnswer = 0;
    QTest::mouseClick(&add->GetCallButton(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(host.callPhoneNumber.size(), 1u);
    EXPECT_EQ(host.callPhoneNumber[0].number, u"+442071234567");
    EXPECT_EQ(host.callPhoneNumber[0].name, ann->GetGuiName());
    EXPECT_TRUE(host.callPhoneNumber[0].askToJoin);
    EXPECT_EQ(Pending(), 0u);
    EXPECT_FALSE(add->IsDestroyed());
    EXPECT_TRUE(host.moduleClosings.empty());
    host.drawnIcons.clear();
    add->repaint();
    EXPECT_EQ(host.drawnIcons, std::vector<int>{72}) << "the main window's icon of the window";
    // Cancel closes it, and the main window hears that module 49 goes.
    QTest::mouseClick(&add->GetCancelButton(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(add->IsDestroyed());
    EXPECT_EQ(host.moduleClosings, (std::vector<std::pair<int, LPARAM>>{{49, 0}}));
}

// The header names the contact as its name was typed: a name that holds tags turns no part of the
// header red or large, and is drawn in the header's own colour.
TEST_F(PhoneDialogsTest, AddNumberNamesAContactWithTagsAsItWasTyped)
{
    // The header's text rectangle in the body, its name colour and its 11-pixel font.
    constexpr RECT kHeader{51, 18, 326, 68};
    constexpr COLORREF kNameColour = 1350085;
    constexpr int kTallestLine = 15;
    for (const std::u16string& name : markup_probes::kTaggedNames) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        CObjPtr<CGUIUser> contact = Subscribed(u"tagged@velmo.com", {});
        contact->m_sRosterName = name;
        ASSERT_NO_FATAL_FAILURE(OpenAdd(contact.Get()));
        RECT body{};
        add->GetBodyRect(&body);
        const QImage shot = add->grab().toImage();
        const RECT header{body.left + kHeader.left, body.top + kHeader.top, body.left + kHeader.right,
                          body.top + kHeader.bottom};
        EXPECT_EQ(markup_probes::RedPixels(shot.copy(header.left, header.top, header.right - header.left,
                                                     header.bottom - header.top)),
                  0);
        // The rows that hold the name's colour: one line of the header's font.
        int top = -1, bottom = -1;
        for (int y = header.top; y < header.bottom; ++y)
            if (picture_probes::CountNear(shot, RECT{header.left, y, header.right, y + 1}, kNameColour, 60) > 0) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        ASSERT_GE(top, 0) << "the name is drawn in the header's colour";
        EXPECT_LE(bottom - top + 1, kTallestLine);
        add->DestroyWindow();
        add.reset();
    }
}

TEST_F(PhoneDialogsTest, AddNumberSkypeContactCallsWithoutANameAndNeverSaves)
{
    int created = 0;
    CObjPtr<CGUIUser> skype = GetOrCreateUser(u"SKYPE:bob.sky", created, true);
    ASSERT_NO_FATAL_FAILURE(OpenAdd(skype.Get()));
    TypeNumber("+442071234567");
    EXPECT_FALSE(add->GetSaveButton().isEnabled());
    // A placed call closes the window and saves nothing of its own.
    const size_t pending = Pending();
    host.dialAnswer = 1;
    QPointer<CAddPhoneNumberDlg> window(add.get());
    QTest::mouseClick(&add->GetCallButton(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(host.callPhoneNumber.size(), 1u);
    EXPECT_EQ(host.callPhoneNumber[0].name, u"");
    EXPECT_EQ(Pending(), pending);
    EXPECT_TRUE(add->IsDestroyed());
    EXPECT_EQ(host.moduleClosings, (std::vector<std::pair<int, LPARAM>>{{49, 0}}));
}

} // namespace phone_number_dialogs_tests
