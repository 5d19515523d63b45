#include "platform/win/Text.h"
#include "runtime/CryptSettings.h"
#include "runtime/tests/StreamTestSupport.h"

#include <cmath>

using namespace SYSUtils;
using namespace velmo_test;

namespace {

class StoredSecrets : public RuntimeTest {
protected:
    void TearDown() override
    {
        ResetStoredSecretKey();
        RuntimeTest::TearDown();
    }
    static std::string KeyHex()
    {
        BYTE key[kStoredSecretKeyLength];
        GetStoredSecretKey(key);
        return Hex(key, sizeof key);
    }
};

TEST_F(StoredSecrets, StoredTextDecodesWithTheRealTools)
{
    TempDir dir;
    std::u16string value = u"abc";
    CryptSettingString(value, kMarkerProxyPassword, true);
    ASSERT_FALSE(value.empty());
    Bytes text(value.begin(), value.end());
    auto r = RunTool(dir,
                     "base64 -d | openssl enc -d -rc4 -nosalt -K " + KeyHex() +
                         " -provider legacy -provider default | iconv -f UTF-16LE -t UTF-8",
                     text);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ToBytes("ProxyPasswordabc"));

    std::u16string back = value;
    CryptSettingString(back, kMarkerProxyPassword, false);
    EXPECT_EQ(back, u"abc");
    std::u16string other = value;
    CryptSettingString(other, kMarkerJabberPass, false);
    EXPECT_EQ(other, u"") << "a value of one kind is not taken for another";
}

TEST_F(StoredSecrets, EveryMarkerRoundTripsAndBadTextReadsEmpty)
{
    for (const WCHAR* marker : {kMarkerProxyPassword, kMarkerJabberPass, kMarkerFacePass, kMarkerTwitAccess,
                                kMarkerTwitSecret, kMarkerCreationTime}) {
        std::u16string v = u"pa\u00DFw\u00F6rd \U0001F600;12345";
        const std::u16string original = v;
        CryptSettingString(v, marker, true);
        EXPECT_NE(v, original);
        CryptSettingString(v, marker, false);
        EXPECT_EQ(v, original);
    }
    struct Case {
        const char* what;
        std::u16string text;
    } cases[] = {
        {"not Base64", u"this is not base64!"},
        {"truncated", u"QUJD"},
        {"blank inside", u"QUJD REVG"},
        {"line break", u"QUJDREVG\n"},
        {"unpadded tail", u"QUJDREVGRw"},
        {"wide characters", u"\u0141\u0142\u0143\u0144"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string v = c.text;
        CryptSettingString(v, kMarkerProxyPassword, false);
        EXPECT_EQ(v, u"");
    }
    // Whole bytes decode without the padding, as the decoder gives them.
    std::u16string v = u"abcd";
    CryptSettingString(v, kMarkerProxyPassword, true);
    ASSERT_EQ(v.substr(v.size() - 2), u"==");
    v.resize(v.size() - 2);
    CryptSettingString(v, kMarkerProxyPassword, false);
    EXPECT_EQ(v, u"abcd");

    std::u16string empty;
    CryptSettingString(empty, kMarkerProxyPassword, true);
    EXPECT_EQ(empty, u"");
}

TEST_F(StoredSecrets, AnotherKeyCannotReadTheValue)
{
    std::u16string v = u"secret";
    CryptSettingString(v, kMarkerJabberPass, true);
    const BYTE other[kStoredSecretKeyLength] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    SetStoredSecretKey(other);
    std::u16string copy = v;
    CryptSettingString(copy, kMarkerJabberPass, false);
    EXPECT_EQ(copy, u"");
    ResetStoredSecretKey();
    CryptSettingString(v, kMarkerJabberPass, false);
    EXPECT_EQ(v, u"secret");
}

TEST_F(StoredSecrets, CryptStreamsContinueTheKeyStreamAfterTheMarker)
{
    TempDir dir;
    const Bytes payload = Pattern(3000);
    ComPtr<IStreamBufSolid> store;
    NewStreamBufSolid(&store);
    {
        ComPtr<IStreamMutator> w;
        OpenCryptStream(store, kMarkerStatistics, true, &w);
        w->Write(payload.data(), static_cast<DWORD>(payload.size()));
    }
    Bytes stored;
    {
        BufferSpan span;
        store->GetBuffer(span);
        stored.assign(span.buffer.Data(), span.buffer.Data() + span.buffer.Length());
    }
    ASSERT_EQ(stored.size(), 20u + payload.size());
    auto r = RunTool(dir, "openssl enc -d -rc4 -nosalt -K " + KeyHex() + " -provider legacy -provider default", stored);
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes expect = {'S', 0, 't', 0, 'a', 0, 't', 0, 'i', 0, 's', 0, 't', 0, 'i', 0, 'c', 0, 's', 0};
    expect.insert(expect.end(), payload.begin(), payload.end());
    EXPECT_EQ(r.out, expect);

    ComPtr<IStreamMutator> rd;
    OpenCryptStream(store, kMarkerStatistics, false, &rd);
    EXPECT_EQ(ReadAll(rd, 100), payload);

    // The wrong marker, or too little data for the marker, raises E_FAIL.
    ComPtr<IStreamBufSolid> again;
    NewStreamBufSolid(&again);
    again->Write(stored.data(), static_cast<DWORD>(stored.size()));
    auto e = CatchRaise([&] { OpenCryptStream(again, kMarkerPhoneNumbers, false, &rd); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->hr, E_FAIL);
    ComPtr<IStreamBufSolid> tiny;
    NewStreamBufSolid(&tiny);
    tiny->Write(stored.data(), 5);
    e = CatchRaise([&] { OpenCryptStream(tiny, kMarkerStatistics, false, &rd); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->hr, E_FAIL);
}

TEST(NumberText, TextToDouble)
{
    struct Case {
        const char16_t* text;
        double value;
    } cases[] = {
        {u"12.05", 12.05}, {u"-3.5", -3.5}, {u"7", 7},      {u"-0.5", 0.5}, {u"", 0},
        {u"0.125", 0.125}, {u"3.", 3},      {u".", 0},      {u"1..5", 1.5},
    };
    for (auto& c : cases)
        EXPECT_DOUBLE_EQ(TextToDouble(c.text), c.value) << win::Utf16ToUtf8(c.text);
    EXPECT_EQ(TextToDouble(nullptr), 0);
}

TEST(NumberText, FormatFixed3)
{
    struct Case {
        double x;
        const char16_t* text;
    } cases[] = {{1.23456, u"1.235"}, {-2.5, u"-2.500"}, {0, u"0.000"}, {12.0004, u"12.000"}, {999.9996, u"1000.000"},
                 {-1.0006, u"-1.001"}};
    for (auto& c : cases)
        EXPECT_EQ(FormatFixed3(c.x), c.text) << c.x;
    EXPECT_EQ(FormatFixed3(std::nan("")), u"0.000");
}

} // namespace
