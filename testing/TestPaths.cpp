#include "testing/TestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace testsupport {

namespace {

struct Dirs {
    std::string source;
    std::string binary;
};

// The build tree is the nearest folder above the running binary holding CMakeCache.txt; the source
// folder is the one that cache names for the project.
Dirs Find()
{
    namespace fs = std::filesystem;
    Dirs d;
    std::error_code ec;
    fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (; !ec && !dir.empty(); dir = dir.parent_path()) {
        if (fs::exists(dir / "CMakeCache.txt", ec)) {
            d.binary = dir.string();
            std::ifstream cache(dir / "CMakeCache.txt");
            const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
            for (std::string line; std::getline(cache, line);) {
                if (line.compare(0, key.size(), key) == 0) {
                    d.source = line.substr(key.size());
                    break;
                }
            }
            break;
        }
        if (dir == dir.root_path())
            break;
    }
    if (d.source.empty() || d.binary.empty()) {
        std::fprintf(stderr, "test support: no CMakeCache.txt above the test binary\n");
        std::abort();
    }
    return d;
}

const Dirs& Get()
{
    static const Dirs dirs = Find();
    return dirs;
}

} // namespace

const std::string& SourceDir() { return Get().source; }
const std::string& BinaryDir() { return Get().binary; }
const std::string& PkiDir()
{
    static const std::string dir = Get().binary + "/test-pki";
    return dir;
}

} // namespace testsupport
