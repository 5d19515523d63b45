#include "platform/win/Text.h"
#include "vcall/CustomMessages.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

std::string Utf8(const std::u16string& text) { return win::Utf16ToUtf8(text); }

// What a received text reads as: null when rejected, else the header and the body's fields.
struct TextCase {
    const char* text;
    bool accepted;
    int type = 0;
    DWORD sequence = 0;
    DWORD sender = 0;
    // One body value to check (a number, or -1 for none) and one text (null for none).
    int64_t value = -1;
    const char16_t* bodyText = nullptr;
    const char16_t* secondText = nullptr;
};

int64_t BodyValue(const ICustomMessage& m)
{
    switch (m.GetType()) {
    case 1: return static_cast<const CM_Status&>(m).Status().RemoteID();
    case 2: return static_cast<const CM_ReceiveError&>(m).IsCritical();
    case 3: return static_cast<const CM_BandwidthChanged&>(m).GetBandwidth();
    case 5: return static_cast<const CM_QueryAllowConnect&>(m).GetValue();
    case 9: return static_cast<const CM_WatchTogetherCommand&>(m).GetKind();
    default: return -1;
    }
}

std::u16string BodyText(const ICustomMessage& m)
{
    switch (m.GetType()) {
    case 6: return static_cast<const CM_EndCall&>(m).GetUserId();
    case 8: return static_cast<const CM_JabberMsg&>(m).GetFirst();
    case 9: return static_cast<const CM_WatchTogetherCommand&>(m).GetCommand();
    case 10: return static_cast<const CM_ShowVideoAdCommand&>(m).GetCampaignId();
    default: return {};
    }
}

TEST(CustomMessages, TextsParseOrAreRejected)
{
    const TextCase cases[] = {
        {"4:1a:12:", true, 4, 0x1a, 0x12, -1, nullptr, nullptr},
        {"4::1a:12", true, 4, 0x1a, 0x12, -1, nullptr, nullptr},
        {"4:1a:12:anything:else", true, 4, 0x1a, 0x12, -1, nullptr, nullptr},
        {"7:0:0:", true, 7, 0, 0, -1, nullptr, nullptr},
        {"", false},
        {":::", false},
        {"0b:1:2:", false},
        {"10b:1:2:", false},
        {"101:1:2:", false},
        {"4:1a:", false},
        {"4:1a::", false},
        {"zz:1:2:", false},
        // Status: ten body fields are enough, nine are not.
        {"101:1:2:5:1:1:1:1:1:1:0:0:3", true, 1, 1, 2, 5, nullptr, nullptr},
        {"1:1:2:5:1:1:1:1:1:1:0:0:3:", true, 1, 1, 2, 5, nullptr, nullptr},
        {"1:1:2:5:1:1:1:1:1:1:0:0:", false},
        {"1:1:2:5:1:1:1:1:1:1:0:0", false},
        // Numbers follow the C library's base-16 rules and saturate past 32 bits.
        {"3:1:2:123456789", true, 3, 1, 2, 0xFFFFFFFF, nullptr, nullptr},
        {"3:1:2:0x1F", true, 3, 1, 2, 0x1f, nullptr, nullptr},
        {"3:1:2: +ff", true, 3, 1, 2, 0xff, nullptr, nullptr},
        {"3:1:2:-1", true, 3, 1, 2, 0xFFFFFFFF, nullptr, nullptr},
        {"3:1:2:12zz", true, 3, 1, 2, 0x12, nullptr, nullptr},
        {"3:1:2:zz", true, 3, 1, 2, 0, nullptr, nullptr},
        {"3:1:2:0x", true, 3, 1, 2, 0, nullptr, nullptr},
        {"3:ffffffffff:2:", true, 3, 0xFFFFFFFF, 2, 0, nullptr, nullptr},
        // Absent single values read as 0.
        {"2:1:2:", true, 2, 1, 2, 0, nullptr, nullptr},
        {"2:1:2:7", true, 2, 1, 2, 1, nullptr, nullptr},
        {"3:1:2:", true, 3, 1, 2, 0, nullptr, nullptr},
        {"5:1:2:", true, 5, 1, 2, 0, nullptr, nullptr},
        {"5:1:2:1ff", true, 5, 1, 2, 0xff, nullptr, nullptr},
        // Texts end at their first colon; an absent one is empty.
        {"6:1:2:bob@velmo.com", true, 6, 1, 2, -1, u"bob@velmo.com", nullptr},
        {"6:1:2:", true, 6, 1, 2, -1, u"", nullptr},
        {"a:1:2:camp:aign", true, 10, 1, 2, -1, u"camp", nullptr},
        {"a:1:2:\xd0\x96\xe2\x82\xac", true, 10, 1, 2, -1, u"\u0416\u20ac", nullptr},
        // Watch-together: the command a:b arrives as a; the kind is required.
        {"9:1:2:0:a:b", true, 9, 1, 2, 0, u"a", nullptr},
        {"9:1:2:1:", true, 9, 1, 2, 1, u"", nullptr},
        {"9:1:2:", false},
        // Two counted texts, which may hold colons.
        {"8:1:2:3:a:b2:cd", true, 8, 1, 2, -1, u"a:b", u"cd"},
        {"8:1:2:0:0:", true, 8, 1, 2, -1, u"", u""},
        {"8:1:2:9:ab2:cd", false},
        {"8:1:2:-1:ab2:cd", false},
        {"8:1:2:1:a-1:", false},
        {"8:1:2:1:a5:cd", false},
        {"8:1:2:99999999999999999999:a", false},
        {"8:1:2:", false},
        {"8:1:2:1:a", false},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<ICustomMessage> m = CreateCustomMessage(c.text);
        ASSERT_EQ(m != nullptr, c.accepted);
        if (!m)
            continue;
        EXPECT_EQ(m->GetType(), c.type);
        EXPECT_EQ(m->GetSequence(), c.sequence);
        EXPECT_EQ(m->GetSender(), c.sender);
        EXPECT_EQ(BodyValue(*m), c.value);
        if (c.bodyText) {
            EXPECT_EQ(BodyText(*m), c.bodyText);
        }
        if (c.secondText) {
            EXPECT_EQ(static_cast<CM_JabberMsg&>(*m).GetSecond(), c.secondText);
        }
    }
}

TEST(CustomMessages, StatusFieldsFollowTheRecord)
{
    std::unique_ptr<ICustomMessage> m =
        CreateCustomMessage("1:1:2:abc:1:2:3:4:5:6:7:8:9:a:b:c:d:e:f:10:deadbeef");
    ASSERT_TRUE(m);
    const CVCUserStatus& s = static_cast<CM_Status&>(*m).Status();
    EXPECT_EQ(s.RemoteID(), 0xabcu);
    for (size_t b = CVCUserStatus::kCameraPresent; b < CVCUserStatus::kVideoFlag; ++b)
        EXPECT_EQ(s.Byte(b), b - 3) << "byte " << b;
    EXPECT_EQ(s.VideoFlag(), 0u);
    EXPECT_EQ(s.WatchFlags(), 0xdeadbeefu);
    EXPECT_EQ(s.Byte(24), 0xef);
    // The renderers' names read the same bytes.
    EXPECT_EQ(s.CameraOff(), 1);
    EXPECT_EQ(s.MicrophoneOff(), 2);
    EXPECT_EQ(s.CameraIconSuppressed(), 4);
    EXPECT_EQ(s.MicIconSuppressed(), 5);
    EXPECT_EQ(s.VideoBlocked(), 7);
    EXPECT_EQ(s.LeftCall(), 8);
    EXPECT_EQ(s.IsTelephone(), 0xb);
    EXPECT_EQ(s.VideoQuality(), 0xd);
    EXPECT_EQ(s.SharingFlags(), 0xf);
    EXPECT_EQ(s.OnHold(), 0x10);

    // Fields 11-18 that are absent read as 0; the device states of a fresh record start at 2.
    m = CreateCustomMessage("1:1:2:abc:1:2:3:4:5:6:7:8:9");
    ASSERT_TRUE(m);
    const CVCUserStatus& t = static_cast<CM_Status&>(*m).Status();
    for (size_t b = 13; b < CVCUserStatus::kSize; ++b)
        EXPECT_EQ(t.Byte(b), 0) << "byte " << b;
    CVCUserStatus fresh;
    EXPECT_EQ(fresh.CameraState(), 2);
    EXPECT_EQ(fresh.MicState(), 2);
    EXPECT_EQ(fresh.SpeakerState(), 2);
    EXPECT_EQ(fresh.Byte(6), 0);
}

TEST(CustomMessages, HeaderIsLowerCaseHexWithoutLeadingZeros)
{
    std::unique_ptr<ICustomMessage> m = CreateCustomMessage("4:001A:0012:");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Serialize(), u"4:1a:12:");
}

TEST(CustomMessages, EveryTypeRoundTrips)
{
    CM_Status status(0x12);
    for (size_t b = 0; b < CVCUserStatus::kVideoFlag; ++b)
        status.Status().SetByte(b, BYTE(0xf0 + b));
    status.Status().SetDword(CVCUserStatus::kExtensionBits, 0x80000001);

    std::vector<std::unique_ptr<ICustomMessage>> sent;
    sent.push_back(std::make_unique<CM_Status>(std::move(status)));
    sent.push_back(std::make_unique<CM_ReceiveError>(0x12, true));
    sent.push_back(std::make_unique<CM_BandwidthChanged>(0x12, 0xFFFFFFFF));
    sent.push_back(std::make_unique<CM_QueryStatus>(0));
    sent.push_back(std::make_unique<CM_QueryAllowConnect>(0x12, 0xab));
    sent.push_back(std::make_unique<CM_EndCall>(0x12, u"bob@velmo.com"));
    sent.push_back(std::make_unique<CM_CustomEndCall>(0xFFFFFFFF));
    sent.push_back(std::make_unique<CM_JabberMsg>(0x12, u"a:b::", u"\u00e9t\u00e9 \U0001F600:"));
    sent.push_back(std::make_unique<CM_WatchTogetherCommand>(0x12, u"play", CM_WatchTogetherCommand::kStatusRequest));
    sent.push_back(std::make_unique<CM_ShowVideoAdCommand>(0x12, u"kampa\u00f1a-\u041a\u0438\u043d\u043e"));

    for (size_t i = 0; i < sent.size(); ++i) {
        const ICustomMessage& out = *sent[i];
        ASSERT_EQ(out.GetType(), i + 1);
        const std::u16string text = out.Serialize();
        SCOPED_TRACE(Utf8(text));
        std::unique_ptr<ICustomMessage> in = CreateCustomMessage(Utf8(text));
        ASSERT_TRUE(in);
        EXPECT_EQ(in->GetType(), out.GetType());
        EXPECT_EQ(in->GetSequence(), out.GetSequence());
        EXPECT_EQ(in->GetSender(), out.GetSender());
        EXPECT_EQ(BodyValue(*in), BodyValue(out));
        EXPECT_EQ(BodyText(*in), BodyText(out));
        EXPECT_EQ(in->Serialize(), text);
    }
    CVCUserStatus expected = static_cast<CM_Status&>(*sent[0]).Status();
    EXPECT_EQ(static_cast<CM_Status&>(*CreateCustomMessage(Utf8(sent[0]->Serialize()))).Status(), expected);
    EXPECT_EQ(static_cast<CM_JabberMsg&>(*CreateCustomMessage(Utf8(sent[7]->Serialize()))).GetSecond(),
              u"\u00e9t\u00e9 \U0001F600:");
    EXPECT_EQ(sent[5]->Serialize().substr(sent[5]->Serialize().find(u"bob")), u"bob@velmo.com");
}

TEST(CustomMessages, SequenceNumbersAreSharedAndUniqueAcrossThreads)
{
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::vector<DWORD>> seen(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i)
                    seen[t].push_back(i % 2 ? CM_QueryStatus(1).GetSequence() : CM_BandwidthChanged(1, 2).GetSequence());
            });
    }
    std::set<DWORD> all;
    for (const auto& s : seen)
        all.insert(s.begin(), s.end());
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
    const DWORD a = CM_QueryStatus(1).GetSequence();
    EXPECT_EQ(CM_EndCall(1, u"x").GetSequence(), a + 1);
    // A received message keeps its own numbers and leaves the counter alone.
    ASSERT_TRUE(CreateCustomMessage("4:0:1:"));
    EXPECT_EQ(CM_QueryStatus(1).GetSequence(), a + 2);
}

} // namespace
