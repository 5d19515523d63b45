#include "AddInviteDlgs/MAPIHelper.h"
#include "model/tests/ModelTestSupport.h"
#include "runtime/Log.h"
#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A session that counts what it is asked, and may fail its log-off.
struct ScriptedSession final : IMAPISession {
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT OpenAddressBook(ULONG_PTR, const IID*, ULONG, IAddrBook**) override { return E_NOTIMPL; }
    HRESULT Logoff(ULONG_PTR ui, ULONG flags, ULONG reserved) override
    {
        ++logoffs;
        args = ui | flags | reserved;
        if (fail)
            throw std::runtime_error("session gone");
        return S_OK;
    }
    ULONG refs = 1;
    int logoffs = 0;
    uintptr_t args = 99;
    bool fail = false;
};

class MAPIHelperTest : public model_tests::HomeFixture {
protected:
    void TearDown() override
    {
        LogShutdown();
        HomeFixture::TearDown();
        SysUtilsUninitialize();
    }
};

} // namespace

TEST_F(MAPIHelperTest, AnEmptyHolderDoesNothing)
{
    CMAPIHelper helper;
    EXPECT_FALSE(helper.HasSession());
    helper.Logoff();
    EXPECT_FALSE(helper.IsLoggedOn());
}

TEST_F(MAPIHelperTest, LogoffLogsOffOnceAndReleasesTheSession)
{
    ScriptedSession session;
    {
        CMAPIHelper helper;
        helper.Attach(&session, true);
        EXPECT_EQ(session.refs, 2u);
        helper.Logoff();
        EXPECT_EQ(session.logoffs, 1);
        EXPECT_EQ(session.args, 0u);
        EXPECT_EQ(session.refs, 1u);
        EXPECT_FALSE(helper.HasSession());
        helper.Logoff();
        EXPECT_EQ(session.logoffs, 1);
        helper.Attach(&session, false);
    }
    EXPECT_EQ(session.logoffs, 1) << "not logged on: only released";
    EXPECT_EQ(session.refs, 1u);
}

TEST_F(MAPIHelperTest, AFailedLogoffIsLoggedAndTheSessionStillGoes)
{
    ASSERT_TRUE(log_tests::StartTestLog());
    ScriptedSession session;
    session.fail = true;
    {
        CMAPIHelper helper;
        helper.Attach(&session, true);
    }
    EXPECT_EQ(session.logoffs, 1);
    EXPECT_EQ(session.refs, 1u);
    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].text, u"CMAPIHelper::Logoff()");
    EXPECT_EQ(log.records[0].tag, LogTag("guts"));
    EXPECT_EQ(log.records[0].level, static_cast<uint32_t>(LOG_ERROR));
}
