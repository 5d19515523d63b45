#include "im/JabberCtxHelpers.h"

#include "netutils/JabberStanza.h"
#include "runtime/Streams.h"
#include "runtime/SysUtilsException.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

using namespace NETUtils;
using NETUtils::JabberXml::AddChild;
using NETUtils::JabberXml::NewElement;
using NETUtils::JabberXml::SetAttribute;

namespace {

// Runs a test in a fixed time zone (Central Europe, summer time in April) and restores the old one.
class FixedZone {
public:
    FixedZone()
    {
        if (const char* tz = std::getenv("TZ"))
            m_old = tz;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    ~FixedZone()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

struct StampChild {
    const char16_t* name;
    const char16_t* stamp; // null: no attribute
};

ComPtr<IXmlElement> Message(const std::vector<StampChild>& children)
{
    ComPtr<IXmlElement> message = NewElement(u"message");
    for (const StampChild& c : children) {
        IXmlElement* child = AddChild(message, c.name);
        if (c.stamp)
            SetAttribute(child, u"stamp", SYSUtils::WStrRef(c.stamp));
    }
    return message;
}

XmppTime Time(int y, int mo, int d, int h, int mi, int s)
{
    XmppTime t;
    t.year = uint16_t(y), t.month = uint16_t(mo), t.day = uint16_t(d);
    t.hour = uint16_t(h), t.minute = uint16_t(mi), t.second = uint16_t(s);
    return t;
}

} // namespace

TEST(JabberCtxHelpers, DelayStampFormsAndPlaces)
{
    FixedZone zone;
    const XmppTime sentinel = Time(1999, 1, 1, 1, 1, 1);
    struct Case {
        const char* what;
        std::vector<StampChild> children;
        bool found;
        XmppTime expected; // when found
    } cases[] = {
        {"legacy x stamp, UTC to local (summer time)", {{u"body", nullptr}, {u"x", u"20130402T10:20:30"}}, true,
         Time(2013, 4, 2, 12, 20, 30)},
        {"five numbers: found, no time", {{u"body", nullptr}, {u"x", u"20130402T10:20"}}, true, XmppTime{}},
        {"first child whatever its name", {{u"anything", u"20130101T23:30:00"}}, true, Time(2013, 1, 2, 0, 30, 0)},
        {"later child not named x is ignored", {{u"body", nullptr}, {u"y", u"20130402T10:20:30"}}, false, {}},
        {"first stamped x decides", {{u"body", nullptr}, {u"x", nullptr}, {u"x", u"20130402T10:20:30"},
                                     {u"x", u"20200101T00:00:00"}}, true, Time(2013, 4, 2, 12, 20, 30)},
        {"XEP-0203 delay, Z", {{u"body", nullptr}, {u"delay", u"2013-04-02T10:20:30Z"}}, true,
         Time(2013, 4, 2, 12, 20, 30)},
        {"XEP-0203 delay, fraction and offset", {{u"body", nullptr}, {u"delay", u"2013-04-02T12:20:30.123+02:00"}},
         true, Time(2013, 4, 2, 12, 20, 30)},
        {"garbage stamp: found, no time", {{u"x", u"yesterday"}}, true, XmppTime{}},
        {"no children", {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IXmlElement> message = Message(c.children);
        XmppTime got = sentinel;
        EXPECT_EQ(ReadDelayStamp(message, &got), c.found);
        EXPECT_EQ(got, c.found ? c.expected : sentinel);
        EXPECT_EQ(ReadDelayStamp(message, nullptr), c.found);
    }
}

TEST(JabberCtxHelpers, ChildAndGrandchildTexts)
{
    // <vCard><FN>Ann</FN><N><FAMILY>Lee</FAMILY><GIVEN>Ann</GIVEN></N><EMPTY/></vCard>
    ComPtr<IXmlElement> vcard = NewElement(u"vCard");
    vcard->SetFirstChild(MakeTextElement(u"FN", u"Ann"));
    ComPtr<IXmlElement> n = MakeNameElement(u"Ann");
    ComPtr<IXmlElement> family = MakeTextElement(u"FAMILY", u"Lee");
    family->SetNext(n->GetFirstChild());
    n->SetFirstChild(family);
    vcard->GetFirstChild()->SetNext(n);
    n->SetNext(NewElement(u"EMPTY"));

    std::u16string text = u"untouched";
    EXPECT_TRUE(FindChildText(vcard, u"FN", text, true));
    EXPECT_EQ(text, u"Ann");
    EXPECT_FALSE(FindChildText(vcard, u"EMPTY", text, true));
    EXPECT_FALSE(FindChildText(vcard, u"FN", text, false)); // the walk starts at vCard itself
    EXPECT_TRUE(FindChildText(vcard->GetFirstChild(), u"FN", text, false));
    EXPECT_EQ(text, u"Ann");

    text = u"untouched";
    EXPECT_TRUE(FindGrandchildText(vcard->GetFirstChild(), u"N", u"GIVEN", text));
    EXPECT_EQ(text, u"Ann");
    EXPECT_TRUE(FindGrandchildText(vcard->GetFirstChild(), u"N", u"FAMILY", text));
    EXPECT_EQ(text, u"Lee");
    EXPECT_FALSE(FindGrandchildText(vcard->GetFirstChild(), u"N", u"MIDDLE", text));
    EXPECT_FALSE(FindGrandchildText(vcard->GetFirstChild(), u"ORG", u"GIVEN", text));
    EXPECT_EQ(text, u"Lee");
    EXPECT_FALSE(FindChildText(nullptr, u"FN", text, true));
}

namespace {

ComPtr<SYSUtils::IStreamBufList> NewBuffer()
{
    ComPtr<SYSUtils::IStreamBufList> stream;
    SYSUtils::NewStreamBufList(&stream);
    return stream;
}

HRESULT ErrorOf(auto&& f)
{
    try {
        f();
    } catch (const SYSUtils::SYSUtilsException& e) {
        return e.GetHResult();
    }
    return S_OK;
}

} // namespace

TEST(JabberCtxHelpers, ShortStringsRoundTripAndCut)
{
    struct Case {
        std::u16string text;
        uint32_t count;
    } cases[] = {{u"", 0}, {u"h\u00e9llo \U0001F600", 8}, {std::u16string(100, u'a'), 100}, {std::u16string(150, u'b'), 100}};
    for (const Case& c : cases) {
        auto stream = NewBuffer();
        WriteShortString(stream, c.text);
        EXPECT_EQ(stream->GetSize(), 4 + 2 * c.count);
        BYTE head[4];
        stream->ReadAt(head, 4, 0);
        EXPECT_EQ(head[0] | head[1] << 8 | head[2] << 16 | uint32_t(head[3]) << 24, c.count);
        EXPECT_EQ(ReadShortString(stream), c.text.substr(0, 100));
        EXPECT_EQ(stream->GetSize(), 0u);
    }

    // A record of 120 characters is read whole and cut to 100; what follows it is left in place.
    auto stream = NewBuffer();
    const BYTE count120[4] = {120, 0, 0, 0};
    stream->Write(count120, 4);
    std::u16string long120(120, u'z');
    for (char16_t ch : long120) {
        const BYTE unit[2] = {BYTE(ch & 0xFF), BYTE(ch >> 8)};
        stream->Write(unit, 2);
    }
    WriteShortString(stream, u"next");
    EXPECT_EQ(ReadShortString(stream), std::u16string(100, u'z'));
    EXPECT_EQ(ReadShortString(stream), u"next");
}

TEST(JabberCtxHelpers, ShortStringBadRecordsRaise)
{
    const BYTE negative[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const BYTE huge[6] = {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0};
    const BYTE shortBody[6] = {3, 0, 0, 0, 'a', 0};
    const BYTE shortHead[2] = {3, 0};
    struct Case {
        const BYTE* bytes;
        DWORD length;
        HRESULT error;
    } cases[] = {{negative, 4, E_INVALIDARG}, {huge, 6, E_FAIL}, {shortBody, 6, E_FAIL}, {shortHead, 2, E_FAIL}};
    for (const Case& c : cases) {
        auto stream = NewBuffer();
        stream->Write(c.bytes, c.length);
        EXPECT_EQ(ErrorOf([&] { ReadShortString(stream); }), c.error);
    }
}

TEST(JabberCtxHelpers, EscapeGroupName)
{
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"p", u"pp"}, {u"pp", u"ppp"}, {u"ppp", u"pppp"}, {u"pq", u"pq"}, {u"", u""}, {u"friends", u"friends"}, {u"P", u"P"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(EscapeGroupName(in), out);
}
