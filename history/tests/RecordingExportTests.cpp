// "Save as" of a recording: the picker's request, and the progress window writing FLV copies, AVI
// files and web pages from recordings ffmpeg made, read back by cmp-style comparison and ffprobe;
// cancelling while the source is a FIFO that a test thread feeds slowly.
#include "history/RecordedCallsOps.h"
#include "history/VCLRSaveDlg.h"

#include "platform/crypt/tests/ToolRun.h"
#include "platform/threads/File.h"
#include "platform/ui/FilePicker.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "runtime/ThreadCtx.h"
#include "recording/tests/Ffprobe.h"
#include "services/GuiTaskQueue.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"
#include "testing/WaitLimit.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using velmo_test::Bytes;
using velmo_test::ReadFileBytes;

namespace {

// Answers each save picker with the next scripted choice and keeps what it was asked.
class ScriptedPicker : public win::ui::IFilePicker {
public:
    std::u16string choice;
    int filter = 1;
    bool cancel = false;
    std::vector<win::ui::FilePickRequest> asked;
    bool PickFiles(const win::ui::FilePickRequest& request, std::vector<std::u16string>& chosen) override
    {
        asked.push_back(request);
        if (cancel)
            return false;
        if (request.chosenFilter)
            *request.chosenFilter = filter;
        chosen = {choice};
        return true;
    }
    bool PickFolder(HWND, const std::u16string&, const std::u16string&, std::u16string&) override { return false; }
};

// The save window on screen, or null.
CVCLRSaveDlg* OpenSaveWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dlg = dynamic_cast<CVCLRSaveDlg*>(w); dlg && !dlg->IsDestroyed() && dlg->isVisible())
            return dlg;
    return nullptr;
}

class RecordingExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A FIFO's writer whose reader stopped early hears EPIPE rather than the signal.
        signal(SIGPIPE, SIG_IGN);
        win::ui::SetProcessGuiLoop(&m_loop);
        m_queue = std::make_unique<GuiTaskQueue>(m_loop);
        win::ui::SetFilePicker(&picker);
    }
    void TearDown() override
    {
        m_timers.clear();
        win::ui::SetFilePicker(nullptr);
        m_queue.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        win::ui::SetProcessGuiLoop(nullptr);
        // The GUI tasks made this thread's context data; the thread is done with it.
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        if (ctx)
            ctx->ReleaseThread();
    }
    std::string Path(const std::string& name) const { return dir.File(name); }
    std::u16string WPath(const std::string& name) const { return win::Utf8ToUtf16(Path(name)); }
    // An FLV recording of `seconds` made by ffmpeg in the test folder.
    void MakeFlv(const std::string& name, const std::string& size, const std::string& codec, int seconds)
    {
        const testsupport::ToolRun made = testsupport::RunTool(
            {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=15", "-f",
             "lavfi", "-i", "sine=440:sample_rate=22050", "-ac", "1", "-c:v", codec, "-bf", "0", "-g", "30", "-c:a",
             "libmp3lame", "-b:a", "32k", "-t", std::to_string(seconds), name},
            {}, dir.Path().string());
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // Runs `step` on the GUI loop every few milliseconds until it answers true (while a modal loop
    // runs); the fixture stops it at the latest.
    void Every(const std::function<bool()>& step)
    {
        auto timer = std::make_unique<QTimer>();
        QTimer* t = timer.get();
        QObject::connect(t, &QTimer::timeout, [t, step] {
            if (step())
                t->stop();
        });
        t->start(5);
        m_timers.push_back(std::move(timer));
    }

    win::ui::QtLoop m_loop;
    std::vector<std::unique_ptr<QTimer>> m_timers;
    std::unique_ptr<GuiTaskQueue> m_queue;
    velmo_test::ScopedMainDlgHost main;
    velmo_test::ScriptedDialogHost dialogs;
    ScriptedPicker picker;
    velmo_test::TempDir dir;
};

} // namespace

TEST_F(RecordingExport, ThePickerOffersTheRecordingsNameAndTheThreeFormats)
{
    CRecordedCallsOps ops;
    const struct {
        int filter;
        bool videoOff;
        DWORD format;
    } rows[] = {
        {1, false, IRecordedCallsHost::kFormatAviWithVideo}, {1, true, IRecordedCallsHost::kFormatAviAudioOnly},
        {2, false, IRecordedCallsHost::kFormatFlv},          {3, false, IRecordedCallsHost::kFormatHtml},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.filter);
        picker.asked.clear();
        picker.filter = r.filter;
        picker.choice = u"/tmp/chosen.avi";
        std::u16string path = u"/home/u/Recorded Files/20130402_3.flv";
        DWORD format = 99;
        ASSERT_EQ(ops.ShowRecordingSaveAsDialog(path, nullptr, r.videoOff, format), ::IDOK);
        EXPECT_EQ(path, u"/tmp/chosen.avi");
        EXPECT_EQ(format, r.format);
        ASSERT_EQ(picker.asked.size(), 1u);
        const win::ui::FilePickRequest& asked = picker.asked.front();
        EXPECT_FALSE(asked.open);
        EXPECT_EQ(asked.title, u"Save As");
        EXPECT_EQ(asked.defaultName, u"20130402_3");
        EXPECT_EQ(asked.defaultExtension, u"avi");
        EXPECT_EQ(asked.filter, r.videoOff ? u"Avi Files (Audio: MP3) (*.avi)|*.avi|Flash Files(*.flv)|*.flv|"
                                             u"Html Files (*.htm)|*.htm||"
                                           : u"Avi Files (Video: DivX, Audio: MP3) (*.avi)|*.avi|Flash Files(*.flv)|"
                                             u"*.flv|Html Files (*.htm)|*.htm||");
    }
    EXPECT_EQ(RecordingSaveAsName(u"plain"), u"plain");
    EXPECT_EQ(RecordingSaveAsName(u"/a.b/c.d.flv"), u"c.d");

    picker.cancel = true;
    std::u16string path = u"x.flv";
    DWORD format = 99;
    EXPECT_EQ(ops.ShowRecordingSaveAsDialog(path, nullptr, false, format), ::IDCANCEL);
    EXPECT_EQ(path, u"x.flv");
}

TEST_F(RecordingExport, FlvIsCopiedByteForByteAndAviIsDivxWithMp3AtWholeBlocksOfEight)
{
    MakeFlv("source.flv", "350x262", "libx264", 4);
    bool seen = false;
    Every([&] {
        if (CVCLRSaveDlg* dlg = OpenSaveWindow())
            seen = main.FindPopupOf(nullptr, false) == dlg->GetSafeHwnd();
        return seen;
    });

    ASSERT_TRUE(RunRecordingExport(WPath("source.flv"), WPath("copy.flv"), kVclrExportFlv, nullptr));
    EXPECT_EQ(ReadFileBytes(Path("copy.flv")), ReadFileBytes(Path("source.flv")));
    EXPECT_TRUE(main.popupWindows.empty()) << "the window left the main window's map";

    ASSERT_TRUE(RunRecordingExport(WPath("source.flv"), WPath("movie.avi"), kVclrExportAvi, nullptr));
    const std::string d = dir.Path().string();
    auto video = recording_tests::Probe(d, "movie.avi", "v", "stream=codec_name,codec_tag_string,width,height");
    EXPECT_EQ(video["codec_name"], "mpeg4");
    EXPECT_EQ(video["codec_tag_string"], "DIVX");
    EXPECT_EQ(video["width"], "352");
    EXPECT_EQ(video["height"], "264");
    auto audio = recording_tests::Probe(d, "movie.avi", "a", "stream=codec_name");
    EXPECT_EQ(audio["codec_name"], "mp3");
    auto format = recording_tests::Probe(d, "movie.avi", "", "format=duration");
    EXPECT_NEAR(std::stod(format["duration"]), 4.0, 1.0 / 15 + 0.06);
    for (const char* left : {"copy.flv.part", "movie.avi.part"})
        EXPECT_FALSE(fs::exists(Path(left))) << left;
    EXPECT_TRUE(seen) << "the save window was in the main window's pop-up map while it ran";

    // A Sorenson recording converts too: the codec is the file's own.
    MakeFlv("sorenson.flv", "320x240", "flv", 2);
    ASSERT_TRUE(RunRecordingExport(WPath("sorenson.flv"), WPath("sorenson.avi"), kVclrExportAvi, nullptr));
    EXPECT_EQ(recording_tests::Probe(d, "sorenson.avi", "v", "stream=width")["width"], "320");
}

TEST_F(RecordingExport, AFailedSaveClosesTheWindowTellsTheTargetAndLeavesNoFile)
{
    { std::ofstream(Path("junk.flv")) << "not a recording"; }
    { std::ofstream(Path("plain")) << "a file, not a folder"; }
    MakeFlv("good.flv", "160x120", "flv", 1);
    const struct {
        const char* source;
        const char* target;
        int kind;
    } rows[] = {
        {"missing.flv", "out.flv", kVclrExportFlv},
        {"missing.flv", "out.avi", kVclrExportAvi},
        {"junk.flv", "out.avi", kVclrExportAvi}, // not an FLV file at all
        {"junk.flv", "page", kVclrExportHtml},   // a page without an extension has no folder name
        {"good.flv", "plain/out.flv", kVclrExportFlv},
        {"good.flv", "plain/out.htm", kVclrExportHtml},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.target);
        dialogs.boxes.clear();
        EXPECT_FALSE(RunRecordingExport(WPath(r.source), WPath(r.target), r.kind, nullptr));
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].caption, u"Save as");
        EXPECT_EQ(dialogs.boxes[0].text, u"The recorded file could not be saved to " + WPath(r.target) + u".");
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.Path()))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"good.flv", "junk.flv", "plain"}));
}

TEST_F(RecordingExport, ThePageRefersToItsPlayerFilesThroughItsFolder)
{
    MakeFlv("source.flv", "160x120", "flv", 1);
    ASSERT_TRUE(RunRecordingExport(WPath("source.flv"), WPath("Meeting.htm"), kVclrExportHtml, nullptr));
    const std::string page = HtmlExportPage(u"Meeting_files/");
    const Bytes pageBytes(page.begin(), page.end());
    EXPECT_EQ(ReadFileBytes(Path("Meeting.htm")), pageBytes);
    const std::string expected =
        "<html>\n<script type=\"text/javascript\" src=\"Meeting_files/jwplayer.js\"></script>\n<body>\n"
        "<div id=\"container\"></div>\n<script type=\"text/javascript\">\njwplayer(\"container\").setup(\n"
        "{ \tflashplayer: \"Meeting_files/player.swf\",\n\tfile: \"Meeting_files/movie.flv\", \n"
        "\tskin: \"Meeting_files/beelden.zip\",\n\tautostart: true,\n\tallowfullscreen:true,\n\tvolume: 80,\n"
        "\twidth: 500,\n\theight: 360\n});\n</script>\n</body>\n</html>";
    EXPECT_EQ(page, expected);
    EXPECT_EQ(ReadFileBytes(Path("Meeting_files/movie.flv")), ReadFileBytes(Path("source.flv")));
    const struct {
        const char* name;
        UINT resource;
    } players[] = {{"jwplayer.js", 9746}, {"player.swf", 9747}, {"beelden.zip", 9745}};
    for (const auto& p : players) {
        const std::vector<BYTE> bytes = LoadRcData(p.resource);
        EXPECT_FALSE(bytes.empty()) << p.name;
        EXPECT_EQ(ReadFileBytes(Path(std::string("Meeting_files/") + p.name)), Bytes(bytes.begin(), bytes.end()))
            << p.name;
    }

    // Again over the folder that is there now: every file is written anew.
    { std::ofstream(Path("Meeting_files/player.swf")) << "stale"; }
    ASSERT_TRUE(RunRecordingExport(WPath("source.flv"), WPath("Meeting.htm"), kVclrExportHtml, nullptr));
    const std::vector<BYTE> swf = LoadRcData(9747);
    EXPECT_EQ(ReadFileBytes(Path("Meeting_files/player.swf")), Bytes(swf.begin(), swf.end()));

    // A name with characters that end an attribute or start an address's fragment is escaped in the page.
    EXPECT_EQ(HtmlExportRelativeFolder(u"a\"b#c%d e"), u"a%22b%23c%25d e_files/");
    ASSERT_TRUE(RunRecordingExport(WPath("source.flv"), WPath("Q\"1#.htm"), kVclrExportHtml, nullptr));
    EXPECT_TRUE(fs::exists(Path("Q\"1#_files/movie.flv")));
    const Bytes quoted = ReadFileBytes(Path("Q\"1#.htm"));
    EXPECT_NE(std::string(quoted.begin(), quoted.end()).find("src=\"Q%221%23_files/jwplayer.js\""), std::string::npos);
}

namespace {

// A FIFO fed by a thread of the test: one block at first, then a block whenever asked to go on, and
// blocks without pause once released, until the total is written.
class SlowSource {
public:
    SlowSource(const std::string& path, size_t total) : m_path(path), m_total(total)
    {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        m_thread = std::thread([this] { Feed(); });
    }
    ~SlowSource()
    {
        Release();
        m_thread.join();
    }
    // Lets the writer write the rest.
    void Release()
    {
        m_released = true;
        m_released.notify_all();
    }
    const Bytes& Written() const { return m_bytes; }

private:
    void Feed()
    {
        std::ofstream out(m_path, std::ios::binary); // waits for the reader
        for (size_t i = 0; i < m_total; ++i)
            m_bytes.push_back(static_cast<BYTE>(i * 7));
        const size_t first = 8192;
        out.write(reinterpret_cast<const char*>(m_bytes.data()), first);
        out.flush();
        m_released.wait(false);
        out.write(reinterpret_cast<const char*>(m_bytes.data() + first), static_cast<std::streamsize>(m_total - first));
    }

    std::string m_path;
    size_t m_total;
    Bytes m_bytes;
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

} // namespace

TEST_F(RecordingExport, CancellingAsksFirstAndAYesLeavesTheEarlierTargetAsItWas)
{
    // No: the copy goes on to its end.
    {
        SlowSource source(Path("slow.flv"), 200000);
        dialogs.boxAnswer = IDNO;
        Every([&] {
            CVCLRSaveDlg* dlg = OpenSaveWindow();
            if (!dlg || dlg->GetTask()->GetPercent() == 0)
                return false;
            dlg->SendMessage(WM_CLOSE);
            source.Release();
            return true;
        });
        ASSERT_TRUE(RunRecordingExport(WPath("slow.flv"), WPath("kept.flv"), kVclrExportFlv, nullptr));
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].caption, u"Save as");
        EXPECT_EQ(dialogs.boxes[0].text, u"Are you sure you want to cancel the 'Save as' operation?");
        EXPECT_EQ(dialogs.boxes[0].defaultButton, 2);
        EXPECT_EQ(ReadFileBytes(Path("kept.flv")), source.Written());
    }
    fs::remove(Path("slow.flv"));

    // Yes: the window closes, the earlier file stays and no part file is left.
    const Bytes earlier{'o', 'l', 'd'};
    velmo_test::WriteFileBytes(Path("target.flv"), earlier);
    for (const bool ask : {true, false}) {
        SCOPED_TRACE(ask ? "asked" : "closing all windows");
        dialogs.boxes.clear();
        dialogs.boxAnswer = IDYES;
        SlowSource source(Path("slow.flv"), 200000);
        Every([&] {
            CVCLRSaveDlg* dlg = OpenSaveWindow();
            if (!dlg || dlg->GetTask()->GetPercent() == 0)
                return false;
            if (!ask)
                dlg->SendMessage(WM_CLOSE_NO_CONFIRM);
            dlg->SendMessage(WM_CLOSE);
            source.Release(); // the worker's next read returns, and it stops there
            return true;
        });
        EXPECT_FALSE(RunRecordingExport(WPath("slow.flv"), WPath("target.flv"), kVclrExportFlv, nullptr));
        EXPECT_EQ(dialogs.boxes.size(), ask ? 1u : 0u);
        EXPECT_EQ(ReadFileBytes(Path("target.flv")), earlier);
        EXPECT_FALSE(fs::exists(Path("target.flv.part")));
        fs::remove(Path("slow.flv"));
    }
}
