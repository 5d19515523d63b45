// Test support for test binaries without a widget application (testing/OffscreenApp.h has that one).
#pragma once

#include <QCoreApplication>

namespace testsupport {

// The portal's answers are Qt signals, and the program always has its application object: a test
// binary without one makes a core application, once.
inline void EnsureCoreApplication(const char* name)
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    new QCoreApplication(argc, argv);
}

} // namespace testsupport
