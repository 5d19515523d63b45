// The call window's log lines, read back from the enciphered log file: the snapshot's failures and
// sound, and the CPU watch's warning.
#include "vcalldlg/tests/VCallDlgFixture.h"

#include "model/BitmapCore.h"
#include "platform/ui/FilePicker.h"
#include "platform/win/Text.h"
#include "runtime/tests/LogTestSupport.h"
#include "services/UsageReporting.h"
#include "services/VelmoStatistics.h"
#include "vcall/CallRecords.h"

#include <fstream>

using namespace vcalldlg_test;

namespace {

// Answers every save picker with `answer`.
struct AnsweringPicker : win::ui::IFilePicker {
    AnsweringPicker() { win::ui::SetFilePicker(this); }
    ~AnsweringPicker() { win::ui::SetFilePicker(nullptr); }
    bool PickFiles(const win::ui::FilePickRequest&, std::vector<std::u16string>& chosen) override
    {
        chosen = {answer};
        return !answer.empty();
    }
    bool PickFolder(HWND, const std::u16string&, const std::u16string&, std::u16string&) override { return false; }
    std::u16string answer;
};

class CallDlgLogTest : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        log_tests::LogTest::SetUp();
        LogInit();
        ASSERT_TRUE(IsLogActive());
        win::ui::SetProcessGuiLoop(&qt);
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        VCallHosts hosts;
        hosts.sounds = &sounds;
        SetVCallHosts(hosts);
        dlg = std::make_unique<TestCallDlg>();
        ASSERT_TRUE(dlg->CreateModeless());
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        if (dlg && !dlg->IsDestroyed())
            dlg->DestroyWindow();
        QCoreApplication::processEvents();
        dlg.reset();
        SetVCallHosts({});
        win::ui::SetProcessGuiLoop(nullptr);
        log_tests::LogTest::TearDown();
    }
    // The call window's lines (tag "vcal"), with their levels; read once, at the test's end.
    std::vector<std::pair<std::u16string, DWORD>> Lines()
    {
        LogShutdown();
        const log_tests::DecodedLog log = Decode(0);
        EXPECT_EQ(log.error, "");
        LogInit();
        std::vector<std::pair<std::u16string, DWORD>> lines;
        for (const auto& r : log.records)
            if (r.tag == LogTag("vcal"))
                lines.emplace_back(r.text, r.level);
        return lines;
    }
    static size_t Count(const std::vector<std::pair<std::u16string, DWORD>>& lines, const std::u16string& text,
                        DWORD level)
    {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), std::pair{text, level}));
    }

    win::ui::QtLoop qt;
    velmo_test::ScopedMainDlgHost host;
    RecordedSounds sounds;
    AnsweringPicker picker;
    std::unique_ptr<TestCallDlg> dlg;
};

} // namespace

// No picture, a sound before the question and a file that cannot be written, each in its own words.
TEST_F(CallDlgLogTest, SnapshotFailuresAndTheSoundAreLoggedInTheirOwnWords)
{
    dlg->SaveSnapshot(nullptr, dlg.get());

    QImage view(40, 30, QImage::Format_RGB32);
    view.fill(Qt::black);
    BitmapCore picture;
    ASSERT_TRUE(picture.CreateFromImage(view));
    const std::u16string path = win::Utf8ToUtf16(Root() + "/missing/shot.png");
    picker.answer = path;
    dlg->SaveSnapshot(&picture, dlg.get());
    const auto lines = Lines();
    EXPECT_EQ(Count(lines, u"Can't create snapshot", LOG_ERROR), 1u);
    EXPECT_EQ(Count(lines, u"SND: PlaySound SNAPSHOT", LOG_INFO), 1u);
    const std::u16string head = u"Error to save snapshot (40x30) " + path + u" by png, err: ";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
        return l.first.rfind(head, 0) == 0 && l.first.size() > head.size() && l.second == LOG_ERROR;
    }));
}

// The tenth consecutive second above 90 percent logs the warning; nine and then one at 90 do not.
TEST_F(CallDlgLogTest, TheCpuWarningIsLogged)
{
    const std::string stat = Root() + "/stat";
    uint64_t busy = 0, idle = 0;
    auto second = [&](int load) {
        busy += static_cast<uint64_t>(load);
        idle += static_cast<uint64_t>(100 - load);
        std::ofstream(stat, std::ios::trunc) << "cpu " << busy << " 0 0 " << idle << " 0 0 0\n";
        dlg->OnTimer(CVCallDlg::kTimerCpu);
    };
    std::ofstream(stat) << "cpu 0 0 0 0 0 0 0\n";
    dlg->UseCpuStat(stat);
    second(0);
    for (int load : {95, 95, 95, 95, 95, 95, 95, 95, 95, 90})
        second(load);
    for (int i = 0; i < 10; ++i)
        second(95);
    EXPECT_EQ(Count(Lines(), u"found 10 seconds of high CPU, displaying warning", LOG_INFO), 1u);
}

// An accepted call that draws the survey fills the main window's survey record in two halves, each
// logged line by line: from the call at its end, from the statistics service's last call when the
// window goes (a call of 61000 ms is 2 minutes), and then asks the main window to show the survey.
TEST_F(CallDlgLogTest, TheSurveyRecordIsFilledFromTheCallAndFromTheStatistics)
{
    GetSignedInUser()->SetJid(u"alice@velmo.com/home");
    host.surveyRatioOther = 1;
    host.memoryMB = 2048;
    host.cpuClock = 2800;
    host.cpuText = u"Test CPU";
    StartUsageReporting();
    struct Stop {
        ~Stop()
        {
            StopUsageReporting();
            GetSignedInUser()->SetJid(u"");
        }
    } stop;
    ASSERT_NE(GetVelmoStatistics(), nullptr);
    DWORD tick = 5000;
    GetVelmoStatistics()->SetTickSource([&tick] { return tick; });
    // Call control's reports of the call: its span starts, the webcam in use.
    PostStatistic(7, 1);
    PostStatisticText(39, u"Cam A");

    CObjPtr<CEvtBase> accepted(new CEvt_CALL_ACCEPTED);
    accepted->AddRefObj(); // the observer's reference, given back by the window
    dlg->OnNotify(accepted.Get());
    QCoreApplication::processEvents();
    ASSERT_TRUE(dlg->IsCallAccepted());
    dlg->SendMessage(WM_VC_END_OF_CALL, 0, 1);
    ASSERT_TRUE(dlg->IsSurveyDue());
    tick += 61000;
    dlg->SendMessage(WM_RENDER_FINISHED, 0, 0);
    ASSERT_TRUE(dlg->IsDestroyed());

    EXPECT_EQ(host.surveyRecord.userId, u"alice@velmo.com");
    EXPECT_EQ(host.surveyRecord.minutes, 2);
    EXPECT_EQ(host.surveyRecord.camera, u" Cam A");
    EXPECT_EQ(host.surveyRecord.latencyIn, 0);
    EXPECT_EQ(std::count_if(host.posted.begin(), host.posted.end(),
                            [](const auto& p) { return p.message == WM_SHOW_VC_SURVEY; }),
              1);

    const auto lines = Lines();
    const std::u16string expected[] = {
        u"<======== Survey random number : 1",
        u"CVCallDlg::OnDestroy() - calling to HandleVCSurveyFromCall",
        u"Velmo ID: alice@velmo.com",
        u"number of phone users: 0",
        u"number of Velmo users: 1",
        u"Call though AVS: 0",
        u"AVS ip: ",
        u"caller ip: ",
        u"CPU Speed : 2800, CPU Model : Test CPU",
        u"Computer RAM: 2048",
        u"post_call_add: 0",
        u"post_call_add_viewed: 0",
        u"CVCallDlg::OnDestroy() - calling to HandleVCSurveyFromStatistics",
        u"* * * * collected information from statistics: * * * *",
        u"Duration before calculation to minutes : 61000",
        u"Duration after calculation: 2",
        u"AverageLetancyIn : 0",
        u"AverageLetancyOut   : 0",
        u"AveragePacketLostIn : 0",
        u"AveragePacketLostOut : 0",
        u"AverageBandwidthUpload : 0",
        u"Webcam model :  Cam A",
        u"* * * * * * * * * * * * * * * * * * * * * * * * *",
    };
    // In this order, each once, at the information level.
    auto at = lines.begin();
    for (const std::u16string& text : expected) {
        EXPECT_EQ(Count(lines, text, LOG_INFO), 1u) << win::Utf16ToUtf8(text);
        at = std::find(at, lines.end(), std::pair{text, DWORD(LOG_INFO)});
        ASSERT_NE(at, lines.end()) << "out of order: " << win::Utf16ToUtf8(text);
    }
}
