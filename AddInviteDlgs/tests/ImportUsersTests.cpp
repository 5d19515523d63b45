#include "AddInviteDlgs/ImportUsers.h"
#include "netutils/NetUtils.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

namespace {

class ImportUsersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        NetUtilsInitialize();
    }
    void TearDown() override
    {
        NetUtilsUninitialize();
        SysUtilsUninitialize();
    }
};

} // namespace

TEST_F(ImportUsersTest, ListAppendsAtTheTailAndEmpties)
{
    ImportUsersContactList list;
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);
    ImportUsersContact* a = list.Append();
    EXPECT_EQ(list.GetHead(), a);
    EXPECT_EQ(list.GetTail(), a);
    EXPECT_FALSE(a->absent);
    EXPECT_FALSE(a->uid.absent || a->email.absent || a->emaillang.absent || a->owner_email.absent || a->type.absent);
    EXPECT_TRUE(a->uid.value.empty());
    ImportUsersContact* b = list.Append();
    ImportUsersContact* c = list.Append();
    EXPECT_EQ(list.GetHead(), a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(list.GetTail(), c);
    list.RemoveAll();
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);
    list.Append()->uid = u"kept until the list goes"; // freed by the destructor
}

// The request written by the SOAP writer, its inner document taken out and queried with xmllint.
TEST_F(ImportUsersTest, RequestSkipsAbsentEntriesAndFieldsInAttributeOrder)
{
    ImportUsersContactList list;
    ImportUsersContact* first = list.Append();
    first->type = u"1";
    first->owner_email = u"me@example.org";
    first->emaillang = u"de";
    first->email = u"unused@example.org";
    first->email.absent = true;
    first->uid = u"bob & co";
    ImportUsersContact* skipped = list.Append();
    skipped->uid = u"skipped";
    skipped->absent = true;
    list.Append(); // every field present and empty
    ImportUsersContact* last = list.Append();
    for (SOAPUtils::COptStr* f : {&last->uid, &last->email, &last->emaillang, &last->owner_email, &last->type})
        f->absent = true;
    last->email = u"carol@example.org";

    SOAPUtils::Search::CInput_ImportUsersSendEmail request;
    request.anonymous = 1;
    FillImportUsersRequest(list, request);
    testsupport::TempFolder dir("velmo-invite");
    dir.WriteFile("envelope.xml", soap_tests::BodyOf(request));
    const testsupport::ToolRun inner = testsupport::RunShell(
        "xmllint --xpath \"string(//*[local-name()='p1'])\" envelope.xml > inner.xml", {}, dir.Path());
    ASSERT_EQ(inner.status, 0) << inner.err;
    auto xpath = [&](const std::string& expression) {
        const testsupport::ToolRun run = testsupport::RunTool({"xmllint", "--xpath", expression, "inner.xml"}, {}, dir.Path());
        EXPECT_EQ(run.status, 0) << expression << ": " << run.err;
        // xmllint prints one attribute a line, each after a space.
        std::string out;
        for (char ch : run.out)
            if (ch != '\n')
                out.push_back(ch);
        return out;
    };
    EXPECT_EQ(xpath("count(/iq/contact)"), "3");
    EXPECT_EQ(xpath("/iq/contact[1]/@*"), " uid=\"bob &amp; co\" emaillang=\"de\" owner_email=\"me@example.org\" type=\"1\"");
    EXPECT_EQ(xpath("/iq/contact[2]/@*"), " uid=\"\" email=\"\" emaillang=\"\" owner_email=\"\" type=\"\"");
    EXPECT_EQ(xpath("/iq/contact[3]/@*"), " email=\"carol@example.org\"");
    EXPECT_EQ(xpath("count(//contact[@uid='skipped'])"), "0");
}
