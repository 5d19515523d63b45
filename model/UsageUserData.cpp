// The model's side of the usage statistics and the billing tracker: the signed-in user's folder and
// user-data values.
#include "model/AppHelpers.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "services/UsageUserData.h"

namespace {

class CModelUsageData final : public IUsageUserData {
public:
    std::u16string GetCurrentUserFolder() override
    {
        if (GetSignedInUserNameOfModel().empty())
            return {};
        return ::GetCurrentUserFolder();
    }
    std::u16string GetMacAddressText() override { return ::GetMacAddressText(); }
    DWORD GetStatisticsSent() override { return GetSignedInUser()->m_dwStatsSent; }
    void SetStatisticsSent(DWORD value) override { GetSignedInUser()->m_dwStatsSent = value; }
    void GetInProcess(DWORD& ms, float& money) override
    {
        CObjPtr<CGUIUser> me = GetSignedInUser();
        ms = me->m_dwCallTimeMs;
        money = me->m_fCallCharge;
    }
    void SetInProcess(DWORD ms, float money) override
    {
        CObjPtr<CGUIUser> me = GetSignedInUser();
        me->m_dwCallTimeMs = ms;
        me->m_fCallCharge = money;
    }
    int IsSameUserId(std::u16string_view a, std::u16string_view b) override { return ::IsSameUserId(a, b); }
    std::u16string Translate(std::u16string_view text) override { return i18n::MsgCatalog::GetText(text); }
};

CModelUsageData g_usageData;

} // namespace

void RegisterUsageUserData() { SetUsageUserData(&g_usageData); }
