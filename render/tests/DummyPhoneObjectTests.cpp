// The full-screen view's placeholder for telephone participants: it answers like every phone object
// but leaves the picture as it is.
#include "render/DummyPhoneObject.h"

#include "render/tests/TileEngineSupport.h"
#include "runtime/SysUtils.h"

#include <gtest/gtest.h>

namespace dummy_phone_object_tests {

namespace {

using namespace render_test;

TEST(DummyPhoneObject, AnswersAsAPhoneObjectAndDrawsNothingAnywhere)
{
    SysUtilsInitialize();
    {
        WindowDevice2D dev;
        ASSERT_TRUE(dev.device->Create(dev.window, 64, 48));
        dev.device->Clear(255, 1, 2, 3);
        CObjPtr<CVCUser> phone = Participant(u"+15550100", 20, false, true);
        ComPtr<CImplDummyPhoneObject> placeholder(new CImplDummyPhoneObject(u"", phone.Get()));
        EXPECT_EQ(placeholder->GetUser().Get(), phone.Get());
        EXPECT_TRUE(QueryRenderInterface<IPhoneObj>(static_cast<IRenderObj*>(placeholder.Get())));
        EXPECT_TRUE(QueryRenderInterface<IVCRenderObj>(static_cast<IRenderObj*>(placeholder.Get())));
        placeholder->SetSizeMode(0);
        EXPECT_EQ(placeholder->GetSizeMode(), 0);

        for (const ObjPlacement& at : {ObjPlacement::FromRect(0, 0, 64, 48), ObjPlacement::FromRect(10, 5, 20, 20)}) {
            placeholder->Place(at);
            EXPECT_EQ(placeholder->GetVideoRect(), (RECT{0, 0, 0, 0}));
            phone->SetChangedFlag(1);
            phone->SetNewFrameFlag(1);
            placeholder->SetDirty(true);
            EXPECT_TRUE(placeholder->RenderObj(dev.device.Get()));
            EXPECT_TRUE(placeholder->Render(nullptr));
            EXPECT_TRUE(placeholder->PresentTile(dev.device.Get(), at));
        }
        const QImage& back = dev.device->GetBackBuffer()->m_bitmap->Image();
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(back.pixel(x, y), qRgb(1, 2, 3)) << x << ", " << y;
    }
    ReleaseTestThreadContext();
}

} // namespace

} // namespace dummy_phone_object_tests
