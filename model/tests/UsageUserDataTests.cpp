// The model's side of the usage statistics and the billing tracker: the signed-in user's folder and
// bookkeeping values, as the contact model registers them.
#include "ModelTestSupport.h"

#include "model/GUIUsers.h"
#include "services/UsageUserData.h"

namespace {

using namespace model_tests;

class UsageUserData : public HomeFixture {};

TEST_F(UsageUserData, TheSignedInUsersFolderAndValuesAreWhatTheServicesSee)
{
    InitContactModel();
    IUsageUserData* data = GetUsageUserData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->GetCurrentUserFolder().empty()); // nobody signed in

    CObjPtr<CGUIUser> me = GetSignedInUser();
    me->SetJid(u"alice@velmo.com");
    const std::u16string folder = data->GetCurrentUserFolder();
    EXPECT_TRUE(folder.ends_with(u"/Velmo Details/Users/" + GetSignedInUserNameOfModel())) << win::Utf16ToUtf8(folder);

    data->SetStatisticsSent(1);
    data->SetInProcess(1500, 0.25f);
    EXPECT_EQ(me->m_dwStatsSent, 1u);
    EXPECT_EQ(me->m_dwCallTimeMs, 1500u);
    EXPECT_EQ(me->m_fCallCharge, 0.25f);
    DWORD ms = 0;
    float money = 0;
    data->GetInProcess(ms, money);
    EXPECT_EQ(ms, 1500u);
    EXPECT_EQ(money, 0.25f);
    EXPECT_GE(data->IsSameUserId(u"alice@velmo.com/home", u"alice@velmo.com"), 0);
    EXPECT_LT(data->IsSameUserId(u"alice@velmo.com", u"bob@velmo.com"), 0);

    data->SetStatisticsSent(0);
    data->SetInProcess(0, 0);
    me->SetJid(u"");
}

} // namespace
