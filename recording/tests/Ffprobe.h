// Test support for the media writers: what ffprobe reads from a file.
#pragma once

#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace recording_tests {

// ffprobe's "key=value" lines (frames counted) for one stream kind ("a" or "v"; empty: any) of `file`
// in the folder `dir`; a failing ffprobe fails the test. `count` is the counting option ("-count_packets"
// for files whose extra script tags ffprobe's frame count cannot take).
inline std::map<std::string, std::string> Probe(const std::string& dir, const std::string& file,
                                                const std::string& select, const std::string& entries,
                                                const std::string& count = "-count_frames")
{
    std::vector<std::string> argv = {"ffprobe", "-v", "error", count};
    if (!select.empty())
        argv.insert(argv.end(), {"-select_streams", select});
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=nw=1", file});
    const testsupport::ToolRun r = testsupport::RunTool(argv, {}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> values;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

} // namespace recording_tests
