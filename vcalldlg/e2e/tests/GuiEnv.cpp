#include "testing/OffscreenApp.h"

namespace {
char name[] = "vcalldlg_e2e_tests";
const auto* env = ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenAppEnv(name));
} // namespace
