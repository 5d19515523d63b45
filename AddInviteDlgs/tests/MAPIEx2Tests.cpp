// The Outlook address-book reader against a scripted MAPI library registered as "MAPI32.DLL": what
// it collects from containers of every kind, its flags, its stop checks, and that every buffer and
// interface MAPI handed out comes back once on every path (the library counts them; ASan watches).
#include "AddInviteDlgs/MAPIEx2.h"

#include "AddInviteDlgs/tests/ScriptedMapi.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/threads/Sync.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/tests/LogTestSupport.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace mapi_test;

using velmo_test::N;

class MAPIEx2Test : public model_tests::HomeFixture {
protected:
    void TearDown() override
    {
        LogShutdown();
        HomeFixture::TearDown();
        SysUtilsUninitialize();
    }
    // The collection as "e-mail=name" in its order.
    static std::vector<std::string> Read(const CImportContactUsers& users)
    {
        std::vector<std::string> out;
        for (const auto& [email, user] : users.Entries())
            out.push_back(N(email) + "=" + N(user->m_sDisplayName));
        return out;
    }
    // Nothing of the library is still out.
    static void ExpectAllReturned(const Library& lib)
    {
        EXPECT_TRUE(lib.buffers.empty()) << lib.buffers.size() << " buffers not freed";
        EXPECT_EQ(lib.doubleFrees, 0);
        EXPECT_EQ(lib.liveObjects, 0) << "interfaces not released";
    }
};

mapi_test::Container With(std::string id, std::vector<Row> rows)
{
    mapi_test::Container c;
    c.entryId = std::move(id);
    c.rows = std::move(rows);
    return c;
}

} // namespace

// Without the library, or with one export missing, nothing loads: false at once, no log-on, and the
// hub's probe answers "class not registered". The library's loads are all given back.
TEST_F(MAPIEx2Test, WithoutMapiNothingIsReadAndTheProbeSaysNotRegistered)
{
    CObjPtr<CImportContactUsers> users(new CImportContactUsers);
    {
        CMAPIEx2 reader(nullptr);
        EXPECT_FALSE(reader.IsLoaded());
        EXPECT_FALSE(reader.GetRecipients(users.Get()));
    }
    EXPECT_EQ(CMAPIEx2::CanRead(), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CMAPIEx2::MAPILogonEx(0, nullptr, nullptr, 0, nullptr), E_FAIL) << "the wrapper's failure value";
    EXPECT_EQ(CMAPIEx2::MAPIFreeBuffer(nullptr), 0xFFFFFFFFu);

    for (const char* gone : {"FreeProws@4", "LpValFindProp@12", "MAPIUninitialize"}) {
        SCOPED_TRACE(gone);
        Library lib;
        lib.containers = {With("c", {MailUser(u"Ann", u"ann@x.org")})};
        lib.missing = {gone};
        lib.Register();
        {
            CMAPIEx2 reader(nullptr);
            EXPECT_FALSE(reader.IsLoaded());
            EXPECT_FALSE(reader.GetRecipients(users.Get()));
            EXPECT_EQ(win::NamedModuleLoadCount(u"MAPI32.DLL"), 1) << "kept loaded until the reader goes";
        }
        EXPECT_EQ(win::NamedModuleLoadCount(u"mapi32.dll"), 0);
        EXPECT_EQ(lib.logons + lib.initializes, 0);
        EXPECT_EQ(CMAPIEx2::CanRead(), REGDB_E_CLASSNOTREG);
    }
    EXPECT_EQ(users->GetCount(), 0u);

    Library whole;
    EXPECT_EQ(CMAPIEx2::CanRead(), S_OK);
    EXPECT_EQ(whole.initializes, 1);
    EXPECT_EQ(whole.uninitializes, 1);
}

// What a walk collects, one address book a case; the walk always reaches the end of the search path.
TEST_F(MAPIEx2Test, TheWalkCollectsEveryMailUserWithAnSmtpAddress)
{
    mapi_test::Container noId = With("", {});
    mapi_test::Container closed = With("closed", {MailUser(u"Hidden", u"hidden@x.org")});
    closed.opens = false;
    mapi_test::Container noTable = With("notable", {MailUser(u"Hidden", u"hidden@x.org")});
    noTable.hasTable = false;
    mapi_test::Container short1 = With("short", {MailUser(u"One", u"one@x.org"), MailUser(u"Two", u"two@x.org")});
    short1.promised = 5;
    short1.batch = 1;
    Row listRow{Number(PR_DISPLAY_TYPE, DT_DISTLIST), Text(PR_DISPLAY_NAME_W, u"Team")};
    Row privateList{Number(PR_DISPLAY_TYPE, DT_PRIVATE_DISTLIST), Text(PR_DISPLAY_NAME_W, u"Mine")};
    Row forum{Number(PR_DISPLAY_TYPE, 2), Text(PR_EMAIL_ADDRESS_W, u"forum@x.org"), Text(PR_DISPLAY_NAME_W, u"Forum")};
    Row noType{Text(PR_EMAIL_ADDRESS_W, u"typeless@x.org"), Text(PR_DISPLAY_NAME_W, u"Typeless")};
    Row eightBit{Number(PR_DISPLAY_TYPE, DT_MAILUSER), Text8(PR_ADDRTYPE_W, "smtp"),
                 Text8(PR_EMAIL_ADDRESS_W, "zoe@x.org"), Text8(PR_DISPLAY_NAME_W, "Zo\xC3\xAB")};
    const struct {
        const char* what;
        std::vector<mapi_test::Container> book;
        std::vector<std::string> users;
    } cases[] = {
        {"an empty search path", {}, {}},
        {"the same address twice: the last read, at the end",
         {With("c", {MailUser(u"First", u"a@x.org"), MailUser(u"Bob", u"b@x.org"), MailUser(u"Second", u"a@x.org")})},
         {"b@x.org=Bob", "a@x.org=Second"}},
        {"addresses that differ only in case are two",
         {With("c", {MailUser(u"Low", u"ann@x.org"), MailUser(u"High", u"Ann@x.org")})},
         {"ann@x.org=Low", "Ann@x.org=High"}},
        {"Exchange, fax and an empty address are not stored; no type is taken as SMTP",
         {With("c", {MailUser(u"Boss", u"/o=corp/cn=boss", u"EX"), MailUser(u"Fax", u"+4930", u"FAX"),
                     MailUser(u"Empty", u""), MailUser(u"Typeless", u"typeless@x.org", u""), eightBit})},
         {"typeless@x.org=Typeless", "zoe@x.org=Zo\xC3\xAB"}},
        {"lists and other display types are passed by",
         {With("c", {listRow, MailUser(u"Ann", u"ann@x.org"), privateList, forum, noType})},
         {"ann@x.org=Ann"}},
        {"a mail user without a name ends its container, not the walk",
         {With("c1", {MailUser(u"Ann", u"ann@x.org"), MailUser(u"", u"nameless@x.org", u"SMTP", false),
                      MailUser(u"After", u"after@x.org")}),
          With("c2", {MailUser(u"Bob", u"bob@x.org")})},
         {"ann@x.org=Ann", "bob@x.org=Bob"}},
        {"containers that cannot be read are passed by",
         {noId, closed, noTable, With("ok", {MailUser(u"Ann", u"ann@x.org")})},
         {"ann@x.org=Ann"}},
        {"fewer rows than promised: reading ends at the empty batch",
         {short1, With("next", {MailUser(u"Ann", u"ann@x.org")})},
         {"one@x.org=One", "two@x.org=Two", "ann@x.org=Ann"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        lib.containers = c.book;
        CObjPtr<CImportContactUsers> users(new CImportContactUsers);
        {
            CMAPIEx2 reader(nullptr);
            ASSERT_TRUE(reader.IsInitialized());
            EXPECT_TRUE(reader.GetRecipients(users.Get()));
        }
        EXPECT_EQ(Read(*users), c.users);
        EXPECT_EQ(lib.lastLogonFlags, 0x80100060u);
        EXPECT_EQ(lib.lastBookFlags, AB_NO_DIALOG);
        EXPECT_EQ(lib.lastPathFlags, MAPI_UNICODE);
        EXPECT_EQ(lib.uninitializes, 1);
        ExpectAllReturned(lib);
    }
}

// The stop event: set before the walk, nothing logs on; set inside a container's QueryRows, the walk
// ends at the next row with everything given back. A failed log-on and no collection end it too.
TEST_F(MAPIEx2Test, TheStopEventAndFailuresEndTheWalkWithEverythingReleased)
{
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(stop, nullptr);
    CObjPtr<CImportContactUsers> users(new CImportContactUsers);
    {
        Library lib;
        lib.containers = {With("c", {MailUser(u"Ann", u"ann@x.org")})};
        SetEvent(stop);
        CMAPIEx2 reader(stop);
        EXPECT_FALSE(reader.GetRecipients(users.Get()));
        EXPECT_EQ(lib.logons, 0);
        ResetEvent(stop);
    }
    {
        Library lib;
        lib.containers = {With("c1", {MailUser(u"Ann", u"ann@x.org"), MailUser(u"Bob", u"bob@x.org")}),
                          With("c2", {MailUser(u"Cid", u"cid@x.org")})};
        lib.stopEvent = stop;
        lib.stopAtQuery = 1;
        {
            CMAPIEx2 reader(stop);
            EXPECT_FALSE(reader.GetRecipients(users.Get()));
        }
        EXPECT_EQ(users->GetCount(), 0u) << "stopped before the first row";
        EXPECT_EQ(lib.queries, 1);
        ExpectAllReturned(lib);
        ResetEvent(stop);
    }
    {
        Library lib;
        lib.logonFails = true;
        CMAPIEx2 reader(stop);
        EXPECT_FALSE(reader.GetRecipients(users.Get()));
        EXPECT_FALSE(reader.GetRecipients(nullptr));
        ExpectAllReturned(lib);
    }
    {
        Library lib;
        lib.initializeFails = true;
        {
            CMAPIEx2 reader(stop);
            EXPECT_FALSE(reader.IsInitialized());
            EXPECT_FALSE(reader.GetRecipients(users.Get()));
        }
        EXPECT_EQ(lib.logons, 0);
        EXPECT_EQ(lib.uninitializes, 0) << "no clean-up without the initialisation";
    }
    CloseHandle(stop);
}

// The log of one container with one mail user, line by line, under "addf" at level 1.
TEST_F(MAPIEx2Test, EveryStepIsLogged)
{
    ASSERT_TRUE(log_tests::StartTestLog());
    Library lib;
    lib.containers = {With("c", {MailUser(u"Ann", u"ann@x.org"), MailUser(u"Boss", u"x", u"EX")})};
    {
        CMAPIEx2 reader(nullptr);
        CObjPtr<CImportContactUsers> users(new CImportContactUsers);
        ASSERT_TRUE(reader.GetRecipients(users.Get()));
    }
    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    std::vector<std::string> lines;
    for (const log_tests::LogRecord& r : log.records)
        if (r.tag == LogTag("addf")) {
            EXPECT_EQ(r.level, static_cast<uint32_t>(LOG_INFO));
            lines.push_back(N(r.text));
        }
    const std::vector<std::string> expected{
        "CMAPIEx2::GetRecipients - TEST_EXIT [0]",
        "CMAPIEx2::HandleEntry()",
        "CMAPIEx2::HandleEntry() - open entry",
        "CMAPIEx2::HandleEntry() - get contents table",
        "CMAPIEx2::HandleEntry() - get row count",
        "CMAPIEx2::HandleEntry() - get rows count [2]",
        "CMAPIEx2::HandleEntry() - query rows",
        "CMAPIEx2::HandleEntry - TEST_EXIT [0]",
        "CMAPIEx2::HandleEntry() - find property PR_DISPLAY_TYPE",
        "CMAPIEx2::HandleEntry() - adding recipient",
        "CMAPIEx2::AddRecipient() - FindProperty PR_ADDRTYPE",
        "CMAPIEx2::AddRecipient() - FindProperty PR_EMAIL_ADDRESS since it is an SMTP",
        "CMAPIEx2::AddRecipient() - get email address [ann@x.org]",
        "CMAPIEx2::AddRecipient() - FindProperty PR_DISPLAY_NAME",
        "CMAPIEx2::AddRecipient() - get mail display name [Ann]",
        "CMAPIEx2::HandleEntry - TEST_EXIT [0]",
        "CMAPIEx2::HandleEntry() - find property PR_DISPLAY_TYPE",
        "CMAPIEx2::HandleEntry() - adding recipient",
        "CMAPIEx2::AddRecipient() - FindProperty PR_ADDRTYPE",
        "CMAPIEx2::AddRecipient() - it is an exchange - ignoring",
        "CMAPIEx2::AddRecipient() - FindProperty PR_DISPLAY_NAME",
        "CMAPIEx2::AddRecipient() - get mail display name [Boss]",
    };
    EXPECT_EQ(lines, expected);
}
