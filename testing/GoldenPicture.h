// A drawn picture against a kept one: ffmpeg's SSIM of the two must be at least 0.98, which lets a
// few pixels of text smoothing differ but not a moved or missing element. With VELMO_UPDATE_GOLDEN=1
// the kept picture is written anew; a picture that differs stays in the build tree for a look.
#pragma once

#include "testing/RunTool.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
    const std::string out = std::string(VELMO_BINARY_DIR) + "/" + outDir + "/";
    std::filesystem::create_directories(out);
    const std::string got = out + name + ".png";
    const bool update = std::getenv("VELMO_UPDATE_GOLDEN") != nullptr;
    ASSERT_TRUE(drawn.save(QString::fromStdString(update ? kept : got), "PNG")) << name;
    if (update)
        return;
    std::string error;
    const double ssim = Ssim(got, kept, &error);
    EXPECT_GE(ssim, 0.98) << name << ": the drawn picture is kept in " << got << (error.empty() ? "" : "\n" + error);
    if (ssim >= 0.98)
        std::filesystem::remove(got);
}

} // namespace testsupport
