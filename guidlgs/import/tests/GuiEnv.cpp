#include "testing/OffscreenApp.h"

namespace {
char name[] = "guidlgs_import_tests";
const auto* env = ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenAppEnv(name));
} // namespace
