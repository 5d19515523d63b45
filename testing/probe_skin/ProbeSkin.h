// The tests' skin source: the probe pictures and tones compiled into velmo_probe_skin
// (MakeSkinPictures.py, MakeCountryFlags.cmake, MakeProbeSounds.cmake). Every test binary installs it before main; a test that switches to the real
// skin (testing/RealSkin.h) puts it back when it ends.
#pragma once

#include "model/SkinSource.h"

namespace testsupport {

const ISkinSource& ProbeSkinSource();

} // namespace testsupport
