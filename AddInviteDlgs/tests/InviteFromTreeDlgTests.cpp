// The invitation of one person as a real offscreen window: the text of each source and its refill on a
// language change, the drawing; the e-mail invitation and the reports through the SOAP stand-in
// (nginx's TLS in front, in a network namespace of the test's own) with the statistics and the metric
// (checked with jq); the Twitter post through nginx over TLS as the gateway, whose access log shows
// the query; the metric at the analytics stand-in; the social chat message through a recording social context; the tree marking an invited
// person done.
#include "AddInviteDlgs/InviteFromTreeDlg.h"

#include "AddInviteDlgs/AddFriendsTree.h"
#include "AddInviteDlgs/AddMessageBoxDlg.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "platform/win/Text.h"
#include "services/AppShell.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/MetricsPostRecorder.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"
#include "testing/QuietJabberCtx.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using win::ui::GuiLoopKind;

using velmo_test::N;

constexpr char16_t kTreeLink[] = u"https://velmo.example/callme/me";

// The social network's chat: records each message and answers as told.
struct SocialChat : testsupport::QuietJabberCtx {
    bool answer = true;
    std::vector<std::string> sent;
    bool SendChatMsg(CGUIUser* contact, const std::u16string& text, bool, const std::u16string&, NETUtils::IXmlElement*,
                     const std::u16string&, bool, void*) override
    {
        sent.push_back(N(contact->GetUserName()) + ": " + N(text));
        return answer;
    }
};

class TreeInviteHost : public velmo_test::ScopedMainDlgHost {
public:
    SocialChat social;
    std::u16string CallMeLink() override { return kTreeLink; }
    IJabberCtx* SocialJabberCtx() override { return &social; }
};

struct TreeInviteStatistics : IStatisticsTarget {
    std::vector<std::string> set;
    void Set(DWORD id, DWORD value) override { set.push_back(std::to_string(id) + "/" + std::to_string(value)); }
    void SetText(DWORD, const std::u16string&) override {}
};

class InviteDlg : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        GetSignedInUser()->SetDisplayName(u"Me Myself");
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
        // Two languages with invitation texts of their own.
        InviteMessageTable& texts = CGlobalParams::GetInstance()->m_InviteTexts;
        saved = texts;
        texts.m_mapLanguageToIndex = {{u"en", 0}, {u"de", 1}};
        for (int kind = 0; kind < InviteMessageTable::kKinds; ++kind) {
            texts.m_sTexts[kind][0] = u"text" + win::Utf8ToUtf16(std::to_string(kind)) + u"-en";
            texts.m_sTexts[kind][1] = u"text" + win::Utf8ToUtf16(std::to_string(kind)) + u"-de";
        }
        i18n::MsgCatalog::SetLanguage(u"en_US");
    }
    void TearDown() override
    {
        i18n::MsgCatalog::SetLanguage(u"en_US");
        CGlobalParams::GetInstance()->m_InviteTexts = saved;
        CGlobalParams::GetInstance()->m_Twitter = {};
        SetStatisticsTarget(0, nullptr);
        GetSignedInUser()->SetJid(u"");
        WebEngineTest::TearDown();
    }
    static CObjPtr<CAddFriendsUser> Person(AddFriendsSource source, const std::u16string& contact = u"ann@mail.example")
    {
        return CObjPtr<CAddFriendsUser>(new CAddFriendsUser(u"g", u"Ann Example", u"@ann", u"", contact, source, 0));
    }
    // The dialog run modally, `act` once it is up; its result (-5 when nothing ended it in time).
    static int RunModal(CInviteFromTreeDlg& dlg, const std::function<void()>& act)
    {
        QTimer::singleShot(0, &dlg, act);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] { dlg.EndDialog(-5); });
        guard.start(static_cast<int>(services_tests::kLimit));
        return dlg.DoModal();
    }
    static void PressSend(CInviteFromTreeDlg& dlg) { dlg.SendMessage(WM_COMMAND, CInviteFromTreeDlg::IDC_INVITE_SEND, 0); }
    // Answers every add-friends message box with OK and records its text.
    void AnswerBoxes()
    {
        QObject::connect(&boxPoll, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = dynamic_cast<CAddMessageBoxDlg*>(w))
                    if (box->IsModalRunning()) {
                        boxes.push_back(N(box->GetMessage()));
                        box->EndDialog(IDOK);
                    }
        });
        boxPoll.start(1);
    }

    TreeInviteHost host;
    TreeInviteStatistics stats;
    InviteMessageTable saved;
    QTimer boxPoll;
    std::vector<std::string> boxes;
    http_peers::TestPki pki;
};

} // namespace

// Each source's text: its invitation text, a line break and the Call Me link (Twitter adds the screen
// name); AOL and the sources that invite nobody leave the box alone.
TEST_P(InviteDlg, EachSourceFillsTheBoxWithItsTextAndTheCallMeLink)
{
    const std::u16string link = kTreeLink;
    const struct {
        AddFriendsSource source;
        std::u16string text;
    } cases[] = {
        {AFS_FACEBOOK, u"text0-en\r\n" + link},        {AFS_TWITTER, u"text1-en\r\n" + link + u" @ann"},
        {AFS_GMAIL, u"text2-en\r\n" + link},           {AFS_AOL, u""},
        {AFS_YAHOO, u"text3-en\r\n" + link},           {AFS_PEOPLE_YOU_MAY_KNOW, u""},
        {AFS_OUTLOOK, u"text4-en\r\n" + link},         {AFS_USER_SEARCH, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        CInviteFromTreeDlg dlg(nullptr, Person(c.source).Get());
        ASSERT_TRUE(dlg.CreateModeless());
        EXPECT_EQ(N(dlg.GetMessageEdit().GetWindowText()), N(c.text));
        if (c.source == AFS_PEOPLE_YOU_MAY_KNOW || c.source == AFS_USER_SEARCH) {
            dlg.OnBtnSend();
            EXPECT_FALSE(dlg.IsSending()) << "nothing happens";
        }
    }
    EXPECT_TRUE(stats.set.empty());

    // A language change refills the box, dropping the user's edits; AOL's box keeps what was typed.
    CInviteFromTreeDlg gmail(nullptr, Person(AFS_GMAIL).Get()), aol(nullptr, Person(AFS_AOL).Get());
    ASSERT_TRUE(gmail.CreateModeless());
    ASSERT_TRUE(aol.CreateModeless());
    gmail.GetMessageEdit().SetWindowText(u"my own words");
    aol.GetMessageEdit().SetWindowText(u"hello from AOL");
    i18n::MsgCatalog::SetLanguage(u"de_DE");
    gmail.OnLangChanged();
    aol.OnLangChanged();
    EXPECT_EQ(N(gmail.GetMessageEdit().GetWindowText()), "text2-de\r\n" + N(link));
    EXPECT_EQ(N(aol.GetMessageEdit().GetWindowText()), "hello from AOL");
}

// The window: its size, caption, buttons and their places, and what the body shows.
TEST_P(InviteDlg, TheWindowShowsThePersonTheFrameAndTheButtonBar)
{
    CInviteFromTreeDlg dlg(nullptr, Person(AFS_TWITTER).Get());
    ASSERT_TRUE(dlg.CreateModeless());
    EXPECT_EQ(dlg.size(), QSize(CInviteFromTreeDlg::kWidth, CInviteFromTreeDlg::kHeight));
    EXPECT_EQ(N(dlg.GetWindowText()), "ADD FRIENDS");
    EXPECT_EQ(N(dlg.GetSendBtn().GetWindowText()), "Send");
    EXPECT_EQ(N(dlg.GetCloseBtn().GetWindowText()), "Cancel");
    EXPECT_EQ(dlg.GetMessageEdit().GetLimitText(), 500u);
    const QPoint client(CVelmoRoundBaseDlg::kFrame, CVelmoRoundBaseDlg::kHeader);
    const RECT c = dlg.GetClientRect();
    EXPECT_EQ(dlg.GetSendBtn().pos() - client, QPoint(c.right - 100, c.bottom - 38));
    EXPECT_EQ(dlg.GetCloseBtn().pos() - client, QPoint(c.right - 200, c.bottom - 38));
    EXPECT_EQ(dlg.GetMessageEdit().geometry(), QRect(client + QPoint(39, 137), QSize(522, 116)));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_TRUE(dlg.GetCloseBtn().isVisible());
    const QImage shot = dlg.grab().toImage();
    const auto at = [&](int x, int y) { return shot.pixel(client.x() + x, client.y() + y); };
    EXPECT_TRUE(skintest::Near(at(39 + 16, 10 + 16), skintest::FrameColour(14009, 0))) << "the Twitter logo";
    EXPECT_TRUE(skintest::Near(at(39 + 16, 66 + 16), skintest::FrameColour(CInviteFromTreeDlg::kDefaultPicture, 0)))
        << "the default picture for a person without one";
    EXPECT_TRUE(skintest::Near(at(300, 50), skintest::Rgb(0xFFFFFF))) << "white body";
    EXPECT_TRUE(skintest::Near(at(20, c.bottom - 5), skintest::Rgb(CInviteFromTreeDlg::kBar))) << "the button bar";
    EXPECT_TRUE(skintest::AnyNear(shot, QRect(client + QPoint(81, 82), QSize(200, 16)),
                                  skintest::Rgb(CInviteFromTreeDlg::kShownId), 30))
        << "the screen name below the name";
    EXPECT_FALSE(skintest::Near(at(39 - 2 + 100, 137 - 2), skintest::Rgb(0xFFFFFF))) << "the frame's top";
}

// Through the stand-in: a Facebook person gets the chat message with the link and its report; a Gmail
// person gets one e-mail invitation with every Call Me link replaced, then its report; the statistics
// go out before the reply, also when the invitation fails; a report that fails still gives IDOK.
TEST_P(InviteDlg, TheChannelsAreReportedToTheServiceAndCounted)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    testsupport::TempFolder service{"velmo-invite-service"};
    testsupport::ServerProcess standIn;
    http_peers::Nginx nginx;
    const std::string record = service.Path() + "/record.jsonl";
    std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Common::CInput_Invitations"),
                                                SOAPUtils::FindSoapMethod("AddFriends::CInput_InviteReport")};
    ASSERT_TRUE(soap_tests::StartSoapStandIn(soap_tests::CatalogueJson(rows, {}), service, standIn, pki, nginx, record));
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    // Each call as its path and its p1 with the quotes unescaped.
    const auto calls = [&] {
        std::vector<std::string> out;
        std::istringstream in(testsupport::ReadTextFile(record));
        for (std::string line; std::getline(in, line);) {
            std::smatch path, p1;
            std::regex_search(line, path, std::regex("\"path\": *\"([^\"]*)\""));
            const std::string unescaped = std::regex_replace(line, std::regex("\\\\\""), "\"");
            std::regex_search(unescaped, p1, std::regex("(<invite .*</invite>|<params [^>]*>)"));
            out.push_back(path[1].str() + " " + p1[1].str());
        }
        return out;
    };
    const std::string log = service.Path() + "/stand_in.log";

    CInviteFromTreeDlg facebook(nullptr, Person(AFS_FACEBOOK, u"12345").Get());
    EXPECT_EQ(RunModal(facebook, [&] { PressSend(facebook); }), IDOK);
    EXPECT_EQ(host.social.sent, std::vector<std::string>{"-12345: text0-en\r\n" + N(kTreeLink)});
    EXPECT_EQ(stats.set, std::vector<std::string>{"275/1"});

    stats.set.clear();
    CInviteFromTreeDlg gmail(nullptr, Person(AFS_GMAIL).Get());
    EXPECT_EQ(RunModal(gmail,
                       [&] {
                           gmail.GetMessageEdit().SetWindowText(std::u16string(u"Join me: ") + kTreeLink + u" or " + kTreeLink +
                                                                u" & <see>");
                           PressSend(gmail);
                           EXPECT_EQ(stats.set, (std::vector<std::string>{"268/0", "79/1"})) << "before the reply";
                       }),
              IDOK)
        << testsupport::ReadTextFile(log);
    const auto made = calls();
    ASSERT_EQ(made.size(), 3u) << testsupport::ReadTextFile(record) << testsupport::ReadTextFile(log);
    EXPECT_EQ(made[0], "/graphWS/ws01.asmx <params type='1' value='12345' inviter_jabberdomain='velmo.com'>");
    EXPECT_EQ(made[1], "/VelmoWS/ws/WS1.asmx <invite dn='Me Myself' txt='Join me:   or   &amp; &lt;see&gt;' "
                       "lang='en_US'><mail add='ann@mail.example'></mail></invite>");
    EXPECT_EQ(made[2], "/graphWS/ws01.asmx <params type='3' value='ann@mail.example' inviter_jabberdomain='velmo.com'>");

    // Every call fails now: the e-mail invitation is cancelled but counted; a chat invitation whose
    // report fails ends with IDOK.
    service.WriteFile("record.jsonl.fail", "");
    stats.set.clear();
    CInviteFromTreeDlg outlook(nullptr, Person(AFS_OUTLOOK).Get());
    EXPECT_EQ(RunModal(outlook, [&] { PressSend(outlook); }), IDCANCEL);
    EXPECT_EQ(stats.set, (std::vector<std::string>{"266/0", "79/1"}));
    CInviteFromTreeDlg again(nullptr, Person(AFS_FACEBOOK, u"777").Get());
    EXPECT_EQ(RunModal(again, [&] { PressSend(again); }), IDOK);
    EXPECT_EQ(calls().size(), 5u);
    // A chat message the network refuses cancels, with nothing counted or reported.
    host.social.answer = false;
    stats.set.clear();
    CInviteFromTreeDlg refused(nullptr, Person(AFS_FACEBOOK, u"888").Get());
    EXPECT_EQ(RunModal(refused, [&] { PressSend(refused); }), IDCANCEL);
    EXPECT_TRUE(stats.set.empty());
    EXPECT_EQ(calls().size(), 5u);
}

// The metric at the analytics stand-in: one a person, also for an e-mail invitation that fails (no
// service answers here), with the source's InviteFrom and IsVelmoID "0".
TEST_P(InviteDlg, EveryInvitationSendsItsMetric)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    testsupport::MetricsPostRecorder metrics;
    ASSERT_TRUE(metrics.StartReporting());
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    CInviteFromTreeDlg yahoo(nullptr, Person(AFS_YAHOO).Get()), facebook(nullptr, Person(AFS_FACEBOOK, u"1").Get());
    const int mail = RunModal(yahoo, [&] { PressSend(yahoo); });
    const int chat = RunModal(facebook, [&] { PressSend(facebook); });
    metrics.StopReporting();
    EXPECT_EQ(mail, IDCANCEL);
    EXPECT_EQ(chat, IDOK);
    const testsupport::ToolRun jq = testsupport::RunTool(
        {"jq", "-e", "-s",
         "map(.Att.InviteFrom) == [\"Yahoo\", \"Facebook\"] and "
         "all(.[]; .Event.ID == \"1013\" and .Att.InviteesCount == \"1\" and .Att.IsVelmoID == \"0\" and "
         ".Event.SubCT == \"Win PC\" and (.Event.RTMGUID | test(\"^[0-9A-Fa-f-]{36}$\")))",
         metrics.bodies});
    EXPECT_EQ(jq.status, 0) << testsupport::ReadTextFile(metrics.bodies) << jq.err;
}

// nginx over TLS as the Twitter gateway: the text goes percent-encoded as one message parameter after
// the gateway's own query; 140 characters are sent, 141 bring the message box and nothing is sent; a
// 500 and an http gateway cancel; a dialog closed before the answer drops it.
TEST_P(InviteDlg, TheTwitterPostGoesToTheGatewayOverTls)
{
    ASSERT_TRUE(pki.made);
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    http_peers::Nginx gateway;
    gateway.serverExtra = "location = /tw/ok { if ($request_method != POST) { return 405; } return 200; } "
                          "location = /tw/fail { return 500; }";
    ASSERT_TRUE(gateway.Start(&pki));
    const std::u16string base = u"https://localhost:" + win::Utf8ToUtf16(std::to_string(gateway.port));
    TwitterParams& twitter = CGlobalParams::GetInstance()->m_Twitter;
    twitter.m_sLinkLogin = base + u"/tw/ok";
    const auto posts = [&] {
        std::vector<std::string> out;
        std::istringstream in(gateway.AccessLog());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, std::regex("POST (/tw/[a-z]+)\\?[^ ]*&message=([^ &]*) HTTP")))
                out.push_back(m[1].str() + " " + m[2].str());
        }
        return out;
    };

    CInviteFromTreeDlg dlg(nullptr, Person(AFS_TWITTER).Get());
    EXPECT_EQ(RunModal(dlg,
                       [&] {
                           dlg.GetMessageEdit().SetWindowText(u"a & b #c\r\nd\u00E9");
                           PressSend(dlg);
                           EXPECT_FALSE(dlg.isEnabled()) << "disabled until the answer";
                       }),
              IDOK);
    EXPECT_EQ(posts(), std::vector<std::string>{"/tw/ok a%20%26%20b%20%23c%20d%C3%A9"});

    AnswerBoxes();
    const std::u16string full(140, u'x');
    CInviteFromTreeDlg limits(nullptr, Person(AFS_TWITTER).Get());
    EXPECT_EQ(RunModal(limits,
                       [&] {
                           limits.GetMessageEdit().SetWindowText(full + u"y");
                           PressSend(limits);
                           EXPECT_EQ(boxes, std::vector<std::string>{"Please enter up to 140 characters."});
                           EXPECT_TRUE(limits.isEnabled() && !limits.IsSending()) << "the dialog stays open";
                           limits.GetMessageEdit().SetWindowText(full);
                           PressSend(limits);
                       }),
              IDOK);
    ASSERT_EQ(posts().size(), 2u);
    EXPECT_EQ(posts()[1], "/tw/ok " + std::string(140, 'x'));

    const struct {
        std::u16string gateway;
        size_t posts;
    } failures[] = {{base + u"/tw/fail", 3}, {u"http://localhost:" + win::Utf8ToUtf16(std::to_string(gateway.port)) + u"/tw/ok", 3}};
    for (const auto& f : failures) {
        twitter.m_sLinkLogin = f.gateway;
        CInviteFromTreeDlg failing(nullptr, Person(AFS_TWITTER).Get());
        EXPECT_EQ(RunModal(failing, [&] { PressSend(failing); }), IDCANCEL) << N(f.gateway);
        EXPECT_EQ(posts().size(), f.posts) << N(f.gateway);
    }

    // Closed while the post is on its way: the late answer finds no dialog.
    twitter.m_sLinkLogin = base + u"/tw/ok";
    {
        CInviteFromTreeDlg closed(nullptr, Person(AFS_TWITTER).Get());
        EXPECT_EQ(RunModal(closed,
                           [&] {
                               PressSend(closed);
                               closed.EndDialog(IDCANCEL);
                           }),
                  IDCANCEL);
    }
    ASSERT_TRUE(Run([&] { return posts().size() == 4; }));
    WorkerBarrier();
}

// The tree opens the dialog for a person without an account; an invitation that went out marks the
// row done.
TEST_P(InviteDlg, TheTreeMarksAnInvitedPersonDone)
{
    UseLoopbackEndpoints(pki.Path("ca.pem"));
    CAddFriendsTree tree;
    tree.resize(400, 400);
    tree.Init(FALSE);
    tree.show();
    const auto ann = Person(AFS_FACEBOOK, u"4242");
    tree.BeginUpdate();
    tree.AddUser(ann.Get(), u"g");
    tree.EndUpdate(u"g", u"nobody");
    AddFriendsTreeItem* row = tree.GetUserRows(ann.Get()).at(0);
    QTimer press;
    bool pressed = false;
    QObject::connect(&press, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = dynamic_cast<CInviteFromTreeDlg*>(w))
                if (dlg->IsModalRunning() && !dlg->IsSending())
                    if (!pressed) {
                        pressed = true;
                        PressSend(*dlg);
                    }
    });
    press.start(1);
    tree.OpenInviteDialog(row);
    EXPECT_EQ(host.social.sent.size(), 1u);
    EXPECT_EQ(row->state, AddFriendsTreeItem::STATE_DONE);
}

INSTANTIATE_TEST_SUITE_P(Qt, InviteDlg, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);
