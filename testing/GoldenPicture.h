// A drawn picture against a kept one: ffmpeg's SSIM of the two must be at least 0.98, which lets a
// few pixels of text smoothing differ but not a moved or missing element. With VELMO_UPDATE_GOLDEN=1
// the kept picture is written anew; a picture that differs stays in the build tree (in a folder named
// after its test) for a look.
#pragma once

#include "testing/RunTool.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace testsupport {

// ffmpeg's SSIM of two pictures ("All:" of its ssim filter), -1 when it cannot tell.
// -1 when ffmpeg gave no figure; `error` then has what it printed. One thread each: the pictures are
// small, and the comparison runs beside the rest of a full parallel test run.
inline double Ssim(const std::string& a, const std::string& b, std::string* error = nullptr)
{
    const ToolRun run = RunTool({"ffmpeg", "-v", "info", "-nostats", "-threads", "1", "-filter_threads", "1", "-i", a,
                                 "-i", b, "-lavfi", "ssim", "-f", "null", "-"});
    const size_t at = run.err.find("All:");
    if (run.status == 0 && at != std::string::npos)
        return std::atof(run.err.c_str() + at + 4);
    if (error)
        *error = "ffmpeg status " + std::to_string(run.status) + ": " + run.err.substr(run.err.size() > 2000 ? run.err.size() - 2000 : 0);
    return -1.0;
}

// `drawn` against <source>/<keptDir>/<name>.png; a differing picture is kept in <build>/<outDir>/.
inline void ExpectLikeKeptPicture(const QImage& drawn, const std::string& keptDir, const std::string& outDir,
                                  const std::string& name)
{
    const std::string kept = std::string(VELMO_SOURCE_DIR) + "/" + keptDir + "/" + name + ".png";
    if (std::getenv("VELMO_UPDATE_GOLDEN")) {
        ASSERT_TRUE(drawn.save(QString::fromStdString(kept), "PNG")) << name;
        return;
    }
    // Kept under the running test's name. Two tests (or two runs of one) may draw one kept picture
    // side by side: each compares a file of its own process, so none removes another's drawing
    // before its comparison.
    std::string test = "picture";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        test = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : test)
        if (c == '/')
            c = '_';
    const std::string out = std::string(VELMO_BINARY_DIR) + "/" + outDir + "/" + test + "/";
    std::filesystem::create_directories(out);
    const std::string got = out + name + ".png";
    const std::string mine = out + name + "." + std::to_string(::getpid()) + ".png";
    ASSERT_TRUE(drawn.save(QString::fromStdString(mine), "PNG")) << name;
    std::string error;
    const double ssim = Ssim(mine, kept, &error);
    EXPECT_GE(ssim, 0.98) << name << ": the drawn picture is kept in " << got << (error.empty() ? "" : "\n" + error);
    std::error_code ignored;
    if (ssim >= 0.98)
        std::filesystem::remove(mine, ignored);
    else
        std::filesystem::rename(mine, got, ignored);
}

} // namespace testsupport
