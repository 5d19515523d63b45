#include "guiutils/Credits.h"
#include "model/AppHelpers.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/win/Nls.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/tests/LogTestSupport.h"
#include "testing/EnvGuard.h"
#include "testing/RunTool.h"
#include "testing/ScriptedCallMgr.h"
#include "testing/XmlReply.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <sstream>
#include <string>

namespace credits_tests {

namespace {

// A credit reply from guiutils/tests/data/credits, read through the network library's XML reader.
ComPtr<NETUtils::IXmlNamedNode> Reply(const std::string& name)
{
    std::ifstream in(std::string(VELMO_SOURCE_DIR) + "/guiutils/tests/data/credits/" + name);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return testsupport::ParseReply(text.str());
}

class CreditsTest : public model_tests::HomeFixture {
protected:
    void TearDown() override
    {
        LogShutdown();
        HomeFixture::TearDown();
        SysUtilsUninitialize();
    }
    velmo_test::ScriptedCallMgr calls;
    CCredits credits;
};

} // namespace

TEST_F(CreditsTest, AllAttributesAreReadLoggedAndTheBalanceGoesToTheCallManager)
{
    ASSERT_TRUE(log_tests::StartTestLog());
    ASSERT_TRUE(credits.UpdateCredits(Reply("all.xml").Get()));
    EXPECT_FLOAT_EQ(credits.GetAmount(), 12.5f);
    EXPECT_TRUE(credits.IsBuyCredit());
    EXPECT_EQ(credits.GetDestinations(), u"US, UK & DE");
    EXPECT_TRUE(credits.IsAutoRecharge());
    EXPECT_FLOAT_EQ(credits.GetMinCreditBalance(), 2.5f);
    EXPECT_EQ(credits.GetBuyCreditsUrl(), u"https://shop.example/buy?x=1&y=2") << "stored as sent";
    ASSERT_EQ(calls.creditsSet.size(), 1u);
    EXPECT_FLOAT_EQ(calls.creditsSet[0].first, 30.25f);
    EXPECT_FLOAT_EQ(calls.creditsSet[0].second, 12.5f);

    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    std::vector<std::u16string> lines;
    for (const log_tests::LogRecord& r : log.records)
        if (r.tag == LogTag("guts") && r.level == static_cast<uint32_t>(LOG_INFO))
            lines.push_back(r.text);
    const std::u16string head = u"CCredits::UpdateCredits()  - reading attr : ";
    EXPECT_EQ(lines, (std::vector<std::u16string>{
                         head + u"\"amount\", val : 12.5", head + u"\"totalbalance\", val : 30.25",
                         head + u"\"buycredit\", val : 1", head + u"\"destinations\", val : US, UK & DE",
                         head + u"\"autorecharge\", val : 1", head + u"\"mincreditbalance\", val : 2.5",
                         head + u"\"urlbuycredits\", val : https://shop.example/buy?x=1&y=2"}));
}

TEST_F(CreditsTest, NoCreditElementChangesNothing)
{
    ASSERT_TRUE(credits.UpdateCredits(Reply("all.xml").Get()));
    calls.creditsSet.clear();
    ASSERT_TRUE(log_tests::StartTestLog());
    EXPECT_FALSE(credits.UpdateCredits(Reply("nocredit.xml").Get())) << "a text or another element named alike is no credit";
    EXPECT_FALSE(credits.UpdateCredits(nullptr));
    EXPECT_FLOAT_EQ(credits.GetAmount(), 12.5f);
    EXPECT_TRUE(credits.IsBuyCredit());
    EXPECT_EQ(credits.GetBuyCreditsUrl(), u"https://shop.example/buy?x=1&y=2");
    EXPECT_TRUE(calls.creditsSet.empty());
    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_FALSE(log.records.empty());
    EXPECT_EQ(log.records[0].text, u"CCredits::UpdateCredits() - didn't find tag <credit>");
    EXPECT_EQ(log.records[0].level, static_cast<uint32_t>(LOG_ERROR));
}

TEST_F(CreditsTest, OnlyOneBuysCreditAndAnEmptyAutoRechargeKeepsTheFlag)
{
    ASSERT_TRUE(credits.UpdateCredits(Reply("all.xml").Get()));
    ASSERT_TRUE(credits.UpdateCredits(Reply("buycredit-true.xml").Get()));
    EXPECT_FALSE(credits.IsBuyCredit()) << "\"true\" is not \"1\"";
    EXPECT_TRUE(credits.IsAutoRecharge()) << "an empty text keeps it";
    EXPECT_EQ(credits.GetBuyCreditsUrl(), u"");
    ASSERT_TRUE(credits.UpdateCredits(Reply("autorecharge-off.xml").Get()));
    EXPECT_FALSE(credits.IsAutoRecharge());
    // Without a call manager the balance goes nowhere.
    SetCallMgr(nullptr);
    EXPECT_TRUE(credits.UpdateCredits(Reply("all.xml").Get()));
    SetCallMgr(&calls);
    EXPECT_EQ(CCredits::GetDefaultBuyCreditsUrl(), BuildPartnerLinkUrl(3));
}

TEST_F(CreditsTest, NumbersKeepTheirPointUnderAGermanLocale)
{
    // A German run-time locale, numbers included, made with localedef in a private LOCPATH.
    const std::string locales = m_dir + "/locales";
    model_tests::fs::create_directories(locales);
    const auto made = testsupport::RunTool({"localedef", "-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"});
    ASSERT_TRUE(made.status == 0 || made.status == 1) << made.err; // 1: warnings only
    m_env.Set("LOCPATH", locales);
    const std::string saved = win::GetCrtLocale();
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");

    ASSERT_TRUE(credits.UpdateCredits(Reply("amounts.xml").Get()));
    EXPECT_FLOAT_EQ(credits.GetAmount(), 1.0f) << "\"1,5\" reads as far as the comma";
    ASSERT_EQ(calls.creditsSet.size(), 1u);
    EXPECT_FLOAT_EQ(calls.creditsSet[0].first, 1.5f);
    EXPECT_FLOAT_EQ(credits.GetMinCreditBalance(), 0.0f) << "not a number";
    struct Case {
        const char16_t* text;
        float value;
    } cases[] = {{u"1.5", 1.5f},   {u" \t-2.25", -2.25f}, {u"+3", 3.0f},  {u"7abc", 7.0f}, {u".5", 0.5f},
                 {u"1e3", 1000.0f}, {u"", 0.0f},          {u"abc", 0.0f}, {u"nan", 0.0f}, {u"inf", 0.0f},
                 {u"1e99", 0.0f},   {u"\u0661", 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CCredits::ReadNumber(c.text), c.value) << win::Utf16ToUtf8(c.text);
    win::SetCrtLocale(saved);
}

} // namespace credits_tests
