#include "avsctrl/AvsParams.h"
#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "runtime/tests/LogTestSupport.h"
#include "vcall/CallEvents.h"
#include "vcall/CallRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

TEST(CallEvents, EveryEventAndAnswerHasItsName)
{
    const char16_t* events[] = {
        u"vcCallTo", u"vcCalleeInfo", u"vcConnectOK", u"vcConnectFail", u"vcCaleeConnectOK", u"vcCaleeConnectFail",
        u"vcCallAnswer", u"vcCallAnswerSelf", u"vcCallQuery", u"vcCallQueryAlien", u"vcBeginConnect", u"vcConnected",
        u"vcCallCancel", u"vcConnectToServer", u"vcDlgCreated", u"vcClientUp", u"vcClientDown", u"vcAudioInOnRes",
        u"vcAudioInOffRes", u"vcAudioOutOnRes", u"vcAudioOutOffRes", u"vcVideoOutOffRes", u"vcVideoOutOnRes",
        u"vcVideoInOffRes", u"vcVideoInOnRes", u"vcAudioRenderA", u"vcAudioRenderNA", u"vcAudioCaptureA",
        u"vcAudioCaptureNA", u"vcVideoCaptureA", u"vcVideoCaptureNA", u"vcAVSError", u"vcCustomMsg",
        u"vcJabCustomMsg", u"vcQOSProblem", u"vcEndOfCall", u"vcCallInfo", u"vcSendCall", u"vcUserChanged",
        u"vcCloseDlg", u"vcDelayedQuery", u"vcAudDevChg", u"vcVidDevChg", u"vcAddVidDev", u"vcConnectToRoom",
    };
    for (int code = 0; code < 45; ++code)
        EXPECT_EQ(CallEventName(code), events[code]) << code;
    EXPECT_EQ(CallEventName(45), u"45");
    EXPECT_EQ(CallEventName(-1), u"-1");

    const char16_t* answers[] = {
        u"vcAccept", u"vcChat", u"vcReject", u"vcBusy", u"vcCall", u"vcCancel", u"vcConnFail", u"vcConnOk",
        u"vcEndOfCallForce", u"vcPhoneCall", u"vcPhoneCancel", u"vcPhoneAccept", u"vcPhoneReject", u"vcPhoneBusy",
        u"vcSwitchingToStd", u"vcSwitchingToHQ", u"vcSwitchingToHQFail", u"vcSwitchingToHD", u"vcSwitchingToHDFail",
    };
    for (int code = 0; code < 19; ++code)
        EXPECT_EQ(CallAnswerName(code), answers[code]) << code;
    EXPECT_EQ(CallAnswerName(19), u"19");
    EXPECT_EQ(CallAnswerName(20), u"vcFullRoom");
    EXPECT_EQ(CallAnswerName(21), u"21");
    EXPECT_EQ(CallAnswerName(35), u"35");
}

TEST(CallEvents, QualityAndRenderModeTables)
{
    const int quality[][2] = {{0, 3}, {1, 10}, {2, 12}, {3, 2}, {-1, 2}, {4, 2}};
    for (const auto& q : quality)
        EXPECT_EQ(QualityToVideoFormat(q[0]), q[1]) << q[0];
    const int modes[][2] = {{0, 3},  {1, 3},  {2, 3},  {3, 0},  {4, 1},  {5, 1}, {10, 1}, {11, 1}, {13, 1}, {16, 1},
                            {6, 2},  {7, 2},  {8, 2},  {12, 2}, {20, 2}, {9, 0}, {14, 0}, {19, 0}, {-1, 0}, {21, 0}};
    for (const auto& m : modes)
        EXPECT_EQ(VideoFormatToRenderMode(m[0]), m[1]) << m[0];
    EXPECT_EQ(RenderModeName(4), u"Fullscreen");
    EXPECT_EQ(RenderModeName(5), u"Unsupported");
}

TEST(CallRecords, JoinStampsAreConsecutiveAcrossThreads)
{
    {
        CObjPtr<CJoinSessionParams> a(new CJoinSessionParams), b(new CJoinSessionParams);
        EXPECT_EQ(b->m_Stamp, a->m_Stamp + 1);
        EXPECT_EQ(a->m_LocalUdpPort, 32128);
        EXPECT_EQ(a->m_Timeout, 1500);
        a->SetCentralServer(u"relay.example");
        EXPECT_EQ(a->m_Port, 443);
        EXPECT_EQ(a->m_Timeout, 10000);
    }
    constexpr int kPerThread = 500;
    std::vector<DWORD> stamps[4];
    std::vector<std::thread> threads;
    for (auto& list : stamps)
        threads.emplace_back([&list] {
            for (int i = 0; i < kPerThread; ++i) {
                CObjPtr<CJoinSessionParams> p(new CJoinSessionParams);
                list.push_back(p->m_Stamp);
            }
        });
    for (auto& t : threads)
        t.join();
    std::vector<DWORD> all;
    for (auto& list : stamps)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    for (size_t i = 1; i < all.size(); ++i)
        ASSERT_EQ(all[i], all[i - 1] + 1) << "stamps are neither repeated nor skipped";
}

TEST(CallRecords, MediaParamsStartWithTheCallDefaults)
{
    CObjPtr<CMediaParams> media(new CMediaParams);
    EXPECT_EQ(media->m_AudioCodecType, DWORD(kDefaultAudioCodecType));
    EXPECT_EQ(media->m_Quality, 548u);
    ASSERT_TRUE(media->m_pVideoOut);
    EXPECT_EQ(media->m_pVideoOut->m_VideoFormat, -1);
    EXPECT_EQ(media->m_pVideoOut->m_ProcessorValue, 12u);
}

TEST(CallRecords, CallQueryTextForms)
{
    CObjPtr<CCallQuery> q(new CCallQuery);
    q->m_ExternalAddress = u"203.0.113.5";
    q->m_LocalAddress = u"192.168.1.7";
    q->m_Port1 = 5000;
    q->m_Port2 = 5001;
    q->m_Server = u"relay1";
    q->m_SessionId = u"S1";
    EXPECT_EQ(q->ToString(), u"203.0.113.5;192.168.1.7:5000:5001 relay1 S1  ");
    q->m_bApplet = 1;
    EXPECT_EQ(q->ToString(), u"203.0.113.5;192.168.1.7:5000:5001 relay1 S1  applet query");
    q->m_bConference = 1;
    EXPECT_EQ(q->ToString(), u"203.0.113.5;192.168.1.7:5000:5001 relay1 S1 to conference applet query");
}

class VideoFormatSizeLog : public log_tests::LogTest {};

TEST_F(VideoFormatSizeLog, OnlyAnUnknownIndexIsReported)
{
    LogInit();
    ASSERT_TRUE(IsLogActive());
    int w = 1, h = 1;
    EXPECT_FALSE(GetVideoFormatSize(-1, w, h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(GetVideoFormatSize(20, w, h));
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_FALSE(GetVideoFormatSize(21, w, h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    LogShutdown();
    const log_tests::DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    const auto n = std::count_if(log.records.begin(), log.records.end(), [](const log_tests::LogRecord& r) {
        return r.text == u"FALSE" && r.file == u"VideoCoder.h";
    });
    EXPECT_EQ(n, 1) << "21 reports, -1 does not";
}

} // namespace
