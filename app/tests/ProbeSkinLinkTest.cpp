// The probe pictures are the tests' own: the program links none of them, the test binaries all do.
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace probe_skin_link_test {

namespace {

// Whether the binary defines the probe skin's resource initialiser.
bool LinksProbeSkin(const std::string& binary)
{
    const testsupport::ToolRun run = testsupport::RunTool({"nm", "--defined-only", "-C", binary});
    EXPECT_EQ(run.status, 0) << binary << ": " << run.err;
    return run.out.find("qInitResources_probe_skin") != std::string::npos;
}

TEST(ProbeSkinLink, TheProgramShipsNoProbePictures)
{
    EXPECT_FALSE(LinksProbeSkin(std::string(VELMO_BINARY_DIR) + "/app/velmo"));
    // This binary's own path: "/proc/self/exe" read by nm would name nm.
    EXPECT_TRUE(LinksProbeSkin(std::filesystem::read_symlink("/proc/self/exe").string()))
        << "the tests' binaries carry the probe skin";
}

} // namespace

} // namespace probe_skin_link_test
