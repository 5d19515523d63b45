// INI files read through the private-profile calls: every section, every key and value, whole
// sections, numbers, and a write that must keep the rest of the file readable.
#include "fuzz/FuzzSupport.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/registry/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::u16string Widen(const std::string& narrow) { return std::u16string(narrow.begin(), narrow.end()); }

// One scratch file for the whole run, removed at exit.
const std::string& ScratchFile()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmo-fuzz-ini-XXXXXX";
        if (!::mkdtemp(dir.data()))
            std::abort();
        static std::string folder = dir;
        std::atexit([] {
            std::remove((folder + "/Config.ini").c_str());
            ::rmdir(folder.c_str());
        });
        return dir + "/Config.ini";
    }();
    return path;
}

// The names of a terminated list ("a\0b\0\0").
std::vector<std::u16string> Names(const WCHAR* list, DWORD length)
{
    std::vector<std::u16string> names;
    for (DWORD at = 0; at < length && list[at];) {
        std::u16string name(list + at);
        at += static_cast<DWORD>(name.size()) + 1;
        names.push_back(std::move(name));
    }
    return names;
}

void ReadEverything(const std::u16string& file, DWORD size)
{
    std::vector<WCHAR> buffer(size);
    const DWORD n = GetPrivateProfileStringW(nullptr, nullptr, u"", buffer.data(), size, file.c_str());
    fuzzsupport::Check(n < size, "a section list longer than its buffer");
    for (const std::u16string& section : Names(buffer.data(), n)) {
        std::vector<WCHAR> keys(size);
        const DWORD k = GetPrivateProfileStringW(section.c_str(), nullptr, u"", keys.data(), size, file.c_str());
        fuzzsupport::Check(k < size, "a key list longer than its buffer");
        for (const std::u16string& key : Names(keys.data(), k)) {
            std::vector<WCHAR> value(size);
            const DWORD v = GetPrivateProfileStringW(section.c_str(), key.c_str(), u"-", value.data(), size, file.c_str());
            fuzzsupport::Check(v < size, "a value longer than its buffer");
            GetPrivateProfileIntW(section.c_str(), key.c_str(), -1, file.c_str());
        }
        std::vector<WCHAR> lines(size);
        GetPrivateProfileSectionW(section.c_str(), lines.data(), size, file.c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (registry::SetProblemReporter([](std::u16string_view) {}), true);
    (void)quiet;
    fuzzsupport::Input in(data, size);
    const uint8_t mode = in.Byte();
    const std::string section = in.Piece();
    const std::string key = in.Piece();
    const std::string content = in.Rest();
    {
        std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
        out << content;
    }
    const std::u16string file = Widen(ScratchFile());
    // Small buffers (1 .. 64 characters) as well as ample ones.
    const DWORD small = 1 + (mode & 63);
    ReadEverything(file, small);
    ReadEverything(file, 4096);
    if (mode & 64) {
        const std::u16string s = Widen(section), k = Widen(key);
        WritePrivateProfileStringW(s.c_str(), k.c_str(), (mode & 128) ? nullptr : u"written", file.c_str());
        ReadEverything(file, 4096);
    }
    return 0;
}
