// The call window's link table: help topics and portal pages reach a stand-in "xdg-open" first on PATH
// (it writes the address it is given into a pipe), the add-to-call panel opens on its page, and the
// links without an action open nothing.
#include "vcalldlg/tests/VCallDlgFixture.h"

#include "guidlgs/HelpTopics.h"
#include "platform/win/Text.h"
#include "rosterui/AddContactsDlg.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"
#include "testing/DialerPageDoubles.h"
#include "testing/OpenerPipe.h"
#include "vcall/RecordingMgr.h"

#include <memory>

#include <sys/stat.h>

using namespace vcalldlg_test;

namespace {

class LinksTest : public CallEventsTest {
protected:
    LinksTest() { virtualTimers = true; }
    void SetUp() override
    {
        CallEventsTest::SetUp();
        const std::string bin = dir.Path() + "/bin";
        ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
        opened = std::make_unique<testsupport::OpenerPipe>(dir.Path() + "/opened");
        opened->WriteOpener(bin);
        env.Set("PATH", bin + ":" + std::getenv("PATH"));
    }
    void TearDown() override
    {
        opened.reset();
        CallEventsTest::TearDown();
    }
    // What the next start of the opener wrote (empty when none came within the wait limit).
    std::string Opened() { return opened->Next(); }
    // The link's click as the toolbar reports it.
    void Click(UINT link)
    {
        dlg->PostMessage(WM_CALLUI_ITEM_EVENT, link, 0);
        QCoreApplication::processEvents();
    }
    // The topic's address as the browser gets it.
    static std::string Topic(int topic) { return win::Utf16ToUtf8(GetHelpTopicUrl(topic)) + "\n"; }

    std::unique_ptr<testsupport::OpenerPipe> opened;
    velmo_test::ScopedDialerPageMakers pages;
};

} // namespace

// Every link id that opens a page opens its own; the quality link picks the page by the meter's bars;
// the ids without an action open nothing, so the next opening is the following link's.
TEST_F(LinksTest, EachLinkOpensItsPage)
{
    const std::string quality = "http://www.velmo.com/Help/Video%20Quality.aspx\n";
    const std::string highResolution = "http://www.velmo.com/How-To-Velmo/High%20Resolution%20Video.aspx\n";
    struct Row {
        UINT link;
        int score; // the quality score while the link is clicked
        std::string opened;
    };
    const Row rows[] = {
        {0, 50, Topic(80)},        {1, 50, Topic(12)},          {2, 50, Topic(78)},
        {3, 50, Topic(32)},        {4, 50, Topic(30)},          {5, 34, Topic(34)}, // 2 bars
        {5, 50, quality},          {5, -1, Topic(34)},          {5, 0, Topic(34)},  // 0 bars count as 1
        {6, 50, Topic(48)},        {9, 50, highResolution},     {10, 50, highResolution},
        {14, 50, Topic(83)},       {15, 50, Topic(82)},
    };
    for (const Row& row : rows) {
        dlg->quality = row.score;
        Click(row.link);
        EXPECT_EQ(Opened(), row.opened) << "link " << row.link << ", score " << row.score;
    }
    for (UINT link : {7u, 8u, 17u, 40u})
        Click(link);
    Click(6);
    EXPECT_EQ(Opened(), Topic(48)) << "the links without an action opened nothing";
}

// Portal pages go to the configured portal, its port written when it is not 80; a help site of
// another scheme than http or https opens nothing.
TEST_F(LinksTest, PortalPagesFollowTheSettingsAndOtherSchemesAreRefused)
{
    CSettingsReg::CConn conn;
    conn.Reset();
    conn.Load();
    conn.WebPortal = CWebEndpoint{u"portal.test", 8080};
    ASSERT_TRUE(conn.Save());
    dlg->quality = 80;
    Click(5);
    EXPECT_EQ(Opened(), "http://portal.test:8080/Help/Video%20Quality.aspx\n");

    CRegSettings reg;
    ASSERT_TRUE(reg.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
    ASSERT_TRUE(reg.WriteString(kHelpAddressValue, u"file:///etc"));
    Click(0);
    Click(9);
    EXPECT_EQ(Opened(), "http://portal.test:8080/How-To-Velmo/High%20Resolution%20Video.aspx\n");
}

// The add-to-call links open the panel on the call-me-link or the contacts page, one at a time (as the
// other pages do), and the recording link switches the recording.
TEST_F(LinksTest, AddToCallLinksOpenThePanelOnTheirPageAndTheRecordingLinkSwitches)
{
    for (const auto& [link, page] : {std::pair{11u, 4}, {12u, 1}, {16u, 1}}) {
        Click(link);
        auto* panel = dynamic_cast<CAddContactsDlg*>(dlg->GetAddToCallPanel());
        ASSERT_NE(panel, nullptr) << "link " << link;
        EXPECT_EQ(panel->m_nPages, page);
        EXPECT_EQ(panel->m_nMode, CAddContactsDlg::MODE_CALL);
        EXPECT_TRUE(panel->isVisible());
    }
    // The telephone page; the given-users page takes the users it is given.
    dlg->ShowAddToCallPanel(CAddContactsDlg::PAGE_PHONE, nullptr, u"");
    auto* phone = dynamic_cast<CAddContactsDlg*>(dlg->GetAddToCallPanel());
    ASSERT_NE(phone, nullptr);
    EXPECT_NE(phone->m_phonePage, nullptr);
    CObjPtr<CGUIUsers> given(new CGUIUsers);
    dlg->ShowAddToCallPanel(8, given.Get(), u"");
    auto* users = dynamic_cast<CAddContactsDlg*>(dlg->GetAddToCallPanel());
    ASSERT_NE(users, nullptr);
    EXPECT_EQ(users->m_spExisting.Get(), given.Get());
    QCoreApplication::processEvents();
    const bool recording = dlg->GetRecordingMgr()->IsRecording();
    Click(13);
    EXPECT_NE(dlg->GetRecordingMgr()->IsRecording(), recording);
    Click(13);
    EXPECT_EQ(dlg->GetRecordingMgr()->IsRecording(), recording);
}

// The broadcast link the service gave opens the add-to-call panel on its link page with the link, and
// the ribbon shows the broadcast running; a second link replaces the panel.
TEST_F(LinksTest, TheBroadcastLinkOpensItsPanelPageAndMarksTheBroadcast)
{
    ASSERT_NE(dlg->GetRibbon(), nullptr);
    ASSERT_FALSE(dlg->GetRibbon()->IsBroadcasting());
    dlg->OnBroadcastLink(u"https://b.test/live?x=1");
    auto* panel = dynamic_cast<CAddContactsDlg*>(dlg->GetAddToCallPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->m_nPages, CAddContactsDlg::PAGE_BROADCAST_LINK);
    EXPECT_EQ(panel->m_strLinkText, u"https://b.test/live?x=1");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(dlg->GetRibbon()->IsBroadcasting());
    dlg->OnBroadcastLink(u"https://b.test/live?x=2");
    auto* again = dynamic_cast<CAddContactsDlg*>(dlg->GetAddToCallPanel());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->m_strLinkText, u"https://b.test/live?x=2");
}
