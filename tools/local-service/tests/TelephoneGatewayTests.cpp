// The local service's telephone gateway behind the client's own relay server, as a client's relay
// connection meets it on the wire: a call is answered with its line, whose tone the caller hears in
// the session's mix; the dial-pad tones are logged per line; a drop or the caller's leaving ends the
// line, and a caller's lines are bounded.
#include "netutils/tests/RelaySockTestSupport.h"
#include "relayserver/AvsGroup.h"
#include "relayserver/AvsServer.h"
#include "relayserver/AvsStreams.h"
#include "relayserver/tests/RelayPeers.h"
#include "relayserver/tests/UserTestSupport.h"
#include "testing/AudioAnalysis.h"
#include "testing/ServerProcess.h"
#include "tools/local-service/TelephoneGateway.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace relay_peers;

class TelephoneGatewayTest : public relaysock_tests::AsyncSockTest {
protected:
    void SetUp() override
    {
        AsyncSockTest::SetUp();
        server = std::make_unique<CAvsServer>(
            Poco::SharedPtr<Velmo::Net::TaskProcessor>(new Velmo::Net::TaskProcessor("CAvsServer", 1)));
        server->SetMixClock([clock = mixUs] { return clock->load(); });
        server->SetTelephoneLines(gateway);
        port = StartOnFreePort(*server);
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        // The peers are gone: once the server has closed their connections, the lines ended with
        // the gateway leave nothing behind.
        server->SetTelephoneLines(nullptr);
        gateway.reset();
        EXPECT_TRUE(Eventually([&] { return server->GetConnectedCount() == 0; }));
        ExpectUsersReleased();
        server.reset();
        AsyncSockTest::TearDown();
    }
    template <class Pred>
    bool Eventually(Pred pred)
    {
        return relay_peers::Eventually(*server, pred);
    }
    // Places a call from `caller`: the line id its answers name (0 when they did not come as they
    // should: trying, OK, then the line up with the number).
    DWORD Call(MediaPeer& caller, const std::u16string& number)
    {
        CAvsMsg_PHONE_MAKE_CALL call;
        call.m_dwClientId = caller.clientId;
        call.m_strNumber = number;
        caller.Control(call);
        DWORD line = 0;
        for (DWORD code : {CTelephoneGateway::kTrying, CTelephoneGateway::kOk}) {
            CObjPtr<CAvsMsg> m = caller.Next(AVSMSGID_PHONE_MAKE_CALL_RES);
            auto* res = static_cast<CAvsMsg_PHONE_MAKE_CALL_RES*>(m.Get());
            EXPECT_TRUE(res && res->m_dwValue2 == code && res->m_strText == number && res->m_dwValue != 0);
            if (!res || (line && res->m_dwValue != line))
                return 0;
            line = res->m_dwValue;
        }
        CObjPtr<CAvsMsg> m = caller.Next(AVSMSGID_PHONE_CLIENT_UP);
        auto* up = static_cast<CAvsMsg_PHONE_CLIENT_UP*>(m.Get());
        return up && up->m_dwValue == line && up->m_strText == number ? line : 0;
    }
    // The line the caller was told went down (0: none came).
    static DWORD Down(MediaPeer& caller)
    {
        CObjPtr<CAvsMsg> m = caller.Next(AVSMSGID_PHONE_CLIENT_DOWN);
        return m ? static_cast<CAvsMsg_PHONE_CLIENT_DOWN*>(m.Get())->m_dwValue : 0;
    }
    void Tones(MediaPeer& caller, DWORD line, const std::u16string& digits)
    {
        CAvsMsg_PHONE_PLAY_DTMF tone;
        tone.m_dwValue = line;
        tone.m_strText = digits;
        caller.Control(tone);
    }

    testsupport::TempFolder folder{"velmo-gateway"};
    std::string toneLog = folder.Path() + "/dtmf.log";
    std::shared_ptr<CTelephoneGateway> gateway = std::make_shared<CTelephoneGateway>(toneLog);
    std::shared_ptr<std::atomic<int64_t>> mixUs = std::make_shared<std::atomic<int64_t>>(1'000'000);
    std::unique_ptr<CAvsServer> server;
    WORD port = 0;
};

// The line joins the caller's session as a SIP member, which puts the session in mixed mode, and the
// caller hears its 1 kHz tone in the mix.
TEST_F(TelephoneGatewayTest, ACallIsAnsweredWithALineWhoseToneTheCallerHears)
{
    MediaPeer caller(port, u"demo1", 7);
    caller.SetTransport(CUserBase::kProtocolTcp);
    const DWORD line = Call(caller, u"+12125550123");
    ASSERT_NE(line, 0u);
    CObjPtr<CAvsGroup> group = CAvsGroup::Find(u"media");
    ASSERT_TRUE(group);
    ASSERT_EQ(group->GetMemberCount(), 2u);
    EXPECT_EQ(group->GetMember(1)->GetClientId(), line);
    EXPECT_EQ(group->GetMember(1)->GetClientType(), CAvsGroup::kClientTypeSip);
    ASSERT_EQ(caller.AudioIn(), group->GetMixerStreamId()) << "mixed mode";

    CObjPtr<InputAudioStream> input = group->GetMember(1)->GetInputAudioStream();
    ASSERT_TRUE(input);
    CObjPtr<AudioMixerStream> mixer = group->GetMixer();
    server->MixAudio();
    constexpr int kPeriods = 30;
    for (int period = 1; period <= kPeriods; ++period) {
        gateway->SendTones();
        ASSERT_GE(input->GetReceivedCount(), ULONGLONG(period));
        mixUs->fetch_add(AudioMixerStream::kPeriodUs);
        ASSERT_TRUE(Eventually([&] { return mixer->GetMixedPeriods() == uint64_t(period); })) << period;
    }
    std::unique_ptr<CAudioDecoder> decoder(CreateAudioDecoder(kDefaultAudioCodecType));
    std::vector<float> heard;
    // The server's pre-buffering holds back the first periods.
    for (int n = 0; n < kPeriods - 10; ++n) {
        CObjPtr<CAvsMsg> m = caller.ReceiveMedia();
        ASSERT_TRUE(m && m->GetType() == AVSMSGID_AUDIO_STREAM) << n;
        std::vector<float> pcm(size_t(decoder->SamplesPerFrame()));
        int kind = 0;
        ASSERT_TRUE(decoder->Decode(static_cast<CAvsMsg_AUDIO_STREAM*>(m.Get())->m_payload.GetData(), &kind, pcm.data()));
        if (n >= 5)
            heard.insert(heard.end(), pcm.begin(), pcm.end());
    }
    const int rate = decoder->SamplesPerMs() * 1000;
    EXPECT_GT(velmo_test::ToneShare(heard, 1000, rate), 0.5);
    EXPECT_GT(velmo_test::Rms(heard), 300);
    input = nullptr;
    mixer = nullptr;
    group = nullptr;
}

// Tones on the caller's own line are logged with the line's id, others are not; a drop ends the line;
// at most four lines per caller; the caller's leaving ends the rest.
TEST_F(TelephoneGatewayTest, DialPadTonesAreLoggedAndTheLineEndsWithADropOrTheCaller)
{
    MediaPeer caller(port, u"demo1", 7), other(port, u"demo2", 7, u"other");
    const DWORD line = Call(caller, u"+12125550123");
    ASSERT_NE(line, 0u);
    for (const char16_t* digits : {u"1", u"2", u"#"})
        Tones(caller, line, digits);
    Tones(other, line, u"9");       // not the other user's line
    Tones(caller, line + 1000, u"8"); // no such line
    Tones(caller, line, u"1; rm");  // not the dial pad's
    CAvsMsg_PHONE_DROP_CALL drop;
    drop.m_dwValue = line;
    other.Control(drop); // not the other user's to drop
    caller.Control(drop);
    EXPECT_EQ(Down(caller), line);
    const std::string id = std::to_string(line);
    EXPECT_EQ(testsupport::ReadTextFile(toneLog), id + " 1\n" + id + " 2\n" + id + " #\n");
    EXPECT_EQ(gateway->LineCount(), 0u);
    EXPECT_EQ(CAvsGroup::Find(u"media")->GetMemberCount(), 1u);

    for (size_t n = 0; n < CTelephoneGateway::kLinesPerCaller; ++n)
        ASSERT_NE(Call(caller, u"+4930123456" + std::u16string(1, char16_t(u'0' + n))), 0u) << n;
    CAvsMsg_PHONE_MAKE_CALL more;
    more.m_dwClientId = caller.clientId;
    more.m_strNumber = u"+44201234567";
    caller.Control(more);
    CObjPtr<CAvsMsg> m = caller.Next(AVSMSGID_PHONE_MAKE_CALL_RES);
    ASSERT_TRUE(m);
    EXPECT_EQ(static_cast<CAvsMsg_PHONE_MAKE_CALL_RES*>(m.Get())->m_dwValue2, CTelephoneGateway::kBusyHere);
    EXPECT_EQ(gateway->LineCount(), CTelephoneGateway::kLinesPerCaller);
    caller.control.Close();
    EXPECT_TRUE(Eventually([&] { return gateway->LineCount() == 0 && !CAvsGroup::Find(u"media"); }));
}

} // namespace
