#include "rosterui/DialPhoneNumber.h"

#include "model/ExtendedRosterMgr.h"
#include "model/ExtendedRosterTasks.h"
#include "model/GUIUsers.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/HeadlessLoop.h"
#include "runtime/ThreadCtx.h"
#include "services/GuiTaskQueue.h"
#include "testing/ScriptedHosts.h"
#include "rosterui/tests/StoreTestSupport.h"

#include <stdexcept>

namespace dial_phone_number_tests {

using namespace model_tests;
using velmo_test::ScopedMainDlgHost;

namespace {


// The main window scripted, and the process's extended-roster store on a database of the test's own.
class Dialing : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        store.Open(m_dir);
    }
    void TearDown() override
    {
        store.Close();
        HomeFixture::TearDown();
    }
    void Drain() { store.Drain(); }
    std::string Rows() { return store.Rows(); }
    static CObjPtr<CGUIUser> Contact(std::u16string_view jid, std::u16string_view shown)
    {
        int created = 0;
        CObjPtr<CGUIUser> user = GetOrCreateUser(jid, created, true);
        user->SetDisplayName(shown);
        return user;
    }

    win::ui::HeadlessLoop m_loop;
    GuiTaskQueue m_queue{m_loop};
    ScopedMainDlgHost host;
    storetest::TestStore store;
};

TEST_F(Dialing, EachKindOfTargetTakesItsCallAndLeavesItsRecord)
{
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob Jones");
    CObjPtr<CGUIUser> entry = CGUIUser::Create(false, true, u"  Ann Book  ", 12, u"");
    ASSERT_TRUE(entry->IsPhoneBookUser());
    CObjPtr<CGUIUser> social = Contact(u"12345@chat.facebook.com", u"Sam Social");

    EXPECT_NE(DialPhoneNumber(u"+4420123", PHONE_OFFICE, bob, u"ignored", nullptr, false), 0);
    EXPECT_NE(DialPhoneNumber(u"+4420124", PHONE_HOME, entry, u"ignored", nullptr, false), 0);
    EXPECT_NE(DialPhoneNumber(u"+4420125", PHONE_MOBILE, nullptr, u"Typed Name", nullptr, true), 0);
    EXPECT_NE(DialPhoneNumber(u"+4420126", PHONE_OTHER, social, u"ignored", nullptr, false), 0);

    ASSERT_EQ(host.dialToNumber.size(), 2u);
    EXPECT_EQ(host.dialToNumber[0].contact, bob.Get());
    EXPECT_EQ(host.dialToNumber[0].number, u"+4420123");
    EXPECT_EQ(host.dialToNumber[0].kind, PHONE_OFFICE);
    EXPECT_TRUE(host.dialToNumber[0].askToJoin) << "a contact's call always offers to join";
    EXPECT_EQ(host.dialToNumber[1].contact, social.Get());
    ASSERT_EQ(host.callPhoneNumber.size(), 2u);
    EXPECT_EQ(host.callPhoneNumber[0].name, u"Ann Book");
    EXPECT_FALSE(host.callPhoneNumber[0].askToJoin);
    EXPECT_EQ(host.callPhoneNumber[1].name, u"Typed Name");
    EXPECT_TRUE(host.callPhoneNumber[1].askToJoin);
    EXPECT_TRUE(host.messageBoxParents.empty()) << "no owner window: the parent is not touched";

    EXPECT_EQ(Rows(), "bob||+4420123|2\n"
                      "|Ann Book|+4420124|1\n"
                      "|Typed Name|+4420125|0\n"
                      "|" + win::Utf16ToUtf8(social->GetGuiName()) + "|+4420126|3\n");
}

TEST_F(Dialing, RefusedOrImpossibleCallsRecordNothing)
{
    host.dialAnswer = 0;
    EXPECT_EQ(DialPhoneNumber(u"+4420123", PHONE_MOBILE, nullptr, u"Ann", nullptr, true), 0);
    ASSERT_EQ(host.callPhoneNumber.size(), 1u);
    host.dialAnswer = 1;
    EXPECT_EQ(DialPhoneNumber(u"", PHONE_MOBILE, nullptr, u"Ann", nullptr, true), 0);
    host.dlg = nullptr;
    EXPECT_EQ(DialPhoneNumber(u"+4420123", PHONE_MOBILE, nullptr, u"Ann", nullptr, true), 0);
    EXPECT_EQ(host.callPhoneNumber.size(), 1u) << "nothing placed without a number or main window";
    EXPECT_EQ(Rows(), "");
}

TEST_F(Dialing, TheOwnerParentsTheBoxesForTheDialOnlyEvenWhenItThrows)
{
    HWND owner = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    EXPECT_NE(DialPhoneNumber(u"+4420123", PHONE_MOBILE, nullptr, u"Ann", owner, true), 0);
    ASSERT_EQ(host.callPhoneNumber.size(), 1u);
    EXPECT_EQ(host.callPhoneNumber[0].messageBoxParent, owner);
    EXPECT_EQ(host.messageBoxParent, nullptr);

    host.onDial = [] { throw std::runtime_error("refused"); };
    EXPECT_THROW(DialPhoneNumber(u"+4420124", PHONE_MOBILE, nullptr, u"Ann", owner, true), std::runtime_error);
    EXPECT_EQ(host.messageBoxParent, nullptr) << "restored on the way out of an exception";
    host.onDial = nullptr;

    win::DestroyWindowId(owner);
    host.messageBoxParents.clear();
    EXPECT_NE(DialPhoneNumber(u"+4420125", PHONE_MOBILE, nullptr, u"Ann", owner, true), 0);
    EXPECT_TRUE(host.messageBoxParents.empty()) << "a window that is gone is not made the parent";
    EXPECT_EQ(Rows(), "|Ann|+4420123|0\n|Ann|+4420125|0\n");
}

} // namespace

} // namespace dial_phone_number_tests
