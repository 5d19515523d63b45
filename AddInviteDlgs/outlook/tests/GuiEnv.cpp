#include "testing/OffscreenApp.h"

namespace {
char name[] = "addinvite_outlook_tests";
const auto* env = ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenAppEnv(name));
} // namespace
