// Test support: the program's sound back end on a PulseAudio daemon of the test's own.
#pragma once

#include "platform/audio/AudioBackend.h"
#include "testing/PulseDaemon.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Starts `daemon` and makes the PulseAudio back end, talking to it, the one in use.
inline ::testing::AssertionResult StartPulseBackend(PulseDaemon& daemon)
{
    std::string error;
    if (!daemon.Start(&error))
        return ::testing::AssertionFailure() << "the daemon did not start: " << error;
    audio::SetBackend(nullptr);
    const auto backend = audio::CurrentBackend();
    if (!backend || std::string(backend->Name()) != "pulse")
        return ::testing::AssertionFailure() << "the back end in use is " << (backend ? backend->Name() : "none");
    return ::testing::AssertionSuccess();
}

} // namespace testsupport
