// The main window's tests need a widget application: the offscreen platform gives one without a display.
#include "app/VelmoDlg.h"
#include "testing/OffscreenApp.h"

namespace {
char name[] = "app_tests";
const auto* env = ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenAppEnv(name));
// The main windows of these tests host no relay server (it would listen on fixed ports here); the
// tests of the hosting turn it on in a network of their own.
const bool noRelayServer = (CVelmoDlg::s_bHostRelayServer = false, true);
} // namespace
