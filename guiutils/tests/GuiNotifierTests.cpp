#include "guiutils/GuiNotifier.h"
#include "model/MsgCatalog.h"
#include "model/tests/CatalogTestSupport.h"
#include "platform/threads/Thread.h"
#include "platform/ui/HeadlessLoop.h"
#include "runtime/Log.h"
#include "runtime/tests/LogTestSupport.h"
#include "services/GuiTaskQueue.h"
#include "services/TaskGui.h"
#include "testing/ScriptedHosts.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace gui_notifier_tests {

namespace {

// A window that records what it heard, in one log shared with other windows.
struct Window : CGuiNotifier {
    struct Heard {
        const Window* who;
        char what; // 'L'anguage, 'T'raffic, 'D'ownload
        bool traffic;
    };
    explicit Window(std::vector<Heard>* log) : log(log) {}
    void OnLangChanged() override
    {
        log->push_back({this, 'L', IsTrafficOn()});
        if (onLang)
            onLang();
    }
    void OnTrafficChanged() override { log->push_back({this, 'T', IsTrafficOn()}); }
    void OnDownloadEnded(DWORD id, const std::u16string& path) override
    {
        log->push_back({this, 'D', IsTrafficOn()});
        lastId = id;
        lastPath = path;
    }
    std::vector<Heard>* log;
    std::function<void()> onLang;
    DWORD lastId = 0;
    std::u16string lastPath;
};

size_t Count(const std::vector<Window::Heard>& log, const Window* who, char what)
{
    return std::count_if(log.begin(), log.end(), [&](const Window::Heard& h) { return h.who == who && h.what == what; });
}

CVelmoDlg* SomeDialog() { return reinterpret_cast<CVelmoDlg*>(uintptr_t{0x1000}); }

TEST(CGuiNotifier, TrafficFollowsTheCallAndEveryWindowHearsTheEvents)
{
    std::vector<Window::Heard> log;
    const size_t observersBefore = CGuiNotifierSubject::Get().GetObserverCount();
    {
        Window noHost(&log);
        EXPECT_FALSE(noHost.IsTrafficOn());
    }
    velmo_test::ScopedMainDlgHost host;
    host.callActive = true;
    Window noMainWindow(&log);
    EXPECT_FALSE(noMainWindow.IsTrafficOn()) << "without a main window there is no call";
    host.dlg = SomeDialog();
    Window inCall(&log);
    EXPECT_TRUE(inCall.IsTrafficOn());
    host.callActive = false;
    Window idle(&log);
    EXPECT_FALSE(idle.IsTrafficOn());
    EXPECT_EQ(CGuiNotifierSubject::Get().GetObserverCount(), observersBefore + 3);

    // Each window's flag holds the new value before its own handler runs.
    CGuiNotifier::NotifyTrafficChanged(true);
    ASSERT_EQ(log.size(), 3u);
    for (const auto& h : log) {
        EXPECT_EQ(h.what, 'T');
        EXPECT_TRUE(h.traffic);
    }
    log.clear();
    CGuiNotifier::NotifyTrafficChanged(false);
    EXPECT_FALSE(inCall.IsTrafficOn());

    log.clear();
    CGuiNotifier::NotifyLangChanged();
    CGuiNotifier::NotifyDownloadEnded(77, u"/tmp/invite.png");
    for (const Window* w : {&noMainWindow, &inCall, &idle}) {
        EXPECT_EQ(Count(log, w, 'L'), 1u);
        EXPECT_EQ(Count(log, w, 'D'), 1u);
        EXPECT_EQ(w->lastId, 77u);
        EXPECT_EQ(w->lastPath, u"/tmp/invite.png");
    }
    // Other events on the subject reach nobody's handlers.
    log.clear();
    CGuiNotifierSubject::Get().Notify(new CEvtBase);
    EXPECT_TRUE(log.empty());
}

TEST(CGuiNotifier, WindowClosedDuringALanguageChangeIsNotCalledAgain)
{
    std::vector<Window::Heard> log;
    auto first = std::make_unique<Window>(&log);
    auto second = std::make_unique<Window>(&log);
    auto third = std::make_unique<Window>(&log);
    const Window* secondRaw = second.get();
    const Window* thirdRaw = third.get();
    // The first closes the third; the second closes itself.
    first->onLang = [&] { third.reset(); };
    second->onLang = [&] { second.reset(); };
    CGuiNotifier::NotifyLangChanged();
    EXPECT_EQ(Count(log, first.get(), 'L'), 1u);
    EXPECT_EQ(Count(log, secondRaw, 'L'), 1u);
    EXPECT_EQ(Count(log, thirdRaw, 'L'), 0u) << "closed before its turn";
    EXPECT_EQ(CGuiNotifierSubject::Get().GetLinkCount(), CGuiNotifierSubject::Get().GetObserverCount())
        << "the closed windows' links went with the round";

    log.clear();
    CGuiNotifier::NotifyLangChanged();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].who, first.get());
}

TEST(CGuiNotifier, OneFailingWindowDoesNotKeepTheOthersFromHearing)
{
    struct Failing : CGuiNotifier {
        void OnLangChanged() override { throw std::runtime_error("reload failed"); }
    } failing;
    std::vector<Window::Heard> log;
    Window after(&log);
    CObjPtr<CEvtBase> e(new CEvtLangChanged);
    EXPECT_NO_THROW(CGuiNotifierSubject::Get().Notify(e.Get()));
    EXPECT_EQ(Count(log, &after, 'L'), 1u);
    EXPECT_EQ(e->RefCountObj(), 1) << "every window's reference was released";
}

// The constructor's failure to read the main window's state, read back from a real log file.
class GuiNotifierLog : public model_tests::HomeFixture {
protected:
    void TearDown() override
    {
        LogShutdown();
        SysUtilsUninitialize();
        HomeFixture::TearDown();
    }
};

TEST_F(GuiNotifierLog, FailingCallQueryIsLoggedAndLeavesTheTrafficOff)
{
    ASSERT_TRUE(log_tests::StartTestLog());
    velmo_test::ScopedMainDlgHost host;
    host.dlg = SomeDialog();
    host.isCallActive = []() -> bool { throw std::runtime_error("call manager gone"); };
    {
        Window window(nullptr);
        EXPECT_FALSE(window.IsTrafficOn());
    }
    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    auto it = std::find_if(log.records.begin(), log.records.end(),
                           [](const log_tests::LogRecord& r) { return r.text == u"CGuiNotifier::CGuiNotifier()"; });
    ASSERT_NE(it, log.records.end());
    EXPECT_EQ(it->tag, LogTag("guts"));
    EXPECT_EQ(it->level, static_cast<uint32_t>(LOG_ERROR));
}

// The language switch through real catalogues made by msgfmt.
class ChangeUiLanguageTest : public model_tests::CatalogFixture {
protected:
    void SetUp() override
    {
        CatalogFixture::SetUp();
        m_savedBase = Locale().GetBaseFolder();
        for (const char* language : {"en_US", "de_DE"})
            MakeMo(language, "velmo", "msgid \"Call\"\nmsgstr \"Call " + std::string(language) + "\"\n");
        Locale().ClearCatalogs();
        Locale().SetBaseFolder(Base());
        Locale().AddCatalog(u"velmo");
        ASSERT_TRUE(Locale().SetLanguage(2));
    }
    void TearDown() override
    {
        Locale().ClearCatalogs();
        Locale().SetBaseFolder(m_savedBase);
        CatalogFixture::TearDown();
    }
    static i18n::Locale& Locale() { return i18n::Locale::Get(); }
    std::u16string m_savedBase;
};

TEST_F(ChangeUiLanguageTest, SwitchesAndTellsTheWindowsOnlyWhenTheLanguageChanges)
{
    std::vector<Window::Heard> log;
    Window window(&log);
    struct Case {
        int number;
        bool result;
        size_t notices;
        int numberAfter;
    } cases[] = {
        {2, true, 0, 2},     // the language in force
        {86, true, 1, 86},   // German: its catalogue loads
        {86, true, 0, 86},   // again: nothing to do
        {143, false, 0, 86}, // no such language
        {2, true, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        log.clear();
        EXPECT_EQ(ChangeUiLanguage(c.number), c.result);
        EXPECT_EQ(Count(log, &window, 'L'), c.notices);
        EXPECT_EQ(Locale().GetLanguageNumber(), c.numberAfter);
    }
    EXPECT_EQ(i18n::Locale::Translate(u"Call"), u"Call en_US");
}

// A window whose download handler goes to the GUI thread: the notice comes on the download worker.
struct DownloadWindow : CGuiNotifier {
    explicit DownloadWindow(std::atomic<int>* handled) : handled(handled), guiThread(GetCurrentThreadId()) {}
    ~DownloadWindow() override { Unregister(); }
    void OnDownloadEnded(DWORD id, const std::u16string& path) override
    {
        struct Show : CTaskGui {
            Show(std::function<void()> fn) : fn(std::move(fn)) {}
            void Execute() override { fn(); }
            std::function<void()> fn;
        };
        // Only values cross to the GUI thread: this window may be gone when the task runs.
        std::atomic<int>* counter = handled;
        const DWORD gui = guiThread;
        ComPtr<CTaskGui> task(new Show([counter, gui, id, path] {
            EXPECT_EQ(GetCurrentThreadId(), gui);
            EXPECT_EQ(path, u"/downloads/pic" + std::u16string(1, static_cast<char16_t>(u'0' + id % 10)) + u".png");
            counter->fetch_add(1);
        }));
        PostGuiTask(task);
    }
    std::atomic<int>* handled;
    const DWORD guiThread;
};

// Under ThreadSanitizer: a worker tells of finished downloads while windows close on the GUI thread;
// every window hears of them on the GUI thread only.
TEST(CGuiNotifier, DownloadEndedReachesWindowsOnTheGuiThread)
{
    SysUtilsInitialize();
    win::ui::HeadlessLoop loop;
    auto queue = std::make_unique<GuiTaskQueue>(loop);
    std::atomic<int> handled{0};
    DownloadWindow steady(&handled);
    constexpr int kDownloads = 100;
    // Windows close on the GUI thread while the worker tells of downloads. (They open before it
    // starts: a window opened while a download notice runs can be called before its own constructor
    // has finished.)
    std::vector<std::unique_ptr<DownloadWindow>> windows;
    for (int i = 0; i < 50; ++i)
        windows.push_back(std::make_unique<DownloadWindow>(&handled));
    std::thread worker([&] {
        for (DWORD i = 0; i < kDownloads; ++i)
            CGuiNotifier::NotifyDownloadEnded(i, u"/downloads/pic" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u".png");
    });
    while (!windows.empty()) {
        windows.pop_back();
        loop.PumpPending();
    }
    worker.join();
    windows.clear();
    EXPECT_TRUE(loop.RunUntil([&] { return handled.load() >= kDownloads && queue->PendingCount() == 0; },
                              testsupport::kWaitLimitMs))
        << "the steady window heard every download";
    queue.reset();
    ComPtr<SYSUtils::IThreadCtx> ctx;
    SYSUtils::GetThreadCtx(&ctx);
    ctx->ReleaseThread();
    ctx = nullptr;
    EXPECT_EQ(SysUtilsUninitialize(), 0);
}

} // namespace

} // namespace gui_notifier_tests
