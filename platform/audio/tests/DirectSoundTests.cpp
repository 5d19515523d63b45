// The DirectSound-shaped face on the fake back end, mixed by hand on the virtual clock: buffers of
// any PCM format reach the device's mono stream averaged and resampled, notification positions fire
// as the play cursor passes them, and the calls refuse what they cannot do.
#include "platform/audio/DirectSound.h"
#include "platform/audio/FakeAudio.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Tick.h"
#include "testing/AudioAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>

using namespace audio;

namespace {

template <class T> struct Ref {
    T* p = nullptr;
    ~Ref()
    {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
    T** operator&() { return &p; }
};

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits)
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

class DirectSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDirectSoundManualMixing(true);
        SetBackend(fake);
        ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
        ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }
    void TearDown() override
    {
        SetBackend(nullptr);
        SetDirectSoundManualMixing(false);
    }
    HRESULT Make(const WAVEFORMATEX& f, DWORD bytes, IDirectSoundBuffer** out)
    {
        DSBUFFERDESC d;
        d.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
        d.dwBufferBytes = bytes;
        d.lpwfxFormat = &f;
        return ds->CreateSoundBuffer(&d, out, nullptr);
    }
    void Fill(IDirectSoundBuffer* b, const std::vector<BYTE>& bytes)
    {
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
        ASSERT_EQ(n1, bytes.size());
        std::memcpy(p1, bytes.data(), n1);
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    }
    // Runs the virtual clock in 10 ms steps, mixing after each.
    void Run(int ms)
    {
        DirectSoundMixNow();
        for (int t = 0; t < ms; t += 10) {
            fake->Advance(10);
            DirectSoundMixNow();
        }
    }

    std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>();
    Ref<IDirectSound> ds;
};

bool Signalled(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

} // namespace

TEST_F(DirectSoundTest, DevicesAreFoundByTheIdOfTheirName)
{
    fake->SetEndpoints(Direction::Playback, {{"spk_a", "A", 0}, {"spk_b", "B", 1}});
    const GUID b = DeviceGuid("spk_b");
    Ref<IDirectSound> other;
    EXPECT_EQ(DirectSoundCreate(&b, &other, nullptr), DS_OK);
    const GUID missing = DeviceGuid("spk_c");
    IDirectSound* none = nullptr;
    EXPECT_EQ(DirectSoundCreate(&missing, &none, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(none, nullptr);
    fake->FailOpen(Direction::Playback, true);
    const GUID a = DeviceGuid("spk_a");
    EXPECT_EQ(DirectSoundCreate(&a, &none, nullptr), DSERR_NODRIVER);
}

TEST_F(DirectSoundTest, BuffersAreAveragedResampledAndMixedIntoTheDeviceStream)
{
    // Stereo 16-bit at 22050 Hz: left 1000, right 3000 -> 2000; 8-bit mono at 44100 Hz: 128 + 4 -> 1024.
    Ref<IDirectSoundBuffer> stereo, byte;
    ASSERT_EQ(Make(Pcm(2, 22050, 16), 22050 * 4, &stereo), DS_OK);
    ASSERT_EQ(Make(Pcm(1, 44100, 8), 44100, &byte), DS_OK);
    std::vector<BYTE> s(22050 * 4);
    for (size_t i = 0; i < s.size(); i += 4) {
        s[i] = 1000 & 0xFF, s[i + 1] = 1000 >> 8;
        s[i + 2] = 3000 & 0xFF, s[i + 3] = 3000 >> 8;
    }
    Fill(stereo.p, s);
    Fill(byte.p, std::vector<BYTE>(44100, 132));
    ASSERT_EQ(stereo->Play(0, 0, 0), DS_OK);
    Run(100);
    ASSERT_EQ(byte->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(byte->SetVolume(-600), DS_OK); // about half
    Run(300);
    const std::vector<int16_t> played = fake->Played();
    ASSERT_GE(played.size(), 44100u * 4 / 10);
    EXPECT_EQ(played[4410 - 1], 2000);
    const double half = std::pow(10.0, -600 / 2000.0);
    EXPECT_NEAR(played[played.size() - 1], 2000 + 1024 * half, 1.0);

    DWORD playCursor = 0, status = 0;
    ASSERT_EQ(stereo->GetCurrentPosition(&playCursor, nullptr), DS_OK);
    EXPECT_EQ(playCursor % 4, 0u);
    EXPECT_NEAR(double(playCursor), (400 + kDsLeadMs) * 22.05 * 4, 4 * 22.05 * 10);
    ASSERT_EQ(byte->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

TEST_F(DirectSoundTest, AToneKeepsItsFrequencyThroughTheResampling)
{
    Ref<IDirectSoundBuffer> b;
    const DWORD rate = 16000;
    ASSERT_EQ(Make(Pcm(1, rate, 16), rate * 2, &b), DS_OK);
    std::vector<BYTE> bytes(rate * 2);
    const auto tone = velmo_test::Tone(440, int(rate), rate);
    for (size_t i = 0; i < tone.size(); ++i) {
        const auto v = static_cast<int16_t>(std::lround(tone[i]));
        bytes[2 * i] = BYTE(v & 0xFF);
        bytes[2 * i + 1] = BYTE((v >> 8) & 0xFF);
    }
    Fill(b.p, bytes);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Run(500);
    const std::vector<int16_t> played = fake->Played();
    EXPECT_NEAR(velmo_test::DominantFrequency(played, int(kDsMixRate), 441), 440.0, 1.0);
    EXPECT_GT(velmo_test::ToneShare(played, 440, int(kDsMixRate), 441), 0.95);
}

TEST_F(DirectSoundTest, NotificationsFireAsTheCursorPassesTheirBytes)
{
    // Two parts of twice the mixer's lead each, at 22050 Hz mono 16-bit.
    constexpr DWORD kPartMs = 2 * kDsLeadMs;
    constexpr DWORD kPart = 22050 * 2 * kPartMs / 1000;
    Ref<IDirectSoundBuffer> b;
    ASSERT_EQ(Make(Pcm(1, 22050, 16), 2 * kPart, &b), DS_OK);
    Ref<IDirectSoundNotify> notify;
    ASSERT_EQ(b->QueryInterface(IDirectSoundNotify::kIID, reinterpret_cast<void**>(&notify)), S_OK);
    HANDLE part = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE second = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DSBPOSITIONNOTIFY pos[3] = {{kPart - 1, part}, {2 * kPart - 1, second}, {DSBPN_OFFSETSTOP, stop}};
    ASSERT_EQ(notify->SetNotificationPositions(3, pos), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(notify->SetNotificationPositions(1, pos), DSERR_INVALIDCALL) << "not while playing";

    DirectSoundMixNow(); // the lead is read
    EXPECT_FALSE(Signalled(part));
    Run(kPartMs - kDsLeadMs - 10);
    EXPECT_FALSE(Signalled(part));
    Run(10); // the last byte of part 0 read
    EXPECT_TRUE(Signalled(part));
    EXPECT_FALSE(Signalled(second));
    Run(kPartMs);
    EXPECT_TRUE(Signalled(second));
    EXPECT_FALSE(Signalled(part));
    Run(kPartMs); // looped round
    EXPECT_TRUE(Signalled(part));
    EXPECT_FALSE(Signalled(stop));
    ASSERT_EQ(b->Stop(), DS_OK);
    EXPECT_TRUE(Signalled(stop));

    // Without looping the buffer stops at its end and reports the stop.
    ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    Run(3 * kPartMs);
    DWORD status = 1;
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(Signalled(stop));
    EXPECT_TRUE(Signalled(second));
    CloseHandle(part);
    CloseHandle(second);
    CloseHandle(stop);
}

TEST_F(DirectSoundTest, LockWrapsIntoTwoRegionsAndTheCallsRefuseBadArguments)
{
    Ref<IDirectSoundBuffer> b;
    ASSERT_EQ(Make(Pcm(1, 8000, 16), 1000, &b), DS_OK);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(b->Lock(800, 400, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(n2, 200u);
    std::memset(p1, 0x11, n1);
    std::memset(p2, 0x22, n2);
    EXPECT_EQ(b->Lock(0, 10, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDCALL) << "one lock at a time";
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(n1, 1000u);
    const BYTE* all = static_cast<const BYTE*>(p1);
    EXPECT_EQ(all[0], 0x22);
    EXPECT_EQ(all[199], 0x22);
    EXPECT_EQ(all[200], 0);
    EXPECT_EQ(all[800], 0x11);
    ASSERT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);

    EXPECT_EQ(b->Lock(1000, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 1001, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetCurrentPosition(1000), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Restore(), DS_OK);

    IDirectSoundBuffer* none = nullptr;
    EXPECT_EQ(Make(Pcm(1, 8000, 24), 1000, &none), DSERR_BADFORMAT);
    WAVEFORMATEX odd = Pcm(2, 8000, 16);
    odd.nBlockAlign = 2;
    EXPECT_EQ(Make(odd, 1000, &none), DSERR_BADFORMAT);
    EXPECT_EQ(Make(Pcm(1, 8000, 16), 2, &none), DSERR_INVALIDPARAM);
    DSBUFFERDESC primary;
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
    Ref<IDirectSoundBuffer> p;
    ASSERT_EQ(ds->CreateSoundBuffer(&primary, &p, nullptr), DS_OK);
    EXPECT_EQ(p->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DSERR_PRIOLEVELNEEDED);
    primary.dwSize = 20;
    EXPECT_EQ(ds->CreateSoundBuffer(&primary, &none, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(none, nullptr);
}

TEST(DirectSoundThreadTest, TheMixingThreadFeedsTheDeviceWhileABufferIsRefilled)
{
    SetDirectSoundManualMixing(false);
    auto fake = std::make_shared<FakeBackend>();
    SetBackend(fake);
    {
        Ref<IDirectSound> ds;
        ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
        const WAVEFORMATEX f = Pcm(1, 8000, 16);
        DSBUFFERDESC d;
        d.dwBufferBytes = 1600;
        d.lpwfxFormat = &f;
        Ref<IDirectSoundBuffer> b;
        ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        Ref<IDirectSoundNotify> notify;
        ASSERT_EQ(b->QueryInterface(IDirectSoundNotify::kIID, reinterpret_cast<void**>(&notify)), S_OK);
        HANDLE half = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        DSBPOSITIONNOTIFY pos[2] = {{799, half}, {1599, half}};
        ASSERT_EQ(notify->SetNotificationPositions(2, pos), DS_OK);
        ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        // Each half just read is refilled with the next value while the thread mixes the other.
        int16_t value = 0;
        DWORD written = 0;
        const int64_t until = win::TickCount64() + 20000;
        while (value < 8 && win::TickCount64() < until) {
            fake->Advance(10);
            if (WaitForSingleObject(half, 10) != WAIT_OBJECT_0)
                continue;
            ++value;
            void *p1 = nullptr, *p2 = nullptr;
            DWORD n1 = 0, n2 = 0;
            ASSERT_EQ(b->Lock(written % 1600, 800, &p1, &n1, &p2, &n2, 0), DS_OK);
            for (DWORD i = 0; i < n1 / 2; ++i)
                static_cast<int16_t*>(p1)[i] = int16_t(1000 * value);
            ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
            written += 800;
        }
        EXPECT_EQ(value, 8);
        CloseHandle(half);
        const auto played = fake->Played();
        EXPECT_NE(std::find(played.begin(), played.end(), 3000), played.end()) << "mixed well before the end";
    }
    SetBackend(nullptr);
}
