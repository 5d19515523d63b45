// Test support for binaries that show web pages on Qt WebEngine: the widget application on the
// offscreen platform, made once for the binary, and the sanitizer settings that the browser engine
// needs. Include it in exactly one source file of a test binary.
#pragma once

#include "platform/ui/web/WebView.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

// The engine frees some of its objects through a base without a virtual destructor and keeps others
// to the end of the process; neither is this program's fault. Defaults only: ASAN_OPTIONS and
// LSAN_OPTIONS still decide every other flag.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore\nleak:libQt6Gui\nleak:libfontconfig\nleak:libQt6Core\n";
}

namespace testsupport {

class WebEngineEnv : public ::testing::Environment {
public:
    // `extraFlags`: further Chromium switches of the binary's tests.
    explicit WebEngineEnv(const char* name, std::string extraFlags = {}) : m_name(name), m_flags(std::move(extraFlags))
    {
    }
    void SetUp() override
    {
        // A child process that a test starts on a real display names that platform.
        const char* platform = std::getenv("VELMO_TEST_QPA");
        ::setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
        // Chromium in a container: no GPU, software drawing.
        const std::string flags = "--disable-gpu --disable-dev-shm-usage" + (m_flags.empty() ? "" : " " + m_flags);
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 0);
        // The sandbox switch as root, set here before any test starts a thread (a page would set it
        // later, while a call's renderer may be reading the environment).
        win::ui::PrepareWebEngineEnvironment();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(m_name), nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }

private:
    const char* m_name;
    std::string m_flags;
    std::unique_ptr<QApplication> app;
};

} // namespace testsupport
