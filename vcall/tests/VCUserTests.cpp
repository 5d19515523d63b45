#include "vcall/VCUser.h"

#include <gtest/gtest.h>

#include <algorithm>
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

} // namespace
