#include "recording/RecordingConversion.h"

#include "model/AppHelpers.h"
#include "model/SignedInUser.h"
#include "model/tests/HistoryTestSupport.h"
#include "platform/win/Text.h"
#include "recording/tests/Ffprobe.h"
#include "runtime/ThreadCtx.h"
#include "recording/tests/RecodeSupport.h"
#include "services/GuiTaskQueue.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using hist::CVCLRMgr;
using hist::CVCLRMgrEntry;
using namespace recode_tests;

// Wakes the GUI loop from the conversion's thread.
class NoOpTask final : public CTaskGui {
public:
    void Execute() override {}
};

class ConversionQueueTest : public model_tests::HistoryFixture {
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        SetRecordingConversionPaused(false); // an empty store: nothing starts
        CVCLRMgr::ReleaseHistoryMgr();        // the test's recordings are found by a fresh scan
        m_queue = std::make_unique<GuiTaskQueue>(*m_loop);
        m_host.subject = &m_mainWindow;
        m_mainWindow.Attach(&m_heard);
        SetMainDlgHost(&m_host);
        MovieMaker::SetCheckpointPeriod(1);
        MovieMaker::SetCheckpointWrittenHook([this](MovieMaker::CTaskEx_PerfRecode* task) {
            const bool hold = m_holdFirst.exchange(false);
            ++m_checkpoints;
            ComPtr<CTaskGui> wake(new NoOpTask);
            ::PostGuiTask(wake.Get());
            if (hold && task)
                task->WaitForAbort(); // the conversion stands at its first checkpoint until stopped
        });
    }
    void TearDown() override
    {
        SetRecordingConversionPaused(true); // stops the job, starts none
        EXPECT_EQ(GetConvertingEntry().Get(), nullptr);
        MovieMaker::SetCheckpointWrittenHook(nullptr);
        MovieMaker::SetCheckpointPeriod(0);
        CVCLRMgr::ReleaseHistoryMgr();
        hist::SetConvertingEntrySource(nullptr);
        SetMainDlgHost(nullptr);
        m_queue.reset();
        // The waits of this thread made its thread context data; the thread is done with it.
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
        HistoryFixture::TearDown();
    }
    std::string UserFolder() const { return win::Utf16ToUtf8(GetCurrentUserFolder()); }
    std::string File(const std::string& name, const std::string& ext) const { return UserFolder() + "/" + name + "." + ext; }
    std::string Flv(const std::string& name) const
    {
        return win::Utf16ToUtf8(GetRecordedFilesFolder(true)) + "/" + name + ".flv";
    }
    void Broken(const std::string& name) const
    {
        RecordingWriter w;
        w.Record(RecordingWriter::kStart, kRecStart);
        w.Record(RecordingWriter::kStart + 5, 0x30); // no such record type
        w.Save(UserFolder() + "/" + name);
    }
    static std::vector<CVCLRMgrEntry*> Entries()
    {
        std::vector<CVCLRMgrEntry*> out;
        hist::GetVCLRMgr()->ForEach([&](CVCLRMgrEntry* e) { out.push_back(e); });
        return out;
    }
    // Converting takes long under the thread checker on a busy machine: the bound only keeps a hang
    // from outlasting the test's own time-out.
    bool RunUntil(const std::function<bool()>& done) { return m_loop->RunUntil(done, 280000); }
    bool DecodesCleanly(const std::string& flv) const
    {
        const testsupport::ToolRun r = testsupport::RunTool({"ffmpeg", "-v", "error", "-i", flv, "-f", "null", "-"});
        return r.status == 0 && r.err.empty();
    }

    struct Heard final : CObserver {
        std::vector<std::pair<WORD, std::u16string>> seen;
        ~Heard() override { DetachAll(); }
        void OnNotify(CEvtBase* e) override
        {
            if (e->GetType() == EvtId::CEvt_VCLR_STATUS) {
                auto* s = static_cast<hist::CEvt_VCLR_STATUS*>(e);
                seen.emplace_back(s->m_Status, s->m_Text);
            }
            CObserver::OnNotify(e);
        }
    };

    std::unique_ptr<GuiTaskQueue> m_queue;
    ScriptedEngines m_engines;
    velmo_test::ScriptedMainDlgHost m_host;
    CSubject m_mainWindow;
    Heard m_heard;
    std::atomic<bool> m_holdFirst{false};
    std::atomic<int> m_checkpoints{0};
};

// Two waiting recordings convert one after the other in list order, the first one failing: it is
// marked failed with its conversion files gone, and the second one converts, its live files gone, the
// main window told of it under its new file id.
TEST_F(ConversionQueueTest, WaitingRecordingsConvertInListOrderAlsoAfterAFailure)
{
    TwoParticipantCall(3).Save(UserFolder() + "/rec1");
    TwoParticipantCall(3).Save(UserFolder() + "/rec2");
    std::vector<CVCLRMgrEntry*> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    CVCLRMgrEntry* first = entries[0];
    CVCLRMgrEntry* second = entries[1];
    ASSERT_EQ(first->m_nStatus, CVCLRMgrEntry::kStatusLive);
    ASSERT_EQ(second->m_nStatus, CVCLRMgrEntry::kStatusLive);
    const std::string firstName = win::Utf16ToUtf8(first->m_sName), secondName = win::Utf16ToUtf8(second->m_sName);
    Broken(firstName); // the first in list order breaks after it was listed

    StartNextRecordingConversion();
    EXPECT_EQ(GetConvertingEntry().Get(), first);
    EXPECT_EQ(first->GetStatusText(), u"0") << "the converting one shows its progress";
    EXPECT_EQ(second->GetStatusText(), u"Queued");
    StartNextRecordingConversion(); // one job at a time
    EXPECT_EQ(GetConvertingEntry().Get(), first);

    ASSERT_TRUE(RunUntil([&] { return first->m_nStatus != CVCLRMgrEntry::kStatusLive; }));
    EXPECT_EQ(first->m_nStatus, CVCLRMgrEntry::kStatusFailed);
    EXPECT_EQ(GetConvertingEntry().Get(), second) << "the next one starts at once";
    EXPECT_TRUE(fs::exists(File(firstName, "VideoRec2")));
    for (const char* ext : {"BufA", "BufV", "State", "StateN"})
        EXPECT_FALSE(fs::exists(File(firstName, ext))) << ext;
    RecordedCallInfo info;
    EXPECT_TRUE(info.ReadFromFile(win::Utf8ToUtf16(File(firstName, "VideoRec2")))) << "a trailer was written";

    ASSERT_TRUE(RunUntil([&] { return second->m_nStatus != CVCLRMgrEntry::kStatusLive; }));
    EXPECT_EQ(second->m_nStatus, CVCLRMgrEntry::kStatusConverted);
    EXPECT_EQ(GetConvertingEntry().Get(), nullptr);
    for (const char* ext : {"VideoRec2", "VideoRec2Idx", "BufA", "BufV", "State", "StateN"})
        EXPECT_FALSE(fs::exists(File(secondName, ext))) << ext;
    ASSERT_TRUE(fs::exists(Flv(secondName)));
    EXPECT_EQ(second->m_nSize, fs::file_size(Flv(secondName)));
    EXPECT_TRUE(DecodesCleanly(Flv(secondName)));
    ASSERT_EQ(m_heard.seen.size(), 1u);
    EXPECT_EQ(m_heard.seen[0].first, 4);
    EXPECT_EQ(m_heard.seen[0].second, second->m_sFileId + u".flv");
    EXPECT_EQ(second->m_sFileId.size(), 38u);
}

// A pause stops the running conversion at its checkpoint and leaves the recording waiting; resuming
// takes the same recording up again from there, and no second job starts meanwhile.
TEST_F(ConversionQueueTest, PauseAndResumeGoOnWithTheSameRecording)
{
    TwoParticipantCall(4).Save(UserFolder() + "/talk");
    CVCLRMgrEntry* entry = Entries().at(0);
    m_holdFirst = true;
    StartNextRecordingConversion();
    ASSERT_TRUE(RunUntil([&] { return m_checkpoints.load() > 0; }));

    SetRecordingConversionPaused(true);
    EXPECT_EQ(GetConvertingEntry().Get(), nullptr);
    EXPECT_EQ(entry->m_nStatus, CVCLRMgrEntry::kStatusLive);
    EXPECT_TRUE(fs::exists(File("talk", "State")));
    EXPECT_TRUE(fs::exists(File("talk", "BufA")));
    StartNextRecordingConversion();
    EXPECT_EQ(GetConvertingEntry().Get(), nullptr) << "nothing starts while paused";

    SetRecordingConversionPaused(false);
    EXPECT_EQ(GetConvertingEntry().Get(), entry);
    ASSERT_TRUE(RunUntil([&] { return entry->m_nStatus != CVCLRMgrEntry::kStatusLive; }));
    EXPECT_EQ(entry->m_nStatus, CVCLRMgrEntry::kStatusConverted);
    EXPECT_TRUE(DecodesCleanly(Flv("talk")));
    const auto f = recording_tests::Probe(".", Flv("talk"), "", "format=duration", "-count_packets");
    EXPECT_NEAR(std::stod(f.at("duration")), 4.0, 0.1);
}

// Deleting the recording being converted stops the job before its files go.
TEST_F(ConversionQueueTest, DeletingTheConvertingRecordingStopsItFirst)
{
    TwoParticipantCall(3).Save(UserFolder() + "/gone");
    CVCLRMgrEntry* entry = Entries().at(0);
    m_holdFirst = true;
    StartNextRecordingConversion();
    ASSERT_TRUE(RunUntil([&] { return m_checkpoints.load() > 0; }));
    DWORD error = 0;
    DeleteRecordingFiles(entry, error);
    EXPECT_EQ(GetConvertingEntry().Get(), nullptr);
    EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND)) << "no FLV was made yet";
    for (const char* ext : {"VideoRec2", "VideoRec2Idx", "BufA", "BufV", "State", "StateN"})
        EXPECT_FALSE(fs::exists(File("gone", ext))) << ext;
}

// The next start after a change of user stops the old user's job and converts the new user's
// recordings; the old user's checkpoint stays for later.
TEST_F(ConversionQueueTest, SwitchingUsersStopsTheOldUsersJob)
{
    TwoParticipantCall(3).Save(UserFolder() + "/alices");
    const std::string aliceFolder = UserFolder();
    m_holdFirst = true;
    StartNextRecordingConversion();
    ASSERT_TRUE(RunUntil([&] { return m_checkpoints.load() > 0; }));

    GetSignedInUser()->SetJid(u"bob@velmo.com");
    CVCLRMgr::ReleaseHistoryMgr();
    ASSERT_NE(UserFolder(), aliceFolder);
    TwoParticipantCall(3).Save(UserFolder() + "/bobs");
    CVCLRMgrEntry* bobs = Entries().at(0);
    StartNextRecordingConversion();
    EXPECT_EQ(GetConvertingEntry().Get(), bobs);
    ASSERT_TRUE(RunUntil([&] { return bobs->m_nStatus != CVCLRMgrEntry::kStatusLive; }));
    EXPECT_EQ(bobs->m_nStatus, CVCLRMgrEntry::kStatusConverted);
    EXPECT_TRUE(fs::exists(aliceFolder + "/alices.State"));
    EXPECT_TRUE(fs::exists(aliceFolder + "/alices.VideoRec2"));
    GetSignedInUser()->SetJid(u"alice@velmo.com");
}

} // namespace
