#include "render/tests/RenderTestSupport.h"
#include "testing/OffscreenApp.h"

namespace {
char name[] = "render_tests";
const auto* env = ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenAppEnv(name));

CObjPtr<ShRsrc>& HeldPictures()
{
    static CObjPtr<ShRsrc> held;
    return held;
}

// Lets the pictures a test held go at its end.
struct ReleasePictures : ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { HeldPictures() = nullptr; }
};
const bool listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ReleasePictures);
    return true;
}();
} // namespace

namespace render_test {
const CObjPtr<ShRsrc>& TestSkinPictures()
{
    if (!HeldPictures())
        HeldPictures() = ShRsrc::Instance();
    return HeldPictures();
}
} // namespace render_test
