#include "model/GUIUser.h"
#include "model/GlobalParams.h"
#include "model/SignInReplyReaders.h"
#include "model/VelmoCookieClient.h"
#include "model/tests/ModelTestSupport.h"
#include "runtime/Log.h"
#include "runtime/tests/LogTestSupport.h"

#include <algorithm>

using namespace model_tests;

namespace {

// What the cookie parser and the sign-in reply readers write, read back from a real log file.
class ModelLog : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        ASSERT_TRUE(log_tests::StartTestLog());
    }
    void TearDown() override
    {
        LogShutdown();
        // The log writer's thread data goes with the runtime.
        SysUtilsUninitialize();
        HomeFixture::TearDown();
    }
    std::vector<log_tests::LogRecord> Records()
    {
        log_tests::DecodedLog log = log_tests::ReadCurrentLog();
        EXPECT_EQ(log.error, "");
        return log.records;
    }
    static const log_tests::LogRecord* Find(const std::vector<log_tests::LogRecord>& records, const std::u16string& text)
    {
        auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.text == text; });
        return it == records.end() ? nullptr : &*it;
    }
};

TEST_F(ModelLog, CookieFieldsAndMissingTagsAreLogged)
{
    {
        CGlobalParams* params = CGlobalParams::GetInstance();
        params->m_CookieClient.Parse(u"camp;friend;mail@example.org;room;");
        auto reply = ParseReply("<login><rooms parlor_enabled='1'/></login>");
        EXPECT_FALSE(ReadParamsTag(reply, *params));
        params->SetYouTubeCredentials(u"vid", u"pw-never-logged");
        params->m_YouTube.m_sLink = u"https://yt.example/up";
        params->GetYouTubeUploadUrl(false);
    }
    const auto records = Records();
    struct Expect {
        const char16_t* text;
        DWORD level;
    } expected[] = {
        {u"<<$$COOKIE$$>> - m_sCampaignID id : camp", LOG_INFO},
        {u"<<$$COOKIE$$>> - m_sFriendID id : friend", LOG_INFO},
        {u"<<$$COOKIE$$>> - m_sMail id : mail@example.org", LOG_INFO},
        {u"<<$$COOKIE$$>> - m_sRoomID id : room", LOG_INFO},
        {u"didn't find <WebRegID>", LOG_ERROR},
        {u"params tag not found", LOG_ERROR},
    };
    for (const Expect& e : expected) {
        const log_tests::LogRecord* r = Find(records, e.text);
        ASSERT_NE(r, nullptr) << win::Utf16ToUtf8(e.text);
        EXPECT_EQ(r->level, e.level);
        EXPECT_EQ(r->tag, LogTag("guts"));
    }
    EXPECT_EQ(Find(records, u"didn't find display name"), nullptr) << "parsing stopped at the web registration";
    for (const auto& r : records)
        EXPECT_EQ(r.text.find(u"pw-never-logged"), std::u16string::npos);
}

TEST_F(ModelLog, UnknownPhoneKindIsLoggedWithTheAddress)
{
    {
        CObjPtr<CGUIUser> bob(new CGUIUser);
        bob->SetJid(u"bob@velmo.com");
        EXPECT_EQ(bob->GetPhoneNumber(7), u"");
    }
    const auto records = Records();
    const log_tests::LogRecord* r = Find(records, u"User bob@velmo.com have unknown phone type: 7");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->level, static_cast<uint32_t>(LOG_WARNING));
    EXPECT_EQ(r->tag, LogTag("guts"));
    EXPECT_EQ(r->file, u"User");
}

} // namespace
