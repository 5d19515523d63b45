#include "render/VideoCallState.h"

#include "render/tests/RenderTestSupport.h"

#include <gtest/gtest.h>

namespace video_call_state_tests {

namespace {

using namespace render_test;

class CallStateRecords : public ::testing::Test {
protected:
    void SetUp() override { previous = SetRecordingAccess(&rec); }
    void TearDown() override { SetRecordingAccess(previous); }
    MemoryRecording rec;
    IRecordingAccess* previous = nullptr;
};

TEST_F(CallStateRecords, AreWrittenFieldByFieldWithParticipantKeys)
{
    rec.recording = false; // participants made while recording note their video as stopped
    CObjPtr<CVCUser> bob(new CVCUser(u"bob@velmo.com")), ann(new CVCUser(u"ann@velmo.com"));
    rec.recording = true;
    rec.keys = 1;
    CObjPtr<CVideoCallState> state(new CVideoCallState);
    state->m_renderMode = 3;
    state->m_featured = bob;
    state->m_participants = {bob, ann};
    state->m_overlays.push_back(UIRecord{ann, nullptr, 11, -1.0f});
    {
        CRecWriteLock lock(0u);
        ASSERT_TRUE(lock.BeginRecord(0x88));
        WriteCallStateRecord(lock, state.Get());
        WriteCallStateRecord(lock, nullptr); // none: nothing
        WriteUIRecord(lock, UIRecord{bob, ann, 2, 3.0f});
    }
    // The test recorder numbers keys in the order they are asked for.
    const std::string expected = "00000000 88"
                                 "03000000 010c0b0a 02000000 020c0b0a 030c0b0a"  // mode, featured, 2 participants
                                 "01000000 040c0b0a 00000000 0b000000 000080bf"  // 1 overlay {ann, none, 11, -1.0}
                                 "050c0b0a 060c0b0a 02000000 00004040";          // {bob, ann, 2, 3.0}
    std::vector<BYTE> data = rec.data.bytes;
    std::fill(data.begin(), data.begin() + 4, 0); // the record's tick
    EXPECT_EQ(Hex(data), Hex(FromHex(expected)));

    rec.recording = false;
    CRecWriteLock idle(0u);
    WriteUIRecord(idle, UIRecord{bob, ann, 2, 3.0f});
    EXPECT_EQ(rec.data.bytes.size(), FromHex(expected).size()) << "nothing without a stream";
}

} // namespace

namespace {

using RenderEngine::CVideoCallState;
using RenderEngine::UIRecord;

// A participant that notes when its last reference goes.
class NotedUser : public CVCUser {
public:
    NotedUser(const std::u16string& id, std::vector<std::u16string>& gone) : CVCUser(id), m_gone(gone) {}
    ~NotedUser() override { m_gone.push_back(GetId()); }

private:
    std::vector<std::u16string>& m_gone;
};

TEST(CallStateLife, ReleasesOverlaysThenTilesThenFeaturedAndSkipsMissingSides)
{
    std::vector<std::u16string> gone;
    CObjPtr<CVCUser> kept(new NotedUser(u"kept", gone));
    {
        CObjPtr<CVideoCallState> state(new CVideoCallState);
        state->m_featured = new NotedUser(u"featured", gone);
        state->m_participants = {CObjPtr<CVCUser>(new NotedUser(u"tile", gone)), kept};
        state->m_overlays.push_back(UIRecord{new NotedUser(u"first", gone), nullptr, 11, 0.0f});
        state->m_overlays.push_back(UIRecord{nullptr, new NotedUser(u"second", gone), 2, 0.0f});
        state->m_overlays.push_back(UIRecord{kept, kept, 3, 0.0f});
        EXPECT_EQ(kept->RefCountObj(), 4);
    }
    EXPECT_EQ(gone, (std::vector<std::u16string>{u"first", u"second", u"tile", u"featured"}));
    EXPECT_EQ(kept->RefCountObj(), 1) << "each place the state held it in released it once";

    // An empty state (no engine was running) has nothing to release.
    CObjPtr<CVideoCallState> empty(new CVideoCallState);
    EXPECT_EQ(empty->m_renderMode, 0);
    EXPECT_FALSE(empty->m_featured);
    empty = nullptr;
    EXPECT_EQ(gone.size(), 4u);
    EXPECT_EQ(kept->RefCountObj(), 1);
}

} // namespace

} // namespace video_call_state_tests
