// The main window's tests need a widget application: the offscreen platform gives one without a display.
#include "testing/OffscreenApp.h"

namespace {
char name[] = "app_tests";
const auto* env = ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenAppEnv(name));
} // namespace
