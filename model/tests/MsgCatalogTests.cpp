#include "model/MsgCatalog.h"
#include "model/tests/CatalogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>

using namespace model_tests;
using i18n::Locale;
using i18n::MsgCatalog;

namespace {

const std::string kRussianRule =
    "nplurals=3; plural=n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2;";
const std::string kPolishRule = "nplurals=3; plural=n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2;";

std::string CountedPo(const std::string& rule, const std::string& one, const std::string& few, const std::string& many)
{
    return PoHeader(rule) + "msgid \"Sending %u file\"\nmsgid_plural \"Sending %u files\"\nmsgstr[0] \"" + one +
           "\"\nmsgstr[1] \"" + few + "\"\nmsgstr[2] \"" + many + "\"\n\n" +
           "msgid \"Queued\"\nmsgstr \"" + one + " queued\"\n\n" +
           "msgid \"%s of %s\"\nmsgstr \"%2$s: %1$s\"\n";
}

// Python's gettext over the same file: ngettext for the counts 0..limit, one line each.
std::vector<std::string> PythonNgettext(const std::string& moPath, int limit)
{
    const std::string script = "import gettext,sys\n"
                               "t=gettext.GNUTranslations(open(sys.argv[1],'rb'))\n"
                               "for n in range(int(sys.argv[2])+1):\n"
                               "    print(t.ngettext('Sending %u file','Sending %u files',n))\n";
    const auto run = testsupport::RunTool({"/usr/bin/python3", "-c", script, moPath, std::to_string(limit)});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

class MsgCatalogFile : public CatalogFixture {};

TEST_F(MsgCatalogFile, PluralFormsMatchPythonsGettextInBothByteOrders)
{
    struct Language {
        const char* code;
        std::string rule, one, few, many;
    } languages[] = {
        {"ru_RU", kRussianRule, "Отправка %u файла", "Отправка %u файлов (2-4)", "Отправка %u файлов"},
        {"pl_PL", kPolishRule, "Wysyłanie %u pliku", "Wysyłanie %u plików", "Wysyłanie %u plików (5+)"},
    };
    constexpr int kLimit = 230;
    for (const Language& l : languages) {
        const std::string little = MakeMo(l.code, "little", CountedPo(l.rule, l.one, l.few, l.many));
        const std::string big = MakeMo(l.code, "big", CountedPo(l.rule, l.one, l.few, l.many), true);
        const std::vector<std::string> oracle = PythonNgettext(little, kLimit);
        ASSERT_EQ(oracle.size(), static_cast<size_t>(kLimit + 1));
        MsgCatalog le, be;
        ASSERT_TRUE(le.Load(u"little", Base(), win::Utf8ToUtf16(l.code)));
        ASSERT_TRUE(be.Load(u"big", Base(), win::Utf8ToUtf16(l.code)));
        ASSERT_TRUE(le.GetPluralRule() && le.GetPluralRule()->nplurals == 3);
        EXPECT_EQ(be.GetEntryCount(), le.GetEntryCount());
        for (int n = 0; n <= kLimit; ++n) {
            const std::u16string* a = le.GetText(u"Sending %u file", n);
            const std::u16string* b = be.GetText(u"Sending %u file", n);
            ASSERT_TRUE(a && b) << l.code << " " << n;
            EXPECT_EQ(*a, *b) << l.code << " " << n;
            EXPECT_EQ(win::Utf16ToUtf8(*a), oracle[n]) << l.code << " " << n;
        }
        EXPECT_EQ(*le.GetText(u"Sending %u file", -1), win::Utf8ToUtf16(l.one)) << "-1: the singular, no rule";
        EXPECT_EQ(*be.GetText(u"%s of %s", -1), u"%2$s: %1$s");
    }
}

TEST_F(MsgCatalogFile, EntriesPiecesAndDuplicates)
{
    MoBuilder mo;
    mo.entries = {
        {"", "Project-Id-Version: x\nPlural-Forms: nplurals=2; plural=n != 1;\n"},
        {"Call", "Anruf"},
        {"Call", "Telefonat"}, // a later duplicate replaces the earlier
        {"Empty", ""},         // not stored
        {std::string("%d file\0%d files", 16), std::string("%d Datei\0\0%d Dateien drei", 25)}, // form 1 empty
        {"Four", std::string("a\0b\0c\0d", 7)}, // more pieces than nplurals: all stored
        {"Bad", std::string("x\xC3", 2)},        // invalid UTF-8 becomes U+FFFD
    };
    for (bool big : {false, true}) {
        mo.bigEndian = big;
        PutMo("de_DE", "hand", mo.Bytes());
        MsgCatalog c;
        ASSERT_TRUE(c.Load(u"hand", Base(), u"de_DE")) << big;
        struct Case {
            const char16_t* msgid;
            int n;
            const char16_t* text; // nullptr: not found
        } cases[] = {
            {u"Call", -1, u"Telefonat"},   {u"Empty", -1, nullptr},   {u"%d file", 1, u"%d Datei"},
            {u"%d file", 2, nullptr},      {u"%d file", -1, u"%d Datei"}, {u"Four", 0, u"b"},
            {u"Four", 1, u"a"},            {u"", -1, nullptr},        {u"Bad", -1, u"x\uFFFD"},
            {u"Missing", -1, nullptr},
        };
        for (const Case& k : cases) {
            const std::u16string* text = c.GetText(k.msgid, k.n);
            EXPECT_EQ(text ? win::Utf16ToUtf8(*text) : "(none)", k.text ? win::Utf16ToUtf8(k.text) : "(none)")
                << win::Utf16ToUtf8(k.msgid) << " " << k.n;
        }
        // The forms beyond nplurals are stored under their keys.
        EXPECT_EQ(c.GetEntryCount(), 1u + 1 + 4 + 1 + 1);
        EXPECT_EQ(c.GetDomain(), u"hand");
    }
}

TEST_F(MsgCatalogFile, RefusedFilesLeaveTheCatalogueAsItWas)
{
    MoBuilder good;
    good.entries = {{"", "Plural-Forms: nplurals=2; plural=n>1;\n"}, {"Call", "Appel"}};
    const std::string bytes = good.Bytes();
    PutMo("fr_FR", "velmo", bytes);
    MsgCatalog c;
    ASSERT_TRUE(c.Load(u"velmo", Base(), u"fr_FR"));

    auto patched = [&](size_t at, uint32_t value) {
        std::string b = bytes;
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>(value >> (8 * i));
        return b;
    };
    const std::string refused[] = {
        bytes.substr(0, 28),                 // 28 bytes or less, whatever they hold
        std::string(64, '\0'),               // another magic
        patched(8, 0x20000000),              // N puts the tables past the end
        patched(12, 0xFFFFFFF8),             // the msgid table outside the file
        patched(16, static_cast<uint32_t>(bytes.size() - 4)), // the translation table runs past the end
    };
    for (const std::string& b : refused) {
        PutMo("xx", "velmo", b);
        EXPECT_FALSE(c.Load(u"other", Base(), u"xx")) << b.size();
        EXPECT_EQ(c.GetDomain(), u"velmo");
        ASSERT_TRUE(c.GetText(u"Call", -1));
        EXPECT_EQ(*c.GetText(u"Call", -1), u"Appel");
    }
    EXPECT_FALSE(c.Load(u"velmo", Base(), u"missing"));

    // A string past the end counts as absent: that entry alone is skipped.
    std::string cut = bytes;
    const size_t trEntry1 = 28 + 16 + 8; // translation table, entry 1: length
    cut[trEntry1] = static_cast<char>(0x7F);
    PutMo("xx", "velmo", cut);
    MsgCatalog d;
    ASSERT_TRUE(d.Load(u"velmo", Base(), u"xx"));
    EXPECT_FALSE(d.GetText(u"Call", -1));
    ASSERT_TRUE(d.GetPluralRule());
    EXPECT_EQ(d.GetPluralRule()->SelectForm(2), 1) << "the header still read";
}

TEST_F(MsgCatalogFile, HeaderRulesAndTheirFallbacks)
{
    struct Case {
        std::string header;
        int32_t nplurals; // of the rule after loading; -1: none
    } cases[] = {
        {"Plural-Forms: nplurals=3; plural=n%3;\n", 3},
        {"Plural-Forms: nplurals=3; plural=n%3;", 0},      // no line feed after the value: ignored
        {"Plural-Forms: nplurals=3; plural=n*3;\n", 0},    // does not parse: the default rule
        {"Language: de\n", 0},                             // no Plural-Forms line
    };
    for (const Case& k : cases) {
        MoBuilder mo;
        mo.entries = {{"", k.header}, {"a", "b"}};
        PutMo("de_DE", "h", mo.Bytes());
        MsgCatalog c;
        ASSERT_TRUE(c.Load(u"h", Base(), u"de_DE")) << k.header;
        ASSERT_TRUE(c.GetPluralRule()) << k.header;
        EXPECT_EQ(c.GetPluralRule()->nplurals, k.nplurals) << k.header;
    }
    // Without a header the rule stays as it was: none for a new catalogue, the earlier one on a reload.
    MoBuilder plain;
    plain.entries = {{"a", "b"}};
    PutMo("de_DE", "plain", plain.Bytes());
    MsgCatalog c;
    ASSERT_TRUE(c.Load(u"plain", Base(), u"de_DE"));
    EXPECT_FALSE(c.GetPluralRule());
    MoBuilder ruled;
    ruled.entries = {{"", "Plural-Forms: nplurals=2; plural=n==0;\n"}};
    PutMo("de_DE", "ruled", ruled.Bytes());
    ASSERT_TRUE(c.Load(u"ruled", Base(), u"de_DE"));
    ASSERT_TRUE(c.Load(u"plain", Base(), u"de_DE"));
    ASSERT_TRUE(c.GetPluralRule());
    EXPECT_EQ(c.GetPluralRule()->nplurals, 2);
}

TEST_F(MsgCatalogFile, TranslationsThatReadOtherArgumentsAreLeftOut)
{
    MoBuilder mo;
    mo.entries = {
        {"", "Plural-Forms: nplurals=2; plural=n != 1;\n"},
        {"%s has %d calls", "%2$d Anrufe hat %1$s"},      // reordered: kept
        {"%s called", "%d hat angerufen"},               // another type: left out
        {"%s called twice", "%s hat %s angerufen"},      // another count: left out
        {"Hello", "Hallo %s"},                           // a conversion the English lacks: left out
        {"100%% sure", "100%% sicher"},                  // no arguments on either side: kept
        {"%1$s %2$s", "%2$s %1$s"},                      // positional both sides: kept
        {"Gap", "%2$s"},                                 // a refused positional format: left out
        {std::string("%u file\0%u files", 16), std::string("%u Datei\0%s Dateien", 19)}, // form 1 left out
    };
    PutMo("de_DE", "fmt", mo.Bytes());
    MsgCatalog c;
    ASSERT_TRUE(c.Load(u"fmt", Base(), u"de_DE"));
    EXPECT_TRUE(c.GetText(u"%s has %d calls", -1));
    EXPECT_FALSE(c.GetText(u"%s called", -1));
    EXPECT_FALSE(c.GetText(u"%s called twice", -1));
    EXPECT_FALSE(c.GetText(u"Hello", -1));
    EXPECT_TRUE(c.GetText(u"100%% sure", -1));
    EXPECT_TRUE(c.GetText(u"%1$s %2$s", -1));
    EXPECT_FALSE(c.GetText(u"Gap", -1));
    EXPECT_TRUE(c.GetText(u"%u file", -1));
    EXPECT_FALSE(c.GetText(u"%u file", 2));
}

TEST(MsgCatalogPath, DomainFileUnderTheLanguageFolder)
{
    MsgCatalog c;
    EXPECT_EQ(c.GetFilePath(u"Velmo", u"/opt/velmo/Languages", u"de_DE"), u"/opt/velmo/Languages/de_DE/Velmo.mo");
    EXPECT_EQ(c.GetFilePath(u"velmo.exe", u"/b", u"fr"), u"/b/fr/velmo.mo");
    EXPECT_EQ(c.GetFilePath(u"a.b.c", u"/b", u"fr"), u"/b/fr/a.b.mo");
    const std::u16string base(1024 - 9, u'x');
    EXPECT_EQ(c.GetFilePath(u"V", base, u"de").size(), 1023u) << "fits the 1024-character buffer";
    EXPECT_TRUE(c.GetFilePath(u"Ve", base, u"de").empty()) << "one character more does not";
    i18n::MsgResourceCatalog r;
    EXPECT_EQ(r.GetFilePath(u"d", u"/b", u"en_US"), u"en_US");
}

// ---- The catalogue list of a locale --------------------------------------------------------------------

class LocaleCatalogs : public CatalogFixture {
protected:
    void SetUp() override
    {
        CatalogFixture::SetUp();
        fs::create_directories(m_dir + "/Languages");
    }
    // A locale for a program "<dir>/velmo": default domain "velmo", base folder "<dir>/Languages".
    std::unique_ptr<Locale> MakeLocale() { return std::make_unique<Locale>(win::Utf8ToUtf16(m_dir + "/velmo")); }
};

TEST_F(LocaleCatalogs, LookupOrderDomainsAndEnglishFallback)
{
    MakeMo("en_US", "Velmo", PoHeader("nplurals=2; plural=n != 1;") +
                                 "msgid \"Call\"\nmsgstr \"Call (Velmo)\"\n\n"
                                 "msgid \"Hang up\"\nmsgstr \"Hang up (Velmo)\"\n\n"
                                 "msgid \"%d call\"\nmsgid_plural \"%d calls\"\nmsgstr[0] \"%d call (Velmo)\"\n"
                                 "msgstr[1] \"%d calls (Velmo)\"\n");
    MakeMo("en_US", "velmo", "msgid \"Call\"\nmsgstr \"Call (velmo)\"\n");
    auto locale = MakeLocale();
    ASSERT_TRUE(locale->FindCatalog(u"velmo")) << "the default domain loads at start";
    ASSERT_TRUE(locale->GetResourceCatalog()) << "the built-in catalogue is compiled in";
    MsgCatalog* first = locale->FindCatalog(u"velmo");
    EXPECT_EQ(locale->AddCatalog(u"Velmo"), first) << "the previous head";
    EXPECT_EQ(locale->AddCatalog(u"Nothing"), locale->FindCatalog(u"Velmo")) << "a missing domain adds nothing";
    EXPECT_FALSE(locale->FindCatalog(u"nothing"));
    EXPECT_FALSE(locale->FindCatalog(u"VELMO")) << "domains compare exactly";

    struct Case {
        const char16_t* msgid;
        const char16_t* plural;
        int n;
        const char16_t* domain;
        const char16_t* text;
    } cases[] = {
        {u"Call", u"Call", -1, nullptr, u"Call (Velmo)"},      // the catalogue added last answers first
        {u"Call", u"Call", -1, u"velmo", u"Call (velmo)"},
        {u"Hang up", u"Hang up", -1, u"velmo", u"Hang up"},     // the domain's, then the built-in, then English
        {u"Queued", u"Queued", -1, u"velmo", u"Queued"},        // from the built-in catalogue
        {u"%d call", u"%d calls", 1, nullptr, u"%d call (Velmo)"},
        {u"%d call", u"%d calls", 0, nullptr, u"%d calls (Velmo)"},
        {u"Nowhere", u"Nowheres", -1, nullptr, u"Nowhere"},
        {u"Nowhere", u"Nowheres", 1, nullptr, u"Nowhere"},
        {u"Nowhere", u"Nowheres", 0, nullptr, u"Nowheres"},
        {u"Nowhere", u"Nowheres", 2, nullptr, u"Nowheres"},
        {u"", u"x", -1, nullptr, u""},
        {u"Call", u"Call", -1, u"Missing", u"Call"},           // a domain that is not loaded: built-in, English
    };
    for (const Case& c : cases)
        EXPECT_EQ(locale->Translate(c.msgid, c.plural, c.n, c.domain), c.text)
            << win::Utf16ToUtf8(c.msgid) << " " << c.n;
}

TEST_F(LocaleCatalogs, EmptyTranslationFallsToTheNextCatalogue)
{
    MakeMo("en_US", "first", "msgid \"Call\"\nmsgstr \"Call (first)\"\n");
    MoBuilder second;
    second.entries = {{"Call", ""}, {"Video", ""}};
    PutMo("en_US", "second", second.Bytes());
    auto locale = MakeLocale();
    locale->AddCatalog(u"first");
    locale->AddCatalog(u"second");
    EXPECT_EQ(locale->Translate(u"Call", u"Call", -1), u"Call (first)");
    EXPECT_EQ(locale->Translate(u"Video", u"Video", -1), u"Video");
}

TEST_F(LocaleCatalogs, SwitchReloadsEveryCatalogueOfTheList)
{
    MakeMo("en_US", "velmo", "msgid \"Call\"\nmsgstr \"Call\"\n");
    MakeMo("en_US", "Velmo", "msgid \"Hang up\"\nmsgstr \"Hang up\"\n");
    MakeMo("de_DE", "velmo", PoHeader("nplurals=2; plural=n != 1;") + "msgid \"Call\"\nmsgstr \"Anruf\"\n");
    MakeMo("de_DE", "Velmo", "msgid \"Hang up\"\nmsgstr \"Auflegen\"\n");
    auto locale = MakeLocale();
    locale->AddCatalog(u"Velmo");
    EXPECT_TRUE(locale->SetLanguage(86));
    EXPECT_EQ(locale->Translate(u"Call", u"Call", -1), u"Anruf");
    EXPECT_EQ(locale->Translate(u"Hang up", u"Hang up", -1), u"Auflegen") << "not only the first that loads";
    // A language without files keeps the texts the catalogues had.
    EXPECT_FALSE(locale->SetLanguage(77));
    EXPECT_EQ(locale->GetLanguageCode(false), u"fr_FR");
    EXPECT_EQ(locale->GetLanguageNumber(), 1);
    EXPECT_EQ(locale->Translate(u"Call", u"Call", -1), u"Anruf");
}

TEST(BuiltInCatalogue, EnglishWithTheEnglishPluralRule)
{
    const MsgCatalog* builtIn = Locale::Get().GetResourceCatalog();
    ASSERT_TRUE(builtIn);
    ASSERT_TRUE(builtIn->GetPluralRule());
    EXPECT_EQ(builtIn->GetPluralRule()->nplurals, 2);
    ASSERT_TRUE(builtIn->GetText(u"Queued", -1));
    EXPECT_EQ(*builtIn->GetText(u"Queued", -1), u"Queued");
    EXPECT_EQ(MsgCatalog::GetText(u"Error occurred"), u"Error occurred");
}

TEST(FormatPositional, MatchesTheCLibraryOnTheNarrowForm)
{
    // glibc's snprintf over the narrow form of the same format, with the arguments ("ab", 5, "xyz").
    struct Case {
        const char* format;
        size_t capacity;
    } cases[] = {
        {"%3$s-%1$s %2$d", 64}, {"%1$s|%3$*2$s|", 64}, {"%1$s|%3$-*2$s|", 64}, {"%3$.*2$s%1$s", 64},
        {"%2$d %1$.1s %3$s", 64}, {"%2$05d%1$s%3$s", 64}, {"%3$s-%1$s %2$d", 4}, {"%3$s-%1$s %2$d", 1},
        {"%3$s-%1$s %2$d", 8}, {"%3$s-%1$s %2$d", 9}, {"plain %s %d %s", 64}, {"plain %s %d %s", 5},
    };
    for (const Case& c : cases) {
        char narrow[64];
        const int full = std::snprintf(narrow, sizeof narrow, c.format, "ab", 5, "xyz");
        std::snprintf(narrow, c.capacity, c.format, "ab", 5, "xyz");
        const std::u16string format = win::Utf8ToUtf16(c.format);
        char16_t wide[64];
        const int got = i18n::FormatPositional(wide, c.capacity, format.c_str(), u"ab", 5, u"xyz");
        EXPECT_EQ(win::Utf16ToUtf8(wide), narrow) << c.format << " " << c.capacity;
        EXPECT_EQ(got, static_cast<size_t>(full) < c.capacity ? full : -1) << c.format << " " << c.capacity;
    }
    char16_t out[16];
    EXPECT_EQ(i18n::FormatPositional(out, 16, u"%2$s-%1$s", u"a", u"b"), 3);
    EXPECT_EQ(std::u16string(out), u"b-a");
}

TEST(FormatPositional, RefusedFormatsGiveAnEmptyText)
{
    for (const char16_t* format : {u"%0$s", u"%1$s %1$d", u"%2$s", u"%1$s %s", u"%1$*s", u"%1$s %2$q"}) {
        char16_t out[16];
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(i18n::FormatPositional(out, 16, format, u"a", u"b"), -1) << win::Utf16ToUtf8(format);
        EXPECT_EQ(out[0], 0) << win::Utf16ToUtf8(format);
    }
}
