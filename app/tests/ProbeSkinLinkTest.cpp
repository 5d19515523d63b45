// The probe pictures are the tests' own: the program links none of them, the test binaries all do.
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <string>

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
    EXPECT_TRUE(LinksProbeSkin("/proc/self/exe")) << "the tests' binaries carry the probe skin";
}

} // namespace
