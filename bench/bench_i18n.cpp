// Text lookup: windows look their texts up at every paint. 2,000 msgids through a locale with two file
// catalogues (the head one misses, the second one has every other text; the rest falls to the English
// text), against glibc's dgettext over the same .mo files, asked in the same order.
#include "Figures.h"
#include "model/MsgCatalog.h"
#include "platform/win/Text.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <libintl.h>
#include <string>
#include <vector>

using namespace velmo_bench;

namespace {

constexpr int kTexts = 2000;
constexpr const char* kLanguage = "de_DE";

std::string Msgid(int i) { return "Text number " + std::to_string(i) + " of the window"; }

struct Catalogues {
    std::string dir;
    std::vector<std::string> narrow;
    std::vector<std::u16string> wide;

    Catalogues()
    {
        char tmpl[] = "/tmp/velmo-bench-i18n-XXXXXX";
        dir = mkdtemp(tmpl);
        const std::string folder = dir + "/Languages/" + kLanguage;
        std::filesystem::create_directories(folder);
        std::ofstream second(folder + "/second.po"), head(folder + "/head.po");
        const char* header = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                             "\"Plural-Forms: nplurals=2; plural=n != 1;\\n\"\n\n";
        second << header;
        head << header;
        for (int i = 0; i < kTexts; ++i) {
            narrow.push_back(Msgid(i));
            wide.push_back(win::Utf8ToUtf16(narrow.back()));
            if (i % 2 == 0)
                second << "msgid \"" << Msgid(i) << "\"\nmsgstr \"Übersetzung " << i << " des Fensters\"\n\n";
            head << "msgid \"Other text " << i << "\"\nmsgstr \"Anderer Text " << i << "\"\n\n";
        }
        second.close();
        head.close();
        for (const char* domain : {"second", "head"}) {
            const std::string po = folder + "/" + domain + ".po";
            const std::string mo = folder + "/" + domain + ".mo";
            if (std::system(("msgfmt -o '" + mo + "' '" + po + "'").c_str()) != 0)
                std::abort();
            // glibc's layout of the same files.
            std::filesystem::create_directories(dir + "/glibc/" + kLanguage + "/LC_MESSAGES");
            std::filesystem::copy_file(mo, dir + "/glibc/" + kLanguage + "/LC_MESSAGES/" + domain + ".mo");
        }
    }
    ~Catalogues() { std::filesystem::remove_all(dir); }
};

Catalogues& Files()
{
    static Catalogues files;
    return files;
}

void BM_LocaleTranslate(benchmark::State& state)
{
    Catalogues& files = Files();
    i18n::Locale locale(win::Utf8ToUtf16(files.dir + "/bench"));
    locale.SetLanguage(86);
    locale.AddCatalog(u"second");
    locale.AddCatalog(u"head");
    if (locale.Translate(files.wide[0], files.wide[0], -1) == files.wide[0])
        state.SkipWithError("the catalogue did not load");
    for (auto _ : state) {
        for (const std::u16string& msgid : files.wide) {
            std::u16string text = locale.Translate(msgid, msgid, -1);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_LocaleTranslate);

void BM_GlibcDgettext(benchmark::State& state)
{
    Catalogues& files = Files();
    // glibc honours LANGUAGE only outside the "C" locale.
    setenv("LANGUAGE", kLanguage, 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    for (const char* domain : {"second", "head"}) {
        bindtextdomain(domain, (files.dir + "/glibc").c_str());
        bind_textdomain_codeset(domain, "UTF-8");
    }
    if (files.narrow[0] == dgettext("second", files.narrow[0].c_str()))
        state.SkipWithError("glibc found no catalogue");
    for (auto _ : state) {
        for (const std::string& msgid : files.narrow) {
            const char* text = dgettext("head", msgid.c_str());
            if (text == msgid.c_str())
                text = dgettext("second", msgid.c_str());
            std::string copy = text;
            benchmark::DoNotOptimize(copy);
        }
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_GlibcDgettext);

const Figures kFigures{
    {"Text lookup, 2000 msgids over two catalogues / glibc dgettext", "BM_LocaleTranslate", "BM_GlibcDgettext",
     Goal::TimeAtMost, 1.5},
};

} // namespace

BENCHMARK_MAIN();
