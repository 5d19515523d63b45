#include "testing/OffscreenApp.h"

namespace {
char name[] = "render_tests";
const auto* env = ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenAppEnv(name));
} // namespace
