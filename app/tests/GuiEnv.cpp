// The main window's tests need a widget application: the offscreen platform gives one without a display.
#include "app/VelmoDlg.h"
#include "testing/OffscreenApp.h"

// The program's welcome window and web pages run Qt WebEngine, which frees some of its objects through
// a base without a virtual destructor and keeps others to the end of the process: not this program's
// fault (as for every binary that shows web pages). Defaults only: ASAN_OPTIONS and LSAN_OPTIONS still
// decide every other flag.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore\nleak:libQt6Gui\nleak:libfontconfig\nleak:libQt6Core\n";
}

namespace {
char name[] = "app_tests";
const auto* env = ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenAppEnv(name));
// The main windows of these tests host no relay server (it would listen on fixed ports here); the
// tests of the hosting turn it on in a network of their own.
const bool noRelayServer = (CVelmoDlg::s_bHostRelayServer = false, true);
} // namespace
