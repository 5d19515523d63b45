#include "render/VideoCallState.h"

#include "render/tests/RenderTestSupport.h"

#include <gtest/gtest.h>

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
