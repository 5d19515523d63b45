#include "testing/OffscreenApp.h"

namespace {
char name[] = "history_tests";
const auto* env = ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenAppEnv(name));
} // namespace
