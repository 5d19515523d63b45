// Test support for the message catalogues: .mo files made by msgfmt from small .po texts or written by
// hand (for what msgfmt never writes: duplicates, empty pieces, broken tables), in a temporary folder.
#pragma once

#include "model/tests/ModelTestSupport.h"
#include "platform/win/Nls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace model_tests {

// A catalogue written field by field: entries in the order given (msgfmt sorts them; this does not).
struct MoBuilder {
    std::vector<std::pair<std::string, std::string>> entries; // msgid (with "\0plural"), translation pieces
    bool bigEndian = false;

    std::string Bytes() const
    {
        const uint32_t n = static_cast<uint32_t>(entries.size());
        const uint32_t idTable = 28, trTable = 28 + 8 * n;
        uint32_t data = trTable + 8 * n;
        std::string out;
        auto put = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<char>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
        };
        put(0x950412DE);
        put(0);
        put(n);
        put(idTable);
        put(trTable);
        put(0);
        put(data);
        std::string strings;
        std::vector<std::pair<uint32_t, uint32_t>> ids, trs;
        for (const auto& [id, tr] : entries) {
            ids.emplace_back(static_cast<uint32_t>(id.size()), data + static_cast<uint32_t>(strings.size()));
            strings += id + std::string(1, '\0');
        }
        for (const auto& [id, tr] : entries) {
            trs.emplace_back(static_cast<uint32_t>(tr.size()), data + static_cast<uint32_t>(strings.size()));
            strings += tr + std::string(1, '\0');
        }
        for (const auto& [len, off] : ids) {
            put(len);
            put(off);
        }
        for (const auto& [len, off] : trs) {
            put(len);
            put(off);
        }
        return out + strings;
    }
};

class CatalogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/velmo-catalog-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        m_dir = tmpl;
        m_savedCrtLocale = win::GetCrtLocale();
    }
    void TearDown() override
    {
        win::SetCrtLocale(m_savedCrtLocale);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // <dir>/Languages/<language>/<domain>.mo compiled by msgfmt from the .po text; big-endian on request.
    std::string MakeMo(const std::string& language, const std::string& domain, const std::string& po,
                       bool bigEndian = false)
    {
        const std::string folder = m_dir + "/Languages/" + language;
        fs::create_directories(folder);
        const std::string poPath = folder + "/" + domain + ".po";
        const std::string moPath = folder + "/" + domain + ".mo";
        WriteFile(poPath, po);
        const auto run = testsupport::RunTool({"msgfmt", bigEndian ? "--endianness=big" : "--endianness=little",
                                               "-o", moPath, poPath});
        EXPECT_EQ(run.status, 0) << run.err;
        return moPath;
    }
    std::string PutMo(const std::string& language, const std::string& domain, const std::string& bytes)
    {
        const std::string folder = m_dir + "/Languages/" + language;
        fs::create_directories(folder);
        WriteFile(folder + "/" + domain + ".mo", bytes);
        return folder + "/" + domain + ".mo";
    }
    std::u16string Base() const { return win::Utf8ToUtf16(m_dir + "/Languages"); }

    std::string m_dir;
    std::string m_savedCrtLocale;
};

// A .po header with the given Plural-Forms value.
inline std::string PoHeader(const std::string& pluralForms)
{
    return "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Plural-Forms: " + pluralForms +
           "\\n\"\n\n";
}

} // namespace model_tests
