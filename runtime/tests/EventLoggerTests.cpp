#include "platform/win/Text.h"
#include "runtime/EventLogger.h"
#include "runtime/tests/StreamTestSupport.h"

#include <cstdio>

#include <thread>

using namespace SYSUtils;
using namespace velmo_test;

namespace {

constexpr GUID kGuid = MakeGuid("6B29FC40-CA47-1067-B31D-00DD010662DA");

// UTF-16LE bytes to UTF-8 through iconv.
std::string Iconv(const Bytes& utf16)
{
    TempDir dir;
    ToolResult r = RunTool(dir, "iconv -f UTF-16LE -t UTF-8", utf16);
    EXPECT_EQ(r.status, 0) << r.err;
    return std::string(r.out.begin(), r.out.end());
}

std::string Utf8Of(const Bytes& utf16)
{
    std::u16string s(utf16.size() / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char16_t>(utf16[2 * i] | utf16[2 * i + 1] << 8);
    return win::Utf16ToUtf8(s);
}

// The time stamp's shape: 'd' stands for a digit.
constexpr std::string_view kStampShape = "[dd:dd:dd.ddd], at dd.dd.dddd : ";

bool HasStamp(const std::string& line)
{
    if (line.size() < kStampShape.size())
        return false;
    for (size_t i = 0; i < kStampShape.size(); ++i) {
        const char c = line[i];
        if (kStampShape[i] == 'd' ? (c < '0' || c > '9') : c != kStampShape[i])
            return false;
    }
    const int hour = std::stoi(line.substr(1, 2)), minute = std::stoi(line.substr(4, 2));
    const int day = std::stoi(line.substr(19, 2)), month = std::stoi(line.substr(22, 2));
    return hour < 24 && minute < 60 && day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

// The line without its time stamp and line break; "<bad line>" when they are not there.
std::string Body(const std::string& line)
{
    if (!HasStamp(line) || line.size() < kStampShape.size() + 2 || line.compare(line.size() - 2, 2, "\r\n") != 0)
        return "<bad line>";
    return line.substr(kStampShape.size(), line.size() - kStampShape.size() - 2);
}

// "Information thread <t>(0x<t>) line <i>(0x<i>)": t and i, or -1s.
std::pair<int, int> ThreadLine(const std::string& body)
{
    int t = -1, i = -1;
    char tail = 0;
    if (std::sscanf(body.c_str(), "Information thread %d(0x%*X) line %d(0x%*X%c", &t, &i, &tail) != 3 || tail != ')')
        return {-1, -1};
    return {t, i};
}

class EventLoggerTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        NewEventLoggerWStr(&logger);
        ASSERT_TRUE(logger);
        ComPtr<IStreamSeqChain> chain;
        ASSERT_EQ(logger->QueryInterface(IStreamSeqChain::kIID, chain.OutVoid()), S_OK);
        target = NewRecording();
        chain->SetInner(target);
    }
    void TearDown() override
    {
        logger.Reset();
        target.Reset();
        RuntimeTest::TearDown();
    }
    std::string Line(DWORD type, std::initializer_list<FmtItem> items)
    {
        target->all.clear();
        logger->LogEvent(type, items.begin(), static_cast<DWORD>(items.size()));
        return Utf8Of(target->all);
    }

    ComPtr<IEventLogger> logger;
    ComPtr<RecordingStream> target;
};

} // namespace

TEST_F(EventLoggerTest, ALineDecodedWithIconvMatchesTheFormat)
{
    logger->LogEvent(EVENT_ERROR, std::initializer_list<FmtItem>{FmtItem::WStr(u"CVelmoDlg::OnError() - \u00e9"),
                                                                 FmtItem::Int(-1)}
                                      .begin(),
                     2);
    const std::string line = Iconv(target->all);
    ASSERT_TRUE(HasStamp(line)) << line;
    EXPECT_EQ(line.substr(kStampShape.size()), "Error CVelmoDlg::OnError() - \xC3\xA9-1(0xFFFFFFFF)\r\n");
}

TEST_F(EventLoggerTest, TypesAndItemsAreWrittenByTheirKind)
{
    struct TypeCase {
        DWORD type;
        const char* word;
    } types[] = {{EVENT_NONE, ""},           {EVENT_ERROR, "Error "},     {EVENT_WARNING, "Warning "},
                 {EVENT_INFORMATION, "Information "}, {EVENT_SUCCESS, "Success "}, {7, "7 (?) "}};
    for (const TypeCase& c : types)
        EXPECT_EQ(Body(Line(c.type, {FmtItem::WStr(u"x")})), std::string(c.word) + "x") << c.type;

    const BYTE block[5] = {1, 2, 3, 4, 5};
    struct ItemCase {
        FmtItem item;
        const char* text;
    } items[] = {
        {FmtItem::WStr(u"whole text"), "whole text"},
        {FmtItem::WStr(u"three", 3), "thr"},
        {FmtItem::WStr(nullptr), ""},
        {FmtItem::AStr("narrow \xC3\xA9"), "narrow \xC3\xA9"},
        {FmtItem::AStr("narrow", 2), "na"},
        {FmtItem::Binary(block, 5), "{Bin} Len=5"},
        {FmtItem::Int(-1), "-1(0xFFFFFFFF)"},
        {FmtItem::Int(255), "255(0xFF)"},
        {FmtItem(), ""},
        {FmtItem::Guid(&kGuid), "{6B29FC40-CA47-1067-B31D-00DD010662DA}"},
    };
    for (const ItemCase& c : items)
        EXPECT_EQ(Body(Line(EVENT_NONE, {c.item})), c.text) << c.text;
    EXPECT_EQ(Body(Line(EVENT_INFORMATION, {FmtItem::AStr("a="), FmtItem::Int(3), FmtItem::WStr(u";")})),
              "Information a=3(0x3);");

    // WriteFmt is a line of type 0.
    target->all.clear();
    const FmtItem one = FmtItem::WStr(u"plain");
    ComPtr<IFmtStream> fmt;
    ASSERT_EQ(logger->QueryInterface(IFmtStream::kIID, fmt.OutVoid()), S_OK);
    fmt->WriteFmt(&one, 1);
    EXPECT_EQ(Body(Utf8Of(target->all)), "plain");
}

TEST_F(EventLoggerTest, ALineLongerThanTheStagingBufferArrivesWholeInFewWrites)
{
    const std::u16string a(300, u'a'), b(700, u'b'), c(10, u'c');
    target->pieces.clear();
    const std::string line = Line(EVENT_WARNING, {FmtItem::WStr(a.c_str()), FmtItem::WStr(b.c_str()),
                                                  FmtItem::WStr(c.c_str())});
    EXPECT_EQ(Body(line), "Warning " + std::string(300, 'a') + std::string(700, 'b') + std::string(10, 'c'));
    // Stamp and type, then the 1,400-byte item straight through, then the rest, then the line break.
    EXPECT_LE(target->pieces.size(), 5u);
    for (const auto& piece : target->pieces)
        EXPECT_TRUE(piece.size() <= 1024 || piece.size() == 1400) << piece.size();
}

TEST_F(EventLoggerTest, LinesFromSeveralThreadsStayWhole)
{
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kLines; ++i) {
                const FmtItem items[] = {FmtItem::AStr("thread "), FmtItem::Int(t), FmtItem::AStr(" line "),
                                         FmtItem::Int(i)};
                logger->LogEvent(EVENT_INFORMATION, items, 4);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    const std::string all = Utf8Of(target->all);
    std::vector<int> next(kThreads, 0);
    size_t at = 0, count = 0;
    while (at < all.size()) {
        const size_t end = all.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string body = Body(all.substr(at, end + 2 - at));
        const auto [t, i] = ThreadLine(body);
        ASSERT_TRUE(t >= 0 && t < kThreads) << body;
        EXPECT_EQ(i, next[t]++);
        at = end + 2;
        ++count;
    }
    EXPECT_EQ(count, size_t(kThreads * kLines));
}

TEST_F(EventLoggerTest, TheStreamFacePassesThroughToTheNextStream)
{
    ComPtr<IStreamSeq> seq;
    ASSERT_EQ(logger->QueryInterface(IStreamSeq::kIID, seq.OutVoid()), S_OK);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(seq->QueryInterface(IUnknown::kIID, unknown.OutVoid()), S_OK);
    EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(logger.Get())); // one identity

    seq->Write("raw", 3);
    EXPECT_EQ(target->all, (Bytes{'r', 'a', 'w'}));
    target->input = {'i', 'n'};
    char in[4] = {};
    EXPECT_EQ(seq->Read(in, 4), 2u);
    EXPECT_EQ(std::string(in, 2), "in");

    ComPtr<IStreamSeqChain> chain;
    ASSERT_EQ(logger->QueryInterface(IStreamSeqChain::kIID, chain.OutVoid()), S_OK);
    EXPECT_EQ(chain->GetInner(), static_cast<IStreamSeq*>(target.Get()));
    chain->SetInner(target); // the same stream again changes nothing
    EXPECT_EQ(target->RefCount(), 2u);
    chain->SetInner(nullptr);
    EXPECT_EQ(target->RefCount(), 1u);
}
