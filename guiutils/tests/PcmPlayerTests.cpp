// The DirectSound player on the fake back end's virtual clock: the test thread mixes and then runs
// the player's schedules, so every refill and the end of each sound happen at a known point. What the
// device played is compared with the sound, sample for sample.
#include "guiutils/PcmPlayer.h"
#include "platform/audio/FakeAudio.h"
#include "platform/threads/Tick.h"
#include "runtime/SysUtils.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

namespace pcm_player_tests {

using namespace audio;

namespace {

// A RIFF WAVE block of 16-bit PCM.
std::vector<BYTE> MakeWav(DWORD rate, WORD channels, const std::vector<int16_t>& samples)
{
    std::vector<BYTE> b;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(BYTE(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        b.push_back(BYTE(v));
        b.push_back(BYTE(v >> 8));
    };
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    const uint32_t data = uint32_t(samples.size() * 2);
    tag("RIFF");
    put32(36 + data);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(channels);
    put32(rate);
    put32(rate * channels * 2);
    put16(WORD(channels * 2));
    put16(16);
    tag("data");
    put32(data);
    for (int16_t s : samples)
        put16(uint16_t(s));
    return b;
}

// A sound that is never silent and never repeats within 20000 samples.
std::vector<int16_t> Pattern(size_t n)
{
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = int16_t(1000 + (i * 7) % 20000);
    return s;
}

class StopRecorder : public SYSUtils::CImplUncounted<PcmPlayer::Events> {
public:
    // Lives on the test's stack: the test's own reference is never given back.
    explicit StopRecorder(std::shared_ptr<FakeBackend> f) : fake(std::move(f)) { AddRef(); }
    void OnStopped() override
    {
        ++stops;
        at = fake->NowMs();
    }
    std::shared_ptr<FakeBackend> fake;
    int stops = 0;
    uint64_t at = 0;
};

class PcmPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        SetDirectSoundManualMixing(true);
        SetBackend(fake);
        ds = OpenDirectSound(GUID_NULL, nullptr);
        ASSERT_TRUE(ds);
        SYSUtils::GetThreadCtx(&ctx);
        ASSERT_TRUE(ctx);
    }
    void TearDown() override
    {
        ds.Reset();
        SetBackend(nullptr);
        SetDirectSoundManualMixing(false);
        ctx->ReleaseThread();
    }
    ComPtr<PcmStreamEx> Stream(const std::vector<int16_t>& samples, DWORD rate = 44100)
    {
        blocks.push_back(MakeWav(rate, 1, samples));
        ComPtr<PcmStreamEx> s;
        CreatePcmStream(blocks.back().data(), blocks.back().size(), nullptr, &s);
        return s;
    }
    // Virtual time in 10 ms steps: the device plays, the mixer reads on, the player's events run.
    void Run(int ms)
    {
        for (int t = 0; t < ms; t += 10) {
            fake->Advance(10);
            DirectSoundMixNow();
            ctx->RunSchedules();
        }
    }
    // What was played from the first sound on.
    std::vector<int16_t> PlayedSound()
    {
        std::vector<int16_t> p = fake->Played();
        auto first = std::find_if(p.begin(), p.end(), [](int16_t v) { return v != 0; });
        return std::vector<int16_t>(first, p.end());
    }

    std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>();
    ComPtr<IDirectSound> ds;
    ComPtr<SYSUtils::IThreadCtx> ctx;
    std::list<std::vector<BYTE>> blocks;
};

} // namespace

TEST_F(PcmPlayerTest, ASoundPlaysWholeInOrderAndReportsItsEndOnce)
{
    // Shorter than a part, exactly the two parts of the buffer, longer than the buffer.
    for (size_t samples : {8820u, 44100u, 101430u}) {
        SCOPED_TRACE(samples);
        fake = std::make_shared<FakeBackend>();
        SetBackend(fake);
        ds = OpenDirectSound(GUID_NULL, nullptr);
        const auto sound = Pattern(samples);
        StopRecorder events(fake);
        ComPtr<PcmPlayerImpl_DS> player = PcmPlayerImpl_DS::Create(ds.Get(), Stream(sound).Get(), &events);
        ASSERT_TRUE(player);
        EXPECT_EQ(player->PartBytes(), 44100u);
        EXPECT_EQ(player->Parts(), 2u);
        const uint64_t start = fake->NowMs();
        ASSERT_TRUE(player->Play(false));
        Run(int(samples * 1000 / 44100) + 1500);
        EXPECT_EQ(events.stops, 1);
        EXPECT_FALSE(player->IsOpen());
        // The end is seen as the mixer reads the last 200 bytes, a lead ahead of the device.
        EXPECT_NEAR(double(events.at - start), samples * 1000.0 / 44100 - kDsLeadMs, 20.0);
        const auto played = PlayedSound();
        ASSERT_GE(played.size(), samples);
        // Up to the last 200 bytes, which the stop may cut.
        const size_t kept = samples - PcmPlayerImpl_DS::kEndMargin / 2;
        EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + kept, played.begin()));
        EXPECT_TRUE(std::all_of(played.begin() + samples, played.end(), [](int16_t v) { return v == 0; }));
    }
}

TEST_F(PcmPlayerTest, ALoopingSoundRestartsWithoutAGapUntilStopped)
{
    // 0.3 s: a part (0.5 s) of the one-second buffer ends exactly where the sound does, every 1.5 s.
    const auto sound = Pattern(13230);
    StopRecorder events(fake);
    ComPtr<PcmPlayerImpl_DS> player = PcmPlayerImpl_DS::Create(ds.Get(), Stream(sound).Get(), &events);
    ASSERT_TRUE(player && player->Play(true));
    Run(3000);
    EXPECT_EQ(events.stops, 0);
    auto played = PlayedSound();
    ASSERT_GT(played.size(), 44100u * 2);
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], sound[i % sound.size()]) << "at " << i;
    player->Stop();
    EXPECT_EQ(events.stops, 1);
    const size_t before = fake->Played().size();
    Run(500);
    played = fake->Played();
    EXPECT_TRUE(std::all_of(played.begin() + long(before) + 44100 * kDsLeadMs / 1000, played.end(),
                            [](int16_t v) { return v == 0; }));
}

TEST_F(PcmPlayerTest, OpeningNeedsDirectSoundAndSmallRatesGet4096BytePartsOfWholeFrames)
{
    PcmPlayerImpl_DS player;
    player.AddRef(); // held by the test's frame
    EXPECT_EQ(player.Open(nullptr, Stream(Pattern(100)).Get()), E_INVALIDARG);
    EXPECT_FALSE(player.Play(false));

    ComPtr<PcmPlayerImpl_DS> odd = PcmPlayerImpl_DS::Create(ds.Get(), Stream(Pattern(100), 11025).Get(), nullptr);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->PartBytes(), 11024u) << "half a second of 11025 Hz, in whole frames";
    odd->SetBuffering(0, 2);
    EXPECT_EQ(odd->PartBytes(), 4096u);
}

TEST(DSoundPlayerTest, TheSecondSoundReplacesTheFirstUntilStopped)
{
    SysUtilsInitialize();
    SetDirectSoundManualMixing(true);
    auto fake = std::make_shared<FakeBackend>();
    SetBackend(fake);
    // Keeps the device (and its mixing) alive between the players.
    ComPtr<IDirectSound> keep = OpenDirectSound(GUID_NULL, nullptr);
    std::list<std::vector<BYTE>> blocks;
    auto constant = [&](int16_t v) {
        blocks.push_back(MakeWav(22050, 1, std::vector<int16_t>(22050, v)));
        ComPtr<PcmStreamEx> s;
        CreatePcmStream(blocks.back().data(), blocks.back().size(), nullptr, &s);
        return s;
    };
    // The last 10 ms the device played.
    auto tail = [&] {
        const auto p = fake->Played();
        return std::vector<int16_t>(p.end() - 441, p.end());
    };
    // Moves the virtual clock until the device plays `value` alone, within the wait limit.
    auto reaches = [&](int16_t value) {
        const int64_t until = win::TickCount64() + testsupport::kWaitLimitMs;
        while (win::TickCount64() < until) {
            fake->Advance(10);
            DirectSoundMixNow();
            const auto t = tail();
            if (std::all_of(t.begin(), t.end(), [&](int16_t v) { return v == value; }))
                return true;
        }
        return false;
    };
    {
        CDSoundPlayer player;
        player.Play(GUID_NULL, constant(1000).Get(), nullptr, true);
        EXPECT_TRUE(reaches(1000));
        player.Play(GUID_NULL, constant(3000).Get(), nullptr, true);
        EXPECT_TRUE(reaches(3000)) << "never both (4000): the first player went";
        player.Stop();
        EXPECT_TRUE(reaches(0));
        player.Play(GUID_NULL, constant(2000).Get(), nullptr, true);
        EXPECT_TRUE(reaches(2000)) << "a new worker after the stop";
    }
    EXPECT_TRUE(reaches(0)) << "the destructor stops";
    const GUID missing = DeviceGuid("no such device");
    {
        CDSoundPlayer player;
        player.Play(missing, constant(1000).Get(), nullptr, false);
        player.Stop();
    }
    EXPECT_TRUE(reaches(0));
    keep.Reset();
    SetBackend(nullptr);
    SetDirectSoundManualMixing(false);
    // Stopping a worker waits through this thread's context.
    ComPtr<SYSUtils::IThreadCtx> ctx;
    SYSUtils::GetThreadCtx(&ctx);
    ctx->ReleaseThread();
}

namespace {

// A device whose buffers take the parts' notifications but refuse every later position (the end of
// the data): the end setup inside the first fill fails.
class RefusingBuffer final : public SYSUtils::CImplUncounted<IDirectSoundBuffer, IDirectSoundNotify> {
public:
    explicit RefusingBuffer(IDirectSoundBuffer* inner) : m_inner(inner) {}
    HRESULT GetCurrentPosition(DWORD* p, DWORD* w) override { return m_inner->GetCurrentPosition(p, w); }
    HRESULT GetFormat(WAVEFORMATEX* f) override { return m_inner->GetFormat(f); }
    HRESULT GetStatus(DWORD* s) override { return m_inner->GetStatus(s); }
    HRESULT GetVolume(LONG* v) override { return m_inner->GetVolume(v); }
    HRESULT Lock(DWORD o, DWORD b, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD f) override
    {
        return m_inner->Lock(o, b, p1, n1, p2, n2, f);
    }
    HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) override { return m_inner->Unlock(p1, n1, p2, n2); }
    HRESULT Play(DWORD r, DWORD p, DWORD f) override { return m_inner->Play(r, p, f); }
    HRESULT SetCurrentPosition(DWORD p) override { return m_inner->SetCurrentPosition(p); }
    HRESULT SetVolume(LONG v) override { return m_inner->SetVolume(v); }
    HRESULT Stop() override { return m_inner->Stop(); }
    HRESULT Restore() override { return m_inner->Restore(); }
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override
    {
        if (m_calls++ > 0)
            return DSERR_INVALIDPARAM;
        ComPtr<IDirectSoundNotify> notify;
        m_inner->QueryInterface(IDirectSoundNotify::kIID, notify.OutVoid());
        return notify->SetNotificationPositions(count, positions);
    }

private:
    ComPtr<IDirectSoundBuffer> m_inner;
    int m_calls = 0;
};

class RefusingDevice final : public SYSUtils::CImplUncounted<IDirectSound> {
public:
    explicit RefusingDevice(IDirectSound* inner) : m_inner(inner) {}
    HRESULT SetCooperativeLevel(HWND w, DWORD l) override { return m_inner->SetCooperativeLevel(w, l); }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* d, IDirectSoundBuffer** out, IUnknown* outer) override
    {
        ComPtr<IDirectSoundBuffer> inner;
        const HRESULT hr = m_inner->CreateSoundBuffer(d, &inner, outer);
        if (FAILED(hr))
            return hr;
        *out = new RefusingBuffer(inner.Get());
        (*out)->AddRef();
        return hr;
    }

private:
    ComPtr<IDirectSound> m_inner;
};

// Lets go of the player when it stops, as the sound manager deletes a stopped sound.
class ReleasingOwner : public SYSUtils::CImplUncounted<PcmPlayer::Events> {
public:
    ReleasingOwner() { AddRef(); }
    void OnStopped() override
    {
        ++stops;
        player.Reset();
    }
    ComPtr<PcmPlayer> player;
    int stops = 0;
};

} // namespace

TEST_F(PcmPlayerTest, AFailedEndSetupInsideTheFirstFillStopsOnceAndPlayAnswersFalse)
{
    ComPtr<IDirectSound> refusing(new RefusingDevice(ds.Get()));
    ReleasingOwner owner;
    owner.player = PcmPlayerImpl_DS::Create(refusing.Get(), Stream(Pattern(4410)).Get(), &owner).Get();
    ASSERT_TRUE(owner.player);
    PcmPlayer* player = owner.player.Get();
    // The owner drops the player inside Play; Play still returns to its caller.
    EXPECT_FALSE(player->Play(false));
    EXPECT_EQ(owner.stops, 1);
    EXPECT_FALSE(owner.player);
    Run(500);
    EXPECT_EQ(owner.stops, 1);
}

} // namespace pcm_player_tests
