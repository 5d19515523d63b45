// The quality-of-connection manager against a scripted media-session client, a recording events sink
// and a clock the test moves; the control thread's pass is called directly.

#include "vcall/QOCMgr.h"

#include "runtime/RegSettings.h"
#include "testing/WaitLimit.h"
#include "vcall/CustomMessages.h"
#include "vcall/tests/VCallTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using vcall_tests::ScriptedAvsClient;

class RecordingQocEvents : public CQOCMgr::Events {
public:
    std::vector<std::string> calls;
    std::vector<std::u16string> imTexts;
    void OnQocProblem(int8_t kind, int8_t level) override
    {
        calls.push_back("Problem(" + std::to_string(kind) + "," + std::to_string(level) + ")");
    }
    void OnQocBwChange(int code, int value) override
    {
        calls.push_back("BwChange(" + std::to_string(code) + "," + std::to_string(value) + ")");
    }
    void SendCM(const std::u16string& imId, const std::u16string& message) override
    {
        calls.push_back("SendCM(" + win::Utf16ToUtf8(imId) + ")");
        imTexts.push_back(message);
    }
    void OnVideoPause(DWORD id) override { calls.push_back("Pause(" + std::to_string(id) + ")"); }
    void OnVideoResume(DWORD id) override { calls.push_back("Resume(" + std::to_string(id) + ")"); }
};

constexpr char16_t kGeneral[] = u"Software\\Velmo\\Settings\\General";

class QocTest : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        log_tests::LogTest::SetUp();
        CRegSettings::SetIniModeFlag(0);
        LogInit();
        ASSERT_TRUE(IsLogActive());
    }
    void TearDown() override
    {
        mgr.reset();
        CRegSettings::SetIniModeFlag(-1);
        log_tests::LogTest::TearDown();
    }

    CQOCMgr& Make()
    {
        CQOCMgr::Options options;
        options.clock = [this] { return now.load(); };
        options.startControlThread = false;
        mgr = std::make_unique<CQOCMgr>(events.Get(), &client, options);
        return *mgr;
    }
    // A started adaptation with the given bandwidth current and applied, every deadline passed.
    CQOCMgr& Started(DWORD bw = 0)
    {
        CQOCMgr& m = Make();
        m.m_bAdaptEnabled = 1;
        m.SrvAdaptStart();
        if (bw) {
            m.UpdateRealBitrate(bw);
            m.UpdateRealBitrate(bw);
        }
        PassDeadlines();
        return m;
    }
    void PassDeadlines() { now = std::max(mgr->GetErrSkipUntil(), mgr->GetNextRaise()); }

    // The custom messages the client was given, parsed back (null for an empty buffer).
    std::vector<std::unique_ptr<ICustomMessage>> SentMessages() const
    {
        std::vector<std::unique_ptr<ICustomMessage>> out;
        for (const auto& m : client.customMsgs) {
            if (m.bytes.empty()) {
                out.push_back(nullptr);
                continue;
            }
            EXPECT_EQ(m.bytes.back(), '\0');
            out.push_back(CreateCustomMessage(std::string_view(m.bytes).substr(0, m.bytes.size() - 1)));
        }
        return out;
    }

    static void Unlock(bool on = true)
    {
        CUserRegKey key;
        ASSERT_TRUE(key.Open(kGeneral, true));
        ASSERT_TRUE(key.WriteString(u"QOS", on ? kQosTuningUnlockText : u"5A0D7B62-E4F1-4c8b-A3E0-1BD27F95C6E5"));
    }
    static void SetParam(const char16_t* name, DWORD value)
    {
        CRegSettings reg;
        ASSERT_TRUE(reg.OpenSection(kQosParamsSection, true, KEY_ALL_ACCESS));
        ASSERT_TRUE(reg.WriteDword(name, value));
    }
    static void SetParamText(const char16_t* name, const std::u16string& text)
    {
        CRegSettings reg;
        ASSERT_TRUE(reg.OpenSection(kQosParamsSection, true, KEY_ALL_ACCESS));
        ASSERT_TRUE(reg.WriteString(name, text));
    }

    // True when `expected` appear in this order among the manager's log lines.
    static ::testing::AssertionResult InOrder(const std::vector<std::u16string>& lines,
                                              const std::vector<std::u16string>& expected)
    {
        auto at = lines.begin();
        for (const auto& e : expected) {
            at = std::find(at, lines.end(), e);
            if (at == lines.end()) {
                std::string all;
                for (const auto& l : lines)
                    all += "\n  " + win::Utf16ToUtf8(l);
                return ::testing::AssertionFailure() << "missing (in order): " << win::Utf16ToUtf8(e) << "\nlog:" << all;
            }
            ++at;
        }
        return ::testing::AssertionSuccess();
    }

    std::atomic<int64_t> now{1'000'000};
    ScriptedAvsClient client;
    CObjPtr<RecordingQocEvents> events{new RecordingQocEvents()};
    std::unique_ptr<CQOCMgr> mgr;
};

// Bandwidth steps from the Standard row (minimum 128, maximum 512): reductions by 0.9 or 0.7 held at
// the minimum, raises by 1.05 and at least one more.
TEST_F(QocTest, BandwidthStepsRoundAndClampAsTheTableSays)
{
    struct Case {
        DWORD from;
        enum { kReduce, kReduceCritical, kRaise } step;
        DWORD to;
    } const cases[] = {
        {256, Case::kReduce, 230}, {256, Case::kReduceCritical, 179}, {130, Case::kReduce, 128},
        {100, Case::kRaise, 105},  {10, Case::kRaise, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " step " + std::to_string(int(c.step)));
        client.bitRates.clear();
        CQOCMgr& m = Started(c.from);
        ASSERT_EQ(m.GetCurBW(), c.from);
        if (c.step == Case::kRaise)
            m.ControlPass();
        else
            m.OnRemoteReceiveError(c.step == Case::kReduceCritical ? 1 : 0);
        EXPECT_EQ(m.GetCurBW(), c.to);
        EXPECT_EQ(m.GetRealBW(), c.to);
        EXPECT_EQ(client.bitRates, std::vector<LONG>{LONG(c.to)});
        EXPECT_EQ(m.GetState(), c.step == Case::kRaise ? CQOCMgr::kRaising : CQOCMgr::kAdapted);
    }
}

TEST_F(QocTest, FullErrorCorrectionFallsToKeyFramesAtTheFirstPassAndNeverReturns)
{
    client.errorCorrection = 1;
    CQOCMgr& m = Make();
    m.ControlPass(); // before adaptation the pass still looks at the error correction
    EXPECT_EQ(client.errorCorrectionSets, std::vector<LONG>{2});
    m.m_fLostOut = 4.0; // between the two thresholds: FULL would be kept, KEYFRAME needs bw > 131,520
    m.ControlPass();
    EXPECT_EQ(client.errorCorrectionSets, std::vector<LONG>{2});
    // Modes 0 and 3 are never touched.
    for (LONG mode : {0L, 3L}) {
        client.errorCorrection = mode;
        m.m_fLostOut = 10.0;
        m.ControlPass();
        EXPECT_EQ(client.errorCorrection, mode);
    }
    mgr.reset();
    EXPECT_TRUE(InOrder(LoggedBy(u"QOCMgr"), {u"Error Correction status : KEYFRAME. PacketLost is 0.00. Current BW is 256"}));
}

TEST_F(QocTest, OneOnOneSendProblemsReduceThenNotifyThenReduce)
{
    CQOCMgr& m = Started();
    m.OnSendProblem(1, 1);
    EXPECT_EQ(m.GetCurBW(), 179u);
    EXPECT_EQ(m.GetState(), CQOCMgr::kReducing);
    m.OnSendProblem(0, 1); // inside the skip time: ignored
    EXPECT_EQ(m.GetCurBW(), 179u);
    PassDeadlines();
    m.OnSendProblem(0, 1);
    EXPECT_EQ(m.GetCurBW(), 179u);
    PassDeadlines();
    m.OnSendProblem(0, 1);
    EXPECT_EQ(m.GetCurBW(), 161u);

    auto sent = SentMessages();
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_TRUE(sent[0] && sent[1] && sent[2]);
    EXPECT_EQ(sent[0]->GetType(), 3);
    EXPECT_EQ(static_cast<CM_BandwidthChanged&>(*sent[0]).GetBandwidth(), 179u);
    EXPECT_EQ(sent[1]->GetType(), 2);
    EXPECT_TRUE(static_cast<CM_ReceiveError&>(*sent[1]).IsCritical());
    EXPECT_EQ(static_cast<CM_BandwidthChanged&>(*sent[2]).GetBandwidth(), 161u);
    for (const auto& s : client.customMsgs)
        EXPECT_EQ(s.destination, 0u);
    EXPECT_EQ(events->calls, (std::vector<std::string>{"BwChange(7,1)", "BwChange(46,256)", "Problem(1,1)",
                                                        "BwChange(46,179)", "BwChange(46,161)"}));
    mgr.reset();
    EXPECT_TRUE(InOrder(LoggedBy(u"QOCMgr"),
                        {u"QOS: State: Adapted . Send problem. Critical= 1.",
                         u"QOS: State: Adapted . Server adaptation in progress, BW reduce requred. Waiting 1000 msec to stabilize.",
                         u"QOS: State: Redusing. Reducing BW to 179.",
                         u"QOS: State: Redusing. Server adaptation in progress...",
                         u"QOS:          Reducing output BW didn't correct the problem. The possible problem is overall BW. "
                         u"Lying to other side about receiving problem.",
                         u"QOS: State: Redusing. Reducing BW to 161."}));
}

TEST_F(QocTest, ASecondParticipantSwitchesToConferenceAndCapsTheBandwidth)
{
    CQOCMgr& m = Started(500);
    EXPECT_TRUE(m.IsOneOnOne());
    m.SetUserVideo(11, 300, 1);
    EXPECT_TRUE(m.IsOneOnOne());
    m.SetUserVideo(12, 300, 1);
    EXPECT_FALSE(m.IsOneOnOne());
    EXPECT_EQ(m.GetCurBW(), 384u);
    EXPECT_EQ(m.GetLastValidBW(), 384u);
    EXPECT_EQ(m.GetMaxBW(), 384u);
    EXPECT_EQ(m.GetState(), CQOCMgr::kAdapted);
    m.RemoveUser(0);
    EXPECT_EQ(m.UserCount(), 0u);
    EXPECT_TRUE(m.IsOneOnOne());
    EXPECT_EQ(m.GetMaxBW(), 512u);
    // The own relay id is never a participant.
    m.m_nOwnId = 7;
    m.SetUserVideo(7, 300, 1);
    EXPECT_EQ(m.UserCount(), 0u);
    mgr.reset();
    EXPECT_TRUE(InOrder(LoggedBy(u"QOCMgr"), {u"QOS:          Mode change detected: switching to  Conference mode.",
                                              u"QOS:          Mode change detected: switching to OneOnOne mode."}));
}

TEST_F(QocTest, QualityIsFullWithoutTroubleAndHalvesTheLossShareAtTheThreshold)
{
    CQOCMgr& m = Make();
    EXPECT_EQ(m.GetQuality(), -1);
    m.m_bAdaptEnabled = 1;
    m.SrvAdaptStart();
    EXPECT_EQ(m.GetQuality(), 100);
    m.m_fLostOut = 3.0; // LO = 0.5 with the UDP weight 0.25
    EXPECT_EQ(m.GetQuality(), 88);
    EXPECT_DOUBLE_EQ(QualityFactor(3, 3, 5), 0.5);
    EXPECT_DOUBLE_EQ(QualityFactor(5, 3, 5), 0.0);
    EXPECT_DOUBLE_EQ(QualityFactor(80, 160, 300), 0.75);
    // Half of the active videos held back halves the score.
    m.m_fLostOut = 0.0;
    m.SetUserVideo(11, 300, 1);
    m.SetUserVideo(12, 200, 1);
    m.m_nViewUserId = 12;
    PassDeadlines();
    m.OnReceiveProblem(1, 1);
    EXPECT_TRUE(m.IsVideoPausedByQoc(11));
    m.OnReceiveOK(); // Adapted again: the bandwidth factor of the last evaluation (1.0) stays
    EXPECT_EQ(m.GetQuality(), 50);
}

// Pauses take the fastest sender but the watched one, the watched one last; resumes take the watched
// one first, then the slowest. A hand pause keeps a video out of the automatic resume.
TEST_F(QocTest, PausesAndResumesInTheOrderOfWatchedAndBitRate)
{
    CQOCMgr& m = Started();
    m.SetUserVideo(11, 300, 1);
    m.SetUserVideo(12, 500, 1);
    m.SetUserVideo(13, 500, 1);
    m.SetUserVideo(14, 100, 1);
    m.m_nViewUserId = 12;
    for (int i = 0; i < 4; ++i) {
        PassDeadlines();
        m.OnReceiveProblem(1, 1);
    }
    EXPECT_EQ(client.videoInOff, (std::vector<DWORD>{13, 11, 14, 12}));
    m.SetUserPaused(14, 1); // the local user now holds 14 by hand
    m.OnReceiveOK();
    for (int i = 0; i < 4; ++i) {
        PassDeadlines();
        m.ControlPass();
    }
    EXPECT_EQ(client.videoInOn, (std::vector<DWORD>{12, 11, 13}));
    EXPECT_FALSE(m.IsVideoPausedByQoc(12));
    EXPECT_TRUE(std::count(events->calls.begin(), events->calls.end(), "Resume(12)") == 1);
}

// A conference of four seen from one participant: dave (11) sends slowest, bob (12) fastest, carol
// (13) between. A critical receive problem pauses the source whose own pictures show it; only when
// every source suffers alike, or no picture points at a source (this side's own downlink: its loss,
// or the delay of the relay's mix on its way here), does the fastest sender go.
TEST_F(QocTest, AConferencePauseGoesToTheSourceWhosePicturesShowTheProblem)
{
    enum Signal { kLoss, kDelay };
    struct Case {
        const char* name;
        Signal signal;
        std::vector<CSourcePictures> pictures;
        std::vector<DWORD> paused;
    };
    const std::vector<Case> cases = {
        {"loss, only dave's pictures spoiled", kLoss, {{11, 4, 12}, {12, 30, 0}, {13, 30, 0}}, {11}},
        {"delay, only dave's pictures spoiled", kDelay, {{11, 4, 12}, {12, 30, 0}, {13, 30, 0}}, {11}},
        {"delay, dave's spoiled and one odd frame of bob's", kDelay, {{11, 5, 10}, {12, 29, 1}, {13, 30, 0}}, {11}},
        {"loss, every source spoiled alike", kLoss, {{11, 20, 6}, {12, 20, 6}, {13, 20, 6}}, {12}},
        {"loss, no picture evidence", kLoss, {{11, 30, 0}, {12, 30, 0}, {13, 30, 0}}, {12}},
        {"delay, no picture evidence", kDelay, {{11, 30, 0}, {12, 30, 0}, {13, 30, 0}}, {12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.videoInOff.clear();
        events->calls.clear();
        CQOCMgr& m = Started();
        m.SetUserVideo(11, 200, 1);
        m.SetUserVideo(12, 500, 1);
        m.SetUserVideo(13, 400, 1);
        ASSERT_FALSE(m.IsOneOnOne());
        PassDeadlines();
        client.sourcePictures = c.pictures;
        if (c.signal == kLoss)
            m.OnReceiveProblem(1, 1);
        else
            m.OnAudioReceiveProblem(1);
        EXPECT_EQ(client.videoInOff, c.paused);
        for (DWORD id : {11u, 12u, 13u})
            EXPECT_EQ(m.IsVideoPausedByQoc(id), std::count(c.paused.begin(), c.paused.end(), id) == 1) << id;
        // Nothing else goes on the wire: no bandwidth change, no receive error to the peers.
        EXPECT_TRUE(SentMessages().empty());
        mgr.reset();
        client.customMsgs.clear();
    }
}

// A source paused for its own pictures comes back after the resume quiet time once nothing of it was
// given up in that time, though the state stays Reducing; it goes again when its pictures are bad
// again, and the clean fastest sender is never touched. Each receive problem logs its signal.
TEST_F(QocTest, APausedSourceResumesOnItsOwnPicturesWhileTheStateStaysReducing)
{
    CQOCMgr& m = Started();
    m.SetUserVideo(11, 200, 1);
    m.SetUserVideo(12, 500, 1);
    m.SetUserVideo(13, 400, 1);
    PassDeadlines();
    const int resumeAfter = m.m_Params.m_nTimeBeforeResumeVideo;
    const std::vector<CSourcePictures> daveBad = {{11, 3, 9}, {12, 30, 0}, {13, 30, 0}};
    const std::vector<CSourcePictures> daveGone = {{12, 30, 0}, {13, 30, 0}};

    client.sourcePictures = daveBad;
    m.OnAudioReceiveProblem(1);
    ASSERT_EQ(client.videoInOff, (std::vector<DWORD>{11}));
    ASSERT_EQ(m.GetState(), CQOCMgr::kReducing);
    const int64_t pausedAt = now;

    now = pausedAt + resumeAfter / 2;
    client.sourcePictures = daveGone;
    m.ControlPass();
    EXPECT_TRUE(client.videoInOn.empty());
    now = pausedAt + resumeAfter;
    client.sourcePictures = daveGone;
    m.ControlPass();
    EXPECT_EQ(client.videoInOn, (std::vector<DWORD>{11}));
    EXPECT_FALSE(m.IsVideoPausedByQoc(11));
    EXPECT_EQ(m.GetState(), CQOCMgr::kReducing);

    // dave's pictures are bad again, seen at a pass before the next problem report (a loss figure now).
    client.sourcePictures = daveBad;
    m.ControlPass();
    now = m.GetErrSkipUntil();
    m.OnReceiveProblem(1, 1);
    EXPECT_EQ(client.videoInOff, (std::vector<DWORD>{11, 11}));
    EXPECT_EQ(std::count(events->calls.begin(), events->calls.end(), "Pause(12)"), 0);
    EXPECT_EQ(std::count(events->calls.begin(), events->calls.end(), "Pause(13)"), 0);
    EXPECT_TRUE(InOrder(LoggedBy(u"QOCMgr"),
                        {u"QOS: State: Adapted . Receive problem. Critical= 1. Signal: audio delay.",
                         u"QOS:          Pausing video from client with RemoteID 11, that is sending it on 200 Kb/s.",
                         u"QOS:          Resuming video from client with RemoteID 11, that time sent it on 200 Kb/s.",
                         u"QOS: State: Redusing. Receive problem. Critical= 1. Signal: packet loss."}));
}

TEST_F(QocTest, StateWalksFromIdleThroughRaisingToMaximumAndReducing)
{
    CQOCMgr& m = Make();
    EXPECT_EQ(m.GetState(), CQOCMgr::kIdle);
    m.m_bAdaptEnabled = 1;
    m.SrvAdaptStart();
    EXPECT_EQ(m.GetState(), CQOCMgr::kAdapted);
    // Nothing is raised before the initial ignore time has passed.
    now += 1000 + 10000;
    m.ControlPass();
    EXPECT_EQ(m.GetCurBW(), 256u);
    int passes = 0;
    while (m.GetState() != CQOCMgr::kMaximum && passes++ < 40) {
        PassDeadlines();
        m.ControlPass();
        if (passes == 1) {
            EXPECT_EQ(m.GetState(), CQOCMgr::kRaising);
        }
    }
    ASSERT_EQ(m.GetState(), CQOCMgr::kMaximum);
    EXPECT_EQ(m.GetCurBW(), 512u);
    EXPECT_EQ(client.bitRates.front(), 269);
    EXPECT_EQ(client.bitRates.back(), 512);
    // Maximum is left only by an event.
    PassDeadlines();
    m.ControlPass();
    EXPECT_EQ(m.GetState(), CQOCMgr::kMaximum);
    m.OnSendProblem(0, 1);
    EXPECT_EQ(m.GetState(), CQOCMgr::kReducing);
    EXPECT_EQ(m.GetCurBW(), 461u);
    m.SrvAdaptStop();
    EXPECT_EQ(m.GetState(), CQOCMgr::kIdle);
    mgr.reset();
    EXPECT_TRUE(InOrder(
        LoggedBy(u"QOCMgr"),
        {u"QOS: Bandwith parameters", u"QOS:   Standard Quality", u"QOS:     BW: 128..512(conf: 384). Init: 256",
         u"QOS:   Small Quality", u"QOS:     BW: 100..384(conf: 256). Init: 196", u"QOS: SrvAdaptStart",
         u"QOS:          Set OneOnOne mode.", u"QOS: Init maximum BW to 512.",
         u"QOS: State: Adapted . Initial BW is 256. Server adaptation started with 3000 msec error skipping.",
         u"QOS:          ... Mode: Standard, SetVideoBitRate: 269",
         u"QOS: State: Raising . Raising BW to 269. (Cur:269 Max:512 LastValid:256 Realy:269, Calc:269)",
         u"QOS: State: Raising . Raising BW to 512. (Cur:512 Max:512 LastValid:507 Realy:512, Calc:512)",
         u"QOS: State: Raising . Can't raise BW. Highest BW is reached already. (512 of 512)",
         u"QOS: State: Maximum . Send problem. Critical= 0.",
         u"QOS:          Max BW stay 512.", u"QOS: State: Redusing. Reducing BW to 461."}));
}

TEST_F(QocTest, MaximumHistoryHoldsRaisesUntilItExpires)
{
    CQOCMgr& m = Started(400);
    m.OnRemoteReceiveError(0); // 400 becomes a maximum measurement: (3 x 569 + 444) / 4 x 0.9
    EXPECT_EQ(m.GetCurBW(), 360u);
    EXPECT_EQ(m.GetMaxBW(), 484u);
    for (int i = 0; i < 3; ++i) {
        PassDeadlines();
        m.ControlPass();
    }
    EXPECT_EQ(m.GetCurBW(), 417u);
    m.UpdateRealBitrate(484);
    m.UpdateRealBitrate(484);
    client.bitRates.clear();
    for (int i = 0; i < 4; ++i) { // four passes find the maximum and send nothing
        PassDeadlines();
        m.ControlPass();
        EXPECT_EQ(m.GetCurBW(), 484u);
    }
    EXPECT_TRUE(client.bitRates.empty());
    // The fifth stores the mode's maximum in the next history slot, which held it already, so the
    // raise is still held at 484.
    PassDeadlines();
    m.ControlPass();
    EXPECT_EQ(m.GetMaxBW(), 484u);
    EXPECT_EQ(client.bitRates, std::vector<LONG>{484});
    EXPECT_EQ(m.GetLastValidBW(), 484u);
    mgr.reset();
    EXPECT_TRUE(InOrder(LoggedBy(u"QOCMgr"), {u"QOS:          Max BW updated from 512 to 484.",
                                              u"QOS: State: Raising . Max BW reached 4 times",
                                              u"QOS:          Max BW stay 484.",
                                              u"QOS: State: Raising . Max BW reached 4 times, raising it to 484"}));
}

// Render modes outside the table's four rows use the Standard row.
TEST_F(QocTest, RenderModesOutsideTheTableUseTheStandardRow)
{
    for (int mode : {4, -1, 99}) {
        SCOPED_TRACE(mode);
        CQOCMgr& m = Make();
        m.SetMeRenderMode(mode);
        m.m_bAdaptEnabled = 1;
        m.SrvAdaptStart();
        EXPECT_EQ(m.GetCurBW(), 256u);
        EXPECT_EQ(m.GetMaxBW(), 512u);
        PassDeadlines();
        m.OnSendProblem(0, 1);
        EXPECT_EQ(m.GetCurBW(), 230u);
    }
    CQOCMgr& m = Started();
    m.SetMeRenderMode(1);
    EXPECT_EQ(m.GetCurBW(), 768u);
    EXPECT_EQ(m.GetLastValidBW(), 691u);
    EXPECT_EQ(m.GetMaxBW(), 1024u);
    mgr.reset();
    EXPECT_TRUE(InOrder(LoggedBy(u"QOCMgr"), {u"QOS: Me render mode changed from Standard to Fullscreen",
                                              u"QOS: Me render mode changed from Standard to Unsupported",
                                              u"QOS: Me render mode changed from Standard to High"}));
}

// A custom message goes with its zero byte while that fits the 2025-byte buffer, else the buffer goes
// empty; over TCP the text is handed to the IM path too.
TEST_F(QocTest, CustomMessagesFitTheCarriageWithTheirZeroOrGoEmpty)
{
    CQOCMgr& m = Make();
    m.OnProtocolChanged(CQOCMgr::kProtocolTcp);
    for (size_t length : {2024u, 2025u}) {
        SCOPED_TRACE(length);
        // An end-of-call message read back from a text of exactly `length` bytes.
        const std::string text = "6:1:5:" + std::string(length - 6, 'a');
        const std::unique_ptr<ICustomMessage> parsed = CreateCustomMessage(text);
        ASSERT_TRUE(parsed);
        const ICustomMessage& message = *parsed;
        ASSERT_EQ(win::Utf16ToUtf8(message.Serialize()), text);
        client.customMsgs.clear();
        events->imTexts.clear();
        m.SendCustomMessage(message, 42, u"alice@velmo.com");
        ASSERT_EQ(client.customMsgs.size(), 1u);
        EXPECT_EQ(client.customMsgs[0].destination, 42u);
        EXPECT_EQ(client.customMsgs[0].bytes.size(), length == 2024 ? 2025u : 0u);
        EXPECT_EQ(events->imTexts, std::vector<std::u16string>{message.Serialize()});
    }
    EXPECT_EQ(events->calls.back(), "SendCM(alice@velmo.com)");
    // Over UDP the IM path is left alone.
    m.OnProtocolChanged(1);
    events->calls.clear();
    m.SendCustomMessage(CM_QueryStatus(5), 0, u"");
    EXPECT_TRUE(events->calls.empty());
    EXPECT_EQ(client.customMsgs.back().bytes.back(), '\0');
}

TEST_F(QocTest, TuningOverridesApplyOnlyWhenUnlockedAndOfVersion20)
{
    struct Case {
        const char* name;
        bool unlocked;
        DWORD version;
        bool dwordsApply;
        bool weightsApply;
    } const cases[] = {
        {"unlocked, version 20", true, 20, true, true},
        {"unlocked, version 19", true, 19, false, true},
        {"locked", false, 20, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unlock(c.unlocked);
        SetParam(u"__nParamsVersion", c.version);
        SetParam(u"m_nMTU", 1000);
        SetParam(u"m_fReduceRatio", 20);
        SetParam(u"m_fRaiseRatio", 10);
        SetParam(u"m_nTimeBeforeRaiseBW", 500);
        SetParam(u"m_nMeasurments", 0);
        SetParam(u"m_nMaxExpired", 2);
        SetParam(u"ErrorCorrectionEnabled", 0);
        SetParamText(u"m_QMBandwithUDP_W", u"0.5");
        SetParamText(u"m_QMLostInUDP_W", u"x1");
        ASSERT_TRUE(log_tests::SetRegDword(kGeneral, u"QMLogs", 1));

        CQOCParams p;
        p.ReadOverrides(false);
        EXPECT_EQ(p.m_nMTU, c.dwordsApply ? 1000 : 548);
        EXPECT_FLOAT_EQ(p.m_fReduceRatio, c.dwordsApply ? 0.8f : 0.9f);
        EXPECT_FLOAT_EQ(p.m_fRaiseRatio, c.dwordsApply ? 1.1f : 1.05f);
        EXPECT_EQ(p.m_nTimeBeforeRaiseBW, c.dwordsApply ? 500 : 10000);
        EXPECT_EQ(p.m_nMaxExpired, c.dwordsApply ? 2 : 4);
        EXPECT_EQ(p.ErrorCorrectionEnabled, c.dwordsApply ? 0 : -1);
        EXPECT_EQ(p.m_nMeasurments, 4); // an empty history is never taken
        EXPECT_FLOAT_EQ(p.m_QMBandwith_W, c.weightsApply ? 0.5f : 0.3f);
        EXPECT_FLOAT_EQ(p.m_QMLostIn_W, 0.25f); // not a number: the default stays
        EXPECT_EQ(p.m_bLogQuality, c.unlocked ? 1 : 0);
        EXPECT_EQ(p.m_nErrCritical, 5);
    }
}

// A set error-correction mode is given to the client once and then kept.
TEST_F(QocTest, AFixedErrorCorrectionModeIsSetOnceAndKept)
{
    Unlock();
    SetParam(u"__nParamsVersion", 20);
    SetParam(u"ErrorCorrectionEnabled", 1);
    client.errorCorrection = 3;
    CQOCMgr& m = Make();
    EXPECT_EQ(client.errorCorrectionSets, std::vector<LONG>{1});
    m.ControlPass(); // FULL at 256 kbit/s would fall to KEYFRAME; a fixed mode is not changed
    EXPECT_EQ(client.errorCorrectionSets, std::vector<LONG>{1});
}

// The control thread itself: passes run while the call manager's thread calls in, and destruction
// wakes and joins it.
TEST_F(QocTest, ControlThreadRunsBesideTheCallersAndStopsOnDestruction)
{
    struct CountingClient : ScriptedAvsClient {
        std::mutex lock;
        std::condition_variable passed;
        std::atomic<int> passes{0};
        LONG GetVideoErrorCorrection() override
        {
            {
                std::lock_guard g(lock);
                ++passes;
            }
            passed.notify_all();
            return ScriptedAvsClient::GetVideoErrorCorrection();
        }
        // Lets the control thread take a pass before the callers go on, so that on a loaded machine
        // the callers' log lines never pile up faster than the thread gets to run.
        bool NextPass(int seen)
        {
            std::unique_lock g(lock);
            return passed.wait_for(g, std::chrono::milliseconds(testsupport::kWaitLimitMs),
                                   [&] { return passes.load() > seen; });
        }
    } counting;
    CQOCMgr::Options options;
    options.clock = [this] { return now.load(); };
    options.passIntervalMs = 1;
    mgr = std::make_unique<CQOCMgr>(events.Get(), &counting, options);
    CQOCMgr& m = *mgr;
    {
        CriticalSectionLock lock(m.GetLock());
        m.m_bAdaptEnabled = 1;
    }
    m.SrvAdaptStart();
    for (int i = 0; counting.passes < 30; ++i) {
        if (i % 16 == 15) {
            now += 60000; // past any error-skip span the callers' problems set, so the pass is counted
            ASSERT_TRUE(counting.NextPass(counting.passes.load())) << "no control pass within the wait limit";
        }
        now += 3000;
        m.SetUserVideo(10 + i % 3, 100, 1);
        m.OnSendProblem(i % 2, 1);
        m.OnReceiveProblem(0, 1);
        m.OnSendOK();
        {
            CriticalSectionLock lock(m.GetLock());
            m.m_fLostOut = i % 7;
        }
        (void)m.GetQuality();
        m.RemoveUser(10 + i % 3);
    }
    EXPECT_GE(counting.passes.load(), 30);
    mgr.reset(); // wakes the thread at once and joins it
}

TEST_F(QocTest, AnErrorInThePassEndsTheControlThreadAfterOneLogLine)
{
    struct ThrowingClient : ScriptedAvsClient {
        std::mutex lock;
        std::condition_variable thrown;
        int calls = 0;
        LONG GetVideoErrorCorrection() override
        {
            {
                std::lock_guard g(lock);
                ++calls;
            }
            thrown.notify_all();
            throw std::runtime_error("client gone");
        }
    } throwing;
    CQOCMgr::Options options;
    options.clock = [this] { return now.load(); };
    options.passIntervalMs = 1;
    mgr = std::make_unique<CQOCMgr>(events.Get(), &throwing, options);
    {
        std::unique_lock g(throwing.lock);
        ASSERT_TRUE(throwing.thrown.wait_for(g, std::chrono::seconds(30), [&] { return throwing.calls > 0; }));
    }
    // The manager stays usable for its callers.
    {
        CriticalSectionLock lock(mgr->GetLock());
        mgr->m_bAdaptEnabled = 1;
    }
    mgr->SrvAdaptStart();
    EXPECT_EQ(mgr->GetState(), CQOCMgr::kAdapted);
    mgr.reset();
    EXPECT_EQ(throwing.calls, 1);
    const auto lines = LoggedBy(u"QOCMgr");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"QOS: Unexpected error in BW control thread"), 1);
}

} // namespace

namespace {

// The call manager's quality seam reads the manager's table and flags.
TEST_F(QocTest, TheCallManagersQualitySeamServesTheTableAndStops)
{
    CQOCMgr& m = Started();
    CQOCCallQuality quality(m);
    EXPECT_EQ(quality.QualityValue(), 548u);
    struct Case {
        int level;
        bool hd;
        DWORD bitrate;
    } const cases[] = {{0, false, 256}, {0, true, 512}, {1, false, 768}, {2, true, 2048},
                       {3, false, 196}, {4, false, 256}, {-1, true, 512}};
    for (const Case& c : cases)
        EXPECT_EQ(quality.Bitrate(c.level, c.hd), c.bitrate) << c.level << " hd " << c.hd;
    // A delay pushes the skip deadline on by the initial ignore time; a participant that left is forgotten.
    const int64_t skip = m.GetErrSkipUntil();
    quality.DelayAdaptation(false);
    EXPECT_EQ(m.GetErrSkipUntil(), skip + m.m_Params.m_nInitialIgnoreTime);
    m.SetUserVideo(9, 100, 1);
    const size_t users = m.UserCount();
    quality.RemoveUser(9);
    EXPECT_EQ(m.UserCount(), users - 1);
    quality.ClearAdaptation();
    PassDeadlines();
    m.OnSendProblem(1, 1); // without adaptation nothing is reduced
    EXPECT_EQ(m.GetCurBW(), 256u);
    quality.Stop();
    EXPECT_EQ(m.GetState(), CQOCMgr::kIdle);
    EXPECT_EQ(m.GetQuality(), -1);
}

} // namespace
