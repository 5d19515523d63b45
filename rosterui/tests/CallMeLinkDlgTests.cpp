// The call-me link panel on the offscreen platform with the scripted main window, message boxes and
// e-mail dialog: which enable texts enable the link, what broadcast mode leaves out, the copied link
// read back from the application's clipboard (and a clipboard that refuses it), the publish dialog's
// outcome, and the usage statistic of the link's state on and off the application's thread and in
// the statistics sent.
#include "model/JabberCtx.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "rosterui/CallMeLinkDlg.h"
#include "services/AppShell.h"
#include "services/MainDlg.h"
#include "services/VelmoStatistics.h"
#include "testing/DialerPageDoubles.h"
#include "testing/ScriptedHosts.h"
#include "testing/QuietJabberCtx.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace call_me_link_dlg_tests {

using namespace win::ui;

namespace {

constexpr char16_t kDisabledText[] =
    u"Your Call Me link is currently disabled.\nGo to 'Settings', click the 'Video calls' tab, click 'Call Me link' "
    u"and select the 'Enable calls' option.";

// The application thread's statistics, in the order they arrive.
struct RecordedStatistics : IStatisticsTarget {
    void Set(DWORD id, DWORD value) override { sets.emplace_back(id, value); }
    void SetText(DWORD, const std::u16string&) override {}
    std::vector<std::pair<DWORD, DWORD>> sets;
};

// The social network's chat context: only its signed-in query matters here.
struct SocialChat : testsupport::QuietJabberCtx {
    bool ready = false;
    bool IsReady() override { return ready; }
};

// The publish dialog: each opening recorded with its values, ending in `state`.
struct ScriptedPublish {
    struct Opening {
        win::ui::Window* parent;
        int mode, entryPoint;
        bool linkOnly, modal;
    };
    std::vector<Opening> openings;
    int state = 0;
    ScriptedPublish()
    {
        RegisterPublishLinkDialogMaker([this](win::ui::Window* parent, int mode, int entryPoint, bool linkOnly, bool modal) {
            openings.push_back({parent, mode, entryPoint, linkOnly, modal});
            return std::make_unique<Dialog>(state);
        });
    }
    ~ScriptedPublish() { RegisterPublishLinkDialogMaker({}); }

private:
    class Dialog : public IPublishLinkDialog {
    public:
        explicit Dialog(int state) : m_state(state) {}
        int DoModal() override { return m_state == 3 ? win::ui::IDOK : win::ui::IDCANCEL; }
        int GetState() const override { return m_state; }

    private:
        int m_state;
    };
};

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

class CallMeLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProcessGuiLoop(&loop);
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.callMeLink = u"https://velmo.example/callme/ann";
        host.callMeLinkEnabled = u"1";
        host.socialJabber = &social;
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
    }
    void TearDown() override
    {
        panel.reset();
        parent.reset();
        SetStatisticsTarget(0, nullptr);
        SetProcessGuiLoop(nullptr);
    }
    // The panel in `broadcast` mode as the add-contacts picker makes it: mode first, then a child
    // window sized as the picker's page.
    void Open(int broadcast, const std::u16string& text = u"")
    {
        panel.reset();
        parent = std::make_unique<Window>(nullptr);
        parent->resize(260, 420);
        panel = std::make_unique<CCallMeLinkDlg>();
        panel->SetMode(broadcast, text);
        ASSERT_TRUE(panel->Create(parent.get()));
        panel->setGeometry(1, 29, 258, 364);
        panel->show();
        parent->show();
        QCoreApplication::processEvents();
    }
    void Click(const RECT& r)
    {
        const POINT p = Centre(r);
        QTest::mouseClick(panel.get(), Qt::LeftButton, {}, QPoint(p.x, p.y));
    }

    QtLoop loop;
    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost boxes;
    velmo_test::ScriptedContactDialogs mail;
    ScriptedPublish publish;
    SocialChat social;
    RecordedStatistics stats;
    std::unique_ptr<Window> parent;
    std::unique_ptr<CCallMeLinkDlg> panel;
};

} // namespace

TEST_F(CallMeLinkTest, OnlyTheExactEnableTextOneEnablesTheLink)
{
    const struct {
        const char16_t* text;
        bool enabled;
    } cases[] = {{u"1", true}, {u"0", false}, {u"true", false}, {u" 1", false}, {u"", false}, {u"1 ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "enable text '" << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) << "'");
        host.callMeLinkEnabled = c.text;
        ASSERT_NO_FATAL_FAILURE(Open(0));
        EXPECT_EQ(panel->IsLinkEnabled(), c.enabled);
        boxes.boxes.clear();
        Click(panel->GetCopyRect());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        if (c.enabled) {
            EXPECT_EQ(boxes.boxes[0].text, u"Your call me link was copied to the clipboard.");
        } else {
            EXPECT_EQ(boxes.boxes[0].caption, u"Call Me link");
            EXPECT_EQ(boxes.boxes[0].text, kDisabledText);
        }
    }
}

TEST_F(CallMeLinkTest, TheLinkShowsInItsReadOnlyFieldFromItsBeginning)
{
    host.callMeLink = u"https://velmo.example/callme/a-rather-long-link-that-does-not-fit-into-the-field?x=1";
    ASSERT_NO_FATAL_FAILURE(Open(0));
    CEditMsg& edit = panel->GetLinkEdit();
    EXPECT_EQ(edit.GetWindowText(), host.callMeLink);
    EXPECT_EQ(edit.GetCueText(), host.callMeLink);
    EXPECT_TRUE(edit.IsReadOnly());
    EXPECT_EQ(edit.GetDlgCtrlID(), static_cast<int>(CCallMeLinkDlg::IDC_LINK));
    EXPECT_EQ(edit.width(), 197);
    EXPECT_EQ(edit.height(), 19);
    // The three actions stand where the panel draws them, each below the one before.
    EXPECT_EQ(panel->GetCopyRect().left, 14);
    EXPECT_EQ(panel->GetCopyRect().top, 95);
    EXPECT_EQ(panel->GetEMailRect().top, 124);
    EXPECT_EQ(panel->GetFacebookRect().top, 144);
    EXPECT_GT(panel->GetFacebookRect().right, panel->GetEMailRect().left);
}

TEST_F(CallMeLinkTest, ACopiedLinkIsOnTheClipboardAndARefusingClipboardIsSaid)
{
    ASSERT_NO_FATAL_FAILURE(Open(0));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    Click(panel->GetCopyRect());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://velmo.example/callme/ann"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Velmo");
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);

    // Another window holds the clipboard open: the text cannot go there and the box says so.
    Window holder(nullptr);
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    ASSERT_TRUE(OpenClipboard(holder.GetSafeHwnd()));
    Click(panel->GetCopyRect());
    CloseClipboard();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, u"The link could not be copied to the clipboard.");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(CallMeLinkTest, BroadcastModeOnlyCopiesItsOwnLinkWhateverTheEnableText)
{
    host.callMeLinkEnabled = u"0";
    ASSERT_NO_FATAL_FAILURE(Open(1, u"https://velmo.example/live/7"));
    EXPECT_TRUE(panel->IsBroadcast());
    EXPECT_TRUE(panel->IsLinkEnabled());
    EXPECT_EQ(panel->GetLinkEdit().GetWindowText(), u"https://velmo.example/live/7");
    // The sending texts are neither drawn nor hot.
    Click(panel->GetEMailRect());
    Click(panel->GetFacebookRect());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(mail.openings.empty());
    EXPECT_TRUE(publish.openings.empty());
    QTest::mouseMove(panel.get(), QPoint(Centre(panel->GetEMailRect()).x, Centre(panel->GetEMailRect()).y));
    EXPECT_EQ(panel->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(panel.get(), QPoint(Centre(panel->GetCopyRect()).x, Centre(panel->GetCopyRect()).y));
    EXPECT_EQ(panel->cursor().shape(), Qt::PointingHandCursor);

    Click(panel->GetCopyRect());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Your broadcast link was copied to the clipboard.");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://velmo.example/live/7"));
}

TEST_F(CallMeLinkTest, CallMeModeHoversItsSendingTextsAndSendsTheLinkByEMail)
{
    ASSERT_NO_FATAL_FAILURE(Open(0));
    const POINT over = Centre(panel->GetFacebookRect());
    QTest::mouseMove(panel.get(), QPoint(over.x, over.y));
    EXPECT_EQ(panel->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(panel.get(), QPoint(5, 5));
    EXPECT_EQ(panel->cursor().shape(), Qt::ArrowCursor);

    Click(panel->GetEMailRect());
    ASSERT_EQ(mail.openings.size(), 1u);
    EXPECT_EQ(mail.openings[0].mode, 2);
    EXPECT_EQ(mail.openings[0].preselected, -1) << "no contacts preselected";
    EXPECT_EQ(mail.openings[0].parent, panel.get());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(CallMeLinkTest, AFinishedPublishSignsTheSocialChatInOnlyWhenItIsOut)
{
    ASSERT_NO_FATAL_FAILURE(Open(0));
    const struct {
        int state;
        bool chatReady;
        bool signInAsked;
    } cases[] = {{3, false, true}, {3, true, false}, {2, false, false}, {0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << ", chat ready " << c.chatReady);
        publish.state = c.state;
        social.ready = c.chatReady;
        host.posted.clear();
        const size_t before = publish.openings.size();
        Click(panel->GetFacebookRect());
        ASSERT_EQ(publish.openings.size(), before + 1);
        const ScriptedPublish::Opening& o = publish.openings.back();
        EXPECT_EQ(o.parent, panel.get());
        EXPECT_EQ(o.mode, 1);
        EXPECT_EQ(o.entryPoint, 30);
        EXPECT_FALSE(o.linkOnly);
        EXPECT_TRUE(o.modal);
        const bool asked = host.posted.size() == 1 && host.posted[0].message == kMainDlgMsgConnectFacebook &&
                           host.posted[0].wParam == 0 && host.posted[0].lParam == 0;
        EXPECT_EQ(asked, c.signInAsked);
        EXPECT_EQ(host.posted.size(), c.signInAsked ? 1u : 0u);
    }
}

TEST_F(CallMeLinkTest, ALinkSwitchedOffStopsEveryActionAndIsCounted)
{
    ASSERT_NO_FATAL_FAILURE(Open(0));
    stats.sets.clear();
    panel->SetLink(u"https://velmo.example/callme/ann2", 0);
    EXPECT_EQ(panel->GetLinkEdit().GetWindowText(), u"https://velmo.example/callme/ann2");
    EXPECT_EQ(stats.sets, (std::vector<std::pair<DWORD, DWORD>>{{142, 0}}));
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    for (const RECT& r : {panel->GetCopyRect(), panel->GetEMailRect(), panel->GetFacebookRect()})
        Click(r);
    ASSERT_EQ(boxes.boxes.size(), 3u);
    for (const auto& box : boxes.boxes)
        EXPECT_EQ(box.text, kDisabledText);
    EXPECT_TRUE(mail.openings.empty());
    EXPECT_TRUE(publish.openings.empty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));

    panel->SetLink(u"https://velmo.example/callme/ann3", 5);
    EXPECT_EQ(stats.sets.back(), (std::pair<DWORD, DWORD>{142, 1}));
    Click(panel->GetCopyRect());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://velmo.example/callme/ann3"));
}

// The link's state goes out with the statistics the client sends: switched on, then off again.
TEST_F(CallMeLinkTest, TheLinkStateIsInTheStatisticsSent)
{
    CVelmoStatistics statistics;
    SetStatisticsTarget(GetCurrentThreadId(), &statistics);
    ASSERT_NO_FATAL_FAILURE(Open(0));
    const auto sent = [&] {
        std::u16string xml;
        statistics.BuildStatisticsXml(u"ann", u"secret", u"", u"key-1", xml);
        return win::Utf16ToUtf8(xml);
    };
    panel->SetLink(u"https://velmo.example/callme/ann", 1);
    EXPECT_NE(sent().find(" _142=\"1\" "), std::string::npos) << sent();
    panel->SetLink(u"https://velmo.example/callme/ann", 0);
    EXPECT_NE(sent().find(" _142=\"0\" "), std::string::npos) << sent();
    // Switched off, the link stays out of reach of a click.
    Click(panel->GetCopyRect());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kDisabledText);
}

TEST_F(CallMeLinkTest, TheLinkStateFromAnotherThreadArrivesThroughTheApplicationsQueue)
{
    std::thread worker([] { CCallMeLinkDlg::RecordLinkState(1); });
    worker.join();
    EXPECT_TRUE(stats.sets.empty()) << "nothing recorded on the worker";
    DrainPendingStatistics();
    EXPECT_EQ(stats.sets, (std::vector<std::pair<DWORD, DWORD>>{{142, 1}}));
}

TEST_F(CallMeLinkTest, WithoutAMainWindowTheLinkIsEmptyAndDisabled)
{
    host.dlg = nullptr;
    ASSERT_NO_FATAL_FAILURE(Open(0));
    EXPECT_FALSE(panel->IsLinkEnabled());
    EXPECT_EQ(panel->GetLink(), u"");
    Click(panel->GetFacebookRect());
    EXPECT_TRUE(publish.openings.empty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
}

} // namespace call_me_link_dlg_tests
