// Fonts and windows need a widget application; the offscreen platform gives one without a display.
// Include this header in exactly one source file of a test binary, with VELMO_OFFSCREEN_APP_NAME set
// to the program name the application should carry.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace testsupport {

class OffscreenAppEnv : public ::testing::Environment {
public:
    explicit OffscreenAppEnv(const char* name) : m_name(name) {}
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(m_name), nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    const char* m_name;
    std::unique_ptr<QApplication> m_app;
};

} // namespace testsupport
