// The call window's log lines, read back from the enciphered log file: the snapshot's failures and
// sound, and the CPU watch's warning.
#include "vcalldlg/tests/VCallDlgFixture.h"

#include "model/BitmapCore.h"
#include "platform/ui/FilePicker.h"
#include "platform/win/Text.h"
#include "runtime/tests/LogTestSupport.h"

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
