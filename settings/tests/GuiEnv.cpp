#include "testing/OffscreenApp.h"

namespace {
char name[] = "settings_tests";
const auto* env = ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenAppEnv(name));
} // namespace
