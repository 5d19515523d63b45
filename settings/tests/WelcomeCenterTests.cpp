// The welcome center and its check wizard as offscreen windows: their pictures, the tabs, the bottom
// button, the summary, the events to the main window and the support page.
#include "WizardTestSupport.h"

#include "model/GUIUsers.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Screen.h"
#include "runtime/RegSettings.h"
#include "settings/CAVSummaryPage.h"
#include "settings/StartingPage.h"
#include "settings/WelcomeCenterDlg.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QPainter>
#include <QPointer>

using namespace wizard_tests;

namespace {

const QColor kHostBack(247, 248, 250), kCurrentCaption(250, 161, 19);
// The wizard's place in the welcome center: past the 8-pixel frame, the caption and 47 pixels of title.
constexpr QPoint kWizardAt(8, 31 + 47);
// The page area in the wizard.
constexpr QPoint kPageAt(223, 1);


class WelcomeCenterTest : public WizardFixture {
protected:
    void TearDown() override
    {
        if (window && !window->IsDestroyed())
            window->DestroyWindow();
        WizardFixture::TearDown();
    }

    CWelcomeCenterDlg* Open()
    {
        auto* dlg = new CWelcomeCenterDlg;
        dlg->SetAutoDelete(true);
        // The main window observes the window before it is made.
        dlg->Attach(&recorder);
        EXPECT_TRUE(dlg->CreateModeless());
        dlg->show();
        Deliver();
        window = dlg;
        return dlg;
    }
    CCheckAudioVideoDlg& Wizard() { return *window->GetWizard(); }
    void PressBottomButton()
    {
        Click(&window->GetCloseButton(), QPoint(20, 10));
        Deliver();
    }
    void SetResults(int webcam, int speakers, int microphone)
    {
        Wizard().SetCheckResult(0, webcam);
        Wizard().SetCheckResult(1, speakers);
        Wizard().SetCheckResult(2, microphone);
    }
    // The statistics heard, in order.
    std::vector<int> Statistics() const
    {
        std::vector<int> ids;
        for (const Recorder::Heard& h : recorder.Of(EvtId::CEvGEN_UpdateStatistics))
            ids.push_back(h.a);
        return ids;
    }

    Recorder recorder;
    QPointer<CWelcomeCenterDlg> window;
};

} // namespace

TEST_F(WelcomeCenterTest, OpensCentredWithTheWizardOnItsStartingPage)
{
    Open();
    const RECT area = win::ui::GetWorkArea();
    EXPECT_EQ(window->geometry(), QRect((area.left + area.right - 808) / 2, (area.top + area.bottom - 566) / 2, 808, 566));
    EXPECT_EQ(Wizard().geometry(), QRect(kWizardAt, QSize(792, 430)));
    EXPECT_EQ(window->GetCloseButton().geometry(), QRect(8 + 792 - 127, 31 + 527 - 36, 90, 22));
    EXPECT_EQ(window->GetWindowText(), u"Check your audio and video");
    EXPECT_EQ(window->GetCloseButton().GetWindowText(), u"Close");
    EXPECT_EQ(recorder.heard, (std::vector<Recorder::Heard>{{EvtId::CEvWelcome_SetCameraInUse, 16, 0}}));
    EXPECT_EQ(Wizard().GetCurrentPage(), -1);

    const QImage center = Shot(window);
    EXPECT_TRUE(Near(center.pixel(8 + 700, 31 + 20), kHostBack, 1));
    EXPECT_TRUE(AnyNear(center, QRect(8 + 20, 31 + 7, 300, 50), QColor(126, 133, 145), 25)) << "the title";

    const QImage shot = Shot(&Wizard());
    EXPECT_TRUE(Near(shot.pixel(5, 200), kHostBack, 1));
    EXPECT_TRUE(Near(shot.pixel(214, 200), QColor(169, 169, 169), 1)) << "the page frame";
    EXPECT_TRUE(Near(shot.pixel(778, 200), QColor(169, 169, 169), 1));
    EXPECT_TRUE(Near(shot.pixel(500, 429), QColor(169, 169, 169), 1));
    for (int tab = 0; tab < 3; ++tab) {
        SCOPED_TRACE(tab);
        const int top = 144 * tab;
        EXPECT_TRUE(Near(shot.pixel(19, top + 5), FrameColour(19604, 0))) << "a normal tab";
        EXPECT_TRUE(Near(shot.pixel(32 + 28, top + 17 + 28), FrameColour(13509 + tab, 0))) << "its icon";
        EXPECT_TRUE(Wizard().GetCheckButton(tab).isVisible());
        EXPECT_EQ(Wizard().GetCheckButton(tab).geometry(), QRect(97, top + 34, 80, 24));
        EXPECT_EQ(Wizard().GetCheckButton(tab).GetWindowText(), u"CHECK");
        EXPECT_TRUE(Near(shot.pixel(100, top + 37), FrameColour(13506, 0))) << "its CHECK button";
        // The caption, black and 20 pixels lower than the host's own place.
        EXPECT_TRUE(AnyNear(shot, QRect(28, top + 107, 150, 30), Qt::black, 60));
        EXPECT_FALSE(AnyNear(shot, QRect(28, top + 87, 150, 20), Qt::black, 60));
        EXPECT_FALSE(AnyNear(shot, QRect(28, top + 107, 150, 30), kCurrentCaption, 40));
        EXPECT_FALSE(AnyNear(shot, QRect(170, 106 + 140 * tab, 30, 30), FrameColour(13523, 0), 2)) << "no mark";
    }
    // The starting page fills the page area with its picture of the devices.
    EXPECT_TRUE(Wizard().GetStartingPage()->isVisible());
    EXPECT_EQ(Wizard().GetStartingPage()->geometry(), QRect(kPageAt, QSize(555, 428)));
    EXPECT_TRUE(Near(shot.pixel(kPageAt.x() + 60 + 80, kPageAt.y() + 90 + 150), FrameColour(13565, 0)));
    EXPECT_TRUE(AnyNear(shot, QRect(kPageAt.x() + 240, kPageAt.y() + 116, 283, 20), Qt::black, 60));
}

TEST_F(WelcomeCenterTest, ChoosingATabHighlightsItStopsThePageLeftAndRestartsTheWebcam)
{
    RecordPages();
    Open();
    Click(&Wizard().GetCheckButton(1), QPoint(10, 10));
    EXPECT_EQ(Wizard().GetCurrentPage(), 1);
    EXPECT_EQ(pageCalls, (std::vector<std::string>{"start 1"}));
    EXPECT_FALSE(Wizard().GetCheckButton(1).isVisible());
    EXPECT_TRUE(Wizard().GetCheckButton(0).isVisible());
    EXPECT_TRUE(Wizard().GetCheckPage(1)->isVisible());
    EXPECT_FALSE(Wizard().GetStartingPage()->isVisible());
    EXPECT_EQ(Wizard().GetCheckPage(1)->geometry(), QRect(kPageAt, QSize(555, 428)));

    const QImage shot = Shot(&Wizard());
    EXPECT_TRUE(Near(shot.pixel(19, 144 + 5), FrameColour(19606, 0))) << "the current tab";
    EXPECT_TRUE(Near(shot.pixel(19, 5), FrameColour(19604, 0)));
    EXPECT_TRUE(Near(shot.pixel(19, 288 + 5), FrameColour(19604, 0)));
    EXPECT_TRUE(Near(shot.pixel(100, 144 + 37), FrameColour(19606, 0))) << "its CHECK button is gone";
    EXPECT_TRUE(AnyNear(shot, QRect(28, 144 + 107, 150, 30), kCurrentCaption, 30)) << "its caption";
    EXPECT_FALSE(AnyNear(shot, QRect(28, 107, 150, 30), kCurrentCaption, 30));

    // Leaving the speakers for the webcam stops them; the webcam check starts over from its result 0.
    Wizard().SetCheckResult(0, 2);
    Click(&Wizard().GetCheckButton(0), QPoint(10, 10));
    EXPECT_EQ(pageCalls, (std::vector<std::string>{"start 1", "stop 1", "restart 0"}));
    EXPECT_EQ(Wizard().GetCheckResult(0), 0);
    EXPECT_TRUE(Wizard().GetCheckButton(1).isVisible());
    // The webcam tab chosen while it is current restarts it again, stopping nothing.
    Wizard().SetCheckResult(0, 1);
    Wizard().SendMessage(WM_COMMAND, IDC_CHECK_TAB0, 0);
    EXPECT_EQ(Wizard().GetCheckResult(0), 0);
    EXPECT_EQ(pageCalls, (std::vector<std::string>{"start 1", "stop 1", "restart 0", "restart 0"}));
    Click(&Wizard().GetCheckButton(2), QPoint(10, 10));
    EXPECT_EQ(pageCalls.back(), "start 2");
    EXPECT_EQ(pageCalls[pageCalls.size() - 2], "stop 0");
}

TEST_F(WelcomeCenterTest, MarksShowEachResultBesideItsTab)
{
    Open();
    const QPoint marks[] = {{170, 430 - 324}, {170, 430 - 184}, {170, 430 - 44}};
    const struct {
        int results[3];
    } cases[] = {{{1, 2, 1}}, {{2, 0, 1}}, {{0, 0, 0}}};
    for (const auto& c : cases) {
        SetResults(c.results[0], c.results[1], c.results[2]);
        const QImage shot = Shot(&Wizard());
        for (int tab = 0; tab < 3; ++tab) {
            SCOPED_TRACE(testing::Message() << "tab " << tab << " result " << c.results[tab]);
            const QRgb centre = shot.pixel(marks[tab] + QPoint(15, 15));
            EXPECT_EQ(Near(centre, FrameColour(13523, 0), 1), c.results[tab] == 1);
            EXPECT_EQ(Near(centre, FrameColour(13534, 0), 1), c.results[tab] == 2);
            // The mark is 30 pixels square from its corner.
            if (c.results[tab] != 0) {
                EXPECT_TRUE(Near(shot.pixel(marks[tab] + QPoint(2, 2)), QColor::fromRgb(centre), 1));
                EXPECT_FALSE(Near(shot.pixel(marks[tab] + QPoint(-2, 15)), QColor::fromRgb(centre), 1));
            }
        }
    }
}

TEST_F(WelcomeCenterTest, AllThreeResultsReportOnceAndOfferTheSummary)
{
    Open();
    SetResults(1, 2, 0);
    EXPECT_TRUE(Statistics().empty());
    EXPECT_EQ(window->GetCloseButton().GetWindowText(), u"Close");
    Wizard().SetCheckResult(2, 1);
    EXPECT_EQ(Statistics(), (std::vector<int>{221}));
    EXPECT_EQ(recorder.Of(EvtId::CEvGEN_UpdateStatistics)[0].b, 0);
    EXPECT_EQ(window->GetCloseButton().GetWindowText(), u"Done");
    EXPECT_EQ(Wizard().AllChecksReported(), 1);
    // A tab chosen again clears its result and the button's offer; the results known again offer it
    // again without a second report.
    Click(&Wizard().GetCheckButton(1), QPoint(10, 10));
    EXPECT_EQ(Wizard().GetCheckResult(1), 0);
    EXPECT_EQ(window->GetCloseButton().GetWindowText(), u"Close");
    Wizard().SetCheckResult(1, 1);
    EXPECT_EQ(window->GetCloseButton().GetWindowText(), u"Done");
    EXPECT_EQ(Statistics(), (std::vector<int>{221}));

    // First press: the summary, and the button closes from now on; second press: closed.
    PressBottomButton();
    ASSERT_TRUE(window);
    EXPECT_EQ(Wizard().GetCurrentPage(), 3);
    EXPECT_TRUE(Wizard().GetSummaryPage()->isVisible());
    EXPECT_FALSE(Wizard().GetCheckPage(1)->isVisible());
    EXPECT_EQ(window->GetCloseButton().GetWindowText(), u"Close");
    recorder.heard.clear();
    PressBottomButton();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "closed and gone";
    // The window's going first, then the wizard's: it was used.
    EXPECT_EQ(recorder.heard, (std::vector<Recorder::Heard>{{EvtId::CEvGEN_ModuleIsClosing, 52},
                                                             {EvtId::CEvGEN_UpdateStatistics, 181, 0}}));
}

TEST_F(WelcomeCenterTest, TheBottomButtonClosesWhileAResultIsMissing)
{
    const struct {
        const char* name;
        std::function<void()> before;
        std::vector<int> statistics;
    } cases[] = {
        {"starting page, nothing checked", [] {}, {}},
        {"two results", [this] { SetResults(1, 1, 0); }, {181}},
        {"a tab chosen, no result", [this] { Click(&Wizard().GetCheckButton(2), QPoint(10, 10)); }, {181}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.heard.clear();
        Open();
        c.before();
        PressBottomButton();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window);
        EXPECT_EQ(Statistics(), c.statistics);
        ASSERT_FALSE(recorder.Of(EvtId::CEvGEN_ModuleIsClosing).empty());
        EXPECT_EQ(recorder.Of(EvtId::CEvGEN_ModuleIsClosing)[0].a, 52);
    }
}

// A page that could not be made leaves its place empty: the wizard then keeps the page it shows, and
// choosing tabs, results and closing go on without it.
TEST_F(WelcomeCenterTest, AMissingPageLeavesTheShownPageAsItIs)
{
    SetCheckPageMaker([](int tab, CCheckAudioVideoDlg* wizard) -> std::unique_ptr<CCheckPage> {
        if (tab == 1)
            return nullptr;
        return std::make_unique<CPlainCheckPage>(wizard, wizard);
    });
    Open();
    EXPECT_EQ(Wizard().GetCheckPage(1), nullptr);
    Click(&Wizard().GetCheckButton(1), QPoint(10, 10));
    Click(&Wizard().GetCheckButton(0), QPoint(10, 10));
    EXPECT_EQ(Wizard().GetCurrentPage(), 0);
    EXPECT_TRUE(Wizard().GetStartingPage()->isVisible()) << "nothing is shown in its place";
    SetResults(1, 2, 1);
    EXPECT_EQ(Statistics(), (std::vector<int>{221}));
    PressBottomButton();
    EXPECT_EQ(Wizard().GetCurrentPage(), 3);
    PressBottomButton();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    EXPECT_EQ(Statistics(), (std::vector<int>{221, 181}));
}

TEST_F(WelcomeCenterTest, TheSummarySaysWhichCheckStillHasProblems)
{
    const std::u16string head = u"You have completed checking your audio and video.\n<B>You're still having problems with your ";
    const std::u16string tail = u"</B>\n\nYou will not be able to make video calls\n until ";
    const struct {
        int webcam, speakers, microphone;
        std::u16string text;
    } cases[] = {
        {1, 1, 1, u"Great, you're all set!\n<B>Your audio and video are working fine.</B>"},
        {1, 2, 2, head + u"audio." + tail + u"these problems are solved."},
        {1, 2, 1, head + u"audio." + tail + u"this problem is sovled."},
        {1, 1, 2, head + u"audio." + tail + u"this problem is sovled."},
        {2, 1, 1, head + u"video." + tail + u"this problem is sovled."},
        {2, 2, 1, head + u"audio and video." + tail + u"these problems are solved."},
        {2, 2, 2, head + u"audio and video." + tail + u"these problems are solved."},
    };
    Open();
    BitmapCore allSet;
    ASSERT_TRUE(allSet.LoadPngResource(nullptr, 13561));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.webcam << c.speakers << c.microphone);
        SetResults(c.webcam, c.speakers, c.microphone);
        Wizard().SetCurrentPage(1);
        PressBottomButton();
        ASSERT_EQ(Wizard().GetCurrentPage(), 3);
        const QImage shot = Shot(Wizard().GetSummaryPage());
        ASSERT_EQ(shot.size(), QSize(555, 428));
        const bool all = c.webcam == 1 && c.speakers == 1 && c.microphone == 1;
        // The same text drawn where the summary draws it: the all-set text 223 pixels down under its
        // picture, centred at (W - 96) / 2 - 5 and 123 down; the others from 95 down, alone.
        QImage expected(shot.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            HDC dc = win::gdi::CreatePainterDC(&painter, expected.width(), expected.height());
            if (all)
                allSet.DrawAt(dc, -5 + (555 - 96) / 2, 123);
            GdiTFont font(u"Tahoma", 18, 0);
            CDCEx(dc).DrawText(c.text, font, RECT{0, all ? 223 : 95, 555, 428}, DT_CENTER | DT_END_ELLIPSIS, 0);
            DeleteDC(dc);
        }
        int differing = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                differing += !Near(shot.pixel(x, y), QColor::fromRgb(expected.pixel(x, y)), 1);
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(Near(shot.pixel(-5 + (555 - 96) / 2 + 48, 123 + 48), FrameColour(13561, 0)), all);
        const auto rows = InkRows(shot, QRect(0, 0, 555, 428));
        EXPECT_EQ(rows.first >= 223, all) << rows.first;
        EXPECT_GE(rows.first, 95);
    }
}

TEST_F(WelcomeCenterTest, TheSummaryIsWhiteWithoutAWizard)
{
    CCAVSummaryPage page;
    page.resize(200, 150);
    ASSERT_TRUE(page.CreateModeless());
    page.GetPicture().LoadPngResource(nullptr, 13561);
    page.show();
    const QImage shot = Shot(&page);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ASSERT_TRUE(Near(shot.pixel(x, y), Qt::white, 0)) << x << ", " << y;
    page.DestroyWindow();
}

// The support page opens through the main window's host: the user's own support address when the main
// window says the user is signed in (the user name one percent-encoded path segment), else the
// portal's support page; without a welcome center nobody is asked.
TEST_F(WelcomeCenterTest, SupportCenterAddressFollowsTheSignIn)
{
    {
        CRegSettings conn;
        ASSERT_TRUE(conn.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(conn.WriteString(u"WebApi", u"api.velmo.test"));
        ASSERT_TRUE(conn.WriteString(u"WebPortal", u"portal.velmo.test"));
    }
    CObjPtr<CGUIUser> me = GetSignedInUser();
    const std::u16string savedName = me->m_sUserName;
    me->m_sUserName = u"jo hn/x";
    Open();
    recorder.heard.clear();
    recorder.signedIn = 1;
    Wizard().OpenSupportCenter();
    recorder.signedIn = 0;
    Wizard().OpenSupportCenter();
    EXPECT_EQ(host.openedUrls, (std::vector<std::u16string>{u"https://api.velmo.test/VelmoWS/jo%20hn%2Fx.support",
                                                            u"http://portal.velmo.test/Support.aspx"}));
    EXPECT_EQ(recorder.Types(), (std::vector<WORD>{EvtId::CEvGEN_LoginOK, EvtId::CEvGEN_LoginOK}));

    CCheckAudioVideoDlg alone;
    ASSERT_TRUE(alone.CreateModeless());
    recorder.heard.clear();
    alone.OpenSupportCenter();
    EXPECT_EQ(host.openedUrls.back(), u"http://portal.velmo.test/Support.aspx");
    alone.SetCheckResult(0, 1);
    alone.SetCheckResult(1, 1);
    alone.SetCheckResult(2, 1);
    alone.DestroyWindow();
    EXPECT_TRUE(recorder.heard.empty()) << "no owner, no events";
    me->m_sUserName = savedName;
}

// Under a catalogue that msgfmt made, a wide tab caption makes all three captions smaller, and a wide
// CHECK text moves the second and third buttons' texts left, never the first's.
class WelcomeCenterLanguageTest : public WelcomeCenterTest {
protected:
    void SetUp() override
    {
        WelcomeCenterTest::SetUp();
        m_savedBase = Locale().GetBaseFolder();
        const std::string folder = m_dir + "/Languages";
        MakeMo(folder + "/en_US", "msgid \"Close\"\nmsgstr \"Close\"\n");
        MakeMo(folder + "/de_DE", "msgid \"WEBCAM\"\nmsgstr \"WEBCAM-UND-KAMERA\"\n\n"
                                  "msgid \"CHECK\"\nmsgstr \"JETZT PRUEFEN\"\n");
        Locale().ClearCatalogs();
        Locale().SetBaseFolder(win::Utf8ToUtf16(folder));
        Locale().AddCatalog(u"velmo");
        ASSERT_TRUE(Locale().SetLanguage(2));
    }
    void TearDown() override
    {
        WelcomeCenterTest::TearDown();
        ChangeUiLanguage(2);
        Locale().ClearCatalogs();
        Locale().SetBaseFolder(m_savedBase);
    }
    static i18n::Locale& Locale() { return i18n::Locale::Get(); }
    static void MakeMo(const std::string& folder, const std::string& po)
    {
        std::filesystem::create_directories(folder);
        {
            std::ofstream(folder + "/velmo.po") << po;
        }
        const auto run = testsupport::RunTool({"msgfmt", "-o", folder + "/velmo.mo", folder + "/velmo.po"});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    // The columns of the speakers tab's caption ink.
    int SpeakersCaptionWidth()
    {
        const auto ink = InkColumns(Shot(&Wizard()), QRect(28, 144 + 107, 176, 30));
        return ink.second - ink.first;
    }
    // Where the ink of a CHECK button's text begins, from the button's left edge.
    int CheckTextLeft(int tab)
    {
        CBtnEx& button = Wizard().GetCheckButton(tab);
        const QColor back = FrameColour(13506, 0);
        const auto ink = InkColumns(Shot(&button), QRect(2, 2, button.width() - 4, button.height() - 4),
                                    [&](QRgb p) { return !Near(p, back, 40) && qAlpha(p) == 255 && Ink(p); });
        return ink.first;
    }

    std::u16string m_savedBase;
};

TEST_F(WelcomeCenterLanguageTest, WideTextsNarrowTheCaptionsAndShiftTheLaterCheckTexts)
{
    Open();
    const int englishWidth = SpeakersCaptionWidth();
    const int englishLeft[3] = {CheckTextLeft(0), CheckTextLeft(1), CheckTextLeft(2)};
    EXPECT_EQ(englishLeft[1], englishLeft[0]);
    for (int tab = 0; tab < 3; ++tab)
        EXPECT_EQ(Wizard().GetCheckButton(tab).m_nTextXOffset, 0);

    ASSERT_TRUE(ChangeUiLanguage(86));
    EXPECT_EQ(Wizard().GetTabCaption(0), u"WEBCAM-UND-KAMERA");
    EXPECT_EQ(Wizard().GetCheckButton(1).GetWindowText(), u"JETZT PRUEFEN");
    const int germanWidth = SpeakersCaptionWidth();
    EXPECT_LT(germanWidth, englishWidth) << "SPEAKERS itself is drawn in 16 pixels now";
    EXPECT_GT(germanWidth, englishWidth * 8 / 10);
    EXPECT_EQ(Wizard().GetCheckButton(0).m_nTextXOffset, 0) << "the first button is never measured";
    EXPECT_EQ(Wizard().GetCheckButton(1).m_nTextXOffset, -10);
    EXPECT_EQ(Wizard().GetCheckButton(2).m_nTextXOffset, -10);
    EXPECT_LT(CheckTextLeft(1), CheckTextLeft(0));
    EXPECT_EQ(CheckTextLeft(2), CheckTextLeft(1));

    ASSERT_TRUE(ChangeUiLanguage(2));
    EXPECT_EQ(SpeakersCaptionWidth(), englishWidth);
    EXPECT_EQ(Wizard().GetCheckButton(1).m_nTextXOffset, 0);
}
