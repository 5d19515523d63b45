#include "vcall/VCUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <functional>
#include <thread>

namespace {

CObjPtr<CVideoFrame> Frame(int format, int width = -1)
{
    CObjPtr<CVideoFrame> f(new CVideoFrame);
    f->SetFormat(format);
    if (width >= 0)
        f->m_nWidth = width;
    return f;
}

TEST(VCUser, NewRecordShowsTheBlackFrameAndRaisesBothFlagsOnce)
{
    CObjPtr<CVCUser> user(new CVCUser(u"bob@velmo.com"));
    CObjPtr<CVideoFrame> f = user->GetVideoFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->m_nType, 8);
    EXPECT_EQ(f->m_nFormat, 3);
    EXPECT_EQ(f->m_nWidth, 352);
    EXPECT_EQ(f->m_nHeight, 288);
    ASSERT_EQ(f->m_dwSize, 304128u);
    EXPECT_TRUE(std::all_of(f->m_pData, f->m_pData + f->m_dwSize, [](BYTE b) { return b == 0; }));
    EXPECT_FALSE(user->HasFrame());
    EXPECT_EQ(user->GetRecCodec(), -1);
    EXPECT_EQ(user->m_nPhoneKind, -1);
    EXPECT_EQ(user->m_Status.CameraState(), 2);
    EXPECT_EQ(user->m_Status.MicState(), 2);
    EXPECT_EQ(user->m_Status.SpeakerState(), 2);
    EXPECT_EQ(user->TakeNewFrameFlag(), 1u);
    EXPECT_EQ(user->TakeNewFrameFlag(), 0u);
    EXPECT_EQ(user->TakeChangedFlag(), 1u);
    EXPECT_EQ(user->TakeChangedFlag(), 0u);
    EXPECT_EQ(user->SetChangedFlag(5), 0u);
    EXPECT_EQ(user->SetChangedFlag(0), 5u);
}

TEST(VCUser, StoredFramesAndTheirEdges)
{
    CObjPtr<CVCUser> user(new CVCUser(u"bob@velmo.com"));
    user->TakeNewFrameFlag();
    user->TakeChangedFlag();

    // A frame without a width is dropped and changes nothing.
    CObjPtr<CVideoFrame> empty = Frame(3, 0);
    user->SetFrame(empty.Get());
    EXPECT_NE(user->GetVideoFrame().Get(), empty.Get());
    EXPECT_EQ(user->TakeNewFrameFlag(), 0u);
    EXPECT_FALSE(user->HasFrame());

    CObjPtr<CVideoFrame> first = Frame(3);
    user->SetFrame(first.Get());
    EXPECT_EQ(user->GetVideoFrame().Get(), first.Get());
    EXPECT_EQ(user->TakeNewFrameFlag(), 1u);
    EXPECT_TRUE(user->HasFrame());
    // The first frame after none raises the change: the picture standing in for the video goes.
    EXPECT_EQ(user->TakeChangedFlag(), 1u);
    // The renderer marks a frame it cannot draw as none; the frame itself stays.
    user->SetNoFrame(1);
    EXPECT_FALSE(user->HasFrame());
    EXPECT_EQ(user->GetVideoFrame().Get(), first.Get());
    user->SetNoFrame(0);
    EXPECT_TRUE(user->HasFrame());
    // A frame that follows a frame changes nothing more.
    user->SetFrame(Frame(3).Get());
    EXPECT_EQ(user->TakeChangedFlag(), 0u);

    // A frame held back leaves the resume mark; the first frame after the resume raises the change.
    user->m_bVideoSuspended = 1;
    user->m_bVideoResuming = 1;
    user->SetFrame(Frame(3).Get());
    EXPECT_EQ(user->m_bVideoResuming, 1);
    EXPECT_EQ(user->TakeChangedFlag(), 0u);
    user->m_bVideoSuspended = 0;
    user->SetFrame(Frame(3).Get());
    EXPECT_EQ(user->m_bVideoResuming, 0);
    EXPECT_EQ(user->TakeChangedFlag(), 1u);

    user->ClearFrame();
    EXPECT_FALSE(user->HasFrame());
    EXPECT_EQ(user->GetVideoFrame()->m_nType, 8);
    EXPECT_EQ(user->TakeNewFrameFlag(), 1u);
    EXPECT_EQ(user->TakeChangedFlag(), 1u);
    user->SetFrame(Frame(3).Get());
    EXPECT_EQ(user->TakeChangedFlag(), 1u) << "the first frame after the cleared one";
}

// Each reload frees the old picture and marks the new one as not yet recorded; the record deletes the
// last one with itself.
TEST(VCUser, PictureReloadsCountVersionsAndFreeTheOldPicture)
{
    struct Picture : IVCUserPicture {
        explicit Picture(int& alive) : alive(alive) { ++alive; }
        ~Picture() override { --alive; }
        int& alive;
    };
    int alive = 0;
    {
        CObjPtr<CVCUser> user(new CVCUser(u"bob@velmo.com"));
        EXPECT_FALSE(user->m_pPicture);
        user->ReloadPicture(std::make_unique<Picture>(alive));
        user->m_nPictureRecorded = 3;
        user->ReloadPicture(std::make_unique<Picture>(alive));
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(user->m_nPictureVersion, 2u);
        EXPECT_EQ(user->m_nPictureRecorded, 0u);
        user->ReloadPicture(nullptr); // a contact without a picture
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(user->m_nPictureVersion, 3u);
        user->ReloadPicture(std::make_unique<Picture>(alive));
    }
    EXPECT_EQ(alive, 0);
}

TEST(VCUser, NamesAndVideoConditions)
{
    struct Case {
        const char16_t* id;
        const char16_t* name;
        const char16_t* shown;
        bool watchTogether;
    } cases[] = {
        {u"bob@velmo.com", u"", u"Unknown", false},
        {u"bob@velmo.com", u"Bob", u"Bob", false},
        {u"watchtogether", u"Player", u"", true},
        {u"WatchTogether", u"", u"Unknown", false},
        {u"", u"", u"Unknown", false},
    };
    for (const Case& c : cases) {
        CObjPtr<CVCUser> user(new CVCUser(c.id));
        user->m_DisplayName = c.name;
        EXPECT_EQ(user->GetDisplayName(), c.shown);
        EXPECT_EQ(user->IsWatchTogetherUser(), c.watchTogether);
        EXPECT_EQ(user->IsVideoActive(), !c.watchTogether);
    }
    EXPECT_EQ(GetVCUserId(nullptr), u"(none)");
    CObjPtr<CVCUser> bob(new CVCUser(u"bob@velmo.com"));
    EXPECT_EQ(GetVCUserId(bob.Get()), u"bob@velmo.com");

    // Each condition alone stops the video.
    auto ready = [] {
        CObjPtr<CVCUser> u(new CVCUser(u"bob@velmo.com"));
        u->m_Status.SetByte(CVCUserStatus::kCameraPresent, 1);
        u->m_Status.SetByte(CVCUserStatus::kCameraState, 1);
        u->m_bMutualContact = 1;
        return u;
    };
    EXPECT_TRUE(ready()->IsVideoActive());
    EXPECT_TRUE(ready()->CanShowVideo());
    const std::function<void(CVCUser&)> stops[] = {
        [](CVCUser& u) { u.m_Status.SetByte(CVCUserStatus::kCameraOffNotice, 1); },
        [](CVCUser& u) { u.m_Status.SetByte(CVCUserStatus::kLeftCall, 1); },
        [](CVCUser& u) { u.m_bVideoSuspended = 1; },
        [](CVCUser& u) { u.m_bVideoResuming = 1; },
        [](CVCUser& u) { u.m_bVideoPaused = 1; },
    };
    for (const auto& stop : stops) {
        CObjPtr<CVCUser> u = ready();
        stop(*u);
        EXPECT_FALSE(u->IsVideoActive());
        EXPECT_FALSE(u->CanShowVideo());
    }
    CObjPtr<CVCUser> sharing = ready();
    sharing->m_Status.SetByte(CVCUserStatus::kSharingFlags, 1);
    EXPECT_FALSE(sharing->IsVideoActive());
    CObjPtr<CVCUser> noCamera = ready();
    noCamera->m_Status.SetByte(CVCUserStatus::kCameraState, 0);
    EXPECT_FALSE(noCamera->CanShowVideo());
    CObjPtr<CVCUser> stranger = ready();
    stranger->m_bMutualContact = 0;
    EXPECT_FALSE(stranger->CanShowVideo());

    CObjPtr<CVCUser> self = ready();
    self->m_bSelf = 1;
    EXPECT_TRUE(self->IsLocalUser());
    self->m_Status.SetByte(CVCUserStatus::kTelephone, 1);
    EXPECT_FALSE(self->IsLocalUser());
}

// One media thread stores and clears frames while the render side takes flags and frames.
TEST(VCUser, FramesAndFlagsAcrossThreads)
{
    CObjPtr<CVCUser> user(new CVCUser(u"bob@velmo.com"));
    constexpr int kRounds = 2000;
    std::atomic<bool> done{false};
    DWORD taken = 0;
    {
        std::jthread media([&] {
            for (int i = 0; i < kRounds; ++i) {
                if (i % 100 == 99)
                    user->ClearFrame();
                else
                    user->SetFrame(Frame(3).Get());
            }
            done = true;
        });
        while (!done.load()) {
            taken += user->TakeNewFrameFlag();
            user->TakeChangedFlag();
            CObjPtr<CVideoFrame> f = user->GetVideoFrame();
            ASSERT_TRUE(f);
            EXPECT_EQ(f->m_nFormat, 3);
        }
    }
    taken += user->TakeNewFrameFlag();
    EXPECT_GE(taken, 1u);
    EXPECT_EQ(user->TakeNewFrameFlag(), 0u);
}

// The GUI thread rewrites the status record (32-bit values, whole copies from received messages)
// while a render thread reads it: no value or copy is ever seen half written.
TEST(VCUser, StatusRecordIsNeverSeenHalfWritten)
{
    CObjPtr<CVCUser> user(new CVCUser(u"bob@velmo.com"));
    CVCUserStatus ones;
    for (size_t i = 0; i < CVCUserStatus::kSize; ++i)
        ones.SetByte(i, 0xFF);
    const CVCUserStatus fresh;
    constexpr int kRounds = 2000;
    std::atomic<bool> done{false};
    {
        std::jthread gui([&] {
            for (int i = 0; i < kRounds; ++i) {
                // Each 32-bit write repeats what the copy just stored, so the record is always one of
                // the two whole records.
                user->m_Status = i & 1 ? ones : fresh;
                user->SetRemoteId(i & 1 ? 0xFFFFFFFF : 0);
                user->m_Status.SetVideoFlag(i & 1 ? 0xFFFFFFFF : 0);
            }
            done = true;
        });
        while (!done.load()) {
            const DWORD id = user->GetRemoteId();
            EXPECT_TRUE(id == 0 || id == 0xFFFFFFFF) << std::hex << id;
            const CVCUserStatus copy = user->m_Status;
            EXPECT_TRUE(copy == ones || copy == fresh);
        }
    }
    EXPECT_EQ(user->m_Status, ones);
}

} // namespace

namespace {

// An in-memory recording: the lock is re-entrant like the recorder's, the streams keep their bytes.
struct MemoryStream : IRecOutputStream {
    std::vector<BYTE> bytes;
    void Write(const BYTE* data, DWORD size) override { bytes.insert(bytes.end(), data, data + size); }
    DWORD GetStreamPosition() override { return DWORD(bytes.size()); }
};

struct MemoryRecording : IRecordingAccess {
    std::recursive_mutex lock;
    MemoryStream data, index;
    bool recording = true;
    void Enter() override { lock.lock(); }
    void Leave() override { lock.unlock(); }
    IRecOutputStream* DataStream() override { return recording ? &data : nullptr; }
    IRecOutputStream* IndexStream() override { return recording ? &index : nullptr; }
    DWORD UserKey(const CVCUser*) override { return 0x0A0B0C0D; }
};

std::string Hex(const std::vector<BYTE>& bytes)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        out += buf;
        if (i % 16 == 15)
            out += '\n';
    }
    return out;
}

std::vector<BYTE> FromHex(const std::string& text)
{
    std::vector<BYTE> out;
    for (size_t i = 0; i + 1 < text.size();) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        out.push_back(BYTE(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

CObjPtr<CVideoFrame> Encoded(int codec, const char* data, uint64_t time, BYTE flags)
{
    CObjPtr<CVideoFrame> f(new CVideoFrame);
    f->m_nType = codec;
    f->SetFormat(3);
    f->Append(reinterpret_cast<const BYTE*>(data), DWORD(std::strlen(data)));
    f->m_qwTimeStamp = time;
    f->m_bFlags = flags;
    return f;
}

class VCUserRecording : public ::testing::Test {
protected:
    void SetUp() override { previous = SetRecordingAccess(&rec); }
    void TearDown() override { SetRecordingAccess(previous); }
    MemoryRecording rec;
    IRecordingAccess* previous = nullptr;
};

TEST_F(VCUserRecording, CodecChangeThenEncodedFrameByteForByte)
{
    // A participant made while recording says its video stopped; this one is made before.
    rec.recording = false;
    CObjPtr<CVCUser> user(new CVCUser(u"bob@velmo.com"));
    rec.recording = true;
    CObjPtr<CVideoFrame> decoded = Frame(3);
    decoded->m_nType = 7; // I420
    user->SetFrame(decoded.Get(), Encoded(11, "abc", 1000, 1).Get());
    user->SetFrame(nullptr, Encoded(1, "xy", 2000, 0).Get());

    const std::vector<BYTE> expected = FromHex(
        // time 1000, 0x84, key, kind 2, codec 11, "I420", format 3, size 3, flags 1, "abc"
        "e8030000 84 0d0c0b0a 02000000 0b000000 49343230 03000000 03000000 01 616263"
        // time 2000, 0x84, key, kind 1, codec 1, "I420", format -1, size 0, flags 0
        "d0070000 84 0d0c0b0a 01000000 01000000 49343230 ffffffff 00000000 00"
        // time 2000, 0x84, key, kind 2, codec 1, "I420", format 3, size 2, flags 0, "xy"
        "d0070000 84 0d0c0b0a 02000000 01000000 49343230 03000000 02000000 00 7879");
    EXPECT_EQ(rec.data.bytes, expected) << "got:\n" << Hex(rec.data.bytes) << "\nwant:\n" << Hex(expected);
    EXPECT_EQ(rec.index.bytes, FromHex("00000000 21000000 3f000000")) << Hex(rec.index.bytes);
}

TEST_F(VCUserRecording, EdgesOfTheRecord)
{
    struct Case {
        const char* what;
        std::function<void(CVCUser&)> act;
        std::vector<DWORD> kinds; // kinds of the records written, in order
    };
    const Case cases[] = {
        {"a frame without a size records nothing",
         [](CVCUser& u) { u.SetFrame(Frame(3, 0).Get(), Encoded(11, "a", 1, 0).Get()); }, {}},
        {"the first encoded frame is only a kind 2",
         [](CVCUser& u) { u.SetFrame(Frame(3).Get(), Encoded(11, "a", 1, 0).Get()); }, {2}},
        {"a new format forgets the codec: no codec change",
         [](CVCUser& u) {
             u.SetFrame(Frame(3).Get(), Encoded(11, "a", 1, 0).Get());
             u.SetFrame(Frame(4).Get(), Encoded(1, "b", 2, 0).Get());
         },
         {2, 2}},
        {"clearing writes one video-stopped record", [](CVCUser& u) { u.ClearFrame(); }, {4}},
        {"the current frame of a record that never had one is not written",
         [](CVCUser& u) { u.RecordCurrentFrame(nullptr, nullptr, 0); }, {}},
        {"an encoded frame larger than its buffer is skipped",
         [](CVCUser& u) {
             CObjPtr<CVideoFrame> bad = Encoded(11, "a", 1, 0);
             bad->m_dwSize = bad->m_dwCapacity + 1;
             u.SetFrame(nullptr, bad.Get());
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.recording = false;
        CObjPtr<CVCUser> user(new CVCUser(u"bob@velmo.com"));
        rec.recording = true;
        rec.data.bytes.clear();
        rec.index.bytes.clear();
        c.act(*user);
        std::vector<DWORD> kinds;
        for (size_t i = 0; i + 4 <= rec.index.bytes.size(); i += 4) {
            const DWORD at = DWORD(rec.index.bytes[i]) | DWORD(rec.index.bytes[i + 1]) << 8;
            ASSERT_LE(at + 30, rec.data.bytes.size());
            kinds.push_back(rec.data.bytes[at + 9]);
        }
        EXPECT_EQ(kinds, c.kinds);
    }

    // Only an encoded frame: the FOURCC comes from the current frame, 0 while none was received.
    rec.recording = false;
    CObjPtr<CVCUser> user(new CVCUser(u"bob@velmo.com"));
    rec.recording = true;
    rec.data.bytes.clear();
    user->SetFrame(nullptr, Encoded(11, "a", 1, 0).Get());
    ASSERT_GE(rec.data.bytes.size(), 30u);
    EXPECT_EQ(rec.data.bytes[17] | rec.data.bytes[18] | rec.data.bytes[19] | rec.data.bytes[20], 0);
}

// A decoded frame is never stored as it is: the current frame goes out once as an encoded key frame.
TEST_F(VCUserRecording, TheCurrentFrameIsRecordedEncoded)
{
    rec.recording = false;
    CObjPtr<CVCUser> user(new CVCUser(u"bob@velmo.com"));
    CObjPtr<CVideoFrame> picture(new CVideoFrame);
    picture->m_nType = 7; // I420
    picture->SetFormat(3);
    std::vector<BYTE> pixels(352 * 288 * 3 / 2, 0x80);
    picture->Append(pixels.data(), DWORD(pixels.size()));
    user->SetFrame(picture.Get());
    rec.recording = true;
    user->RecordCurrentFrame(&rec.data, &rec.index, 7);
    ASSERT_GT(rec.data.bytes.size(), 30u);
    const auto dword = [&](size_t at) {
        return DWORD(rec.data.bytes[at]) | DWORD(rec.data.bytes[at + 1]) << 8 | DWORD(rec.data.bytes[at + 2]) << 16 |
               DWORD(rec.data.bytes[at + 3]) << 24;
    };
    EXPECT_EQ(rec.data.bytes[4], 0x84);
    EXPECT_EQ(dword(5), 7u);
    EXPECT_EQ(dword(9), 2u);   // stored as an encoded frame
    EXPECT_EQ(dword(13), 11u); // VP8 while the codec was not known
    EXPECT_EQ(dword(17), 0x30323449u);
    EXPECT_EQ(dword(21), 3u);
    EXPECT_EQ(dword(25) + 30, rec.data.bytes.size());
    EXPECT_EQ(user->GetRecCodec(), 11);
}

} // namespace
