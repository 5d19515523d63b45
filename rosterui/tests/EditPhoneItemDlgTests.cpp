// The phone-book entry editor on the offscreen platform with the scripted main window and message
// boxes: what enables Save and Call, the pickers following the numbers, the e-mail check, the mode of
// a contact of the service and an entry saved unchanged. Saves that reach the store go on to the web
// service: the app tests follow them there with the service's stand-in.
#include "model/CountryTable.h"
#include "model/GUIUsers.h"
#include "model/VCard.h"
#include "platform/ui/QtLoop.h"
#include "rosterui/CountriesCtrl.h"
#include "rosterui/EditPhoneItemDlg.h"
#include "rosterui/tests/StoreTestSupport.h"
#include "model/tests/ModelTestSupport.h"
#include "testing/ScriptedHosts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <memory>
#include <string>

namespace edit_phone_item_dlg_tests {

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

class EditPhoneItemTest : public model_tests::HomeFixture {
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
        if (dlg && !dlg->IsDestroyed())
            dlg->DestroyWindow();
        dlg.reset();
        store.Close();
        SetProcessGuiLoop(nullptr);
        HomeFixture::TearDown();
    }
    void Open(CGUIUser* contact)
    {
        dlg = std::make_unique<CEditPhoneItemDlg>(contact, nullptr);
        ASSERT_TRUE(dlg->CreateModeless());
        dlg->show();
        QCoreApplication::processEvents();
    }
    void Type(Edit& edit, const QString& text) { QTest::keyClicks(edit.Editor(), text); }
    // A stored entry: numbered by the service, home and mobile numbers, the mobile one the default.
    static CObjPtr<CGUIUser> StoredEntry()
    {
        CObjPtr<CGUIUser> entry = CGUIUser::Create(false, true, u"Ann", 17, u"g17");
        entry->m_ExtraData.Add(Item(PHONE_HOME, u"+442071234567", false));
        entry->m_ExtraData.Add(Item(PHONE_MOBILE, u"+447700900123", true));
        entry->m_ExtraData.Add(Item(PHONE_OTHER, u"ann@velmo.example", false));
        return entry;
    }

    QtLoop loop;
    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost boxes;
    storetest::TestStore store;
    std::unique_ptr<CEditPhoneItemDlg> dlg;
};

} // namespace

TEST_F(EditPhoneItemTest, SaveAndCallNeedANameAndANumberOtherThanAPlusAlone)
{
    ASSERT_NO_FATAL_FAILURE(Open(nullptr));
    EXPECT_TRUE(dlg->IsNewMode());
    EXPECT_TRUE(dlg->GetNameCombo().isVisible());
    EXPECT_FALSE(dlg->GetNameEdit().isVisible());
    EXPECT_FALSE(dlg->GetSaveButton().isEnabled());
    EXPECT_TRUE(dlg->GetEmailEdit().isEnabled());
    EXPECT_EQ(dlg->GetEmailEdit().GetCueText(), u"Enter an e-mail address.");
    EXPECT_EQ(dlg->GetNumberEdit(PHONE_HOME).GetCueText(), u"  Enter a phone number");

    Type(dlg->GetNumberEdit(PHONE_HOME), "+");
    EXPECT_FALSE(dlg->GetSaveButton().isEnabled()); // no name yet, and "+" is no number
    dlg->GetNameCombo().SetWindowText(u"Bea");
    Type(dlg->GetNumberEdit(PHONE_OFFICE), "+");
    EXPECT_FALSE(dlg->GetSaveButton().isEnabled());
    EXPECT_FALSE(dlg->GetCallButton(PHONE_HOME).isEnabled());
    Type(dlg->GetNumberEdit(PHONE_HOME), "44");
    EXPECT_TRUE(dlg->GetSaveButton().isEnabled());
    EXPECT_TRUE(dlg->GetCallButton(PHONE_HOME).isEnabled());
    EXPECT_FALSE(dlg->GetCallButton(PHONE_OFFICE).isEnabled());
    EXPECT_FALSE(dlg->GetCallButton(PHONE_MOBILE).isEnabled());
}

TEST_F(EditPhoneItemTest, APickerFollowsItsNumberAndAPickedCountryLeavesAnEmptyRowToItsCue)
{
    ASSERT_NO_FATAL_FAILURE(Open(nullptr));
    const int uk = FindCountryByDialCode(u"44", u"2071234567");
    ASSERT_GE(uk, 0);
    Type(dlg->GetNumberEdit(PHONE_HOME), "+442071234567");
    EXPECT_EQ(dlg->GetPicker(PHONE_HOME)->GetSelectedIndex(), uk);
    EXPECT_EQ(dlg->GetNumberEdit(PHONE_HOME).GetWindowText(), u"+442071234567");
    EXPECT_NE(dlg->GetPicker(PHONE_MOBILE)->GetSelectedIndex(), uk);

    // The office picker tells the dialog (lParam its id): the empty office row shows its cue.
    dlg->GetPicker(PHONE_OFFICE)->SetCountry(uk, true);
    EXPECT_EQ(dlg->GetNumberEdit(PHONE_OFFICE).GetWindowText(), u"");
    EXPECT_EQ(dlg->GetNumberEdit(PHONE_OFFICE).GetCueText(), u"  Enter a phone number");
    EXPECT_EQ(dlg->GetNumberEdit(PHONE_HOME).GetWindowText(), u"+442071234567");
}

TEST_F(EditPhoneItemTest, AnEmailThatIsNoAddressStopsTheSaveWithTheFormatMessage)
{
    ASSERT_NO_FATAL_FAILURE(Open(nullptr));
    dlg->GetNameCombo().SetWindowText(u"Bea");
    Type(dlg->GetNumberEdit(PHONE_HOME), "+442071234567");
    Type(dlg->GetEmailEdit(), "word");
    QTest::mouseClick(&dlg->GetSaveButton(), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);
    EXPECT_EQ(boxes.boxes[0].caption, u"Save entry");
    EXPECT_EQ(boxes.boxes[0].text, u"The e-mail address is not in a standard format.");
    EXPECT_FALSE(dlg->IsDestroyed());
    EXPECT_EQ(dlg->GetEmailEdit().GetWindowText(), u"word");
}

TEST_F(EditPhoneItemTest, ANumberWithoutACountryStopsTheSaveWithItsRowsMessage)
{
    ASSERT_NO_FATAL_FAILURE(Open(nullptr));
    dlg->GetNameCombo().SetWindowText(u"Bea");
    Type(dlg->GetNumberEdit(PHONE_OFFICE), "020 7123");
    EXPECT_FALSE(dlg->SaveEntry());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Office phone country access code could not be found!");
}

TEST_F(EditPhoneItemTest, AContactOfTheServiceShowsItsNameReadOnlyAndNoEmail)
{
    int created = 0;
    CObjPtr<CGUIUser> zed = GetOrCreateUser(u"zed@velmo.com", created, true);
    zed->m_ExtraData.Add(Item(PHONE_MOBILE, u"+447700900999", true));
    ASSERT_NO_FATAL_FAILURE(Open(zed.Get()));
    EXPECT_FALSE(dlg->IsNewMode());
    EXPECT_TRUE(dlg->GetNameEdit().isVisible());
    EXPECT_TRUE(dlg->GetNameEdit().IsReadOnly());
    EXPECT_EQ(dlg->GetNameEdit().GetWindowText(), dlg->GetNameCombo().GetDisplayText(u"zed"));
    EXPECT_FALSE(dlg->GetEmailEdit().isEnabled());
    EXPECT_EQ(dlg->GetNumberEdit(PHONE_MOBILE).GetWindowText(), u"+447700900999");
}

TEST_F(EditPhoneItemTest, AStoredEntryIsFilledAndSavingItUnchangedEndsTheDialogWithNothingSent)
{
    CObjPtr<CGUIUser> ann = StoredEntry();
    ASSERT_NO_FATAL_FAILURE(Open(ann.Get()));
    EXPECT_EQ(dlg->GetNameEdit().GetWindowText(), u"Ann");
    EXPECT_FALSE(dlg->GetNameEdit().IsReadOnly());
    EXPECT_EQ(dlg->GetNumberEdit(PHONE_HOME).GetWindowText(), u"+442071234567");
    EXPECT_EQ(dlg->GetNumberEdit(PHONE_MOBILE).GetWindowText(), u"+447700900123");
    EXPECT_EQ(dlg->GetEmailEdit().GetWindowText(), u"ann@velmo.example");
    EXPECT_FALSE(dlg->GetSaveButton().isEnabled());

    // A digit typed and taken back: Save is on, but the entry is the stored one.
    Type(dlg->GetNumberEdit(PHONE_HOME), "9");
    QTest::keyClick(dlg->GetNumberEdit(PHONE_HOME).Editor(), Qt::Key_Backspace);
    ASSERT_TRUE(dlg->GetSaveButton().isEnabled());
    EXPECT_FALSE(dlg->SaveEntry());
    EXPECT_TRUE(dlg->WasUnchanged());
    QTest::mouseClick(&dlg->GetSaveButton(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(CExtendedRosterMgr::GetInstance()->GetPendingRequestCount(), 0u);
}

TEST(PhoneEntriesCompare, TheSameEntryNeedsEveryNumberWithItsKindAndDefault)
{
    InitContactModel();
    const auto entry = [](std::u16string name, int id, std::initializer_list<CObjPtr<CGUIUser::CUserExtraData>> items) {
        CObjPtr<CGUIUser> c = CGUIUser::Create(false, true, name, id, u"g1");
        for (const auto& i : items)
            c->m_ExtraData.Add(i);
        return c;
    };
    const CObjPtr<CGUIUser> base =
        entry(u"Ann", 1, {Item(PHONE_HOME, u"+441", true), Item(PHONE_MOBILE, u"+442", false)});
    struct Case {
        const char* what;
        CObjPtr<CGUIUser> other;
        bool same;
    };
    const Case cases[] = {
        {"the same entries in another order",
         entry(u"Ann", 1, {Item(PHONE_MOBILE, u"+442", false), Item(PHONE_HOME, u"+441", true)}), true},
        {"another name", entry(u"Anne", 1, {Item(PHONE_HOME, u"+441", true), Item(PHONE_MOBILE, u"+442", false)}),
         false},
        {"another default", entry(u"Ann", 1, {Item(PHONE_HOME, u"+441", false), Item(PHONE_MOBILE, u"+442", true)}),
         false},
        {"a number more",
         entry(u"Ann", 1,
               {Item(PHONE_HOME, u"+441", true), Item(PHONE_MOBILE, u"+442", false), Item(PHONE_OTHER, u"a@b.c", false)}),
         false},
        {"a number of another kind",
         entry(u"Ann", 1, {Item(PHONE_HOME, u"+441", true), Item(PHONE_OFFICE, u"+442", false)}), false},
        {"another id", entry(u"Ann", 2, {Item(PHONE_HOME, u"+441", true), Item(PHONE_MOBILE, u"+442", false)}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CEditPhoneItemDlg::IsSameEntry(base.Get(), c.other.Get()), c.same) << c.what;
}

} // namespace edit_phone_item_dlg_tests
